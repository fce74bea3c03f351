// The capture scope without React: the sources record and how a cloud reply merges into it,
// the chat pickers' candidates, ticking and hiding, and the order in which saves land.

export interface CaptureSources {
  favorites: boolean;
  likes: boolean;
  directMessages: boolean;
  dmWhitelist: string[];
  groupChats: boolean;
  groupWhitelist: string[];
  hiddenChats: string[];
  comments: boolean;
  commentsTopN: number;
}

export const DEFAULT_SOURCES: CaptureSources = {
  favorites: true,
  likes: false,
  directMessages: false,
  dmWhitelist: [],
  groupChats: false,
  groupWhitelist: [],
  hiddenChats: [],
  comments: false,
  commentsTopN: 15,
};

export type SourceField = keyof CaptureSources;
export type SourcesChange = Partial<CaptureSources>;

const SWITCH_FIELDS = ['favorites', 'likes', 'directMessages', 'groupChats', 'comments'] as const;
const LIST_FIELDS = ['dmWhitelist', 'groupWhitelist', 'hiddenChats'] as const;
export type SwitchField = (typeof SWITCH_FIELDS)[number];
export type ListField = (typeof LIST_FIELDS)[number];

function textList(value: unknown[]): string[] {
  return value.filter((v): v is string => typeof v === 'string');
}

// A reply is merged field by field: a switch or a number of the wrong kind, or a list that is
// not a list, leaves what the page shows.
export function mergeSources(current: CaptureSources, reply: unknown): CaptureSources {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) return current;
  const r = reply as Record<string, unknown>;
  const next: CaptureSources = { ...current };
  for (const f of SWITCH_FIELDS) if (typeof r[f] === 'boolean') next[f] = r[f];
  for (const f of LIST_FIELDS) {
    const v = r[f];
    if (Array.isArray(v)) next[f] = textList(v);
  }
  if (typeof r.commentsTopN === 'number' && Number.isFinite(r.commentsTopN)) next.commentsTopN = r.commentsTopN;
  return next;
}

// ---- saves in order ----

// Each change is shown at once and numbered. The record shown is the one the cloud confirmed
// last, with the changes still on their way laid over it in the order sent: a refused change
// simply drops out (whatever the order its answers come in), and an answer older than the
// newest one the cloud gave is not taken, since it would put back values a newer change replaced.
export class SaveOrder {
  private seq = 0;
  private at = 0;
  private confirmed = DEFAULT_SOURCES;
  private readonly pending = new Map<number, SourcesChange>();

  begin(change: SourcesChange): number {
    this.pending.set(++this.seq, change);
    return this.seq;
  }

  shown(): CaptureSources {
    let s = this.confirmed;
    for (const [t, c] of this.pending) if (t > this.at) s = { ...s, ...c };
    return s;
  }

  succeeded(ticket: number, reply: unknown): CaptureSources {
    const change = this.pending.get(ticket);
    this.pending.delete(ticket);
    if (ticket > this.at) {
      this.at = ticket;
      this.confirmed = mergeSources({ ...this.confirmed, ...change }, reply);
    }
    return this.shown();
  }

  failed(ticket: number): CaptureSources {
    this.pending.delete(ticket);
    return this.shown();
  }
}

export function pick(sources: CaptureSources, change: SourcesChange): SourcesChange {
  const out: Record<string, unknown> = {};
  for (const f of Object.keys(change) as SourceField[]) out[f] = sources[f];
  return out as SourcesChange;
}

// ---- the chat directory ----

export type ChatKind = 'dm' | 'group';

export interface ChatEntry {
  name: string;
  kind: ChatKind | string;
  lastTime: string;
  preview?: string;
}

export function readDirectory(reply: unknown): ChatEntry[] | null {
  const list = (reply as { conversations?: unknown } | null)?.conversations;
  if (!Array.isArray(list)) return null;
  const out: ChatEntry[] = [];
  for (const raw of list) {
    if (raw === null || typeof raw !== 'object') continue;
    const e = raw as Record<string, unknown>;
    if (typeof e.name !== 'string' || e.name === '') continue;
    const entry: ChatEntry = {
      name: e.name,
      kind: typeof e.kind === 'string' ? e.kind : '',
      lastTime: typeof e.lastTime === 'string' ? e.lastTime : '',
    };
    if (typeof e.preview === 'string') entry.preview = e.preview;
    out.push(entry);
  }
  return out;
}

export const PICKED_TIME = '已选';
export const PICKED_PREVIEW = '已加入同步白名单';

export interface Candidate extends ChatEntry {
  picked: boolean;
}

