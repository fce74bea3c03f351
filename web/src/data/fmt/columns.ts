// Topic columns: the fixed registry, aliases of whatever column text a record carries, the
// dynamic "topic:" columns made from hashtags, and the regrouping of unclassified notes.
import { w } from './rules';

export interface ColumnEntry {
  id: string;
  name: string;
  hue: number;
  motto: string;
  sub?: boolean;
  dynamic?: boolean;
}

// One column a line: id, name, hue, motto, and "sub" for a personal sub-column.
export const COLUMNS: readonly ColumnEntry[] = `ai|AI 与模型|205|模型、工具与新玩法
code|编程开发|235|工程方法与智能体实践|sub
kids|育儿亲子|150|习惯、陪伴与成长
english|语言学习|118|第二语言与表达训练|sub
biz|商业创业|38|商业判断与运营增长
career|职场进阶|48|求职、协作与职业成长
global|跨境出海|62|跨境电商与全球市场|sub
money|投资理财|92|资产、周期与复利
mind|思维认知|280|模型、哲学与自我洞察
psy|心理情绪|302|大脑机制与关系情绪
design|设计与审美|330|版式、摄影与造物美学
flow|效率工具|172|工作流与顺手软件
science|自然科学|196|原理、实验与硬核科普
sport|运动健康|18|体能、康复与健康习惯
drama|影视短剧|348|短剧、电影与剧情故事
food|美食烹饪|26|菜谱、探店与风味日常
shopping|穿搭好物|318|服饰、选品与实用测评
home|家居生活|82|装修、收纳与居家妙招
news|新闻时事|218|社会热点、政策与公共议题
culture|文化历史|264|读书、历史、音乐与艺术
trip|旅行户外|162|攻略、自驾与山海探索
game|游戏电竞|292|主机、手游与机制攻略
gear|数码汽车|212|硬件评测与出行座驾
pets|萌宠自然|136|猫狗日常、植物与生灵
entertainment|娱乐八卦|336|综艺、热点人物与文娱动态
humor|搞笑段子|44|轻松幽默与生活趣事
emotion|情感关系|356|家庭、亲密关系与人情冷暖
music|音乐舞蹈|252|现场演唱、歌单与舞台
life|生活百科|106|日常常识与养生贴士
misc|其他|28|暂未归类的零星摘录`
  .split('\n')
  .map((line) => {
    const [id = '', name = '', hue, motto = '', sub] = line.split('|');
    return sub ? { id, name, hue: Number(hue), motto, sub: true } : { id, name, hue: Number(hue), motto };
  });

const COLUMN_BY_ID: ReadonlyMap<string, ColumnEntry> = new Map(COLUMNS.map((c) => [c.id, c]));

// One column a line: its id, "=", and the texts that name it, between "|".
const ALIAS_GROUPS = `ai=ai|tech|tech_ai|ai与模型|ai与科技|科技与ai|人工智能|大模型
code=code|engineering|ai编程|编程|编程开发|编程与工程|软件工程
kids=kids|parenting|育儿|育儿亲子|家庭教育
english=english|language|英语|英语启蒙|语言学习
biz=biz|business|商业|创业|商业创业|商业与职场
career=career|职场|职场进阶|职场成长
global=global|出海|跨境|跨境出海|外贸
money=money|finance|投资|理财|投资理财|财经
mind=mind|mindset|思维|思维认知|认知成长|哲学
psy=psy|psychology|心理|心理学|心理情绪|情感心理
design=design|设计|设计与造物|设计与审美|摄影设计
flow=flow|productivity|效率|效率工具
science=science|科学|自然科学|硬核科普|科普
sport=sport|fitness|health|运动|健身|运动健康|健康养生
drama=drama|movie|film|短剧|影视|影视短剧|短剧影视|电影|动漫
food=food|cooking|美食|烹饪|美食烹饪|美食下厨|饮食
shopping=shopping|fashion|beauty|穿搭|好物|穿搭好物|美妆护肤|消费测评|母婴好物
home=home|家居|装修|家居生活|居家生活
news=news|society|新闻|时事|新闻时事|社会热点|社会民生
culture=culture|history|文化|历史|文化历史|人文历史|读书与影像
trip=trip|travel|outdoor|出行|旅行|旅游|旅行户外
game=game|gaming|游戏|游戏电竞
gear=gear|auto|car|digital|数码|汽车|数码汽车|数码硬件|汽车出行
pets=pets|pet|nature|宠物|萌宠|萌宠自然|园艺绿植
entertainment=entertainment|娱乐|娱乐八卦|明星八卦|综艺娱乐|综艺
humor=humor|comedy|搞笑|段子|搞笑段子|幽默搞笑
emotion=emotion|relationship|情感|情感关系|婚姻情感|家庭情感
music=music|dance|音乐|舞蹈|音乐舞蹈|音乐文艺
life=life|lifestyle|生活|生活百科
misc=misc|other|其他|杂记|综合|未分类|未标注`;

