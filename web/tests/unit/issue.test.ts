// The locally composed daily issue. The pinned results below were worked out a second time,
// independently of this module, by following the composition steps over the same fixture.
import { describe, expect, test } from 'vitest';
import { assembleLibrary } from '../../src/data/store/library';
import { TRAIT, noteTraits, type LibraryItem, type NoteSummary } from '../../src/data/fmt/notes';
import { buildDailyIssue, daysBetween, isQuotable, isUsable, seededRandom, titleKey, type DailyIssue } from '../../src/features/issue/issue';
import fixture from '../fixtures/home-library.json';

const notes = assembleLibrary(fixture.items as LibraryItem[], null).notes;

function byTitles(issue: DailyIssue) {
  return {
    no: issue.no,
    date: issue.date,
    lead: issue.lead?.title ?? null,
    fresh: issue.fresh.map((n) => n.title),
    freshDay: issue.freshDay,
    freshCount: issue.freshCount,
    resurface: issue.resurface.map((e) => [e.note.title, e.daysAgo]),
    thread: issue.thread && { ...issue.thread, notes: issue.thread.notes.map((n) => n.title) },
    question: issue.question,
  };
}

function note(over: Partial<NoteSummary> & { id: string; date: string }): NoteSummary {
  return {
    title: `一条测试笔记 ${over.id}`,
    col: 'career',
    rawCat: '未标注',
    colWhy: '',
    score: 4,
    lede: '这是一条足够长的导语，用来满足可引用的长度要求，并且以句号结尾，方便被选为头版或重温的篇目。',
    facets: [],
    tags: [],
    mat: { caption: true, speech: true, screen: null },
    src: '收藏',
    text: '',
    deep: true,
    acts: 1,
    stub: false,
    syncStage: 'ready',
    ...over,
  };
}

describe('the seeded generator', () => {
  test('its first draws for the seed "2026-03-20" are the hand-worked values', () => {
    // h0 = 1779033703 ^ 10, then for each code unit: imul(h ^ c, 3432918353), rotl 13;
    // each draw mixes with the two multipliers and a final xor-shift, read as unsigned / 2^32.
    const draw = seededRandom('2026-03-20');
    expect([draw(), draw(), draw()]).toEqual([0.47013502568006516, 0.47192204743623734, 0.5621448985766619]);
  });

  test('the same seed repeats, a different seed does not', () => {
    const a = seededRandom('2026-03-21');
    const b = seededRandom('2026-03-21');
    const c = seededRandom('2026-03-22');
    const seqA = [a(), a(), a()];
    expect([b(), b(), b()]).toEqual(seqA);
    expect([c(), c(), c()]).not.toEqual(seqA);
    for (const x of seqA) expect(x >= 0 && x < 1).toBe(true);
  });
});

describe('daysBetween', () => {
  test.each([
    ['2026-03-19', '2026-03-20', 1],
    ['2026-03-20', '2026-03-19', -1],
    ['2025-10-20', '2026-04-28', 190],
    ['2024-02-28', '2024-03-01', 2], // leap year
    ['2026-03-29', '2026-03-30', 1], // no daylight-saving hour leaks into UTC days
    ['2026-01-01', '2026-01-01', 0],
  ])('%s → %s is %i', (a, b, n) => {
    expect(daysBetween(a, b)).toBe(n);
  });

  test('a note without a date never counts as inside a window', () => {
    expect(Number.isNaN(daysBetween('', '2026-03-20'))).toBe(true);
  });
});

