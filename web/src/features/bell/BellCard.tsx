// The daily bell card of the account page: the bell time and weekday rule kept in the browser,
// the delivery channels the cloud keeps, a calendar subscription, and inside the desktop the
// desktop notification, whose time and switch are written back into the desktop's schedule.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { ApiError, api } from '../../data/api';
import { useAuth } from '../../data/auth';
import {
  BELL_CHIPS,
  CHANNEL_KINDS,
  NO_CHANNEL_TEXT,
  SECRET_HINT,
  bellTimeToast,
  calendarCopyUrl,
  calendarOpen,
  desktopBellFailedToast,
  desktopNoteLine,
  emailRow,
  feishuLine,
  guideError,
  guideSave,
  kindInfo,
  needsEmailConfirm,
  othersLine,
  othersSwitch,
  readBellPrefs,
  readChannels,
  readPendingEmail,
  ScheduleWrites,
  testBellSteps,
  writeBellPrefs,
  type BellPrefs,
  type ChannelKind,
  type PendingEmail,
  type PreviewKind,
  type PushChannel,
} from './bell';
import { desktopBridge } from '../../data/bridge';
import { copyToClipboard } from '../../kit/clipboard';
import type { CaptureSnapshot } from '../../data/desktop-types';
import { errorMessage } from '../../data/errors';
import { columnInfo } from '../../data/fmt/columns';
import { longDate, truncate } from '../../data/fmt/labels';
import { useLibrary } from '../../data/store/library';
import { Sheet } from '../../kit/Sheet';
import { useToast } from '../../kit/Toast';
import './BellCard.css';

// The page's view of the desktop: the newest snapshot, and a way to run a desktop call whose
// answer replaces it (the synchronisation card's feed).
export interface BellSnapshotFeed {
  snapshot: CaptureSnapshot | null;
  track: (call: () => Promise<CaptureSnapshot | null>) => Promise<CaptureSnapshot | null>;
}

export interface BellCardProps {
  desktop: boolean;
  feed: BellSnapshotFeed;
}

interface GuideState {
  open: boolean;
  kind: ChannelKind;
  address: string;
  secret: string;
  error: string;
  busy: boolean;
}

const CLOSED_GUIDE: GuideState = { open: false, kind: 'feishu', address: '', secret: '', error: '', busy: false };

const PREVIEW_CHIPS: ReadonlyArray<readonly [PreviewKind, string]> = [
  ['im', '消息卡片'],
  ['mac', '桌面晨报'],
  ['mail', '邮件简报'],
];

function codeText(err: unknown, fallback: string): string {
  return err instanceof ApiError ? errorMessage(err.code) : fallback;
}

function is401(err: unknown): boolean {
  return err instanceof ApiError && err.status === 401;
}

function Switch({ on, label, onToggle }: { on: boolean; label: string; onToggle: () => void }) {
  return <button type="button" role="switch" className="sw" aria-checked={on} aria-label={label} onClick={onToggle} />;
}

