// Where every signed-out visitor lands: what the product is, the sample issue, and the sheet
// with the four ways into an account. It also finishes an e-mail confirmation link.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import { useAuth } from '../../data/auth';
import { DesktopStatus } from './DesktopStatus';
import { BellIcon } from '../../kit/icons';
import { ThemeSwitch } from '../../kit/ThemeSwitch';
import { arrivalSheet, takeConfirmToken, type SignInTab } from './signin';
import { ConfirmDialog, type ConfirmState } from './ConfirmDialog';
import { SampleFan } from './SampleFan';
import { SignInSheet, type SheetRequest } from './SignInSheet';
import './welcome.css';

const STEPS: Array<[string, string, string]> = [
  [
    '01',
    '扫码或贴链接，边界由你掌控',
    '桌面端或浏览器伴侣替你读取抖音收藏夹，也可以随手粘贴一条分享链接；同步哪些来源、精读哪几条，都由你一条条确认。',
  ],
  [
    '02',
    '编成精装纸刊，句句有出处',
    '每条要点都挂着逐字口播或关键画面的时间点，点一下就回到原话；证据不够的地方宁可停笔，也不替作者补话。',
  ],
  [
    '03',
    '晨间一刊，整架可追问',
    '每天清晨编好一刊放在案头；读过的收藏汇成一整架书，随时提问，回答只引用你自己收藏里的原话。',
  ],
];

const FREE_ITEMS = [
  '公共池已收录内容 0 积分秒开，不限次数',
  '纯口播逐字转写 0 积分（每天 20 次防刷）',
  '追问「只看原话」与全库检索 0 积分不限次',
  '每日《今日刊》编排、纸页眉批与 Markdown 导出',
  '收藏夹 + 喜欢列表两个采集入口全部免费开放',
];

const PAID_ITEMS = [
  '≤ 5 分钟视频 / 图文精读：10 积分 / 篇',
  '5 ~ 10 分钟长视频精读：20 积分 / 篇',
  '追问「综合回答」跨篇提炼共识：5 积分 / 次',
  '整理失败或证据不足自动停笔，全额原路退分',
];

