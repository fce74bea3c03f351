// The sign-in sheet "开启你的晓笺": four ways into an account. Every request goes through the
// cloud client, which inside the desktop hands the sign-in calls to the desktop's sign-in
// proxy (it keeps the device token); nothing here touches a token.
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { useNavigate } from 'react-router';
import { ApiError, api, failureText } from '../../data/api';
import { useAuth } from '../../data/auth';
import { isDesktop } from '../../data/bridge';
import { openFeedback } from '../../kit/feedback/Feedback';
import { Sheet } from '../../kit/Sheet';
import { useToast, type ToastFn } from '../../kit/Toast';
import { errorMessage } from '../../data/errors';
import { setRecoveryCode } from './recovery-code';
import {
  SIGN_IN_TABS,
  tabForKey,
  claimProblem,
  claimRequestKey,
  digitsOf,
  forgetClaimRequestKey,
  inviteProblem,
  otpEmailProblem,
  otpProblem,
  pairProblem,
  type FieldProblem,
  type SignInTab,
} from './signin';

export interface SheetRequest {
  tab: SignInTab;
  drop?: string;
  invite?: string;
  email?: string;
  // a new number opens the sheet again, even on the same tab
  n: number;
}

type Action = 'claim' | 'invite' | 'send' | 'otp' | 'pair';

const RESEND_SECONDS = 60;
const DIGEST_TIME = '08:30';

// The optional e-mail a new account leaves: its confirmation mail goes out after the account
// exists, and a failure there never undoes the account.
async function bindEmailAfterSignUp(toast: ToastFn, email: string, digest: boolean, doneText: string): Promise<void> {
  const address = email.trim().toLowerCase();
  if (!address) {
    toast(doneText);
    return;
  }
  try {
    const reply = await api.requestEmailBind(address, { enableDigest: digest, scheduleTime: DIGEST_TIME });
    const mask = typeof reply.emailMask === 'string' && reply.emailMask ? reply.emailMask : address;
    toast(
      digest
        ? `账号已开启！确认信已发至 ${mask}，点开即可正式开启每日 08:30 晨报`
        : `账号已开启！确认信已发至 ${mask}，点开即可完成邮箱绑定`,
    );
  } catch (err) {
    const reason = err instanceof ApiError ? errorMessage(err.code) : '确认信暂未发出';
    toast(`${doneText}；邮箱暂未绑定（${reason}），可随时在「我的」里配置`);
  }
}

function Field({ label, children, hint }: { label?: string; children: ReactNode; hint?: ReactNode }) {
  return (
    <label className="wl-field">
      {label ? <span className="wl-label">{label}</span> : null}
      {children}
      {hint}
    </label>
  );
}

