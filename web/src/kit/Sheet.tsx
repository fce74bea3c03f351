// The modal sheet every dialog of the interface uses: focus kept inside, Escape and the
// backdrop close it, the page behind stays still while any sheet is open.
import { useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Icon } from './icons';

export interface SheetProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  ariaLabel?: string;
  alignTop?: boolean;
  width?: number;
  sheetClassName?: string;
  hideHeader?: boolean;
  children?: ReactNode;
}

// One counter for the whole page: with two sheets open, closing one must not unlock the
// body under the other.
let lockCount = 0;

export function lockBody(): void {
  lockCount += 1;
  document.body.classList.add('locked');
}

export function unlockBody(): void {
  lockCount = Math.max(0, lockCount - 1);
  if (lockCount === 0) document.body.classList.remove('locked');
}

// Only the sheet opened last answers the keyboard, so Escape closes one sheet at a time.
const openStack: symbol[] = [];

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function visible(el: HTMLElement): boolean {
  if (el.hidden) return false;
  return el.getClientRects().length > 0 || el === document.activeElement;
}

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(visible);
}

// The first thing a person would act on: a field when there is one, else a button or link of
// the body before the header's close button.
function initialFocus(dialog: HTMLElement): HTMLElement | null {
  const field = Array.from(
    dialog.querySelectorAll<HTMLElement>('input:not([disabled]):not([type="hidden"]), textarea:not([disabled])'),
  ).find(visible);
  if (field) return field;
  const body = dialog.querySelector<HTMLElement>('.sheet-body');
  const inBody = body ? Array.from(body.querySelectorAll<HTMLElement>('button:not([disabled]), a[href]')).find(visible) : undefined;
  if (inBody) return inBody;
  return Array.from(dialog.querySelectorAll<HTMLElement>('button:not([disabled]), a[href]')).find(visible) ?? null;
}

export function isComposing(e: KeyboardEvent | React.KeyboardEvent): boolean {
  const native = 'nativeEvent' in e ? e.nativeEvent : e;
  return native.isComposing || native.keyCode === 229;
}

export function Sheet({ open, onClose, title, ariaLabel, alignTop, width, sheetClassName, hideHeader, children }: SheetProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const pressOnScrim = useRef(false);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const titleId = useId();

  useEffect(() => {
    if (!open) return;
    const token = Symbol('sheet');
    openStack.push(token);
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    lockBody();
    const timer = setTimeout(() => {
      const dialog = dialogRef.current;
      if (!dialog || dialog.contains(document.activeElement)) return;
      (initialFocus(dialog) ?? dialog).focus();
    }, 10);

    const onKey = (e: KeyboardEvent) => {
      if (openStack[openStack.length - 1] !== token) return;
      if (isComposing(e)) return;
      const dialog = dialogRef.current;
      if (!dialog) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        onCloseRef.current();
        return;
      }
      if (e.key !== 'Tab') return;
      const items = focusables(dialog);
      if (items.length === 0) {
        e.preventDefault();
        dialog.focus();
        return;
      }
      const first = items[0]!;
      const last = items[items.length - 1]!;
      const active = document.activeElement;
      if (!dialog.contains(active)) {
        e.preventDefault();
        (e.shiftKey ? last : first).focus();
      } else if (e.shiftKey && (active === first || active === dialog)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && active === last) {
        e.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKey);

    return () => {
      clearTimeout(timer);
      document.removeEventListener('keydown', onKey);
      const at = openStack.indexOf(token);
      if (at >= 0) openStack.splice(at, 1);
      unlockBody();
      if (returnTo && returnTo.isConnected) returnTo.focus({ preventScroll: true });
    };
  }, [open]);

  if (!open) return null;

  const label = ariaLabel ?? (typeof title === 'string' ? title : undefined);
  return createPortal(
    <div
      className={alignTop ? 'scrim top' : 'scrim'}
      onMouseDown={(e) => {
        pressOnScrim.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        const started = pressOnScrim.current;
        pressOnScrim.current = false;
        if (started && e.target === e.currentTarget) onCloseRef.current();
      }}
    >
      <div
        ref={dialogRef}
        className={sheetClassName ? `sheet ${sheetClassName}` : 'sheet'}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={label === undefined && !hideHeader ? titleId : undefined}
        tabIndex={-1}
        style={width ? { width: `min(${width}px, 100%)` } : undefined}
      >
        {hideHeader ? null : (
          <div className="sheet-head">
            <h2 className="sheet-title" id={titleId}>
              {title}
            </h2>
            <button type="button" className="icon-btn" aria-label="关闭" onClick={() => onCloseRef.current()}>
              <Icon name="close" size={17} />
            </button>
          </div>
        )}
        <div className="sheet-body">{children}</div>
      </div>
    </div>,
    document.body,
  );
}