export default function WelcomePage() {
  const auth = useAuth();
  const location = useLocation();
  const navigate = useNavigate();
  const signedIn = auth.status === 'ready' || auth.status === 'offline';
  const credits = auth.me?.quota?.credits;

  const [sheetOpen, setSheetOpen] = useState(false);
  const [request, setRequest] = useState<SheetRequest | null>(null);
  const [confirm, setConfirm] = useState<ConfirmState | null>(null);
  const seq = useRef(0);

  const openSheet = useCallback((tab: SignInTab, fill: Omit<SheetRequest, 'tab' | 'n'> = {}) => {
    seq.current += 1;
    setRequest({ tab, ...fill, n: seq.current });
    setSheetOpen(true);
  }, []);

  // The confirmation token leaves the address (and the history entry) before the dialog
  // shows, so it is neither bookmarked nor sent along by a later navigation.
  const confirmTaken = useRef(false);
  useEffect(() => {
    if (confirmTaken.current) return;
    confirmTaken.current = true;
    const arrival = takeConfirmToken(location.search, location.hash);
    if (!arrival) return;
    navigate({ pathname: location.pathname, search: arrival.search, hash: arrival.hash }, { replace: true });
    // an empty token confirms nothing: the address is cleaned and no dialog opens
    if (arrival.token) setConfirm({ status: 'ready', token: arrival.token });
  }, [location, navigate]);

  const sheetTaken = useRef(false);
  useEffect(() => {
    if (sheetTaken.current || auth.status !== 'anonymous') return;
    sheetTaken.current = true;
    const arrival = arrivalSheet(location.search);
    if (!arrival) return;
    if (arrival.tab === 'invite') openSheet('invite', { invite: arrival.code ?? '' });
    else if (arrival.tab === 'claim') openSheet('claim', { drop: arrival.code ?? '' });
    else openSheet(arrival.tab);
  }, [auth.status, location.search, openSheet]);

  const kicker =
    signedIn && typeof credits === 'number' && Number.isFinite(credits)
      ? `案头私人精装杂志 · 已登录（余 ${credits} 积分）`
      : '案头私人精装杂志';

  return (
    <div className="welcome">
      <header className="solo-head">
        <div className="solo-head-row wl-head-row">
          <span className="brand">
            <BellIcon />
            晓笺
          </span>
          <nav className="solo-head-links" aria-label="欢迎页">
            <Link className="btn btn-ghost btn-sm" to="/sample">
              先翻一本样刊
            </Link>
            {signedIn ? (
              <Link className="btn btn-ink btn-sm" to="/issue">
                直接翻开今日刊
              </Link>
            ) : (
              <button type="button" className="btn btn-line btn-sm" onClick={() => openSheet('pair')}>
                6 位设备互认码登录
              </button>
            )}
            {/* inside the desktop, the run status stays in sight until the account page carries it */}
            <DesktopStatus />
            <ThemeSwitch />
          </nav>
        </div>
      </header>

      <main id="main" className="wl-main">
        <section className="wl-hero">
          <div className="wl-hero-copy">
            <p className="kicker wl-kicker">
              <i className="seal-dot" aria-hidden="true" />
              {kicker}
            </p>
            <h1 className="page-title wl-title">
              <span className="wl-title-line">把吃灰的收藏夹，</span>
              <span className="wl-title-line">
                读成<em>自己的精装纸刊。</em>
              </span>
            </h1>
            <p className="wl-lede">
              晓笺替你把抖音收藏夹里存下的视频与图文逐条听完、看完，编成一本带目录、要点与原话出处的私人杂志。每天清晨一刊放在案头，读过的一整架还能随时追问。
            </p>
            <div className="wl-cta">
              {signedIn ? (
                <Link className="btn btn-seal btn-lg" to="/issue">
                  翻开我的今日刊
                </Link>
              ) : (
                <button type="button" className="btn btn-seal btn-lg" onClick={() => openSheet('claim')}>
                  输入群暗号或兑换码开启
                </button>
              )}
              <Link className="btn btn-line btn-lg" to="/sample">
                先翻一本样刊（免登）
              </Link>
            </div>
            {signedIn ? (
              <Link className="wl-more" to="/shelf">
                直达我的藏书架 →
              </Link>
            ) : (
              <button type="button" className="wl-more" onClick={() => openSheet('pair')}>
                已有已登录设备？用 6 位设备互认码 5 秒同账号在线 →
              </button>
            )}
            <ul className="wl-promises">
              <li>新注册送 500 积分，次月起每月 +150 积分</li>
              <li>证据不足自动停笔并全额退回积分</li>
            </ul>
          </div>
          <SampleFan />
        </section>

        <section className="wl-steps" aria-label="三步读成一本刊">
          {STEPS.map(([no, title, body]) => (
            <article key={no} className="wl-step">
              <span className="wl-step-no">{no}</span>
              <h2 className="wl-step-title">{title}</h2>
              <p>{body}</p>
            </article>
          ))}
        </section>

        <section className="wl-credits" aria-labelledby="wl-credits-line">
          <p className="kicker">清晰分层 · 统一积分制</p>
          <p id="wl-credits-line" className="wl-credits-line">
            不再折腾双桶额度，统一为一个永不清零的积分账户；只为真实云端精读与深度分析付费。
          </p>
          <div className="wl-plans">
            <article className="card wl-plan">
              <p className="wl-plan-name">永久 0 积分免费</p>
              <p className="wl-plan-figure">
                <span className="wl-plan-num">0</span>
                <span className="wl-plan-unit">积分 · 永久</span>
              </p>
              <h3 className="wl-plan-head">基础阅读与原话检索</h3>
              <ul className="wl-plan-list">
                {FREE_ITEMS.map((item) => (
                  <li key={item}>{item}</li>
                ))}
              </ul>
            </article>
            <article className="card wl-plan wl-plan-paid">
              <p className="wl-plan-name">按需扣积分</p>
              <p className="wl-plan-figure">
                <span className="wl-plan-num">500</span>
                <span className="wl-plan-unit">注册即赠</span>
              </p>
              <h3 className="wl-plan-head">统一积分账户，永不清零</h3>
              <p className="wl-plan-note">
                新注册送 500 积分（约 50 篇精读），次月 1 日起每月新增 150 积分（月度赠分累计上限 1,000 积分）。
              </p>
              <ul className="wl-plan-list">
                {PAID_ITEMS.map((item) => (
                  <li key={item}>{item}</li>
                ))}
              </ul>
            </article>
          </div>
        </section>
      </main>

      <footer className="colo">
        <span className="colo-brand">晓笺</span>
        <span className="colo-line">私人纸刊</span>
      </footer>

      <SignInSheet open={sheetOpen} request={request} onClose={() => setSheetOpen(false)} />
      <ConfirmDialog
        state={confirm}
        onChange={setConfirm}
        onOpenIssue={() => {
          setConfirm(null);
          navigate('/issue', { replace: true });
        }}
        onSignInByEmail={(email) => {
          setConfirm(null);
          openSheet('email', { email });
        }}
      />
    </div>
  );
}
