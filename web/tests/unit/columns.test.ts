import { describe, expect, test } from 'vitest';
import {
  COLUMNS,
  COLUMN_ALIASES,
  classifyColumn,
  cleanTopicTag,
  columnInfo,
  columnStats,
  cueMatches,
  normalizeColumn,
  pickFacets,
  regroupMisc,
  spineHeight,
  topicHue,
  upstreamColumns,
} from '../../src/data/fmt';
import { COLUMN_RULES, CUE_COUNTS, FACET_RULES } from '../../src/data/fmt/rules';

describe('normalizeColumn', () => {
  test.each([
    ['AI 与模型', 'ai'],
    ['商业/营销', 'biz'],
    ['topic:#露营装备', 'topic:露营装备'],
    ['topic:第3集', 'misc'],
    ['', 'misc'],
    ['   ', 'misc'],
    [null, 'misc'],
    ['Tech_AI', 'ai'],
    ['影视 · 短剧', 'drama'],
    ['career', 'career'],
    ['topic:育儿', 'kids'],
    ['topic:12345', 'misc'],
    ['露营', 'topic:露营'],
    ['抖音热门', 'misc'],
    ['这是一个非常非常长的栏目名字', 'misc'],
  ])('%j gives %s', (text, id) => {
    expect(normalizeColumn(text)).toBe(id);
  });

  test('every alias is lower-case and names a registry column; misc is last', () => {
    const ids = new Set(COLUMNS.map((c) => c.id));
    for (const [alias, id] of COLUMN_ALIASES) {
      expect(alias).toBe(alias.toLowerCase());
      expect(ids.has(id)).toBe(true);
    }
    expect(COLUMN_ALIASES.size).toBe(185);
    expect(COLUMNS.at(-1)?.id).toBe('misc');
  });
});

describe('topic tags', () => {
  test.each([
    ['#露营', '露营'],
    ['TOPIC:##手账 · 入门', '手账入门'],
    ['a', null],
    ['12345', null],
    ['VLOG', null],
    ['新版本过低请升级', null],
    ['第12集', null],
    ['剧情第12集完', null],
    ['超前点播', null],
    ['一二三四五六七八九十一', null],
  ])('%j cleans to %j', (text, tag) => {
    expect(cleanTopicTag(text)).toBe(tag);
  });

  test('hue is a 32-bit FNV-1a of the UTF-16 units, read signed, modulo 360', () => {
    // '' is the offset basis itself, 2166136261, read signed as -2128831035
    expect(topicHue('')).toBe(195);
    expect(topicHue('露营')).toBe(topicHue('露营'));
    expect(columnInfo('topic:露营')).toEqual({ id: 'topic:露营', name: '露营', hue: topicHue('露营'), motto: '新领域探索 · 智能归档', dynamic: true });
    for (const tag of ['露营', '手账', 'a', 'Ωmega']) {
      const h = topicHue(tag);
      expect(Number.isInteger(h) && h >= 0 && h < 360).toBe(true);
    }
    // 'a': (2166136261 ^ 97) * 16777619 mod 2^32 = 0xe40c292c, signed -468965076
    expect(topicHue('a')).toBe(468965076 % 360);
  });
});

