// The feedback sheet any page can open with its context (which section, which item, which
// error the person just saw).
import { Component, createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { ApiError, api } from '../../data/api';
import { useAuth } from '../../data/auth';
import { errorMessage } from '../../data/errors';
import { CONTACT_MAX, FEEDBACK_INPUT_UNITS, FEEDBACK_MAX, clipFeedback, feedbackLength, feedbackPagePath, feedbackProblem } from './feedback-rules';
import { Sheet, isComposing } from '../Sheet';
import { useToast } from '../Toast';
import './Feedback.css';

export type FeedbackKind = 'bug' | 'idea';

export interface FeedbackContextInput {
  kind?: FeedbackKind;
  pagePath?: string;
  itemId?: string;
  errorCode?: string;
  hint?: string;
}

interface FeedbackApi {
  openFeedback: (context?: FeedbackContextInput) => void;
}

const noop: FeedbackApi = { openFeedback: () => {} };
const FeedbackContext = createContext<FeedbackApi>(noop);

// Pages without the hook at hand (an error handler, a plain module) call this; with no
// provider mounted it quietly does nothing.
let mounted: FeedbackApi['openFeedback'] | null = null;

export function openFeedback(context?: FeedbackContextInput): void {
  mounted?.(context);
}

export function useFeedback(): FeedbackApi {
  return useContext(FeedbackContext);
}

interface SavedContext {
  pagePath: string | null;
  itemId?: string;
  errorCode?: string;
  hint?: string;
}

const EMPTY_CONTEXT: SavedContext = { pagePath: null };

const KINDS: Array<[FeedbackKind, string]> = [
  ['bug', '遇到问题'],
  ['idea', '想要新功能'],
];

const PLACEHOLDER: Record<FeedbackKind, string> = {
  bug: '遇到了什么情况？比如链接打不开、扫码失败、内容拆解不对劲…',
  idea: '希望晓笺增加什么功能，或哪里用起来不够顺手？',
};

export function FeedbackProvider({ children }: { children: ReactNode }) {
  const { status, me } = useAuth();
  const { toast } = useToast();
  const location = useLocation();
  const [open, setOpen] = useState(false);
  const [kind, setKind] = useState<FeedbackKind>('bug');
  const [message, setMessage] = useState('');
  const [contact, setContact] = useState('');
  const [context, setContext] = useState<SavedContext>(EMPTY_CONTEXT);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submission = useRef(0);
  const sendingRef = useRef(false);
  sendingRef.current = sending;

  const email = typeof me?.user?.email === 'string' ? me.user.email : '';
  const pathRef = useRef(location.pathname);
  pathRef.current = location.pathname;
  const emailRef = useRef(email);
  emailRef.current = email;

  const openSheet = useCallback((input: FeedbackContextInput = {}) => {
    setKind(input.kind === 'idea' ? 'idea' : 'bug');
    setContext({
      pagePath: feedbackPagePath(input.pagePath ? input.pagePath : pathRef.current),
      itemId: input.itemId,
      errorCode: input.errorCode,
      hint: input.hint,
    });
    setContact((current) => (current ? current : emailRef.current));
    setError(null);
    setOpen(true);
  }, []);

  // Another account (or none) must not find the previous person's draft or contact.
  const identity = [status, me?.user?.id ?? '', me?.user?.serial ?? '', email].join('|');
  const lastIdentity = useRef(identity);
  useEffect(() => {
    if (lastIdentity.current === identity) return;
    lastIdentity.current = identity;
    submission.current += 1;
    setOpen(false);
    setKind('bug');
    setMessage('');
    setContact('');
    setContext(EMPTY_CONTEXT);
    setSending(false);
    setError(null);
  }, [identity]);

  const close = useCallback(() => {
    if (sendingRef.current) return;
    setOpen(false);
  }, []);

  const signedIn = status === 'ready';
  const send = async () => {
    if (sendingRef.current) return;
    const problem = feedbackProblem(message);
    if (problem) {
      setError(problem);
      return;
    }
    const ticket = ++submission.current;
    setSending(true);
    sendingRef.current = true;
    setError(null);
    const body: Record<string, unknown> = {
      kind,
      message: message.trim(),
      pagePath: context.pagePath ?? feedbackPagePath(pathRef.current),
    };
    const trimmedContact = contact.trim();
    if (trimmedContact) body.contact = trimmedContact;
    if (context.itemId) body.itemId = context.itemId;
    if (context.errorCode) body.errorCode = context.errorCode;
    try {
      await api.submitFeedback(body);
      if (ticket !== submission.current) return;
      setMessage('');
      setContext(EMPTY_CONTEXT);
      if (!signedIn) setContact('');
      setSending(false);
      sendingRef.current = false;
      setOpen(false);
      toast('已收到你的反馈，谢谢你帮晓笺变得更好');
    } catch (err) {
      if (ticket !== submission.current) return;
      setSending(false);
      sendingRef.current = false;
      setError(err instanceof ApiError ? errorMessage(err.code) : '提交暂时未能完成，请稍后再试一次。');
    }
  };

  const onKindKey = (e: React.KeyboardEvent) => {
    if (isComposing(e)) return;
    if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(e.key)) return;
    e.preventDefault();
    const next: FeedbackKind = kind === 'bug' ? 'idea' : 'bug';
    setKind(next);
    document.getElementById(`fb-kind-${next}`)?.focus();
  };

  useEffect(() => {
    mounted = openSheet;
    return () => {
      if (mounted === openSheet) mounted = null;
    };
  }, [openSheet]);

  const value = useMemo(() => ({ openFeedback: openSheet }), [openSheet]);
  return (
    <FeedbackContext.Provider value={value}>
      {children}
      <Sheet open={open} onClose={close} title="问题与建议" ariaLabel="提交问题或建议" width={500} sheetClassName="fb-sheet">
        <div className="fb">
          <div className="chips fb-kinds" role="radiogroup" aria-label="反馈类型" onKeyDown={onKindKey}>
            {KINDS.map(([k, label]) => (
              <button
                key={k}
                id={`fb-kind-${k}`}
                type="button"
                role="radio"
                aria-checked={kind === k}
                aria-selected={kind === k}
                tabIndex={kind === k ? 0 : -1}
                onClick={() => setKind(k)}
              >
                {label}
              </button>
            ))}
          </div>
          <label className="fb-field">
            <span className="sr">反馈内容</span>
            <textarea
              id="fb-message"
              rows={5}
              maxLength={FEEDBACK_INPUT_UNITS}
              value={message}
              placeholder={context.hint || PLACEHOLDER[kind]}
              onChange={(e) => {
                setMessage(clipFeedback(e.target.value));
                if (error) setError(null);
              }}
              onKeyDown={(e) => {
                if (isComposing(e)) return;
                if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
                  e.preventDefault();
                  void send();
                }
              }}
            />
          </label>
          <div className="fb-meta">
            <span>会自动附带所在栏目位置，方便更快排查。</span>
            <span className="num">
              {feedbackLength(message)} / {FEEDBACK_MAX}
            </span>
          </div>
          <label className="fb-field">
            <span className="sr">联系方式</span>
            <input
              id="fb-contact"
              type="text"
              maxLength={CONTACT_MAX}
              value={contact}
              placeholder="选填：微信或邮箱，方便回复处理进度"
              onChange={(e) => setContact(e.target.value)}
            />
          </label>
          {error ? (
            <p className="error-box fb-error" role="alert">
              {error}
            </p>
          ) : null}
          <div className="fb-actions">
            <button type="button" className="btn btn-ghost" onClick={close} disabled={sending}>
              先不发了
            </button>
            <button type="button" className="btn btn-seal" onClick={() => void send()} disabled={sending}>
              {sending ? '发送中…' : '发给晓笺团队'}
            </button>
          </div>
        </div>
      </Sheet>
    </FeedbackContext.Provider>
  );
}

// The last net under every page: a fault while a page renders shows a short text with a retry
// in the page's place, and the rest of the window (the shell, the other pages) stays.
interface CatchState {
  failed: boolean;
  path: string;
}

class Catch extends Component<{ path: string; children: ReactNode }, CatchState> {
  override state: CatchState = { failed: false, path: this.props.path };

  static getDerivedStateFromError(): Partial<CatchState> {
    return { failed: true };
  }

  // another page is another chance
  static getDerivedStateFromProps(props: { path: string }, state: CatchState): Partial<CatchState> | null {
    return props.path === state.path ? null : { failed: false, path: props.path };
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="banner" role="alert">
        <p>这一页没能显示出来，请重试。</p>
        <button type="button" className="btn btn-line btn-sm" onClick={() => this.setState({ failed: false })}>
          重试
        </button>
      </div>
    );
  }
}

export function RouteBoundary({ children }: { children: ReactNode }) {
  return <Catch path={useLocation().pathname}>{children}</Catch>;
}
