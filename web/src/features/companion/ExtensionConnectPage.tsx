// Opened by the browser companion to bind itself to the signed-in account: the page asks the
// cloud for a pairing code bound to the companion's challenge and hands it over by a window
// message; a six-digit code typed by hand is the way around a companion that never answers.
import { useEffect, useRef, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { ApiError, api, failureText } from '../../data/api';
import { useAuth } from '../../data/auth';
import { copyToClipboard } from '../../kit/clipboard';
import { PAIR_CODE, accountLabel, connectRequest, groupedCode, readCompanionMessage } from './companion-connect';
import { BellIcon } from '../../kit/icons';
import { useToast } from '../../kit/Toast';
import './extension.css';

// How long the page waits for the companion before offering the hand-typed code.
const NO_BRIDGE_MS = 2500;
const NO_ACK_MS = 30_000;

function pageOrigin(): string {
  return window.location.origin;
}

export default function ExtensionConnectPage() {
  const auth = useAuth();
  const location = useLocation();
  const { toast } = useToast();
  const [request] = useState(() => connectRequest(location.search));
  const [bridgeReady, setBridgeReady] = useState(false);
  const [busy, setBusy] = useState(false);
  const [posted, setPosted] = useState(false);
  const [acked, setAcked] = useState(false);
  const [fallback, setFallback] = useState(false);
  const [handCode, setHandCode] = useState('');
  const [error, setError] = useState('');
  const [postedLabel, setPostedLabel] = useState('');

  const busyRef = useRef(false);
  // an acknowledgement counts only for a code this page has posted
  const postedRef = useRef(false);
  const bridgeRef = useRef(false);
  const alive = useRef(true);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);

  const pageLabel = accountLabel(auth.me?.user ?? null);
  const label = postedLabel || pageLabel;
  const signedIn = auth.status === 'ready' || auth.status === 'offline';

  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    return () => {
      alive.current = false;
      for (const t of pending) clearTimeout(t);
    };
  }, []);

  // Only the companion's script in this very window speaks to the page: a message from a
  // frame, another window or another origin is ignored.
  useEffect(() => {
    const onMessage = (e: MessageEvent) => {
      const message = readCompanionMessage({ source: e.source, origin: e.origin, data: e.data }, window, pageOrigin());
      if (!message) return;
      if (message.type === 'ready') {
        bridgeRef.current = true;
        setBridgeReady(true);
      } else if (postedRef.current && message.nonce === request.nonce) {
        if (message.ok) setAcked(true);
        else setFallback(true);
      }
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [request.nonce]);

  // Posted but never acknowledged: offer the hand-typed code after a while.
  useEffect(() => {
    if (!posted || acked) return;
    const timer = setTimeout(() => setFallback(true), NO_ACK_MS);
    return () => clearTimeout(timer);
  }, [posted, acked]);

  const allow = async () => {
    if (!request.valid || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError('');
    try {
      const reply = await api.pairCode('extension', { codeChallenge: request.challenge, nonce: request.nonce });
      if (!alive.current) return;
      if (typeof reply.code !== 'string' || reply.code === '') throw new ApiError('PAIR_CODE_FAILED', 0);
      const chosen = typeof reply.accountLabel === 'string' && reply.accountLabel.trim() ? reply.accountLabel.trim() : pageLabel;
      window.postMessage({ type: PAIR_CODE, code: reply.code, nonce: request.nonce, accountLabel: chosen }, pageOrigin());
      setPostedLabel(chosen);
      postedRef.current = true;
      setPosted(true);
      if (!bridgeRef.current) {
        timers.current.push(setTimeout(() => alive.current && setFallback(true), NO_BRIDGE_MS));
      }
    } catch (err) {
      if (!alive.current) return;
      setError(failureText(err, '没连上，请稍后再试或改用 6 位配对码。'));
      setFallback(true);
    } finally {
      busyRef.current = false;
      if (alive.current) setBusy(false);
    }
  };

  const makeHandCode = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError('');
    try {
      const reply = await api.pairCode('extension');
      if (!alive.current) return;
      if (typeof reply.code !== 'string' || reply.code === '') throw new ApiError('PAIR_CODE_FAILED', 0);
      setHandCode(reply.code);
      setFallback(true);
    } catch (err) {
      if (!alive.current) return;
      setError(failureText(err, '生成 6 位配对码失败，请重试。'));
    } finally {
      busyRef.current = false;
      if (alive.current) setBusy(false);
    }
  };

  const copyCode = async () => {
    toast((await copyToClipboard(handCode)) ? '已复制 6 位配对码' : `请手动复制：${handCode}`);
  };

  let body;
  if (auth.status === 'checking') {
    body = (
      <p className="cx-text" role="status">
        正在核对登录状态…
      </p>
    );
  } else if (!signedIn) {
    body = (
      <>
        <p className="cx-text">请先在这个浏览器里登录你的晓笺账号，登录完成后再回来点击「允许连接」。</p>
        <div className="cx-actions">
          <Link className="btn btn-seal btn-lg" to="/welcome">
            去登录晓笺 →
          </Link>
        </div>
      </>
    );
  } else if (request.valid && acked) {
    body = (
      <>
        <p className="cx-text" role="status">
          已把连接请求发给伴侣插件！请切到刚打开的伴侣确认页（或点右上角晓笺图标），核对账号 <strong>{label}</strong>{' '}
          并点一次「确认绑定」即完成。
        </p>
        <div className="cx-actions">
          <Link className="btn btn-ink btn-lg" to="/issue">
            返回今日刊
          </Link>
        </div>
      </>
    );
  } else if (request.valid) {
    body = (
      <>
        <p className="cx-text">
          允许这台电脑上的「晓笺闻卷」浏览器伴侣同步收藏到 <strong>{label}</strong> 吗？
        </p>
        <ul className="cx-points">
          <li>· 伴侣只同步公开收藏的标题、作者和时长，不碰密码和登录状态；</li>
          <li>· 下一步会在伴侣窗口里再次展示你的账号供确认，防止绑错；</li>
          <li>· 你随时可以在「我的 → 设备与账号」里一键移除这台电脑。</li>
        </ul>
        {error ? (
          <p className="error-box cx-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="cx-actions">
          <button type="button" className="btn btn-seal btn-lg" disabled={busy} onClick={() => void allow()}>
            {busy ? '正在准备授权…' : `允许连接到 ${label}`}
          </button>
          <Link className="btn btn-ghost btn-lg" to="/issue">
            暂不连接
          </Link>
        </div>
      </>
    );
  } else {
    body = (
      <>
        <p className="cx-text">
          这个连接请求缺少伴侣校验信息。请从浏览器右上角的「晓笺闻卷」伴侣里重新点「一键连接我的晓笺」，或者在下方直接生成 6 位配对码。
        </p>
        {error ? (
          <p className="error-box cx-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="cx-actions">
          <button type="button" className="btn btn-seal btn-lg" disabled={busy} onClick={() => void makeHandCode()}>
            生成 6 位手输配对码
          </button>
          <Link className="btn btn-ghost btn-lg" to="/extension">
            查看伴侣安装说明
          </Link>
        </div>
      </>
    );
  }

  return (
    <div className="ext cx">
      <main id="main" className="cx-main">
        <section className="card cx-card" data-bridge={bridgeReady ? 'ready' : 'absent'}>
          <div className="cx-mark" aria-hidden="true">
            <BellIcon size={30} />
          </div>
          <h1 className="page-title cx-title">连接浏览器同步伴侣</h1>
          {body}
          {signedIn && fallback && !acked ? (
            <div className="cx-fallback" aria-labelledby="cx-fallback-title">
              <h2 id="cx-fallback-title" className="cx-fallback-title">
                没自动弹回伴侣？换 6 位配对码连接
              </h2>
              {handCode ? (
                <>
                  <p className="cx-code num" data-testid="hand-code">
                    {groupedCode(handCode)}
                  </p>
                  <p className="cx-small">5 分钟内有效。点右上角晓笺伴侣 → 展开「输入 6 位配对码连接」粘贴即可。</p>
                  <button type="button" className="btn btn-line" onClick={() => void copyCode()}>
                    复制 6 位配对码
                  </button>
                </>
              ) : (
                <button type="button" className="btn btn-line" disabled={busy} onClick={() => void makeHandCode()}>
                  生成 6 位独立配对码
                </button>
              )}
            </div>
          ) : null}
        </section>
      </main>
    </div>
  );
}