export function SignInSheet({ open, request, onClose }: { open: boolean; request: SheetRequest | null; onClose: () => void }) {
  const auth = useAuth();
  const { toast } = useToast();
  const navigate = useNavigate();

  const [tab, setTab] = useState<SignInTab>('claim');
  const [drop, setDrop] = useState('');
  const [invite, setInvite] = useState('');
  const [otpEmail, setOtpEmail] = useState('');
  const [otpCode, setOtpCode] = useState('');
  const [pairCode, setPairCode] = useState('');
  const [bindEmail, setBindEmail] = useState('');
  const [digest, setDigest] = useState(true);
  // which form's request is out; every submit button is disabled while one is
  const [busy, setBusy] = useState<Action | null>(null);
  const [error, setError] = useState('');
  const [codeSent, setCodeSent] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const [info, setInfo] = useState('');

  const dropRef = useRef<HTMLInputElement>(null);
  const inviteRef = useRef<HTMLInputElement>(null);
  const otpEmailRef = useRef<HTMLInputElement>(null);
  const otpCodeRef = useRef<HTMLInputElement>(null);
  const pairRef = useRef<HTMLInputElement>(null);
  const bindEmailRef = useRef<HTMLInputElement>(null);
  const busyRef = useRef(false);

  const firstInput: Record<SignInTab, RefObject<HTMLInputElement | null>> = {
    claim: dropRef,
    invite: inviteRef,
    email: otpEmailRef,
    pair: pairRef,
  };

  const focusSoon = (ref: RefObject<HTMLInputElement | null>) => {
    requestAnimationFrame(() => ref.current?.focus());
  };

  // A new request is taken while rendering, not in an effect, so the sheet never shows
  // the previous tab for a frame before switching to the one asked for.
  const [taken, setTaken] = useState<SheetRequest | null>(null);
  if (request && request !== taken) {
    setTaken(request);
    setTab(request.tab);
    setError('');
    if (request.drop !== undefined) setDrop(request.drop);
    if (request.invite !== undefined) setInvite(request.invite);
    if (request.email !== undefined) setOtpEmail(request.email);
  }

  // One interval for the whole countdown, so a slow render never stretches a second.
  const counting = countdown > 0;
  useEffect(() => {
    if (!counting) return;
    const timer = setInterval(() => setCountdown((n) => Math.max(0, n - 1)), 1000);
    return () => clearInterval(timer);
  }, [counting]);

  const switchTab = (next: SignInTab) => {
    setTab(next);
    setError('');
    focusSoon(firstInput[next]);
  };

  // Keys on the tab row choose a tab and keep the focus on it; only the chosen tab is in the
  // page's tab order, so Tab goes on into its form.
  const tabButtons = useRef(new Map<SignInTab, HTMLButtonElement>());
  const onTabKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const next = tabForKey(tab, e.key);
    if (!next) return;
    e.preventDefault();
    setTab(next);
    setError('');
    tabButtons.current.get(next)?.focus();
  };

  const show = (problem: FieldProblem, codeRef: RefObject<HTMLInputElement | null>, emailRef: RefObject<HTMLInputElement | null>) => {
    if (!problem) return false;
    setError(problem.message);
    (problem.field === 'email' ? emailRef : codeRef).current?.focus();
    return true;
  };

  // One busy flag for every form: a second submit while a request is out is ignored.
  const run = async (action: Action, work: () => Promise<void>, fallback: string) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(action);
    setError('');
    try {
      await work();
    } catch (err) {
      setError(failureText(err, fallback));
    } finally {
      busyRef.current = false;
      setBusy(null);
    }
  };

  const signedIn = async () => {
    const record = await auth.refresh();
    onClose();
    return record;
  };

  const submitClaim = (e: FormEvent) => {
    e.preventDefault();
    if (show(claimProblem(drop, bindEmail), dropRef, bindEmailRef)) return;
    const code = drop.trim();
    void run('claim', async () => {
      // The key is stored before the request, so a retry after any failure sends it again.
      const reply = await api.claimDrop(code, claimRequestKey(code));
      forgetClaimRequestKey(code);
      setRecoveryCode(typeof reply.code === 'string' ? reply.code : '', (await signedIn())?.user?.id);
      void bindEmailAfterSignUp(toast, bindEmail, digest, '账号已开启，500 积分已到账（专属恢复码已收进「我的」）');
      navigate('/issue', { replace: true });
    }, '领取未成功，请核对暗号后重试');
  };

  const submitInvite = (e: FormEvent) => {
    e.preventDefault();
    if (show(inviteProblem(invite, bindEmail), inviteRef, bindEmailRef)) return;
    void run('invite', async () => {
      await api.redeem(invite.trim());
      await signedIn();
      void bindEmailAfterSignUp(toast, bindEmail, digest, '内测兑换码已激活，500 积分已到账');
      navigate('/issue', { replace: true });
    }, '激活未成功，请检查兑换码');
  };

  const sendOtp = () => {
    if (show(otpEmailProblem(otpEmail), otpEmailRef, otpEmailRef)) return;
    const email = otpEmail.trim();
    void run('send', async () => {
      await api.requestEmailOtp(email);
      setCodeSent(true);
      setCountdown(RESEND_SECONDS);
      setInfo(`6 位登录验证码已发送至 ${email}，5 分钟内有效`);
      focusSoon(otpCodeRef);
    }, '验证码发送失败，请稍后重试');
  };

  const submitOtp = (e: FormEvent) => {
    e.preventDefault();
    if (show(otpProblem(otpEmail, otpCode), otpCodeRef, otpEmailRef)) return;
    void run('otp', async () => {
      await api.verifyEmailOtp(otpEmail.trim(), digitsOf(otpCode));
      await signedIn();
      toast('欢迎回来，已通过邮箱验证码登录');
      navigate('/issue', { replace: true });
    }, '验证码校验失败，请重试');
  };

  const submitPair = (e: FormEvent) => {
    e.preventDefault();
    if (show(pairProblem(pairCode), pairRef, pairRef)) return;
    const code = digitsOf(pairCode);
    void run('pair', async () => {
      if (isDesktop()) {
        await api.pairRedeem(code, 'desktop');
      } else {
        try {
          await api.pairRedeem(code, 'web');
        } catch (err) {
          // A code issued for a phone is refused as "web"; the same browser may redeem it as one.
          if (!(err instanceof ApiError) || err.code !== 'PAIR_CLIENT_TYPE_MISMATCH') throw err;
          await api.pairRedeem(code, 'mobile');
        }
      }
      await signedIn();
      toast('已通过 6 位互认码同步登录');
      navigate('/issue', { replace: true });
    }, '互认码校验失败');
  };

  const tellUs = () => {
    onClose();
    openFeedback({
      kind: 'bug',
      pagePath: '/welcome',
      hint: '说说你在领码或登录哪一步卡住了（方便的话留个微信或邮箱，我们尽快联系你）…',
    });
  };

  const optionalEmail = (
    <div className="wl-optional">
      <Field label="接收每日晨报的邮箱（选填）">
        <input
          ref={bindEmailRef}
          className="wl-input"
          type="email"
          inputMode="email"
          autoComplete="email"
          placeholder="选填 QQ / 163 邮箱，收每日 08:30 晨报与找回登录"
          value={bindEmail}
          onChange={(e) => setBindEmail(e.target.value)}
        />
      </Field>
      <label className="wl-check">
        <input type="checkbox" checked={digest} onChange={(e) => setDigest(e.target.checked)} />
        <span>确认邮箱后自动开启每天 08:30《今日刊》邮件晨报</span>
      </label>
    </div>
  );

  const sendLabel = countdown > 0 ? `${countdown}s 后重发` : codeSent ? '重发验证码' : '发送验证码';

  return (
    <Sheet open={open} onClose={onClose} title="开启你的晓笺" ariaLabel="激活或登录晓笺" width={520} sheetClassName="wl-sheet">
      <div className="wl-tabs chips" role="tablist" aria-label="开启方式" onKeyDown={onTabKey}>
        {SIGN_IN_TABS.map(([id, label]) => (
          <button
            key={id}
            ref={(el) => {
              if (el) tabButtons.current.set(id, el);
              else tabButtons.current.delete(id);
            }}
            type="button"
            role="tab"
            id={`wl-tab-${id}`}
            aria-selected={tab === id}
            aria-controls="wl-panel"
            tabIndex={tab === id ? 0 : -1}
            onClick={() => switchTab(id)}
          >
            {label}
          </button>
        ))}
      </div>

      <div id="wl-panel" role="tabpanel" aria-labelledby={`wl-tab-${tab}`} className="wl-panel">
        {tab === 'claim' ? (
          <form onSubmit={submitClaim} noValidate>
            <p className="wl-intro">输入群内测暗号即刻开通并获赠 500 积分；顺手留下邮箱，即可自动开启每天 08:30 杂志晨报并支持随时换机登录。</p>
            <div className="wl-row">
              <Field label="群内测暗号">
                <input
                  ref={dropRef}
                  className="wl-input"
                  autoComplete="off"
                  placeholder="例如：夏夜读书会"
                  value={drop}
                  onChange={(e) => setDrop(e.target.value)}
                />
              </Field>
              <button type="submit" className="btn btn-seal" disabled={busy !== null}>
                {busy === 'claim' ? '开启中…' : '领码开启'}
              </button>
            </div>
            {optionalEmail}
          </form>
        ) : null}

        {tab === 'invite' ? (
          <form onSubmit={submitInvite} noValidate>
            <p className="wl-intro">输入你的内测兑换码，激活即赠 500 积分；顺手填邮箱即可开通每日 08:30 杂志晨报与邮箱找回登录。</p>
            <div className="wl-row">
              <Field label="内测兑换码">
                <input
                  ref={inviteRef}
                  className="wl-input wl-mono"
                  autoComplete="off"
                  autoCapitalize="characters"
                  spellCheck={false}
                  placeholder="粘贴或输入兑换码"
                  value={invite}
                  onChange={(e) => setInvite(e.target.value)}
                />
              </Field>
              <button type="submit" className="btn btn-seal" disabled={busy !== null}>
                {busy === 'invite' ? '验证中…' : '激活'}
              </button>
            </div>
            {optionalEmail}
          </form>
        ) : null}

        {tab === 'email' ? (
          <form onSubmit={submitOtp} noValidate>
            <p className="wl-intro">已确认绑定过邮箱的老用户，输入邮箱收取 6 位验证码即可免恢复码登录。</p>
            <div className="wl-row">
              <Field label="邮箱">
                <input
                  ref={otpEmailRef}
                  className="wl-input"
                  type="email"
                  inputMode="email"
                  autoComplete="email"
                  placeholder="输入你已绑定的 QQ / 163 邮箱"
                  value={otpEmail}
                  onChange={(e) => setOtpEmail(e.target.value)}
                />
              </Field>
              <button type="button" className="btn btn-line" disabled={busy !== null || countdown > 0} onClick={sendOtp}>
                <span className="num">{sendLabel}</span>
              </button>
            </div>
            {info ? (
              <p className="wl-info" role="status">
                {info}
              </p>
            ) : null}
            <div className="wl-row">
              <Field label="验证码">
                <input
                  ref={otpCodeRef}
                  className="wl-input wl-mono"
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  maxLength={8}
                  placeholder="输入邮件里的 6 位数字验证码"
                  value={otpCode}
                  onChange={(e) => setOtpCode(e.target.value)}
                />
              </Field>
              <button type="submit" className="btn btn-seal" disabled={busy !== null}>
                {busy === 'otp' ? '登录中…' : '登录'}
              </button>
            </div>
          </form>
        ) : null}

        {tab === 'pair' ? (
          <form onSubmit={submitPair} noValidate>
            <p className="wl-intro">在已登录的设备打开「我的 → 生成 6 位手机互认码」，把屏幕上显示的 6 位数字填到下方即可同账号在线。</p>
            <div className="wl-row">
              <Field label="6 位互认码">
                <input
                  ref={pairRef}
                  className="wl-input wl-mono wl-digits"
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  maxLength={9}
                  placeholder="000 000"
                  value={pairCode}
                  onChange={(e) => setPairCode(e.target.value)}
                />
              </Field>
              <button type="submit" className="btn btn-seal" disabled={busy !== null}>
                {busy === 'pair' ? '登录中…' : '登录'}
              </button>
            </div>
          </form>
        ) : null}

        {error ? (
          <p className="error-box wl-error" role="alert">
            {error}
          </p>
        ) : null}
      </div>

      <p className="wl-foot">
        领码或登录遇到问题？
        <button type="button" className="wl-textbtn" onClick={tellUs}>
          告诉我们
        </button>
      </p>
    </Sheet>
  );
}
