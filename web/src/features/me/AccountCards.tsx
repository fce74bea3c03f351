// The account cards of the page: credits, the public pool, invitations, the credit rules,
// export, devices and the problems card.
import { useState } from 'react';
import { Link } from 'react-router';
import { api, failureText, type DeviceRecord, type ExportReply, type ReferralCode, type ReferralSummary } from '../../data/api';
import type { Me } from '../../data/auth';
import { desktopBridge } from '../../data/bridge';
import { copyToClipboard } from '../../kit/clipboard';
import { openFeedback } from '../../kit/feedback/Feedback';
import { Icon } from '../../kit/icons';
import { useToast } from '../../kit/Toast';
import { publicOrigin } from '../../data/site';
import { useLibrary } from '../../data/store/library';
import {
  EXPORT_FORMATS,
  GAUGE_RADIUS,
  accountFigures,
  accountLine,
  canCopyReferral,
  deviceMeta,
  exportFileName,
  exportText,
  exportedCount,
  gauge,
  grantDate,
  inviteMessage,
  referralButton,
  referralIntro,
  referralProgress,
  referralState,
  shortReadsAffordable,
  type ExportFormat,
} from './account';
import { zh } from '../../data/fmt/labels';

export function useCopy(): (text: string, success: string) => Promise<void> {
  const { toast } = useToast();
  return async (text, success) => {
    toast((await copyToClipboard(text)) ? success : '请手动选中并复制');
  };
}

export function CreditsCard({ me }: { me: Me | null }) {
  const f = accountFigures(me);
  const g = gauge(f.balance, f.monthlyCap);
  return (
    <section className="card me-card me-credits" aria-labelledby="me-credits-title">
      <div className="me-card-head">
        <h2 className="me-card-title" id="me-credits-title">
          我的积分
        </h2>
        <span className="tag tag-brass">统一单池 · 永不清零</span>
      </div>
      <p className="me-card-line">
        新注册送 500 积分，次月起每月自动新增 {zh(f.monthlyGrant)} 积分；整理失败与证据不足全额退分。
      </p>
      <div className="me-gauge-row">
        <div className="me-gauge" data-testid="credits-gauge">
          <svg viewBox="0 0 136 136" width="136" height="136" aria-hidden="true">
            <circle className="me-gauge-track" cx="68" cy="68" r={GAUGE_RADIUS} />
            <circle
              className="me-gauge-fill"
              cx="68"
              cy="68"
              r={GAUGE_RADIUS}
              strokeDasharray={g.dashArray}
              strokeDashoffset={g.dashOffset}
              transform="rotate(-90 68 68)"
            />
          </svg>
          <div className="me-gauge-text">
            {/* the figure is set smaller the more characters it has, so it stays inside the ring */}
            <strong className="num" data-testid="credits-balance" style={{ ['--chars' as string]: String(zh(f.balance).length) }}>
              {zh(f.balance)}
            </strong>
            <span className="num" data-testid="credits-max">
              / {zh(g.maximum)}
            </span>
          </div>
        </div>
        <div className="me-gauge-caption">
          <span>当前可用积分</span>
          <strong data-testid="credits-reads">约可精读 {zh(shortReadsAffordable(f))} 篇短内容</strong>
        </div>
      </div>
      <dl className="me-facts me-facts-stack">
        <div>
          <dt>下次发放 +{zh(f.monthlyGrant)} 积分</dt>
          <dd data-testid="grant-date">{grantDate(f.nextGrantAt)}</dd>
        </div>
        <div>
          <dt>月度赠分累计上限（兑换码与邀请赠分另计）</dt>
          <dd className="num" data-testid="monthly-cap">
            {zh(f.monthlyCap)} 积分
          </dd>
        </div>
        <div>
          <dt>公共池秒开、纯口播转写与「只看原话」</dt>
          <dd>0 积分永久免费</dd>
        </div>
      </dl>
    </section>
  );
}

export function PoolCard({ me }: { me: Me | null }) {
  const f = accountFigures(me);
  return (
    <section className="card me-card me-pool" aria-label="公共池">
      <div className="kicker">公共池 0 积分免单</div>
      <p className="me-pool-figure">
        <strong className="num">{zh(f.poolSaved)}</strong>
        <span>积分</span>
      </p>
      <p className="me-card-line">
        已通过公共池免单为你省下 {zh(f.poolSaved)} 积分（{zh(f.poolVideos)} 篇秒开）。
        <br />
        别人整理过的同一条内容，你同步到时直接 0 积分秒开。
      </p>
    </section>
  );
}

