import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { onOpenCommandPalette } from '../../kit/events';
import { quickAdd } from '../../kit/switches';
import { useLibrary } from '../../data/store/library';
import type { Theme } from '../../kit/theme';
import { BookCover } from '../../kit/covers/BookCover';
import { Sheet, isComposing } from '../../kit/Sheet';
import { NO_MATCH_HINT, moveSelection, noteRowDate, noteRowMeta, paletteRows, type PaletteRow } from './shell-model';

function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

function RowBody({ row }: { row: PaletteRow }) {
  switch (row.kind) {
    case 'note':
      return (
        <>
          <span className="cmdk-cover" aria-hidden="true">
            <BookCover id={row.note.id} title={row.note.title} col={row.note.col} plain />
          </span>
          <span className="cmdk-main">
            <span className="cmdk-title">{row.note.title}</span>
            <span className="cmdk-meta">{noteRowMeta(row.note)}</span>
          </span>
          <span className="cmdk-date num">{noteRowDate(row.note)}</span>
        </>
      );
    case 'ask':
      return (
        <span className="cmdk-main">
          <span className="cmdk-title">追问：「{row.question}」</span>
          <span className="cmdk-meta">只用你收藏里的原话作答</span>
        </span>
      );
    default:
      return (
        <span className="cmdk-main">
          <span className="cmdk-title">{row.label}</span>
        </span>
      );
  }
}

export function CommandPalette({
  open,
  setOpen,
  theme,
  toggleTheme,
}: {
  open: boolean;
  setOpen: (open: boolean | ((was: boolean) => boolean)) => void;
  theme: Theme;
  toggleTheme: () => void;
}) {
  const library = useLibrary();
  const navigate = useNavigate();
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const openRef = useRef(open);
  openRef.current = open;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isComposing(e)) return;
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        setOpen((was) => !was);
        return;
      }
      if (e.key === '/' && !e.ctrlKey && !e.metaKey && !e.altKey && !openRef.current && !typingTarget(e.target)) {
        e.preventDefault();
        setOpen(true);
      }
    };
    document.addEventListener('keydown', onKey);
    const stopListening = onOpenCommandPalette(() => setOpen(true));
    return () => {
      document.removeEventListener('keydown', onKey);
      stopListening();
    };
  }, [setOpen]);

  // Each opening starts from an empty query with the first row chosen.
  useEffect(() => {
    if (open) {
      setQuery('');
      setSelected(0);
    }
  }, [open]);

  const rows = useMemo(
    () =>
      open
        ? paletteRows({ query, notes: library.notes, byId: library.byId, index: library.index, quickAdd, theme })
        : [],
    [open, query, library.notes, library.byId, library.index, theme],
  );
  const onlyQuestion = query.trim() !== '' && rows.length === 1;

  useEffect(() => {
    if (!open) return;
    document.getElementById(`cmdk-row-${selected}`)?.scrollIntoView({ block: 'nearest' });
  }, [open, selected]);

  const activate = (row: PaletteRow | undefined) => {
    if (!row) return;
    setOpen(false);
    switch (row.kind) {
      case 'note':
        navigate(`/read/${encodeURIComponent(row.id)}`);
        break;
      case 'ask':
        navigate(`/ask?q=${encodeURIComponent(row.question)}`);
        break;
      case 'go':
        navigate(row.path);
        break;
      case 'qa':
        navigate('/shelf?qa=1');
        break;
      case 'theme':
        toggleTheme();
        break;
    }
  };

  const onInputKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (isComposing(e)) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((s) => moveSelection(s, e.key === 'ArrowDown' ? 1 : -1, rows.length));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      activate(rows[selected]);
    }
  };

  let lastGroup = '';
  return (
    <Sheet open={open} onClose={() => setOpen(false)} alignTop hideHeader sheetClassName="cmdk" ariaLabel="搜索或提问">
      <div className="cmdk-field">
        <input
          type="text"
          role="combobox"
          aria-expanded="true"
          aria-controls="cmdk-list"
          aria-activedescendant={rows.length ? `cmdk-row-${selected}` : undefined}
          aria-label="搜索或提问"
          placeholder="搜索收藏、作者、眉批，或直接提问…"
          value={query}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onInputKey}
        />
        <kbd className="cmdk-esc">esc</kbd>
      </div>
      <div className="cmdk-results" id="cmdk-list" role="listbox" aria-label="结果">
        {onlyQuestion ? (
          <div className="cmdk-empty">
            <p className="cmdk-group">收藏</p>
            <p className="cmdk-hint">{NO_MATCH_HINT}</p>
          </div>
        ) : null}
        {rows.map((row, i) => {
          const heading = row.group !== lastGroup ? row.group : null;
          lastGroup = row.group;
          return (
            <div key={`${row.kind}-${i}`} role="presentation">
              {heading ? (
                <p className="cmdk-group" role="presentation">
                  {heading}
                </p>
              ) : null}
              <div
                id={`cmdk-row-${i}`}
                role="option"
                aria-selected={i === selected}
                className={i === selected ? 'cmdk-row sel' : 'cmdk-row'}
                data-kind={row.kind}
                onMouseMove={() => {
                  if (i !== selected) setSelected(i);
                }}
                onClick={() => activate(row)}
              >
                <RowBody row={row} />
                <span className="cmdk-enter" aria-hidden="true">
                  ↵
                </span>
              </div>
            </div>
          );
        })}
      </div>
      <div className="cmdk-foot">
        <span>↑ ↓ 选择</span>
        <span>↵ 打开</span>
        <span className="cmdk-foot-end">只在你自己的书架里搜索</span>
      </div>
    </Sheet>
  );
}
