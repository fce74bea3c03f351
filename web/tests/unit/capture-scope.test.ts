import { describe, expect, test } from 'vitest';
import {
  DEFAULT_SOURCES,
  SaveOrder,
  addableName,
  chatCandidates,
  filterHint,
  hiddenMatches,
  hidingChange,
  mergeSources,
  readDirectory,
  toggled,
  type CaptureSources,
  type ChatEntry,
} from '../../src/features/capture-scope/capture-scope';

const DIRECTORY: ChatEntry[] = [
  { name: '老王', kind: 'dm', lastTime: '昨天', preview: '这个视频讲透了' },
  { name: 'AI 产品群', kind: 'group', lastTime: '10:20', preview: '新模型发布' },
  { name: '小李', kind: 'dm', lastTime: '周一' },
  { name: 'DIY 手工群', kind: 'group', lastTime: '09:00', preview: '木工' },
  { name: '阿Ai', kind: 'dm', lastTime: '3 天前', preview: '' },
  { name: '老王', kind: 'dm', lastTime: '刚刚', preview: '新的一条' },
];

function names(rows: Array<{ name: string }>): string[] {
  return rows.map((r) => r.name);
}

describe('chat picker candidates', () => {
  test.each([
    {
      what: 'without a filter: entries of the kind, a later entry of a taken name replacing the earlier in place',
      kind: 'dm' as const,
      wl: [],
      filter: '',
      hidden: [],
      expect: ['老王', '小李', '阿Ai'],
    },
    {
      what: 'a whitelisted name missing from the directory is added and, like every ticked name, leads',
      kind: 'dm' as const,
      wl: ['小李', '远方好友'],
      filter: '',
      hidden: [],
      expect: ['小李', '远方好友', '老王', '阿Ai'],
    },
    {
      what: 'hidden names are never listed, not even when whitelisted',
      kind: 'dm' as const,
      wl: ['老王'],
      filter: '',
      hidden: ['老王'],
      expect: ['小李', '阿Ai'],
    },
    {
      what: 'a filter matches any kind, by name or preview, ignoring case and blanks',
      kind: 'dm' as const,
      wl: [],
      filter: '  ai ',
      hidden: [],
      expect: ['AI 产品群', '阿Ai'],
    },
    {
      what: 'a filter matching only the preview; an entry without preview matches by name alone',
      kind: 'group' as const,
      wl: [],
      filter: '木工',
      hidden: [],
      expect: ['DIY 手工群'],
    },
    {
      what: 'group kind with a group whitelist',
      kind: 'group' as const,
      wl: ['DIY 手工群'],
      filter: '',
      hidden: ['AI 产品群'],
      expect: ['DIY 手工群'],
    },
  ])('$what', ({ kind, wl, filter, hidden, expect: expected }) => {
    expect(names(chatCandidates(DIRECTORY, kind, wl, filter, hidden))).toEqual(expected);
  });

  test('a missing whitelisted name is marked as picked with the fixed texts; the replacing entry keeps its own texts', () => {
    const rows = chatCandidates(DIRECTORY, 'dm', ['远方好友'], '', []);
    expect(rows[0]).toEqual({ name: '远方好友', kind: 'dm', lastTime: '已选', preview: '已加入同步白名单', picked: true });
    expect(rows.find((r) => r.name === '老王')).toMatchObject({ lastTime: '刚刚', preview: '新的一条', picked: false });
  });

  test('a whitelisted dm name that is a group in the directory still shows in the dm list', () => {
    expect(names(chatCandidates(DIRECTORY, 'dm', ['AI 产品群'], '', []))).toEqual(['AI 产品群', '老王', '小李', '阿Ai']);
  });

  test('the group filter hint counts the group entries; "+ 添加" only for a new trimmed name', () => {
    expect(filterHint('group', DIRECTORY)).toBe('筛选 2 个群聊（如输入 AI、DIY）');
    expect(addableName('  新朋友 ', ['老王'])).toBe('新朋友');
    expect(addableName('老王', ['老王'])).toBeNull();
    expect(addableName('   ', [])).toBeNull();
  });
});