export function ReferralCard({ summary, onSummary }: { summary: ReferralSummary; onSummary: (s: ReferralSummary) => void }) {
  const { toast } = useToast();
  const copy = useCopy();
  const [busy, setBusy] = useState(false);
  const button = referralButton(summary, busy);
  const codes = Array.isArray(summary.codes) ? summary.codes : [];

  const generate = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const reply = await api.generateReferral();
      if (reply.summary) onSummary(reply.summary);
      toast(`已生成专属邀请码 ${reply.created?.code ?? ''}`);
    } catch (err) {
      toast(failureText(err, '生成邀请码未成功，请稍后再试'));
    } finally {
      setBusy(false);
    }
  };

  const row = (c: ReferralCode) => (
    <li key={String(c.serial ?? c.code)} className="me-ref-row">
      <code className="me-ref-code">{c.code}</code>
      <span className="me-ref-state">{referralState(c)}</span>
      {canCopyReferral(c) ? (
        <span className="me-ref-actions">
          <button type="button" className="btn btn-line btn-sm" onClick={() => void copy(c.code ?? '', '已复制专属邀请码')}>
            复制邀请码
          </button>
          <button
            type="button"
            className="btn btn-line btn-sm"
            onClick={() =>
              void copy(inviteMessage(c.code ?? '', summary.inviteeBonus ?? 0, publicOrigin()), '已复制邀请文案与直达链接')
            }
          >
            复制邀请链接
          </button>
        </span>
      ) : null}
    </li>
  );

  return (
    <section className="card me-card me-wide me-referrals" aria-labelledby="me-ref-title">
      <div className="me-card-head">
        <h2 className="me-card-title" id="me-ref-title">
          邀请好友得积分
        </h2>
        <button type="button" className="btn btn-seal btn-sm" disabled={button.disabled} onClick={() => void generate()}>
          {button.label}
        </button>
      </div>
      <p className="me-card-line">{referralIntro(summary)}</p>
      <p className="me-card-sub">{referralProgress(summary)}</p>
      {codes.length > 0 ? (
        <ul className="me-ref-list">{codes.map(row)}</ul>
      ) : (
        <p className="empty">
          点击右上角按钮即可生成你的专属好友码，发到群里或私聊给朋友；好友完成首篇精读后，双方积分会自动到账。
        </p>
      )}
    </section>
  );
}

