// A deterministic library of cloud-shaped items: structured summaries with quotes, points,
// evidence and actions, tags, hashtags in titles, dates over a year, Chinese and English text,
// about half without any column. The classifier fixture, the large-library page test and the
// cold-load benchmark all read it, so a change here changes all three.

// Words the classifier knows, by the column they point to, with the awkward ones on purpose:
// short ASCII cues that must stand alone (tk, gpt, git, sql, ai), cues with spaces and signs
// (claude code, c++, node.js) and cues that share letters with other words (star, skill).
const TOPICS = {
  ai: ['大模型', 'ChatGPT', 'Claude', 'GPT', 'DeepSeek', 'Kimi', '提示词', 'prompt', 'AI视频', 'AIGC', '智能体', '工作流', 'ComfyUI', 'RAG', '知识库', 'Token', 'LLM', '多模态', 'Midjourney', '数字人'],
  code: ['Claude Code', 'Cursor', 'Codex', '编程', '前端', '后端', 'MCP', 'Agent', 'Python', 'TypeScript', 'React', 'Node.js', 'C++', 'SQL', 'GitHub', 'Git', 'Docker', '爬虫', '开源项目', 'vibe coding', 'skills', 'subagent', 'devtools mcp', 'Vercel'],
  kids: ['孩子', '育儿', '亲子', '宝宝', '幼儿园', '绘本', '专注力', '内驱力', '写作业', '青春期', '感统', '哄睡', '辅食', '幼小衔接', '奥数'],
  english: ['英语', '口语', '自然拼读', '分级阅读', '牛津树', 'RAZ', '磨耳朵', '雅思', '新概念', '词汇量', '音标'],
  mind: ['思维模型', '第一性原理', '底层逻辑', '认知', '复盘', '费曼', '王阳明', '沟通', '表达', '决策', '长期主义', '元认知'],
  biz: ['创业', '商业模式', '副业', '变现', '私域', '流量', '获客', '品牌', '营销', '供应链', '超级个体', '一人公司', '现金流'],
  global: ['跨境电商', '亚马逊', '独立站', 'Shopify', 'TikTok', 'TK', 'SEO', 'GEO', 'semrush', '谷歌排名', '海外网红', 'B2B', '询盘', '选品'],
  design: ['排版', '配色', 'PPT', 'Figma', '摄影', '构图', '剪辑', '3D打印', 'Blender', '手工', '字体', 'Logo'],
  science: ['物理', '宇宙', '黑洞', '量子', '化学', '基因', '芯片', '电路', '数学', '微积分', '进化', '航天'],
  psy: ['情绪', '焦虑', '内耗', '脑科学', '多巴胺', '依恋', '人格', '潜意识', '疗愈', '正念', 'MBTI'],
  sport: ['减脂', '增肌', '深蹲', '体态', '脊柱', '拉伸', '跑步', '普拉提', '格斗', 'HIIT', '核心'],
  flow: ['Notion', 'Obsidian', '第二大脑', '宝藏软件', 'Excel', '快捷键', '番茄钟', 'GTD', '时间管理', '自动化'],
  home: ['装修', '避坑', '水电', '收纳', '清洁', '全屋定制', '瓷砖', '小户型', '家电'],
  money: ['基金', '定投', '复利', '资产配置', '建仓', 'ETF', '美股', 'A股', '宏观', '周期', '降息'],
  trip: ['签证', '自驾', '露营', '攻略', '徒步', '民宿', '亲子游', '海岛', '雪山'],
  life: ['养生', '睡眠', '妙招', '冷知识', '驾驶', '控糖', '体检', '熬夜', '肠胃'],
  culture: ['读书', '名著', '红楼梦', '历史', '唐朝', '纪录片', '博物馆', '电影解析', '宫崎骏', '书法', '京剧'],
  game: ['黑神话', '塞尔达', 'Steam', 'Switch', '开放世界', '关卡', '通关', '独立游戏', 'Boss'],
  career: ['求职', '面试', '简历', '跳槽', '向上管理', '汇报', '裁员', 'offer', '远程工作', '自由职业'],
  drama: ['短剧', '电视剧', '追剧', '霸总', '逆袭', '悬疑', '影视解说', '名场面'],
  food: ['家常菜', '烘焙', '火锅', '红烧', '空气炸锅', '探店', '减脂餐', '咖啡'],
  shopping: ['穿搭', '护肤', '防晒', '开箱', '平替', '测评', '通勤穿搭', '种草'],
  news: ['政策', '国际', '发布会', '延迟退休', '医保', '突发', '局势'],
  gear: ['iPhone', '华为', '显卡', '耳机', '新能源', '特斯拉', '智驾', '续航', 'SUV'],
  pets: ['猫咪', '狗狗', '铲屎官', '多肉', '绿植', '野生动物'],
};