describe('regroupMisc', () => {
  test('three notes tagged 露营 move to the topic; a lone 手账 stays', () => {
    const notes = [
      { id: '1', col: 'misc', tags: ['露营'] },
      { id: '2', col: 'misc', tags: ['#露营'] },
      { id: '3', col: 'misc', tags: ['露营', '周末'] },
      { id: '4', col: 'misc', tags: ['手账'] },
      { id: '5', col: 'ai', tags: ['露营'] },
    ];
    const frozen = JSON.stringify(notes);
    const out = regroupMisc(notes, 2);
    expect(out.map((n) => n.col)).toEqual(['topic:露营', 'topic:露营', 'topic:露营', 'misc', 'ai']);
    expect(JSON.stringify(notes)).toBe(frozen);
    expect(out[3]).toBe(notes[3]);
  });

  test('a registry column among the tags wins over a topic; equal topic counts keep the earlier tag', () => {
    const out = regroupMisc(
      [
        { id: '1', col: 'misc', tags: ['育儿', '露营营地'] },
        { id: '2', col: 'misc', tags: ['手账', '露营'] },
        { id: '3', col: 'misc', tags: ['手账', '露营'] },
      ],
      2,
    );
    expect(out.map((n) => n.col)).toEqual(['kids', 'topic:手账', 'topic:手账']);
    // the first note's topic candidate still counts towards its topic, once per note
    const counted = regroupMisc(
      [
        { id: '1', col: 'misc', tags: ['露营', '育儿'] },
        { id: '2', col: 'misc', tags: ['手账', '露营'] },
        { id: '3', col: 'misc', tags: ['手账', '露营', '#露营'] },
      ],
      2,
    );
    expect(counted.map((n) => n.col)).toEqual(['kids', 'topic:露营', 'topic:露营']);
  });

  test('a topic left with fewer notes than the minimum goes back to misc', () => {
    const out = regroupMisc(
      [
        { id: '1', col: 'misc', tags: ['手账', '露营'] },
        { id: '2', col: 'misc', tags: ['露营'] },
        { id: '3', col: 'misc', tags: ['手账', '露营', '烘焙'] },
        { id: '4', col: 'misc', tags: ['手账'] },
      ],
      3,
    );
    // 手账 and 露营 both reach 3; the tie goes to the earlier tag, which leaves 露营 one note
    expect(out.map((n) => n.col)).toEqual(['topic:手账', 'misc', 'topic:手账', 'topic:手账']);
    const lone = regroupMisc([{ id: '1', col: 'misc', tags: ['露营'] }, { id: '2', col: 'ai', tags: [] }]);
    expect(lone.map((n) => n.col)).toEqual(['misc', 'ai']);
  });
});

describe('columnStats and spineHeight', () => {
  test('misc last even with the most notes; then count, then name', () => {
    const stats = columnStats(['misc', 'misc', 'misc', 'misc', 'ai', 'ai', 'ai', 'kids', 'food', 'biz', '商业']);
    // ties by name in Chinese order: 美食 (mei) < 育儿 (yu)
    expect(stats.map((s) => [s.id, s.count])).toEqual([
      ['ai', 3],
      ['biz', 2],
      ['food', 1],
      ['kids', 1],
      ['misc', 4],
    ]);
  });

  test.each([
    [0, 0, 100, 122],
    [100, 0, 100, 174],
    [500, 0, 100, 174],
    [9, 0, 99, 148],
    [-4, 0, 0, 122],
  ])('spineHeight(%i, %i, %i) = %i', (count, min, max, h) => {
    expect(spineHeight(count, min, max)).toBe(h);
  });
});

describe('cue words', () => {
  test.each([
    ['gtk 窗口', 'tk', false],
    ['tk 运营', 'tk', true],
    ['做tk运营', 'tk', true],
    ['tk2', 'tk', false],
    ['用 claude code 写', 'Claude Code', true],
    ['gpt-4o', 'GPT', true],
    ['chatgpt', 'GPT', false],
  ])('%j contains %j: %s', (text, cue, matches) => {
    expect(cueMatches(text, cue)).toBe(matches);
  });

  test('each rule has its number of distinct cues, and the given cues lead the lists', () => {
    for (const rule of COLUMN_RULES) {
      if (rule.id === 'misc') continue;
      expect(rule.cues, rule.id).toHaveLength(CUE_COUNTS[rule.id] as number);
      expect(new Set(rule.cues.map((c) => c.toLowerCase())).size, rule.id).toBe(rule.cues.length);
    }
    const byId = new Map(COLUMN_RULES.map((r) => [r.id, r.cues]));
    expect(byId.get('ai')?.slice(0, 4)).toEqual(['大模型', '人工智能', 'ChatGPT', 'Claude']);
    expect(byId.get('english')?.at(-1)).toBe('词汇量');
    expect(byId.get('kids')?.at(-1)).toBe('幼小衔接');
    expect(FACET_RULES).toHaveLength(98);
    for (const f of FACET_RULES) for (const k of f.keys) expect(k).toBe(k.toLowerCase());
  });
});