export function BellCard({ desktop, feed }: BellCardProps) {
  const { toast } = useToast();
  const { me } = useAuth();
  const { notes, today } = useLibrary();
  const [prefs, setPrefsState] = useState<BellPrefs>(readBellPrefs);
  const prefsRef = useRef(prefs);
  const [channels, setChannels] = useState<PushChannel[]>([]);
  const channelsRef = useRef(channels);
  channelsRef.current = channels;
  const [guide, setGuide] = useState<GuideState>(CLOSED_GUIDE);
  const guideBusy = useRef(false);
  const [pending, setPending] = useState<PendingEmail | null>(null);
  const feedRef = useRef(feed);
  feedRef.current = feed;
  const alive = useRef(true);

  const accountEmail = typeof me?.user?.email === 'string' ? me.user.email : null;
  const accountPending = readPendingEmail(me?.user?.pendingEmail);

  const setPrefs = (change: Partial<BellPrefs>) => {
    const next = { ...prefsRef.current, ...change };
    prefsRef.current = next;
    writeBellPrefs(next);
    setPrefsState(next);
    return next;
  };

  const reloadChannels = useCallback(async () => {
    try {
      const list = readChannels(await api.pushChannels());
      if (alive.current) setChannels(list);
    } catch {
      // the rows keep what they showed
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void reloadChannels();
    return () => {
      alive.current = false;
    };
  }, [reloadChannels]);

  const writes = useRef(new ScheduleWrites()).current;
  const writeSchedule = (snapshot: CaptureSnapshot, patch: Parameters<ScheduleWrites['next']>[1]) => {
    if (!desktop) return Promise.resolve(null);
    const config = writes.next(snapshot.schedule, patch);
    return feedRef.current.track(() => desktopBridge.updateSchedule(config));
  };

  const patchAll = (patch: Record<string, unknown>) => {
    for (const c of channelsRef.current) void api.updatePushChannel(c.id, patch).catch(() => {});
  };

  const chooseTime = async (t: string) => {
    setPrefs({ time: t });
    const snapshot = feedRef.current.snapshot;
    const desktopWrite = snapshot ? writeSchedule(snapshot, { morning_bell_time: t }).then(() => true, () => false) : Promise.resolve(true);
    patchAll({ scheduleTime: t });
    const ok = await desktopWrite;
    if (!alive.current) return;
    toast(ok ? bellTimeToast(t) : desktopBellFailedToast(t, snapshot?.schedule.morning_bell_time ?? null));
  };

  const setWorkday = (w: boolean) => {
    setPrefs({ workday: w });
    patchAll({ weekdaysOnly: w });
    toast(w ? '已设为仅工作日晓笺' : '已设为每天准点晓笺');
  };

  const flipMac = () => {
    const next = setPrefs({ mac: !prefsRef.current.mac });
    const snapshot = feedRef.current.snapshot;
    if (snapshot) writeSchedule(snapshot, { morning_bell_enabled: next.mac }).catch(() => {});
  };

  const openGuide = (kind: ChannelKind, address = '') => {
    guideBusy.current = false;
    setGuide({ open: true, kind, address, secret: '', error: '', busy: false });
  };

  const toggleChannel = async (channel: PushChannel | undefined, kind: ChannelKind) => {
    if (!channel) {
      openGuide(kind);
      return;
    }
    try {
      await api.updatePushChannel(channel.id, { enabled: !channel.enabled });
      await reloadChannels();
      toast(channel.enabled ? `已暂停「${channel.name}」` : `已开启「${channel.name}」`);
    } catch (err) {
      toast(codeText(err, '切换通道状态失败'));
    }
  };

  const submitGuide = async () => {
    if (guideBusy.current) return;
    const { kind, address, secret } = guide;
    const problem = guideError(kind, address);
    if (problem) {
      setGuide((g) => ({ ...g, error: problem }));
      return;
    }
    guideBusy.current = true;
    setGuide((g) => ({ ...g, error: '', busy: true }));
    const trimmed = address.trim();
    let testId: string | null = null;
    let saved = false;
    try {
      if (needsEmailConfirm(kind, trimmed, accountEmail, desktop)) {
        const email = trimmed.toLowerCase();
        const reply = await api.requestEmailBind(email, { enableDigest: true, scheduleTime: prefsRef.current.time || '08:30' });
        if (!alive.current) return;
        setPending({ email, emailMask: reply.emailMask ?? '' });
        setGuide(CLOSED_GUIDE);
        toast(`确认信已发至 ${reply.emailMask ?? ''}，点开邮件里的确认按钮即可绑定登录邮箱并开启每日 ${reply.scheduleTime ?? ''} 晨报`);
        return;
      }
      const plan = guideSave({ kind, address: trimmed, secret, prefs: prefsRef.current }, channelsRef.current);
      if (plan.action === 'patch') {
        await api.updatePushChannel(plan.id, plan.body);
        testId = plan.id;
      } else {
        const reply = await api.createPushChannel(plan.body);
        const id = reply.channel?.id;
        testId = id === undefined || id === null ? null : String(id);
      }
      await reloadChannels();
      saved = true;
      if (!alive.current) return;
      setGuide(CLOSED_GUIDE);
    } catch (err) {
      if (alive.current) setGuide((g) => ({ ...g, error: codeText(err, '保存失败，请核对推送地址格式') }));
    } finally {
      guideBusy.current = false;
      if (alive.current) setGuide((g) => (g.busy ? { ...g, busy: false } : g));
    }
    if (!saved) return;
    try {
      if (testId === null) throw new Error('no channel id');
      await api.testPushChannel(testId);
      toast('已加密保存推送地址，并成功发出试响样卡');
    } catch (err) {
      toast(err instanceof ApiError ? `已保存地址；试响提示：${errorMessage(err.code)}` : '已加密保存推送地址');
    }
  };

  const testBell = async () => {
    for (const step of testBellSteps(desktop, prefsRef.current.mac, channelsRef.current)) {
      if (step.kind === 'desktop') {
        try {
          await desktopBridge.testMorningNotification();
          toast('已弹出桌面原生晨报测试通知');
          return;
        } catch {
          continue;
        }
      }
      if (step.kind === 'channel') {
        try {
          const reply = await api.testPushChannel(step.channel.id);
          toast(`已向「${step.channel.name}」发出试响样卡（耗时 ${reply.latencyMs ?? 0} 毫秒）`);
        } catch (err) {
          toast(codeText(err, '试响未能送达，请检查地址'));
        }
        return;
      }
      toast(NO_CHANNEL_TEXT);
      return;
    }
  };

  const subscribeCalendar = async () => {
    try {
      const reply = await api.calendarUrl({ time: prefsRef.current.time, weekdaysOnly: prefsRef.current.workday });
      const target = calendarOpen(reply.webcalUrl, desktop);
      if (!target) {
        toast('暂时无法生成日历订阅，请稍后重试');
        return;
      }
      if (target.how === 'navigate') window.location.href = target.url;
      else window.open(target.url, '_blank', 'noopener,noreferrer');
      toast('正在拉起系统日历订阅，按提示确认即可');
    } catch (err) {
      toast(is401(err) ? '请先登录后再生成日历订阅' : '暂时无法生成日历订阅，请稍后重试');
    }
  };

  const copyCalendar = async () => {
    try {
      const reply = await api.calendarUrl({ time: prefsRef.current.time, weekdaysOnly: prefsRef.current.workday });
      const url = calendarCopyUrl(reply.httpsUrl);
      if (!url) {
        toast('复制失败，请稍后重试');
        return;
      }
      toast((await copyToClipboard(url)) ? '已复制个人日历订阅地址' : '请手动选中并复制');
    } catch (err) {
      toast(is401(err) ? '请先登录后再复制订阅地址' : '复制失败，请稍后重试');
    }
  };

  const emailChannel = channels.find((c) => c.kind === 'email');
  const feishu = channels.find((c) => c.kind === 'feishu');
  const others = othersSwitch(channels);
  const email = emailRow({ pending, accountPending, accountEmail, channel: emailChannel });
  const info = kindInfo(guide.kind);
  const confirmLabel = needsEmailConfirm(guide.kind, guide.address, accountEmail, desktop);

  return (
    <section className="card me-card me-wide bell-card" aria-labelledby="bell-title">
      <div className="bell-top">
        <div className="bell-time-col">
          <h2 className="me-card-title" id="bell-title">
            每日晓笺
          </h2>
          <p className="me-card-line">每天 07:15 截稿成刊，按约定时刻轻响一声；桌面通知与随身推送可并存，无新内容自动静默。</p>
          <div className="bell-clock">
            <span className="kicker">晓笺时刻</span>
            <strong className="bell-time num" data-testid="bell-time">
              {prefs.time || '--:--'}
            </strong>
          </div>
          <div className="chips bell-chips" role="group" aria-label="晓笺时刻">
            {BELL_CHIPS.map((t) => (
              <button key={t} type="button" aria-pressed={prefs.time === t} onClick={() => void chooseTime(t)}>
                {t}
              </button>
            ))}
          </div>
          <label className="bell-check">
            <input type="checkbox" checked={prefs.workday} onChange={(e) => setWorkday(e.target.checked)} />
            <span>仅工作日晓笺</span>
          </label>
        </div>

        <div className="bell-channels">
          <div className="bell-group">
            <div className="bell-group-head">
              <h3>常用提醒</h3>
              <span>10 秒上手 · 关掉网页也能准点收到</span>
            </div>
            <div className="bell-row" data-row="email">
              <div className="bell-row-text">
                <strong>纸刊邮件晨报（推荐）</strong>
                <span>
                  {email.line}{' '}
                  <button type="button" className="bell-link" onClick={() => openGuide('email', email.prefill)}>
                    {email.link}
                  </button>
                </span>
              </div>
              <Switch on={emailChannel?.enabled === true} label="纸刊邮件晨报" onToggle={() => void toggleChannel(emailChannel, 'email')} />
            </div>
            <div className="bell-row" data-row="calendar">
              <div className="bell-row-text">
                <strong>日历每日提醒（零安装）</strong>
                <span>
                  每天按时提醒并直达《今日刊》（调整时间后需重新订阅） ·{' '}
                  <button type="button" className="bell-link" onClick={() => void subscribeCalendar()}>
                    一键订阅
                  </button>{' '}
                  <button type="button" className="bell-link" onClick={() => void copyCalendar()}>
                    复制订阅地址
                  </button>
                </span>
              </div>
            </div>
            {desktop ? (
              <div className="bell-row" data-row="desktop">
                <div className="bell-row-text">
                  <strong>桌面原生晨报通知</strong>
                  <span>{desktopNoteLine(feed.snapshot?.platform)}</span>
                </div>
                <Switch on={prefs.mac} label="桌面原生晨报通知" onToggle={flipMac} />
              </div>
            ) : null}
          </div>

          <div className="bell-group">
            <div className="bell-group-head">
              <h3>群聊与其他提醒</h3>
              <span>按需选配</span>
            </div>
            <div className="bell-row" data-row="feishu">
              <div className="bell-row-text">
                <strong>飞书消息推送</strong>
                <span>{feishuLine(channels)}</span>
              </div>
              <button type="button" className="btn btn-sm btn-line" onClick={() => openGuide('feishu')}>
                {feishu ? '修改' : '配置'}
              </button>
            </div>
            <div className="bell-row" data-row="others">
              <div className="bell-row-text">
                <strong>企微 / 钉钉 / Bark / 自定义推送</strong>
                <span>
                  {othersLine(channels)}{' '}
                  <button type="button" className="bell-link" onClick={() => openGuide('wecom')}>
                    {others.target ? '管理' : '接通'}
                  </button>
                </span>
              </div>
              <Switch
                on={others.on}
                label="企微 / 钉钉 / Bark / 自定义推送"
                onToggle={() => void toggleChannel(others.target, 'wecom')}
              />
            </div>
          </div>
        </div>
      </div>

      <div className="bell-foot">
        <BellPreview prefs={prefs} onPreview={(p) => setPrefs({ preview: p })} notes={notes} today={today} emailOn={emailChannel?.enabled === true} />
        <div className="bell-actions">
          <button type="button" className="btn btn-ink" onClick={() => void testBell()}>
            试响一次
          </button>
          <button type="button" className="btn btn-line" onClick={() => openGuide('feishu')}>
            3 步接通指引
          </button>
        </div>
      </div>

      <Sheet open={guide.open} onClose={() => setGuide(CLOSED_GUIDE)} title="每日晓笺 · 3 步接通指引" width={680}>
        <form
          className="bell-guide"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void submitGuide();
          }}
        >
          <div className="chips bell-kinds" role="group" aria-label="推送通道">
            {CHANNEL_KINDS.map((k) => (
              <button
                key={k.kind}
                type="button"
                aria-pressed={guide.kind === k.kind}
                onClick={() => setGuide((g) => ({ ...g, kind: k.kind, error: '' }))}
              >
                {k.chip}
              </button>
            ))}
          </div>
          <ol className="bell-steps">
            {info.steps.map((s) => (
              <li key={s.bold}>
                <strong>{s.bold}</strong>
                <span>{s.small}</span>
              </li>
            ))}
          </ol>
          <input
            className="bell-input"
            type={guide.kind === 'email' ? 'email' : 'url'}
            value={guide.address}
            placeholder={info.hint}
            aria-label={info.hint}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setGuide((g) => ({ ...g, address: e.target.value }))}
          />
          {guide.kind === 'dingtalk' ? (
            <input
              className="bell-input"
              type="text"
              value={guide.secret}
              placeholder={SECRET_HINT}
              aria-label={SECRET_HINT}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => setGuide((g) => ({ ...g, secret: e.target.value }))}
            />
          ) : null}
          <button type="submit" className="btn btn-seal bell-submit" disabled={guide.busy}>
            {guide.busy ? '提交中…' : confirmLabel ? '发送确认信' : '保存并试响'}
          </button>
          {guide.error ? (
            <p className="error-line" role="alert">
              {guide.error}
            </p>
          ) : null}
          <p className="bell-guide-note">推送链接采用普通同源地址：已登录浏览器直达正文；手机首次点开可用 6 位互认码快速登录并回到原文章。</p>
        </form>
      </Sheet>
    </section>
  );
}

