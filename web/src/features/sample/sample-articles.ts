// The three articles of the sign-in-free sample issue, written over their covers.
import { SAMPLE_COVERS, type SampleCover } from './sample-covers';

export interface SampleEvidence {
  id: string;
  type: 's' | 'f';
  label: string;
  time: string;
  quote: string;
  note: string;
}

export interface SamplePoint {
  text: string;
  evId: string;
}

export interface SampleArticle extends SampleCover {
  duration: string;
  creditHint: string;
  lede: string;
  points: SamplePoint[];
  gloss: { quote: string; comment: string };
  evidences: SampleEvidence[];
}

const CREDIT_HINT = '≤5 分钟精读 · 10 积分（公共池命中 0 积分）';

export const SAMPLE_ARTICLES: readonly SampleArticle[] = [
  {
    ...SAMPLE_COVERS[0]!,
    duration: '04:12',
    creditHint: CREDIT_HINT,
    lede: '让 AI 写代码最费时间的不是生成，而是返工。这位工程师的办法很朴素：动手之前，先用三行字写清楚“怎样才算做完”，再把这三行交给 AI。',
    points: [
      { text: '开工前先写三条验收标准：输入是什么、输出长什么样、哪种情况算失败。', evId: 'e1' },
      { text: '把验收标准原样贴进提示词的第一段，AI 会据此自己补出测试用例。', evId: 'e2' },
      { text: '每轮只改一处，跑完测试再进下一轮，返工次数明显下降。', evId: 'e3' },
    ],
    gloss: {
      quote: '说不清“做完”长什么样，AI 就只能替你猜。',
      comment: '下次提需求前，先把这三行写在便签上。',
    },
    evidences: [
      {
        id: 'e1',
        type: 's',
        label: '口播',
        time: '00:38',
        quote: '我现在动手之前一定先写三行：给它什么，它该还我什么，什么情况算它做错了。',
        note: '作者先讲自己的返工教训，再给出三行验收标准的写法。',
      },
      {
        id: 'e2',
        type: 'f',
        label: '画面',
        time: '01:52',
        quote: '提示词第一段：【验收标准】1. 输入一个空列表时返回 0；2. 金额保留两位小数；3. 任何异常都写进日志。',
        note: '屏幕上是作者真实使用的提示词，验收标准放在最前面。',
      },
      {
        id: 'e3',
        type: 's',
        label: '口播',
        time: '03:26',
        quote: '一次只让它改一个地方，测试全绿了再说下一件事，这样一个下午返工从七八次降到一两次。',
        note: '作者给出了自己前后两周的返工次数对比。',
      },
    ],
  },
  {
    ...SAMPLE_COVERS[1]!,
    duration: '03:48',
    creditHint: CREDIT_HINT,
    lede: '作业是谁的事？一位做了十五年班主任的老师说，家长越着急，孩子越觉得作业是“妈妈的任务”。把课题分清楚，反而能让孩子慢慢接过去。',
    points: [
      { text: '先分清楚：按时完成作业是孩子的课题，提供安静的环境是家长的课题。', evId: 'e1' },
      { text: '用一张“谁负责”的表格和孩子一起写下来，贴在书桌旁边。', evId: 'e2' },
      { text: '孩子没写完时，让老师的反馈自然发生，家长只负责倾听和陪他复盘。', evId: 'e3' },
    ],
    gloss: {
      quote: '你替他着急的那一刻，作业就变成了你的事。',
      comment: '今晚试着只问一句“需要我帮你什么”，然后等他开口。',
    },
    evidences: [
      {
        id: 'e1',
        type: 's',
        label: '口播',
        time: '00:24',
        quote: '写作业这件事，最后承担结果的是孩子，不是你。这就是它属于谁的标准。',
        note: '老师用“谁承担结果”来判断课题归属。',
      },
      {
        id: 'e2',
        type: 'f',
        label: '画面',
        time: '01:40',
        quote: '表格两栏：孩子负责——记作业、按时完成、带齐课本；家长负责——安静的书桌、九点前熄灯提醒。',
        note: '画面里是一张手写的分工表，贴在书桌右上角。',
      },
      {
        id: 'e3',
        type: 's',
        label: '口播',
        time: '02:58',
        quote: '第二天被老师说了，他自己会记住。回家以后你只要听他讲，别急着补一句“我早就说过”。',
        note: '老师提醒家长把“后果”交还给学校的日常反馈。',
      },
    ],
  },
  {
    ...SAMPLE_COVERS[2]!,
    duration: '02:56',
    creditHint: CREDIT_HINT,
    lede: '汇报做得累，往往是因为每页都想说完所有事。这期拆解一位设计师的习惯：先写一句结论当标题，再删掉所有不支持这句话的元素。',
    points: [
      { text: '把每页的标题写成一句完整的结论，而不是“项目进展”这样的名词。', evId: 'e1' },
      { text: '只留一张图或一个数字来支撑结论，其余内容移到备注或附录。', evId: 'e2' },
      { text: '完成后只读标题，能连成一段通顺的话，整份汇报就立住了。', evId: 'e3' },
    ],
    gloss: {
      quote: '标题是结论，正文是证据，其余都是噪音。',
      comment: '周五的周报先只写标题，看能不能连成一段话。',
    },
    evidences: [
      {
        id: 'e1',
        type: 's',
        label: '口播',
        time: '00:31',
        quote: '别写“第三季度数据”，写“第三季度新客翻了一倍”。标题就是你要对方记住的那句话。',
        note: '作者对比了名词标题和结论标题的两种写法。',
      },
      {
        id: 'e2',
        type: 'f',
        label: '画面',
        time: '01:15',
        quote: '改稿前：四张图、两个表格、十一行文字；改稿后：一个放大的数字“+102%”和一行注释。',
        note: '画面是同一页幻灯片改稿前后的并排对比。',
      },
      {
        id: 'e3',
        type: 's',
        label: '口播',
        time: '02:20',
        quote: '做完你把所有标题抄下来读一遍，读得通，这份东西就不会差。',
        note: '作者用“只读标题”作为整份汇报的检查方法。',
      },
    ],
  },
];