describe('capture sources merge', () => {
  const shown: CaptureSources = { ...DEFAULT_SOURCES, dmWhitelist: ['老王'], groupWhitelist: ['AI 产品群'], hiddenChats: ['x'] };

  test.each([
    { what: 'booleans taken from the reply', reply: { favorites: false, likes: true, comments: true }, expect: { ...shown, favorites: false, likes: true, comments: true } },
    { what: 'a reply without dmWhitelist keeps the shown one', reply: { groupWhitelist: [] }, expect: { ...shown, groupWhitelist: [] } },
    { what: 'a list that is not a list is kept', reply: { hiddenChats: 'y', dmWhitelist: null }, expect: shown },
    { what: 'commentsTopN only when a number', reply: { commentsTopN: '30' }, expect: shown },
    { what: 'commentsTopN taken', reply: { commentsTopN: 30 }, expect: { ...shown, commentsTopN: 30 } },
    { what: 'non-text entries of a list are dropped', reply: { dmWhitelist: ['a', 3, null, 'b'] }, expect: { ...shown, dmWhitelist: ['a', 'b'] } },
    { what: 'a reply that is not a record changes nothing', reply: null, expect: shown },
  ])('$what', ({ reply, expect: expected }) => {
    expect(mergeSources(shown, reply)).toEqual(expected);
  });

  test('reading the directory skips entries without a name and keeps a missing preview absent', () => {
    expect(readDirectory({ conversations: [{ name: 'a', kind: 'dm', lastTime: 't' }, { kind: 'dm' }, 'x'] })).toEqual([
      { name: 'a', kind: 'dm', lastTime: 't' },
    ]);
    expect(readDirectory({ conversations: 'no' })).toBeNull();
  });
});

describe('saves in order', () => {
  // A save order that has loaded the cloud's record.
  function loaded(record: Partial<typeof DEFAULT_SOURCES>) {
    const order = new SaveOrder();
    order.succeeded(order.begin({}), record);
    return order;
  }

  test('changes show at once; the reply to a superseded save is dropped and the newest is merged', () => {
    const order = loaded({ likes: false });
    const first = order.begin({ likes: true });
    expect(order.shown().likes).toBe(true);
    const second = order.begin({ likes: false });
    expect(order.shown().likes).toBe(false);
    // the second reply comes first with the cloud's state after both changes
    expect(order.succeeded(second, { likes: false, comments: true })).toEqual({ ...DEFAULT_SOURCES, comments: true });
    // the first reply, late, carries the state after the first change only
    expect(order.succeeded(first, { likes: true })).toEqual({ ...DEFAULT_SOURCES, comments: true });
  });

  test('a refused change drops out; a newer change of the same field stays shown', () => {
    const order = loaded({ likes: false, comments: false, favorites: true });
    const a = order.begin({ likes: true, comments: true });
    order.begin({ comments: false });
    const shown = order.failed(a);
    expect([shown.likes, shown.comments]).toEqual([false, false]);
    const b = order.begin({ favorites: false });
    expect(order.failed(b).favorites).toBe(true);
  });

  test('a load answered after a change was answered does not undo it', () => {
    const order = new SaveOrder();
    const load = order.begin({});
    const change = order.begin({ likes: true });
    order.succeeded(change, { likes: true });
    expect(order.succeeded(load, { likes: false, comments: true }).likes).toBe(true);
  });

  // Two quick presses of the likes switch (on, then off); each answer is a refusal or the
  // cloud's record, arriving in the order given.
  test.each([
    ['both refused, in the order sent', [['on', null], ['off', null]], false],
    ['both refused, the second answered first', [['off', null], ['on', null]], false],
    ['the first taken, the second refused', [['on', { likes: true }], ['off', null]], true],
    ['the second refused before the first was taken', [['off', null], ['on', { likes: true }]], true],
    ['the first refused, the second taken', [['on', null], ['off', { likes: false }]], false],
  ] as const)('%s: the switch ends as the cloud has it', (_label, answers, expected) => {
    const order = loaded({ likes: false });
    const tickets = { on: order.begin({ likes: true }), off: order.begin({ likes: false }) };
    let shown = order.shown();
    for (const [which, reply] of answers) shown = reply ? order.succeeded(tickets[which], reply) : order.failed(tickets[which]);
    expect(shown.likes).toBe(expected);
  });
});

describe('ticking and hiding', () => {
  test('ticking appends or removes one name', () => {
    expect(toggled(['a', 'b'], 'a')).toEqual(['b']);
    expect(toggled(['a'], 'c')).toEqual(['a', 'c']);
  });

  test('hiding a chat whitelisted in both lists removes it from both; an already hidden chat is ignored', () => {
    const s = { ...DEFAULT_SOURCES, dmWhitelist: ['x', 'y'], groupWhitelist: ['x'], hiddenChats: ['z'] };
    expect(hidingChange(s, 'x')).toEqual({ hiddenChats: ['z', 'x'], dmWhitelist: ['y'], groupWhitelist: [] });
    expect(hidingChange(s, 'z')).toBeNull();
  });

  test('the hidden-chats search is a trimmed, case-free substring of the name', () => {
    expect(hiddenMatches(['Work Group', '家人', 'workout'], ' WORK ')).toEqual(['Work Group', 'workout']);
    expect(hiddenMatches(['a', 'b'], '')).toEqual(['a', 'b']);
  });
});