export const COLUMN_ALIASES: ReadonlyMap<string, string> = new Map(
  ALIAS_GROUPS.split('\n').flatMap((line) => {
    const [id = '', names = ''] = line.split('=');
    return names.split('|').map((name) => [name, id] as const);
  }),
);

export const TOPIC_STOP_TAGS: ReadonlySet<string> = new Set(
  w`其他|杂记|综合|未分类|未标注|通用|日常|视频|内容|抖音|抖音热门|热门|推荐|上热门|搞笑|娱乐|正能量|原创|分享|记录|生活记录|记录生活|记录真实生活|真实生活|日常分享|生活碎片|vlog|ai|misc|other|general|default|unknown|短剧推荐|好剧推荐|好物推荐|必看|干货|干货分享|知识分享|内容启发搜索|dou+小助手|dou小助手|上热搜|流量|爆款`.map((t) => t.toLowerCase()),
);

const TOPIC_PREFIX = 'topic:';
const TOPIC_MOTTO = '新领域探索 · 智能归档';

export function cleanTopicTag(text: string | null | undefined): string | null {
  if (typeof text !== 'string') return null;
  let tag = text;
  if (tag.toLowerCase().startsWith(TOPIC_PREFIX)) tag = tag.slice(TOPIC_PREFIX.length);
  tag = tag.replace(/^#+/, '').replace(/[\s·•|/\\]+/g, '').trim();
  const length = Array.from(tag).length;
  if (length < 2 || length > 10) return null;
  if (/^\d+$/.test(tag)) return null;
  if (TOPIC_STOP_TAGS.has(tag.toLowerCase())) return null;
  if (/版本过低|升级后|超前|大结局|第\d+集/.test(tag)) return null;
  return tag;
}

export function topicHue(tag: string): number {
  let hash = 2166136261;
  for (let i = 0; i < tag.length; i++) {
    hash ^= tag.charCodeAt(i);
    hash = Math.imul(hash, 16777619);
  }
  return Math.abs(hash | 0) % 360;
}

function fromTag(text: string): string {
  const tag = cleanTopicTag(text);
  if (!tag) return 'misc';
  return COLUMN_ALIASES.get(tag.toLowerCase()) ?? TOPIC_PREFIX + tag;
}

export function normalizeColumn(text: string | null | undefined): string {
  if (typeof text !== 'string' || text.trim() === '') return 'misc';
  if (text.startsWith(TOPIC_PREFIX)) return fromTag(text);
  const lower = text.toLowerCase();
  const direct = COLUMN_ALIASES.get(lower);
  if (direct) return direct;
  const squeezed = COLUMN_ALIASES.get(lower.replace(/[\s·•/]+/g, ''));
  if (squeezed) return squeezed;
  if (COLUMN_BY_ID.has(lower)) return lower;
  if (text.includes('/')) {
    const first = (lower.split('/')[0] ?? '').replace(/\s+/g, '');
    const piece = COLUMN_ALIASES.get(first);
    if (piece) return piece;
  }
  return fromTag(text);
}

export function columnInfo(text: string | null | undefined): ColumnEntry {
  const id = normalizeColumn(text);
  if (id.startsWith(TOPIC_PREFIX)) {
    const tag = id.slice(TOPIC_PREFIX.length);
    return { id, name: tag, hue: topicHue(tag), motto: TOPIC_MOTTO, dynamic: true };
  }
  return COLUMN_BY_ID.get(id) ?? (COLUMN_BY_ID.get('misc') as ColumnEntry);
}

export interface ColumnCarrier {
  col: string;
  tags?: readonly string[];
}

export function regroupMisc<T extends ColumnCarrier>(notes: readonly T[], minimum = 2): T[] {
  const candidates = new Map<number, string[]>();
  const topicCounts = new Map<string, number>();
  notes.forEach((note, index) => {
    if (normalizeColumn(note.col) !== 'misc') return;
    const found: string[] = [];
    for (const tag of note.tags ?? []) {
      const col = normalizeColumn(tag);
      let candidate: string | null = null;
      if (COLUMN_BY_ID.has(col) && col !== 'misc') candidate = col;
      else {
        const cleaned = cleanTopicTag(tag);
        if (cleaned) candidate = TOPIC_PREFIX + cleaned;
      }
      if (candidate && !found.includes(candidate)) found.push(candidate);
    }
    for (const c of found) if (c.startsWith(TOPIC_PREFIX)) topicCounts.set(c, (topicCounts.get(c) ?? 0) + 1);
    candidates.set(index, found);
  });
  if (candidates.size === 0) return [...notes];

  const moved = new Map<number, string>();
  for (const [index, found] of candidates) {
    const registry = found.find((c) => !c.startsWith(TOPIC_PREFIX));
    if (registry) {
      moved.set(index, registry);
      continue;
    }
    let best: string | null = null;
    let bestCount = 0;
    for (const c of found) {
      const count = topicCounts.get(c) ?? 0;
      if (count >= minimum && count > bestCount) {
        best = c;
        bestCount = count;
      }
    }
    if (best) moved.set(index, best);
  }
  if (moved.size === 0) return [...notes];

  const perTopic = new Map<string, number>();
  for (const col of moved.values()) if (col.startsWith(TOPIC_PREFIX)) perTopic.set(col, (perTopic.get(col) ?? 0) + 1);
  return notes.map((note, index) => {
    const col = moved.get(index);
    if (!col) return note;
    if (col.startsWith(TOPIC_PREFIX) && (perTopic.get(col) ?? 0) < minimum) return note;
    // a copy with the note's own prototype, which may work out some of its fields when read
    return Object.assign(Object.create(Object.getPrototypeOf(note) as object) as T, note, { col });
  });
}

export interface ColumnStat extends ColumnEntry {
  count: number;
}

const collator = new Intl.Collator('zh-CN');

export function columnStats(columns: readonly string[]): ColumnStat[] {
  const counts = new Map<string, number>();
  for (const c of columns) {
    const id = normalizeColumn(c);
    counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  const stats = [...counts].map(([id, count]) => ({ ...columnInfo(id), count }));
  stats.sort((a, b) => {
    if (a.id === 'misc' && b.id !== 'misc') return 1;
    if (b.id === 'misc' && a.id !== 'misc') return -1;
    if (a.count !== b.count) return b.count - a.count;
    return collator.compare(a.name, b.name);
  });
  return stats;
}

export function spineHeight(count: number, min: number, max: number): number {
  const lo = Math.log10(Math.max(0, min) + 1);
  const hi = Math.log10(Math.max(1, max) + 1);
  let f = (Math.log10(Math.max(0, count) + 1) - lo) / Math.max(0.01, hi - lo);
  f = Math.min(1, Math.max(0, f));
  return Math.round(122 + 52 * f);
}