// Words no rule knows, and near misses of the short cues (gtk, start, said, gitee, mcps).
const FILLER = [
  '一个', '方法', '经验', '真实', '分享', '步骤', '细节', '清单', '建议', '记录', '周末', '早上', '晚上', '今天', '第一次',
  '慢慢', '坚持', '效果', '变化', '问题', '答案', '朋友', '同学', '老师', '城市', '小区', '夏天', '冬天', '原来', '其实',
  '关键', '注意', '简单', '复杂', '顺序', '时间', '空间', 'gtk', 'start', 'said', 'gitee', 'mcps', 'tkinter', 'daily', 'notes',
  'tips', 'how', 'why', 'weekly', 'habit', 'plan', 'setup', 'review', 'ai-native', 'openai', 'tk运营', 'AI', 'ai', 'aigc',
];

const ENGLISH = [
  'How I use {a} and {b} every day', 'A quick guide to {a}', 'Why {a} beats {b} for beginners', '{a} in 10 minutes',
  'What nobody tells you about {a}', 'My {a} setup, explained',
];

const CATEGORIES = [
  'AI/大模型', 'AI编程', '育儿', '英语启蒙', '哲学', '思维', '创业', '商业/营销', '跨境电商 + 外贸', '设计', '科学', '心理',
  '神经科学', '健身', '效率工具', '工具推荐', '装修', '金融', '投资', '出行', '生活', '健康饮食', '读书', '影视', '游戏',
  '职场', '短剧', '美食', '穿搭', '新闻', '数码', '宠物', 'AI/大模型 + 编程', '其他', '未标注', '杂记', '综合知识',
];

const COLUMN_TEXTS = ['ai', 'kids', 'biz', 'career', 'money', 'mind', 'food', 'trip', 'sport', 'home', 'culture', 'code', 'AI 与模型', '育儿亲子', '商业/营销', 'topic:露营装备', 'topic:#手账', '效率工具'];

const TAGS = ['手账', '露营', '咖啡', '育儿', 'AI', '编程', '干货', '效率', '复盘', '收纳', '读书', '英语', '跑步', '基金', '抖音热门', '日常', '记录生活', 'Cursor', 'MCP', '版本过低', '升级后再看', '独立站', 'vibecoding', '提示词', '#深度思考'];

const AUTHORS = ['@周末写代码', '林间笔记', '老王讲育儿', 'Daily Dev', '小鹿爱露营', '@理财小课', '匿名用户', '', '设计手记'];

const PUNCT = ['，', '。', '；', '：', ' ', '、', '！', '？'];