describe('classifyColumn', () => {
  test('an ai upstream is overruled by a strong coding title and tag', () => {
    expect(classifyColumn('AI/大模型', '用 Cursor 写前端', ['编程'])).toEqual({
      col: 'code',
      col2: 'ai',
      why: '上游「AI/大模型」→ 标题/标签强信号「Cursor」覆写 · 兼「AI 与模型」',
      from: 'AI/大模型',
      cue: 'Cursor',
    });
  });

  test('a title with no cue and no text is misc, naming the upstream category', () => {
    expect(classifyColumn('', '周末随手拍')).toEqual({ col: 'misc', why: '上游分类「未标注」，标题没有强信号', from: '未标注' });
    expect(classifyColumn('  其他 ', '周末随手拍').why).toBe('上游分类「其他」，标题没有强信号');
  });

  test.each([
    ['育儿 + 英语启蒙/分级阅读', ['kids', 'english']],
    ['科学/神经科学', ['science', 'psy']],
    ['亲子游攻略', ['trip']],
    ['其他', []],
    ['xx跨境电商yy', ['global']],
  ])('upstream %j gives %j', (upstream, cols) => {
    expect(upstreamColumns(upstream)).toEqual(cols);
  });

  test('upstream columns win: the second becomes col2', () => {
    expect(classifyColumn('育儿 + 英语启蒙', '随便看看')).toEqual({
      col: 'kids',
      col2: 'english',
      why: '上游分类「育儿 + 英语启蒙」 · 兼「英语启蒙」',
      from: '育儿 + 英语启蒙',
    });
  });

  test('a strong title wins without an upstream; a second title column of 3 is col2', () => {
    expect(classifyColumn(null, '孩子的英语启蒙怎么做')).toMatchObject({
      col: 'kids',
      col2: 'english',
      why: '上游「未标注」→ 标题命中「孩子」 · 兼「英语启蒙」',
      cue: '孩子',
    });
  });

  test('a title whose only signal is the word AI yields to strong tag and text cues', () => {
    const r = classifyColumn(null, 'AI 帮我带娃', ['亲子'], '孩子 睡前 绘本');
    expect(r.col).toBe('kids');
    expect(r.col2).toBe('ai');
    expect(r.why).toBe('上游「未标注」→ 标签命中「亲子」 · 兼「AI 与模型」');
  });

  test('text alone decides when the title is silent', () => {
    expect(classifyColumn(null, '今天聊聊', [], '基金 定投 资产配置 复利')).toMatchObject({ col: 'money', why: '上游「未标注」→ 正文命中「理财」'.replace('理财', '基金') });
    expect(classifyColumn(null, '今天聊聊', [], '一句话').col).toBe('misc');
  });
});

describe('pickFacets', () => {
  test.each([
    ['code', 'ai', '用 Claude Code 配 MCP 写前端', [], '', ['Claude Code', 'MCP 协议', '前端与动效']],
    // equal scores keep the rules' order
    ['global', null, 'TikTok 出海选品', [], '', ['跨境选品', 'TikTok 出海']],
    ['global', null, 'TikTok 短视频带货', [], '', ['TikTok 出海']],
    ['misc', null, '随手记', ['露营', '科普', '新版本过低', '露营装备'], '', ['露营']],
    ['misc', null, '随手记', ['科普', 'a'], '', ['灵感摘录']],
    ['kids', null, '一个标题', [], '', ['家庭育儿']],
    ['food', null, '红烧肉', ['家常菜', '红烧'], '', ['家常菜', '红烧']],
  ])('%s/%s %j', (col, col2, title, tags, text, labels) => {
    expect(pickFacets(col, col2, title, tags, text)).toEqual(labels);
  });

  test('a col2 rule needs two hits or a hit in the title or tags', () => {
    expect(pickFacets('kids', 'ai', '睡前故事', [], '用了提示词')).not.toContain('Prompt 提示词');
    expect(pickFacets('kids', 'ai', '睡前故事', [], '用了提示词和 prompt')).toContain('Prompt 提示词');
  });
});
