// The covers of the three sample articles: what the welcome page fans out and the sample
// issue opens with. Small on purpose, so the welcome page does not carry the articles' text.

export interface SampleCover {
  id: string;
  col: string;
  colName: string;
  idxNum: number;
  title: string;
  author: string;
}

export const SAMPLE_COVERS: readonly SampleCover[] = [
  { id: 'wl-1', col: 'code', colName: '编程开发', idxNum: 1, title: '先写验收标准，再让 AI 动手', author: '老周讲工程' },
  { id: 'wl-3', col: 'kids', colName: '育儿亲子', idxNum: 2, title: '课题分离：把作业还给孩子', author: '林老师的家长课' },
  { id: 'wl-2', col: 'design', colName: '设计与审美', idxNum: 3, title: '一页 PPT 只讲一件事', author: '版式研究所' },
];
