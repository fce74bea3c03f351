// Quick add of one Douyin link: the input and its buttons, the price of a new note, and what
// the last submission came to.
import type { FormEvent, RefObject } from 'react';
import { Link } from 'react-router';
import { Icon } from '../../kit/icons';
import { priceLine, type Prices } from './shelf';

export type MessageKind = '' | 'ok' | 'err';

export interface QuickMessage {
  kind: MessageKind;
  text: string;
  link?: { to: string; label: string };
  collectionId?: string;
}

export interface QuickAddProps {
  inputRef: RefObject<HTMLInputElement | null>;
  linkText: string;
  onLinkText: (text: string) => void;
  busy: boolean;
  onSubmit: (e?: FormEvent) => Promise<void>;
  onCancel: () => void;
  onClose: () => void;
  price: Prices;
  message: QuickMessage | null;
  onWithdraw: (collectionId: string) => Promise<void>;
}

export function QuickAdd({
  inputRef,
  linkText,
  onLinkText: setLinkText,
  busy,
  onSubmit: submit,
  onCancel: cancel,
  onClose: closeQuick,
  price: p,
  message,
  onWithdraw: withdraw,
}: QuickAddProps) {
  return (
    <section className="shelf-quick card" aria-label="随手收一条链接">
      <form className="shelf-quick-row" onSubmit={(e) => void submit(e)}>
        <input
          ref={inputRef}
          id="shelf-quick-input"
          className="shelf-quick-input"
          type="text"
          aria-label="抖音分享链接"
          placeholder="粘贴抖音分享链接或整段分享文字"
          autoComplete="off"
          value={linkText}
          disabled={busy}
          onChange={(e) => setLinkText(e.target.value)}
        />
        <button type="submit" className="btn btn-seal" disabled={busy || linkText.trim() === ''}>
          {busy ? '整理中…' : '收入书架'}
        </button>
        {busy ? (
          <button type="button" className="btn btn-line" onClick={cancel}>
            取消
          </button>
        ) : null}
        <button type="button" className="icon-btn" aria-label="收起导入" onClick={closeQuick}>
          <Icon name="close" />
        </button>
      </form>
      <p className="shelf-quick-price num">{priceLine(p)}</p>
      {message ? (
        <div
          className={`shelf-quick-msg is-${message.kind || 'info'}`}
          role={message.kind === 'err' ? 'alert' : 'status'}
        >
          <span className="shelf-quick-text">{message.text}</span>
          {message.link ? (
            <Link className={message.kind === 'ok' ? 'btn btn-seal btn-sm' : 'lnk'} to={message.link.to}>
              {message.link.label}
            </Link>
          ) : null}
          {message.collectionId ? (
            <button type="button" className="lnk shelf-linkbtn" onClick={() => void withdraw(message.collectionId as string)}>
              撤回这条待取材
            </button>
          ) : null}
        </div>
      ) : null}
    </section>
  );
}