interface PreviewProps {
  prefs: BellPrefs;
  onPreview: (p: PreviewKind) => void;
  notes: ReturnType<typeof useLibrary>['notes'];
  today: string;
  emailOn: boolean;
}

function BellPreview({ prefs, onPreview, notes, today, emailOn }: PreviewProps) {
  const first = notes[0];
  const time = prefs.time || '--:--';
  return (
    <div className="bell-preview">
      <div className="bell-preview-head">
        <div>
          <h3>卡片样式预览</h3>
          <span>克制纸刊排版，不发喧宾夺主的弹窗横幅</span>
        </div>
        <div className="chips" role="group" aria-label="卡片样式预览">
          {PREVIEW_CHIPS.map(([key, label]) => (
            <button key={key} type="button" aria-pressed={prefs.preview === key} onClick={() => onPreview(key)}>
              {label}
            </button>
          ))}
        </div>
      </div>
      {prefs.preview === 'mac' ? (
        <div className="bell-pv bell-pv-mac" data-preview="mac">
          <div className="bell-notice">
            <div className="bell-notice-head">
              <strong>晓笺 — 今日刊已出刊</strong>
              <em>{time}</em>
            </div>
            <p>《{first ? truncate(first.title, 20) : '今日头版推荐'}》</p>
            <span>今晨新收已排版完毕 · 点击翻开</span>
          </div>
          <div className="bell-notice is-quiet">
            <div className="bell-notice-head">
              <strong>桌面端按期去重</strong>
              <em className="tag">静默</em>
            </div>
            <span>同一天已在电脑读过不再重复提醒；空刊日自动静默。</span>
          </div>
        </div>
      ) : prefs.preview === 'mail' ? (
        <div className="bell-pv bell-pv-mail" data-preview="mail">
          <div className="bell-mail-head">
            <strong>晓笺 晨报</strong>
            <span>{longDate(today)}</span>
          </div>
          <div className="bell-mail-marks">
            <span className="tag tag-seal">今日刊</span>
            <span className="tag">晨报</span>
          </div>
          <h4>{first?.title || '每天翻几条，把收藏读成自己的'}</h4>
          <p>{first?.lede || '在云端逐条听完口播、看清画面，把零散收藏编成你的案头晨刊。'}</p>
          <div className="bell-pv-foot">
            <span>选配通道 · {emailOn ? '已开启每日投递' : '开启后投递至邮箱'}</span>
            <Link className="lnk" to="/issue">
              读全文 →
            </Link>
          </div>
        </div>
      ) : (
        <div className="bell-pv bell-pv-im" data-preview="im">
          <div className="bell-im-head">
            <strong>晓笺 · 今日刊</strong>
            <em>{time}</em>
          </div>
          <p className="kicker">头版 · {columnInfo(first?.col).name}</p>
          <h4>{first?.title || '今日刊头版精读'}</h4>
          <p className="bell-im-lede">{first?.lede ? truncate(first.lede, 44) : '每一句结论，都能点回原话或画面。'}</p>
          {notes.length > 1 ? (
            <ol className="bell-im-list">
              {notes.slice(1, 4).map((n, i) => (
                <li key={n.id}>
                  <span className="num">{String(i + 1).padStart(2, '0')}</span>
                  {truncate(n.title, 20)}
                </li>
              ))}
            </ol>
          ) : null}
          <div className="bell-pv-foot">
            <span>飞书 · 企微 · 钉钉 · Bark 通用卡片</span>
            <Link className="lnk" to="/issue">
              翻开本期 →
            </Link>
          </div>
        </div>
      )}
    </div>
  );
}
