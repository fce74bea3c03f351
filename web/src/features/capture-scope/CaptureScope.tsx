// The capture scope box of the account page: which sources the cloud-side capture reads, the
// chats it may read from, and the chats that must never be listed again. The settings live in
// the cloud; every change shows at once and the cloud's reply then wins field by field.
// Inside the desktop nothing is loaded and the box stays hidden: the desktop's own capture
// reads the favourites only.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api, failureText } from '../../data/api';
import { useAuth } from '../../data/auth';
import {
  DEFAULT_SOURCES,
  SWITCH_ROWS,
  SaveOrder,
  addableName,
  chatCandidates,
  emptyPickerText,
  filterHint,
  hiddenMatches,
  hidingChange,
  pick,
  readDirectory,
  refreshLabel,
  toggled,
  type CaptureSources,
  type ChatEntry,
  type ChatKind,
  type SourcesChange,
} from './capture-scope';
import { Sheet } from '../../kit/Sheet';
import { useToast } from '../../kit/Toast';
import './CaptureScope.css';

export type ChatCount = number | 'unknown';

export interface CaptureScopeState {
  desktop: boolean;
  sources: CaptureSources;
  loaded: boolean;
  conversations: ChatEntry[];
  // Re-reads the chat directory: its new length, or "unknown" when the cloud did not give a list.
  rereadChats: () => Promise<ChatCount>;
  save: (change: SourcesChange, text: string) => Promise<boolean>;
  hide: (name: string) => Promise<void>;
}

// The page holds the scope so that the synchronisation card's summary reads the same record
// that the box edits, and so that the QR sheet can have the chat directory read again.
export function useCaptureScope(desktop: boolean): CaptureScopeState {
  const { me } = useAuth();
  const { toast } = useToast();
  const [sources, setSourcesState] = useState<CaptureSources>(DEFAULT_SOURCES);
  const [loaded, setLoaded] = useState(false);
  const [conversations, setConversations] = useState<ChatEntry[]>([]);
  const current = useRef<CaptureSources>(DEFAULT_SOURCES);
  const order = useRef(new SaveOrder());
  const alive = useRef(true);
  const hasAccount = me !== null;
  const userId = me?.user?.id ?? null;

  const setSources = useCallback((next: CaptureSources) => {
    current.current = next;
    setSourcesState(next);
  }, []);

  const rereadChats = useCallback(async (): Promise<ChatCount> => {
    if (desktop) return 'unknown';
    try {
      const list = readDirectory(await api.v3ChatDirectory());
      if (list === null) return 'unknown';
      if (alive.current) setConversations(list);
      return list.length;
    } catch {
      return 'unknown';
    }
  }, [desktop]);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (desktop || !hasAccount) return;
    let on = true;
    const loading = order.current.begin({});
    api
      .v3CaptureSources()
      .then((reply) => {
        if (!on || !alive.current) return;
        // a change answered while the record loaded is newer than this reply and stays
        setSources(order.current.succeeded(loading, reply));
        setLoaded(true);
      })
      .catch(() => {});
    api
      .v3ChatDirectory()
      .then((reply) => {
        const list = readDirectory(reply);
        if (on && alive.current && list !== null) setConversations(list);
      })
      .catch(() => {});
    return () => {
      on = false;
    };
  }, [desktop, hasAccount, userId, setSources]);

  const send = useCallback(
    async (change: SourcesChange): Promise<{ ok: true } | { ok: false; err: unknown }> => {
      const ticket = order.current.begin(change);
      setSources(order.current.shown());
      try {
        const reply = await api.saveV3CaptureSources(change as Record<string, unknown>);
        if (alive.current) setSources(order.current.succeeded(ticket, reply));
        return { ok: true };
      } catch (err) {
        if (alive.current) setSources(order.current.failed(ticket));
        return { ok: false, err };
      }
    },
    [setSources],
  );

  const save = useCallback(
    async (change: SourcesChange, text: string) => {
      const result = await send(change);
      if (!alive.current) return result.ok;
      toast(result.ok ? text : failureText(result.err, '保存未成功，请稍后再试'));
      return result.ok;
    },
    [send, toast],
  );

  const hide = useCallback(
    async (name: string) => {
      const change = hidingChange(current.current, name);
      if (!change) return;
      const old = pick(current.current, change);
      setConversations((list) => list.filter((e) => e.name !== name));
      const result = await send(change);
      if (!alive.current) return;
      if (!result.ok) {
        await rereadChats();
        toast('移出未成功，请稍后再试');
        return;
      }
      toast(`已移出「${name}」（刷新也不再显示）`, () => {
        void (async () => {
          const undone = await send(old);
          if (!alive.current) return;
          if (!undone.ok) {
            toast('撤销未成功，请稍后再试');
            return;
          }
          await rereadChats();
          toast(`已撤销，恢复「${name}」显示`);
        })();
      });
    },
    [send, rereadChats, toast],
  );

  return { desktop, sources, loaded, conversations, rereadChats, save, hide };
}