export function chatCandidates(
  directory: readonly ChatEntry[],
  kind: ChatKind,
  whitelist: readonly string[],
  filter: string,
  hidden: readonly string[],
): Candidate[] {
  const q = filter.trim().toLowerCase();
  const hiddenSet = new Set(hidden);
  const taken: ChatEntry[] = [];
  const at = new Map<string, number>();
  for (const e of directory) {
    if (hiddenSet.has(e.name)) continue;
    if (e.kind !== kind && q === '') continue;
    const i = at.get(e.name);
    if (i === undefined) {
      at.set(e.name, taken.length);
      taken.push(e);
    } else {
      taken[i] = e;
    }
  }
  for (const name of whitelist) {
    if (hiddenSet.has(name) || at.has(name)) continue;
    at.set(name, taken.length);
    taken.push({ name, kind, lastTime: PICKED_TIME, preview: PICKED_PREVIEW });
  }
  const wl = new Set(whitelist);
  const kept = taken.filter((e) => {
    if (q === '') return e.kind === kind || wl.has(e.name);
    return e.name.toLowerCase().includes(q) || (e.preview ?? '').toLowerCase().includes(q);
  });
  const rows = kept.map((e) => ({ ...e, picked: wl.has(e.name) }));
  return [...rows.filter((e) => e.picked), ...rows.filter((e) => !e.picked)];
}

export function groupCount(directory: readonly ChatEntry[]): number {
  return directory.filter((e) => e.kind === 'group').length;
}

export function toggled(list: readonly string[], name: string): string[] {
  return list.includes(name) ? list.filter((n) => n !== name) : [...list, name];
}

// Hiding a chat: it joins the hidden list and leaves both whitelists.
export function hidingChange(sources: CaptureSources, name: string): SourcesChange | null {
  if (sources.hiddenChats.includes(name)) return null;
  return {
    hiddenChats: [...sources.hiddenChats, name],
    dmWhitelist: sources.dmWhitelist.filter((n) => n !== name),
    groupWhitelist: sources.groupWhitelist.filter((n) => n !== name),
  };
}

export function hiddenMatches(hidden: readonly string[], search: string): string[] {
  const q = search.trim().toLowerCase();
  return q === '' ? [...hidden] : hidden.filter((n) => n.toLowerCase().includes(q));
}

// ---- texts ----

export interface SwitchRow {
  field: SwitchField;
  icon: string;
  name: string;
  line: (s: CaptureSources) => string;
  label: string;
  off: string;
  on: string;
}

export const SWITCH_ROWS: readonly SwitchRow[] = [
  {
    field: 'favorites',
    icon: '藏',
    name: '收藏夹',
    line: () => '每日同步主号收藏的视频与图文，构成你的核心书架',
    label: '同步收藏夹',
    off: '已暂停同步收藏夹',
    on: '已开启同步收藏夹',
  },
  {
    field: 'likes',
    icon: '赞',
    name: '喜欢列表',
    line: () => '把随手点红心的好内容也收入书架，按同样标准整理精读',
    label: '同步喜欢列表',
    off: '已关闭喜欢列表同步',
    on: '已开启喜欢列表同步（下次同步生效）',
  },
  {
    field: 'directMessages',
    icon: '私',
    name: '私聊白名单转发',
    line: () => '从你的抖音私聊清单中直接勾选对象（如常转你干货的好友），只同步勾选对象的视频转发与对话',
    label: '同步指定私聊',
    off: '已关闭私聊同步',
    on: '已开启私聊同步，请直接勾选联系人',
  },
  {
    field: 'groupChats',
    icon: '群',
    name: '群聊洞察',
    line: () => '直接勾选想沉淀的群聊（留空表示自动筛选高信号群），提炼硬事实、需求原话与行动清单',
    label: '同步群聊洞察',
    off: '已关闭群聊洞察',
    on: '已开启群聊洞察，请勾选目标群聊',
  },
  {
    field: 'comments',
    icon: '评',
    name: '高赞评论精华',
    line: (s) => `拉取视频前 ${s.commentsTopN} 条高赞评论，提炼评论区反驳、实操补充与避坑提示`,
    label: '抓取高赞评论精华',
    off: '已关闭评论区精华抓取',
    on: '已开启高赞评论精华抓取',
  },
];

export function refreshLabel(kind: ChatKind): string {
  return kind === 'dm' ? '扫码读取私聊列表' : '扫码读取群聊列表';
}

export function emptyPickerText(kind: ChatKind): string {
  const label = refreshLabel(kind);
  return kind === 'dm'
    ? `暂未发现匹配私聊，点上方「${label}」读取最近会话。`
    : `暂未发现匹配群聊，点上方「${label}」读取你的抖音群。`;
}

export function filterHint(kind: ChatKind, directory: readonly ChatEntry[]): string {
  return kind === 'dm' ? '筛选私聊联系人，或直接输入好友昵称添加' : `筛选 ${groupCount(directory)} 个群聊（如输入 AI、DIY）`;
}

// The "+ 添加" button: offered for a typed name that is not yet ticked.
export function addableName(filter: string, whitelist: readonly string[]): string | null {
  const name = filter.trim();
  return name !== '' && !whitelist.includes(name) ? name : null;
}