export function RulesCard({ me }: { me: Me | null }) {
  const f = accountFigures(me);
  const free: Array<[string, string]> = [
    ['公共池已有内容秒开精读', '0 积分 · 不限'],
    ['纯口播逐字转写（不整理要点）', `0 积分 · 每天 ${zh(f.freeTranscripts)} 次`],
    ['追问「只看原话」与全库检索', '0 积分 · 不限'],
    ['证据不足停笔或整理失败', '全额原路退分'],
  ];
  const paid: Array<[string, string]> = [
    ['≤ 5 分钟视频 / 图文笔记精读', `${zh(f.shortPrice)} 积分 / 篇`],
    ['5 ~ 10 分钟长视频精读', `${zh(f.longPrice)} 积分 / 篇`],
    ['追问「综合回答」（跨篇共识与视角）', `${zh(f.synthesisPrice)} 积分 / 次`],
  ];
  const table = (title: string, note: string, rows: Array<[string, string]>, tone: string) => (
    <table className={`me-rules me-rules-${tone}`}>
      <caption>
        <strong>{title}</strong>
        <span>{note}</span>
      </caption>
      <tbody>
        {rows.map(([k, v]) => (
          <tr key={k}>
            <th scope="row">{k}</th>
            <td>{v}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
  return (
    <section className="card me-card" aria-labelledby="me-rules-title">
      <h2 className="me-card-title" id="me-rules-title">
        积分怎么算
      </h2>
      <p className="me-card-line">清晰区分「永久 0 积分免费」与「按需扣积分」，整理前就写明白。</p>
      {table('永久 0 积分免费', '基础阅读与原话检索', free, 'free')}
      {table('按需扣积分', '真实云端精读与综合推理', paid, 'paid')}
    </section>
  );
}

function download(text: string, name: string): void {
  const blob = new Blob([text], { type: 'text/markdown;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.rel = 'noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 4000);
}

export function ExportCard() {
  const { toast } = useToast();
  const { notes, today } = useLibrary();
  const [format, setFormat] = useState<ExportFormat>('obsidian');
  const [busy, setBusy] = useState(false);

  const run = async () => {
    if (busy) return;
    if (notes.length === 0) {
      toast('书架里还没有可导出的收藏');
      return;
    }
    setBusy(true);
    try {
      let reply: ExportReply | null = null;
      try {
        reply = await api.exportItems();
      } catch {
        // the shelf's own notes stand in for the cloud's export
        reply = null;
      }
      download(exportText(reply, notes, format, today), exportFileName(format, today));
      toast(`已导出 ${zh(exportedCount(reply, notes.length))} 篇收藏`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="card me-card" aria-labelledby="me-export-title">
      <h2 className="me-card-title" id="me-export-title">
        导出
      </h2>
      <p className="me-card-line">把全部收藏连同出处时间、纸页眉批一起打包带走，随时可迁移。</p>
      <div className="me-formats" role="radiogroup" aria-label="导出格式">
        {EXPORT_FORMATS.map((f) => (
          <button
            key={f.key}
            type="button"
            role="radio"
            aria-checked={format === f.key}
            className={format === f.key ? 'me-format on' : 'me-format'}
            onClick={() => setFormat(f.key)}
          >
            <strong>{f.name}</strong>
            <span>{f.note}</span>
          </button>
        ))}
      </div>
      <button type="button" className="btn btn-ink" disabled={busy} onClick={() => void run()}>
        <Icon name="download" />
        {busy ? '正在打包…' : `导出全部 ${zh(notes.length)} 篇`}
      </button>
    </section>
  );
}

export interface DevicesCardProps {
  me: Me | null;
  devices: DeviceRecord[];
  platform: string | null;
  desktop: boolean;
  recoveryKnown: boolean;
  pairBusy: boolean;
  onReload: () => Promise<void>;
  onPair: () => void;
  onRecovery: () => void;
  onBeta: () => void;
  onSignOut: () => void;
}

export function DevicesCard(p: DevicesCardProps) {
  const { toast } = useToast();

  const remove = async (sessionId: string) => {
    try {
      await api.revokeDevice(sessionId);
      await p.onReload();
      toast('已撤销该设备的登录授权');
    } catch {
      toast('未能移除该设备，请稍后再试');
    }
  };

  return (
    <section className="card me-card me-wide me-devices-card" aria-labelledby="me-devices-title">
      <h2 className="me-card-title" id="me-devices-title">
        设备与账号
      </h2>
      <p className="me-card-line">{accountLine(p.me)}</p>
      <ul className="me-devices">
        {p.devices.length > 0 ? (
          p.devices.map((d) => (
            <li key={String(d.sessionId)} className="me-device">
              <Icon name={d.clientType === 'mobile' ? 'phone' : 'monitor'} size={18} />
              <div>
                <strong>{d.deviceLabel}</strong>
                <span>{deviceMeta(d)}</span>
              </div>
              {d.isCurrent ? null : (
                <button type="button" className="lnk me-device-remove" onClick={() => void remove(String(d.sessionId))}>
                  移除
                </button>
              )}
            </li>
          ))
        ) : (
          <li className="me-device">
            <Icon name="monitor" size={18} />
            <div>
              <strong>{p.desktop ? desktopBridge.platformLabel(p.platform) : '当前浏览器 · 本机模式'}</strong>
              <span>支持与手机端 6 位互认码同账号在线</span>
            </div>
          </li>
        )}
      </ul>
      <div className="me-device-actions">
        <Link className="btn btn-line btn-sm" to="/extension">
          {p.me?.hasExtensionDevice ? '管理浏览器伴侣 →' : '安装浏览器同步伴侣 →'}
        </Link>
        <button type="button" className="btn btn-ink btn-sm" disabled={p.pairBusy} onClick={p.onPair}>
          {p.pairBusy ? '生成中…' : '生成 6 位手机互认码'}
        </button>
        {p.recoveryKnown ? (
          <button type="button" className="btn btn-line btn-sm" onClick={p.onRecovery}>
            查看 / 复制专属恢复码
          </button>
        ) : null}
        <button type="button" className="btn btn-line btn-sm" onClick={p.onBeta}>
          输入内测兑换码
        </button>
        {p.me?.mode === 'invite' ? (
          <button type="button" className="btn btn-ghost btn-sm" onClick={p.onSignOut}>
            退出当前设备
          </button>
        ) : null}
      </div>
      <p className="me-card-sub">你的阅读记录、纸页眉批与收藏关系只属于本人书架。公共池经清洗去标识，绝不记录是谁收藏的。</p>
    </section>
  );
}

export function ProblemsCard() {
  return (
    <section className="card me-card me-wide me-problems" aria-labelledby="me-problems-title">
      <div>
        <h2 className="me-card-title" id="me-problems-title">
          问题与建议
        </h2>
        <p className="me-card-line">
          遇到链接打不开、扫码卡住、内容拆解不对劲，或者有想要的新功能，直接在这里留一句话，我们会逐条跟进。
        </p>
      </div>
      <div className="me-problems-actions">
        <button type="button" className="btn btn-line" onClick={() => openFeedback({ kind: 'bug' })}>
          遇到问题了
        </button>
        <button type="button" className="btn btn-line" onClick={() => openFeedback({ kind: 'idea' })}>
          提个新想法
        </button>
      </div>
    </section>
  );
}