interface PickerProps {
  kind: ChatKind;
  scope: CaptureScopeState;
  onRefreshChats: () => void;
}

function ChatPicker({ kind, scope, onRefreshChats }: PickerProps) {
  const [filter, setFilter] = useState('');
  const field = kind === 'dm' ? 'dmWhitelist' : 'groupWhitelist';
  const whitelist = scope.sources[field];
  const rows = chatCandidates(scope.conversations, kind, whitelist, filter, scope.sources.hiddenChats);
  const addable = addableName(filter, whitelist);
  const label = refreshLabel(kind);

  const tick = (name: string) => {
    const was = whitelist.includes(name);
    void scope.save({ [field]: toggled(whitelist, name) }, was ? `已取消勾选「${name}」` : `已勾选「${name}」`);
  };

  return (
    <div className="cs-picker" data-kind={kind}>
      {whitelist.length > 0 ? (
        <ul className="cs-tags" aria-label={kind === 'dm' ? '已勾选的私聊' : '已勾选的群聊'}>
          {whitelist.map((name) => (
            <li key={name} className="cs-tag">
              <span>{name}</span>
              <button type="button" aria-label={`移除 ${name}`} onClick={() => tick(name)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="cs-picker-bar">
        <input
          className="cs-filter"
          type="search"
          value={filter}
          placeholder={filterHint(kind, scope.conversations)}
          aria-label={filterHint(kind, scope.conversations)}
          onChange={(e) => setFilter(e.target.value)}
        />
        {addable !== null ? (
          <button
            type="button"
            className="btn btn-sm btn-ink"
            onClick={() => {
              tick(addable);
              setFilter('');
            }}
          >
            + 添加
          </button>
        ) : null}
        <button type="button" className="btn btn-sm btn-line" onClick={onRefreshChats}>
          {label}
        </button>
      </div>
      {rows.length === 0 ? (
        <p className="cs-empty">{emptyPickerText(kind)}</p>
      ) : (
        <ul className="cs-candidates">
          {rows.map((row) => (
            <li key={row.name} className={row.picked ? 'cs-cand is-picked' : 'cs-cand'}>
              <label className="cs-cand-main">
                <input type="checkbox" checked={row.picked} onChange={() => tick(row.name)} />
                <span className="cs-cand-text">
                  <span className="cs-cand-name">
                    <strong>{row.name}</strong>
                    {row.lastTime ? <em>{row.lastTime}</em> : null}
                  </span>
                  {row.preview ? <span className="cs-cand-preview">{row.preview}</span> : null}
                </span>
              </label>
              <button
                type="button"
                className="cs-hide"
                title="移出列表，刷新也不再显示"
                aria-label={`不再显示 ${row.name}`}
                onClick={() => void scope.hide(row.name)}
              >
                不再显示
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export interface CaptureScopeProps {
  scope: CaptureScopeState;
  // opens the page's QR sheet in its "chats" mode
  onRefreshChats: () => void;
}

export function CaptureScope({ scope, onRefreshChats }: CaptureScopeProps) {
  const [sheetOpen, setSheetOpen] = useState(false);
  const [search, setSearch] = useState('');
  if (scope.desktop || !scope.loaded) return null;
  const s = scope.sources;
  const hidden = s.hiddenChats;
  const matches = hiddenMatches(hidden, search);

  const bringBack = async (name: string) => {
    await scope.save({ hiddenChats: hidden.filter((n) => n !== name) }, `已将「${name}」拉回可选列表`);
    await scope.rereadChats();
  };

  const bringAllBack = async () => {
    await scope.save({ hiddenChats: [] }, '已将全部隐藏会话拉回列表');
    setSheetOpen(false);
    await scope.rereadChats();
  };

  return (
    <section className="cs-box" aria-labelledby="cs-title">
      <h3 className="cs-title" id="cs-title">
        采集范围与进阶开关
      </h3>
      <ul className="cs-rows">
        {SWITCH_ROWS.map((row) => {
          const on = s[row.field];
          return (
            <li key={row.field} className={on ? 'cs-row is-on' : 'cs-row'} data-source={row.field}>
              <div className="cs-row-main">
                <span className="cs-icon" aria-hidden="true">
                  {row.icon}
                </span>
                <div className="cs-row-text">
                  <strong>{row.name}</strong>
                  <span>{row.line(s)}</span>
                </div>
                <button
                  type="button"
                  role="switch"
                  className="sw"
                  aria-checked={on}
                  aria-label={row.label}
                  onClick={() => void scope.save({ [row.field]: !on }, on ? row.off : row.on)}
                />
              </div>
              {row.field === 'directMessages' && on ? <ChatPicker kind="dm" scope={scope} onRefreshChats={onRefreshChats} /> : null}
              {row.field === 'groupChats' && on ? <ChatPicker kind="group" scope={scope} onRefreshChats={onRefreshChats} /> : null}
            </li>
          );
        })}
      </ul>
      {s.directMessages || s.groupChats ? (
        <p className="cs-note">🔒 网页端每次扫码即时读取，绝不存储你的抖音登录凭证；如需本机同步，也可使用晓笺桌面端（Linux）。</p>
      ) : null}
      {hidden.length > 0 ? (
        <p className="cs-note">
          已隐私隐藏 {hidden.length} 个会话（平时不露名字，刷新与同步均不再出现）{' '}
          <button
            type="button"
            className="cs-link"
            onClick={() => {
              setSearch('');
              setSheetOpen(true);
            }}
          >
            误删找回 · 打开隐私清单 →
          </button>
        </p>
      ) : null}

      <Sheet open={sheetOpen} onClose={() => setSheetOpen(false)} title="隐私隐藏清单 · 误删找回" width={480}>
        <div className="cs-sheet">
          <p className="cs-sheet-text">
            这里保存着你点击「不再显示」的私聊与群聊。平时主界面绝不露出这些名字，刷新列表与例行同步也会自动跳过；如有误移出，可随时拉回可选清单。
          </p>
          <div className="cs-sheet-bar">
            <input
              className="cs-filter"
              type="search"
              value={search}
              placeholder="按名称搜索已隐藏会话…"
              aria-label="按名称搜索已隐藏会话…"
              onChange={(e) => setSearch(e.target.value)}
            />
            {hidden.length > 0 ? (
              <button type="button" className="btn btn-sm btn-line" onClick={() => void bringAllBack()}>
                全部拉回
              </button>
            ) : null}
          </div>
          {hidden.length === 0 ? (
            <p className="cs-empty">当前没有已隐藏的会话。</p>
          ) : (
            <ul className="cs-hidden-list">
              {matches.map((name) => (
                <li key={name}>
                  <span>{name}</span>
                  <button type="button" className="btn btn-sm btn-ghost" aria-label={`拉回列表 ${name}`} onClick={() => void bringBack(name)}>
                    拉回列表
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </Sheet>
    </section>
  );
}