describe('note tests', () => {
  test.each([
    ['a plain complete note', {}, true, true],
    ['a short lede', { lede: '太短了。' }, true, false],
    ['a lede without a closing mark', { lede: '这是一条足够长的导语用来满足可引用的长度要求但是它没有以任何句末标点结尾所以不能被引用' }, true, false],
    ['a lede ending in 」', { lede: '这是一条足够长的导语，用来满足可引用的长度要求，最后用一个引号收尾「就像这样」' }, true, true],
    ['a stub', { stub: true }, false, false],
    ['a title of 3 characters', { title: '三个字' }, false, false],
    ['an untitled note', { title: '未命名收藏第一条' }, false, false],
    ['a model think mark in the text', { text: '标题\n...</Think>...' }, false, false],
    ['no lede', { lede: '' }, false, false],
  ])('%s', (_name, over, usable, quotable) => {
    const n = note({ id: 'x', date: '2026-03-01', ...over });
    expect(isUsable(n)).toBe(usable);
    expect(isQuotable(n)).toBe(quotable);
  });

  test("a library note's traits, worked out when it is read whole, are those of its fields read one by one", () => {
    const fields = ['lede', 'title', 'stub', 'text', 'coverUrl', 'score', 'deep', 'acts'] as const;
    const seen = new Set<number>();
    for (const n of notes) {
      const plain = Object.fromEntries(fields.map((f) => [f, n[f]])) as unknown as NoteSummary;
      expect(noteTraits(n)).toBe(noteTraits(plain));
      expect((noteTraits(n) & TRAIT.usable) !== 0).toBe(isUsable(n));
      expect((noteTraits(n) & TRAIT.quotable) !== 0).toBe(isQuotable(n));
      seen.add(noteTraits(n));
    }
    // the fixture holds usable and unusable, quotable and plain, covered and bare notes
    for (const bit of Object.values(TRAIT)) {
      expect([...seen].some((t) => (t & bit) !== 0)).toBe(true);
      expect([...seen].some((t) => (t & bit) === 0)).toBe(true);
    }
  });

  test('title keys ignore white space, the listed marks and case', () => {
    expect(titleKey('提示词工程入门 · 先写清楚目标')).toBe(titleKey('提示词工程入门：先写清楚目标'));
    expect(titleKey('A|b｜c—d-e_f:g h')).toBe('abcdefgh');
  });
});

describe('buildDailyIssue over the fixture library', () => {
  test('2026-03-20 is pinned in full, and a second call gives the same issue', () => {
    const issue = buildDailyIssue(notes, '2026-03-20');
    expect(byTitles(issue)).toEqual({
      no: 152,
      date: '2026-03-20',
      lead: '提示词工程入门 · 先写清楚目标',
      // the note whose title key equals the lead's is left out; the stub too
      fresh: ['用三张卡片复盘一周的工作', '家常红烧肉的三个关键火候', '给孩子讲分数的小游戏', '午后散步时想到的事'],
      freshDay: '2026-03-19',
      freshCount: 7,
      resurface: [
        ['咖啡手冲入门', 80],
        ['给新手的跑步建议', 67],
        ['为什么要写决策日志', 59],
      ],
      thread: {
        tag: 'Prompt',
        count: 6,
        weeks: 5,
        first: '2026-01-08',
        last: '2026-03-19',
        notes: [
          '提示词链式拆解',
          '提示词里的反例',
          'Prompt 里的角色设定有用吗',
          '大模型上下文窗口怎么用',
          '提示词工程入门：先写清楚目标',
          '提示词工程入门 · 先写清楚目标',
        ],
      },
      question: '关于「Prompt」，我收藏过哪些具体做法？',
    });
    expect(byTitles(buildDailyIssue(notes, '2026-03-20'))).toEqual(byTitles(issue));
  });

  test('the next day draws a different lead and rereading list from the same library', () => {
    const next = byTitles(buildDailyIssue(notes, '2026-03-21'));
    expect(next.lead).toBe('提示词工程入门：先写清楚目标');
    expect(next.resurface).toEqual([
      ['长期主义是一种选择', 152],
      ['秋天的第一锅汤', 145],
      ['怎样和孩子谈钱', 76],
    ]);
    expect(next.no).toBe(153);
  });

  test('a thread of eight notes is sampled across its weeks and ends on the newest', () => {
    const issue = byTitles(buildDailyIssue(notes, '2026-03-24'));
    expect(issue.thread).toEqual({
      tag: '复盘',
      count: 8,
      weeks: 7,
      first: '2025-12-26',
      last: '2026-03-19',
      notes: ['年终复盘的误区', '新年第一次复盘', '复盘要留下证据', '年度复盘的五个维度', '复盘会议的提问清单', '用三张卡片复盘一周的工作'],
    });
    expect(issue.question).toBe('关于「复盘」，我收藏过哪些具体做法？');
    expect(issue.resurface).toEqual([
      ['长期主义是一种选择', 155],
      ['给新手的跑步建议', 71],
      ['复盘模板分享', 55],
    ]);
  });

  test('a library whose newest note is 40 days old still gets a lead, numbered from the first note', () => {
    const issue = buildDailyIssue(notes, '2026-04-28');
    expect(daysBetween(issue.freshDay, '2026-04-28')).toBe(40);
    expect(issue.lead?.title).toBe('复盘会议的提问清单');
    expect((issue.lead?.date ?? '') >= '2026-03-09').toBe(true);
    expect(issue.no).toBe(191);
  });

  test('rereading never offers an untitled note or one leaking a think mark, and never repeats a column in the first rounds', () => {
    for (let day = 1; day <= 28; day++) {
      const date = `2026-04-${String(day).padStart(2, '0')}`;
      const issue = buildDailyIssue(notes, date);
      const titles = issue.resurface.map((e) => e.note.title);
      expect(titles.some((t) => t.startsWith('未命名') || t.includes('THINK'))).toBe(false);
      expect(new Set(issue.resurface.map((e) => e.note.col)).size).toBe(issue.resurface.length);
      for (const e of issue.resurface) expect(e.daysAgo).toBeGreaterThanOrEqual(21);
    }
  });

  test('notes dated after the issue date are left out of every part', () => {
    const future = note({ id: 'future', date: '2026-05-01', title: '未来的一条收藏笔记', coverUrl: 'https://img.example.test/f.jpg', acts: 3 });
    const issue = buildDailyIssue([future, ...notes], '2026-03-20');
    expect(byTitles(issue)).toEqual(byTitles(buildDailyIssue(notes, '2026-03-20')));
  });
});