function generator(seed) {
  let s = seed >>> 0 || 1;
  const next = () => {
    // xorshift32: small, fast and the same everywhere
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  return { next, int, pick };
}

const TOPIC_IDS = Object.keys(TOPICS);

function makeText(g, topics, minWords, maxWords) {
  const n = minWords + g.int(maxWords - minWords + 1);
  const known = topics.filter((t) => t in TOPICS);
  let out = '';
  for (let i = 0; i < n; i++) {
    const r = known.length ? g.next() : 0.5;
    const word = r < 0.3 ? g.pick(TOPICS[g.pick(known)]) : r < 0.34 ? g.pick(TOPICS[g.pick(TOPIC_IDS)]) : g.pick(FILLER);
    out += word;
    if (g.next() < 0.35) out += g.pick(PUNCT);
  }
  return out;
}

function sentence(g, topics, minWords, maxWords) {
  return `${makeText(g, topics, minWords, maxWords)}${g.pick(['。', '！', '？', '。', '”', ''])}`;
}

// count items and, per item, the classifier's own inputs as the generator built them.
export function cloudCorpus(count, seed = 20260319) {
  const g = generator(seed);
  const base = 1773878400; // 2026-03-19 00:00 UTC
  const items = [];
  const inputs = [];
  for (let i = 0; i < count; i++) {
    // one to three topics per item, the first dominant
    const topics = [g.pick(TOPIC_IDS)];
    if (g.next() < 0.45) topics.push(g.pick(TOPIC_IDS));
    if (g.next() < 0.15) topics.push(g.pick(TOPIC_IDS));
    // some items say little: a plain title, no tags, one short line or no text at all
    const terse = g.next() < 0.12;
    const english = !terse && g.next() < 0.15;
    const t = english
      ? g.pick(ENGLISH).replace('{a}', g.pick(TOPICS[topics[0]])).replace('{b}', g.pick(TOPICS[g.pick(topics)]))
      : terse || g.next() < 0.3
        ? Array.from({ length: 2 + g.int(4) }, () => g.pick(FILLER)).join(g.pick(['', ' ', '，']))
        : g.next() < 0.15
          ? makeText(g, TOPIC_IDS, 2, 4)
          : makeText(g, topics, 3, 8);
    const hashtags = [];
    const nHash = !terse && g.next() < 0.5 ? g.int(3) : 0;
    for (let h = 0; h < nHash; h++) hashtags.push(`#${g.pick(g.next() < 0.6 ? TOPICS[topics[0]] : TAGS).replace(/^#/, '').replace(/\s+/g, '')}`);
    const title = [t, ...hashtags].join(' ');
    const summaryTags = [];
    const nTags = terse ? 0 : g.int(6);
    for (let k = 0; k < nTags; k++) summaryTags.push(g.next() < 0.5 ? g.pick(TAGS) : g.pick(TOPICS[g.pick(topics)]));
    const points = terse ? (g.next() < 0.5 ? [] : [sentence(g, ['misc'], 2, 4)]) : Array.from({ length: 1 + g.int(5) }, () => sentence(g, topics, 4, 14));
    const coreArguments = points.map((point) => (g.next() < 0.6 ? { point, quote: sentence(g, topics, 3, 10) } : g.next() < 0.5 ? point : { point }));
    const evidence = terse ? [] : Array.from({ length: g.int(4) }, () => sentence(g, topics, 3, 10));
    const actions = Array.from({ length: g.int(4) }, () => (g.next() < 0.1 ? '暂无' : sentence(g, topics, 3, 8)));
    const oneSentence = !terse && g.next() < 0.9 ? sentence(g, topics, 8, 24) : undefined;
    const goldenQuote = g.next() < 0.7 ? sentence(g, topics, 6, 16) : undefined;

    // about half carry no column at all: no category, no chosen or automatic column
    const columnless = g.next() < 0.5;
    const category = columnless ? (g.next() < 0.3 ? g.pick(['其他', '未标注', '']) : undefined) : g.next() < 0.6 ? g.pick(CATEGORIES) : undefined;
    const summary = { goldenQuote, oneSentence, coreArguments, evidence, actions, category, tags: g.next() < 0.85 ? summaryTags : undefined };

    const complete = g.next() < 0.85;
    const picture = g.next() < 0.12;
    const legacy = g.next() < 0.1;
    const item = {
      collection_id: `c-${seed}-${i}`,
      aweme_id: String(7300000000000000000n + BigInt(seed % 1000) * 1000000n + BigInt(i)),
      legacy_note_id: legacy ? `n-${i}` : null,
      title,
      structured_summary: JSON.stringify(summary),
      legacy_tags: g.next() < 0.2 ? [g.pick(TAGS), g.pick(TAGS)] : null,
      legacy_lede: legacy && g.next() < 0.5 ? sentence(g, topics, 6, 14) : null,
      legacy_date: legacy ? new Date((base - g.int(365) * 86400) * 1000).toISOString().slice(0, 10) : null,
      collected_at: base - Math.floor((i / count) * 365 * 86400) - g.int(3600),
      media_type: picture ? g.pick(['image_post', 'image_album']) : 'video',
      status: complete ? 'complete' : g.pick(['stub', 'pending', 'processing']),
      source_type: legacy ? 'legacy_private' : 'favorite',
      fetch_state: complete ? 'fetched' : g.pick(['pending_fetch', 'fetching']),
      has_user_col: false,
      custom_col: null,
      auto_col: null,
      author_name: g.pick(AUTHORS),
      cover_url: g.next() < 0.7 ? `https://p3.example.test/cover/${i}.jpeg` : null,
      reading_status: g.next() < 0.2 ? 'read' : null,
    };
    if (!columnless && category === undefined) {
      const r = g.next();
      if (r < 0.5) item.auto_col = g.pick(COLUMN_TEXTS);
      else if (r < 0.8) {
        item.has_user_col = true;
        item.custom_col = g.pick(COLUMN_TEXTS);
      } else item.legacy_col = g.pick(COLUMN_TEXTS);
    }
    items.push(item);
    const lede = oneSentence ?? points[0] ?? '';
    inputs.push({
      upstream: category ?? null,
      title: t,
      tags: [...summaryTags, ...hashtags.map((h) => h.slice(1))].slice(0, 8),
      text: [t, lede, ...points, ...evidence].join(' '),
    });
  }
  return { items, inputs };
}

export function cloudItems(count, seed) {
  return cloudCorpus(count, seed).items;
}

// The items with those still in processing waiting for a fetch instead of being enriched: the
// store's processing poll reloads a library with notes in processing every few seconds, which a
// test or a benchmark watching one load must not have come in between.
export function waitingForFetch(items) {
  return items.map((item) => (item.status === 'complete' ? item : { ...item, fetch_state: 'pending_fetch' }));
}
