// The result of following an e-mail confirmation link: confirm on purpose (a mail scanner
// that opens the link must not bind the address), then show what was switched on.
import { useRef } from 'react';
import { ApiError, api } from '../../data/api';
import { useAuth } from '../../data/auth';
import { Sheet } from '../../kit/Sheet';
import { errorMessage } from '../../data/errors';

export type ConfirmState =
  | { status: 'ready'; token: string }
  | { status: 'loading'; token: string }
  | { status: 'ok'; email: string; emailMask: string; digestEnabled: boolean; scheduleTime: string }
  | { status: 'error'; message: string };

const TITLES: Record<ConfirmState['status'], string> = {
  ready: '确认绑定此邮箱',
  loading: '正在确认邮箱…',
  ok: '邮箱已确认',
  error: '确认链接未能生效',
};

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function ConfirmDialog({
  state,
  onChange,
  onSignInByEmail,
  onOpenIssue,
}: {
  state: ConfirmState | null;
  onChange: (next: ConfirmState | null) => void;
  onSignInByEmail: (email: string) => void;
  onOpenIssue: () => void;
}) {
  const auth = useAuth();
  const ticket = useRef(0);
  const signedIn = auth.status === 'ready' || auth.status === 'offline';

  const close = () => {
    ticket.current += 1;
    onChange(null);
  };

  const confirm = async (token: string) => {
    const mine = ++ticket.current;
    onChange({ status: 'loading', token });
    try {
      const reply = await api.confirmEmailBind(token);
      if (mine !== ticket.current) return;
      onChange({
        status: 'ok',
        email: text(reply.email),
        emailMask: text(reply.emailMask) || text(reply.email),
        digestEnabled: reply.digestEnabled === true,
        scheduleTime: text(reply.scheduleTime) || '08:30',
      });
      await auth.refresh();
    } catch (err) {
      if (mine !== ticket.current) return;
      onChange({
        status: 'error',
        message: err instanceof ApiError ? errorMessage(err.code) : '确认邮箱未能完成，请回到「我的」重新发起',
      });
    }
  };

  return (
    <Sheet
      open={state !== null}
      onClose={close}
      title={state ? TITLES[state.status] : ''}
      ariaLabel="邮箱确认结果"
      width={460}
      sheetClassName="wl-confirm"
    >
      {state?.status === 'ready' ? (
        <>
          <p className="wl-confirm-text">
            点击下方按钮即完成本次邮箱归属确认，并按你在领码或「我的」里的选择开启每日《今日刊》邮件晨报与邮箱找回登录。
          </p>
          <div className="wl-actions">
            <button type="button" className="btn btn-ghost" onClick={close}>
              暂不确认
            </button>
            <button type="button" className="btn btn-seal" onClick={() => void confirm(state.token)}>
              确认绑定邮箱
            </button>
          </div>
        </>
      ) : null}
      {state?.status === 'loading' ? (
        <p className="wl-confirm-text" role="status">
          正在核验确认链接，请稍候…
        </p>
      ) : null}
      {state?.status === 'ok' ? (
        <>
          <p className="wl-confirm-text" role="status">
            已为你确认绑定 <strong>{state.emailMask}</strong>
            {state.digestEnabled
              ? `，每天 ${state.scheduleTime}《今日刊》杂志晨报已自动开启。以后换手机或电脑也可以直接用此邮箱验证码登录。`
              : '。以后换手机或电脑都可以直接用此邮箱验证码登录。'}
          </p>
          <div className="wl-actions">
            {signedIn ? (
              <button type="button" className="btn btn-seal" onClick={onOpenIssue}>
                翻开今日刊
              </button>
            ) : (
              <button type="button" className="btn btn-seal" onClick={() => onSignInByEmail(state.email)}>
                用此邮箱验证码登录
              </button>
            )}
          </div>
        </>
      ) : null}
      {state?.status === 'error' ? (
        <>
          <p className="wl-confirm-text error-line" role="alert">
            {state.message}
          </p>
          <div className="wl-actions">
            <button type="button" className="btn btn-line" onClick={close}>
              知道了
            </button>
          </div>
        </>
      ) : null}
    </Sheet>
  );
}