describe('small and unusual libraries', () => {
  test('two notes give no thread and ask about the lead by its first 12 characters', () => {
    const two = [
      note({ id: 'a', date: '2026-03-18', title: '一份关于长期复盘习惯养成的超长标题笔记', tags: ['复盘'] }),
      note({ id: 'b', date: '2026-03-10', title: '另外一条笔记', tags: ['复盘'] }),
    ];
    const issue = buildDailyIssue(two, '2026-03-20');
    expect(issue.thread).toBeNull();
    expect(issue.lead).not.toBeNull();
    const lead = issue.lead as NoteSummary;
    expect(issue.question).toBe(`「${Array.from(lead.title).slice(0, 12).join('')}」还有哪些相关的收藏？`);
    expect(issue.no).toBe(11);
  });

  test('an empty library has no lead and asks the general question', () => {
    const issue = buildDailyIssue([], '2026-03-20');
    expect(issue).toEqual({
      no: 1,
      date: '2026-03-20',
      lead: null,
      fresh: [],
      freshDay: '2026-03-20',
      freshCount: 0,
      resurface: [],
      thread: null,
      question: '我最近都在收藏什么？',
    });
  });

  test.each([['AI'], ['GitHub'], ['育儿'], ['VibeCoding']])('the stop tag %s never makes a thread, however often it is used', (tag) => {
    const many: NoteSummary[] = [];
    for (let i = 0; i < 30; i++) {
      const d = new Date(Date.UTC(2026, 2, 19) - i * 4 * 86_400_000).toISOString().slice(0, 10);
      many.push(note({ id: `n${i}`, date: d, title: `第 ${i} 条关于同一主题的笔记`, tags: [tag] }));
    }
    expect(buildDailyIssue(many, '2026-03-20').thread).toBeNull();
    // the same notes under an ordinary tag do form one: the stop list is what keeps it out
    const ordinary = many.map((n) => ({ ...n, tags: ['复盘'] }));
    expect(buildDailyIssue(ordinary, '2026-03-20').thread?.tag).toBe('复盘');
  });

  test('a tag on five notes inside two weeks is not a thread; spread over three weeks it is', () => {
    const days = (list: string[]) =>
      list.map((d, i) => note({ id: `t${i}`, date: d, title: `线索测试笔记 ${i}`, tags: [i % 2 ? 'Notion' : 'notion', 'notion'] }));
    // 2026-03-12 is a Thursday: day numbers 20524..20530 share one week
    const tight = days(['2026-03-12', '2026-03-13', '2026-03-14', '2026-03-16', '2026-03-17']);
    expect(buildDailyIssue(tight, '2026-03-20').thread).toBeNull();
    const spread = days(['2026-02-20', '2026-03-02', '2026-03-12', '2026-03-16', '2026-03-17']);
    const thread = buildDailyIssue(spread, '2026-03-20').thread;
    expect(thread).toMatchObject({ tag: 'notion', count: 5, weeks: 3, first: '2026-02-20', last: '2026-03-17' });
  });
});
