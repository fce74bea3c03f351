// The sheets the account page opens: pairing codes, the recovery code, a beta code and the
// cloud's QR sync.
import { useEffect, useState } from 'react';
import { ApiError, api, type PairCodeReply } from '../../data/api';
import { useAuth } from '../../data/auth';
import { errorMessage } from '../../data/errors';
import { DouyinQrSyncCard, type QrMode } from '../sync';
import { Sheet, isComposing } from '../../kit/Sheet';
import { useToast } from '../../kit/Toast';
import { expirySeconds, pairDigits, pairKicker, secondsLeft, type PairKind } from './account';
import { useCopy } from './AccountCards';

// Inside this program the desktop it pairs with is the one it runs on.
const PAIR_KINDS: ReadonlyArray<[PairKind, string]> = [
  ['web', '手机 / 网页浏览器'],
  ['desktop', '桌面端（Linux）'],
  ['extension', '浏览器伴侣'],
];

const PAIR_HELP: Record<PairKind, string> = {
  web: '在手机或另一台电脑浏览器打开晓笺，选择「6 位设备互认码登录」，填入上方数字即可同账号在线。',
  extension: '在电脑浏览器点右上角晓笺伴侣，展开「输入 6 位配对码连接」，填入上方数字即可绑定当前书架。',
  desktop: '在晓笺桌面端（Linux）登录页选择「6 位设备互认码」，填入上方数字即可同步当前书架。',
};

function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

export interface PairingSheetProps {
  open: boolean;
  kind: PairKind;
  code: PairCodeReply | null;
  busy: boolean;
  onIssue: (kind: PairKind) => void;
  onClose: () => void;
}

export function PairingSheet({ open, kind, code, busy, onIssue, onClose }: PairingSheetProps) {
  const copy = useCopy();
  const expiresAt = code?.code ? expirySeconds(code.expiresAt) : null;
  const [left, setLeft] = useState(() => secondsLeft(expiresAt, nowSeconds()));

  useEffect(() => {
    setLeft(secondsLeft(expiresAt, nowSeconds()));
    if (expiresAt === null) return () => {};
    const timer = setInterval(() => setLeft(secondsLeft(expiresAt, nowSeconds())), 1000);
    return () => clearInterval(timer);
  }, [expiresAt]);

  const valid = Boolean(code?.code) && left > 0;
  return (
    <Sheet open={open} onClose={onClose} title="在另一台设备登录晓笺" width={480}>
      <div className="me-pair">
        <div className="chips me-pair-kinds" role="tablist" aria-label="目标设备">
          {PAIR_KINDS.map(([k, label]) => (
            <button key={k} type="button" role="tab" aria-selected={kind === k} disabled={busy} onClick={() => onIssue(k)}>
              {label}
            </button>
          ))}
        </div>
        <p className="kicker" data-testid="pair-kicker">
          {pairKicker(left)}
        </p>
        <p className={valid ? 'me-pair-code num' : 'me-pair-code num is-expired'} data-testid="pair-code">
          {pairDigits(code?.code)}
        </p>
        <p className="me-pair-help">{PAIR_HELP[kind]}</p>
        <div className="me-sheet-actions">
          {valid ? (
            <button type="button" className="btn btn-seal" onClick={() => void copy(code?.code ?? '', '已复制 6 位互认码')}>
              复制 6 位短码
            </button>
          ) : null}
          <button type="button" className="btn btn-line" disabled={busy} onClick={() => onIssue(kind)}>
            {busy ? '生成中…' : '换一个短码'}
          </button>
          <button type="button" className="btn btn-ghost" onClick={onClose}>
            知道了
          </button>
        </div>
      </div>
    </Sheet>
  );
}

export function RecoverySheet({ open, code, onClose }: { open: boolean; code: string; onClose: () => void }) {
  const copy = useCopy();
  return (
    <Sheet open={open} onClose={onClose} title="专属恢复码" width={480}>
      <p className="kicker">换设备或清除浏览器后可用于找回账号</p>
      <p className="me-recovery-code">{code || '当前浏览器未缓存恢复码'}</p>
      <p className="me-card-line">
        请妥善保存此专属码；日常在另一台手机或电脑登录，建议直接使用「6 位互认码」，更快捷且不占恢复次数。
      </p>
      <div className="me-sheet-actions">
        {code ? (
          <button type="button" className="btn btn-seal" onClick={() => void copy(code, '已复制专属恢复码')}>
            复制专属恢复码
          </button>
        ) : null}
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          关闭
        </button>
      </div>
    </Sheet>
  );
}

export function BetaSheet({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { toast } = useToast();
  const { refresh } = useAuth();
  const [value, setValue] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (open) {
      setValue('');
      setError('');
    }
  }, [open]);

  const submit = async () => {
    if (busy) return;
    const code = value.trim();
    if (!code) {
      setError('请输入内测兑换码');
      return;
    }
    setBusy(true);
    setError('');
    try {
      await api.redeem(code);
      await refresh();
      onClose();
      setValue('');
      toast('兑换成功，500 积分已实时到账');
    } catch (err) {
      setError(err instanceof ApiError ? errorMessage(err.code) : '兑换失败，请核对兑换码');
    } finally {
      setBusy(false);
    }
  };

  return (
    <Sheet open={open} onClose={onClose} title="输入内测兑换码" width={480}>
      <p className="me-card-line">
        已登录状态下输入新的官方内测兑换码，将为当前账号直接叠加 500 积分（不受月度赠分封顶限制），不踢下线任何已登录设备。
      </p>
      <label className="me-field">
        <span>内测兑换码</span>
        <input
          value={value}
          autoComplete="off"
          spellCheck={false}
          aria-invalid={error ? true : undefined}
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !isComposing(e)) void submit();
          }}
        />
      </label>
      {error ? (
        <p className="error-line me-field-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="me-sheet-actions">
        <button type="button" className="btn btn-seal" disabled={busy} onClick={() => void submit()}>
          {busy ? '核验中…' : '确认兑换'}
        </button>
      </div>
    </Sheet>
  );
}

export interface QrSheetProps {
  mode: QrMode | null;
  hasNotes: boolean;
  onClose: () => void;
  onSynced: (mode: QrMode) => void;
}

export function QrSheet({ mode, hasNotes, onClose, onSynced }: QrSheetProps) {
  const chats = mode === 'chats';
  return (
    <Sheet
      open={mode !== null}
      onClose={onClose}
      title={chats ? '扫码读取私聊与群聊' : '扫码同步抖音收藏'}
      {...(chats ? { ariaLabel: '扫码读取私聊与群聊会话清单' } : {})}
      width={620}
    >
      {mode !== null ? (
        <DouyinQrSyncCard
          key={mode}
          compact
          mode={mode}
          hasExistingNotes={hasNotes}
          onSynced={() => onSynced(mode)}
          onBeforeFeedback={onClose}
        />
      ) : null}
    </Sheet>
  );
}
