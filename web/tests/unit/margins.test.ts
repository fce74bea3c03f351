// @vitest-environment happy-dom
import { beforeEach, describe, expect, test, vi } from 'vitest';
import {
  MarginBook,
  blockTexts,
  canDrawPhrase,
  markSavable,
  markNumbers,
  markRuns,
  markableSelection,
  mergeCloud,
  newMarkId,
  placeBar,
  readMarks,
  selectionPhrase,
  type CreateNoteBody,
  type MarginMark,
  type NotesClient,
} from '../../src/features/reader/margins';

// A cloud whose answers the test releases one by one, recording every call.
class FakeCloud implements NotesClient {
  calls: Array<[string, ...unknown[]]> = [];
  listReply: unknown[] = [];
  failWrites = false;
  private next = 1;
  private held: Array<() => void> = [];
  hold = false;

  private answer<T>(value: () => T): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const go = () => (this.failWrites ? reject(new Error('NETWORK_ERROR')) : resolve(value()));
      if (this.hold) this.held.push(go);
      else go();
    });
  }
  release(): void {
    const all = this.held;
    this.held = [];
    for (const go of all) go();
  }
  list(collectionId: string) {
    this.calls.push(['list', collectionId]);
    return this.answer(() => this.listReply as never);
  }
  create(body: CreateNoteBody) {
    this.calls.push(['create', body]);
    return this.answer(() => `n${this.next++}`);
  }
  update(id: string, commentText: string) {
    this.calls.push(['update', id, commentText]);
    return this.answer(() => undefined);
  }
  remove(id: string) {
    this.calls.push(['remove', id]);
    return this.answer(() => undefined);
  }
}

const NOW = new Date(2026, 2, 2, 9, 30);
const DOC = { key: '7300000000000000001', collectionId: 'c-1' };
const LOCAL = { key: 'legacy-1', collectionId: null };

function book(cloud: FakeCloud, account = 'u-1') {
  let n = 0;
  return new MarginBook(cloud, account, () => {}, () => NOW, () => (n++ % 36) / 36);
}

beforeEach(() => {
  localStorage.clear();
});

describe('writing marks', () => {
  test('a highlight is stored at once and posted with its block key and the colour brass; the cloud id replaces the local one', async () => {
    const cloud = new FakeCloud();
    const b = book(cloud);
    const list = b.write(DOC, 'tk:0', '先定义完成', '');
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ target: 'tk:0', phrase: '先定义完成', note: '', date: '2026-03-02', fresh: true });
    expect(list[0]?.id).toMatch(/^m_[0-9a-z]+_[0-9a-z]{4}$/);
    expect(readMarks('u-1', DOC.key)).toEqual([{ id: list[0]?.id, target: 'tk:0', phrase: '先定义完成', note: '', date: '2026-03-02' }]);
    await b.settled();
    expect(cloud.calls).toEqual([
      ['create', { collectionId: 'c-1', refId: 'tk:0', quoteText: '先定义完成', commentText: '', color: 'brass' }],
    ]);
    expect(readMarks('u-1', DOC.key)).toEqual([{ id: 'n1', remoteId: 'n1', target: 'tk:0', phrase: '先定义完成', note: '', date: '2026-03-02' }]);
  });

  test('the same phrase again updates the one mark: a mirrored one is patched, an empty note keeps the old one', async () => {
    const cloud = new FakeCloud();
    const b = book(cloud);
    b.write(DOC, 'tk:0', '先定义完成', '');
    await b.settled();
    const list = b.write(DOC, 'tk:0', '先定义完成', '这句最重要');
    expect(list).toHaveLength(1);
    b.write(DOC, 'tk:0', '先定义完成', '');
    await b.settled();
    expect(cloud.calls.slice(1)).toEqual([
      ['update', 'n1', '这句最重要'],
      ['update', 'n1', '这句最重要'],
    ]);
    expect(b.marks(DOC.key)[0]?.note).toBe('这句最重要');
  });

  test('a note written while the create is on its way is sent once the cloud id is known, without a second create', async () => {
    const cloud = new FakeCloud();
    cloud.hold = true;
    const b = book(cloud);
    b.write(DOC, 'quote', '返工就少一半', '');
    b.write(DOC, 'quote', '返工就少一半', '记住');
    cloud.release();
    await new Promise((r) => setTimeout(r, 0));
    cloud.release();
    await b.settled();
    expect(cloud.calls.map((c) => c[0])).toEqual(['create', 'update']);
    expect(cloud.calls[1]).toEqual(['update', 'n1', '记住']);
  });

  test('a note on a whole block quotes the fixed words; without a collection id nothing is sent', async () => {
    const cloud = new FakeCloud();
    const b = book(cloud);
    b.write(DOC, 'ds:1', '', '整段都好');
    b.write(LOCAL, 'tk:0', '只在本机', '本地');
    await b.settled();
    expect(cloud.calls).toEqual([
      ['create', { collectionId: 'c-1', refId: 'ds:1', quoteText: '纸页眉批', commentText: '整段都好', color: 'brass' }],
    ]);
    expect(readMarks('u-1', LOCAL.key)).toHaveLength(1);
  });

  test('a failed mirror keeps the local mark', async () => {
    const cloud = new FakeCloud();
    cloud.failWrites = true;
    const b = book(cloud);
    const [mark] = b.write(DOC, 'tk:0', '先定义完成', '留着');
    await b.settled();
    expect(readMarks('u-1', DOC.key)).toEqual([{ id: mark?.id, target: 'tk:0', phrase: '先定义完成', note: '留着', date: '2026-03-02' }]);
  });
});

describe('erasing and restoring', () => {
  test('erasing a mirrored mark deletes it in the cloud; undo creates a new cloud note', async () => {
    const cloud = new FakeCloud();
    const b = book(cloud);
    b.write(DOC, 'tk:0', '先定义完成', '批注');
    await b.settled();
    const mark = b.marks(DOC.key)[0] as MarginMark;
    expect(b.erase(DOC, mark.id)).toEqual([]);
    expect(readMarks('u-1', DOC.key)).toEqual([]);
    const back = b.restore(DOC, mark);
    expect(back[0]).toMatchObject({ phrase: '先定义完成', note: '批注', fresh: true });
    await b.settled();
    expect(cloud.calls.map((c) => c.slice(0, 2))).toEqual([
      ['create', expect.anything()],
      ['remove', 'n1'],
      ['create', expect.anything()],
    ]);
    expect(readMarks('u-1', DOC.key)[0]).toMatchObject({ id: 'n2', remoteId: 'n2' });
  });

  test('erasing during an in-flight create deletes the cloud note once the create answers', async () => {
    const cloud = new FakeCloud();
    cloud.hold = true;
    const b = book(cloud);
    const [mark] = b.write(DOC, 'tk:0', '先定义完成', '');
    b.erase(DOC, (mark as MarginMark).id);
    cloud.release();
    await new Promise((r) => setTimeout(r, 0));
    cloud.release();
    await b.settled();
    expect(cloud.calls.map((c) => c.slice(0, 2))).toEqual([
      ['create', expect.anything()],
      ['remove', 'n1'],
    ]);
    expect(readMarks('u-1', DOC.key)).toEqual([]);
  });

  test('undo before the create answered keeps that one create and deletes nothing', async () => {
    const cloud = new FakeCloud();
    cloud.hold = true;
    const b = book(cloud);
    const [mark] = b.write(DOC, 'tk:0', '先定义完成', '');
    b.erase(DOC, (mark as MarginMark).id);
    b.restore(DOC, mark as MarginMark);
    cloud.release();
    await b.settled();
    expect(cloud.calls.map((c) => c[0])).toEqual(['create']);
    expect(readMarks('u-1', DOC.key)[0]).toMatchObject({ id: 'n1', remoteId: 'n1' });
  });
});

describe('loading and merging', () => {
  test('the cloud list replaces mirrored marks and keeps local ones it has not seen', async () => {
    const cloud = new FakeCloud();
    const b = book(cloud);
    b.write(LOCAL, 'x', 'y', '');
    // a stored list for DOC: one mirrored earlier, one never sent
    localStorage.setItem(
      'vyv3:margins',
      JSON.stringify({
        'u-1': {
          [DOC.key]: [
            { id: 'old', remoteId: 'old', target: 'tk:0', phrase: '旧的', note: '', date: '2026-01-01' },
            { id: 'm_local', target: 'tk:1', phrase: '本机', note: '', date: '2026-01-02' },
          ],
        },
      }),
    );
    cloud.listReply = [{ id: 'r9', ref_id: 'st:0', quote_text: '<b>云端</b>', comment_text: null, created_at: Date.UTC(2026, 0, 5, 4) / 1000 }];
    const merged = await b.load(DOC);
    expect(merged.map((m) => [m.id, m.target, m.phrase, m.note])).toEqual([
      ['r9', 'st:0', '<b>云端</b>', ''],
      ['m_local', 'tk:1', '本机', ''],
    ]);
    expect(merged[0]?.date).toBe('2026-01-05');
    expect(readMarks('u-1', DOC.key).map((m) => m.id)).toEqual(['r9', 'm_local']);
  });

  test('an empty reply, a failure or a document no longer shown keep the stored list', async () => {
    const stored = [{ id: 'old', remoteId: 'old', target: 'tk:0', phrase: '旧的', note: '', date: '2026-01-01' }];
    localStorage.setItem('vyv3:margins', JSON.stringify({ 'u-1': { [DOC.key]: stored } }));
    const cloud = new FakeCloud();
    expect(await book(cloud).load(DOC)).toEqual(stored);
    cloud.failWrites = true;
    cloud.listReply = [{ id: 'r9' }];
    const failing = new FakeCloud();
    failing.listReply = [{ id: 'r9' }];
    expect(await book(failing).load(DOC, () => false)).toEqual(stored);
  });

  test('marks belong to the account that wrote them', () => {
    const cloud = new FakeCloud();
    book(cloud, 'u-1').write(LOCAL, 'tk:0', '我的划线', '私人批注');
    expect(book(cloud, 'u-2').marks(LOCAL.key)).toEqual([]);
    expect(book(cloud, 'u-1').marks(LOCAL.key)).toHaveLength(1);
  });

  test('a cloud note without a ref falls back to the quote block; broken stored entries are skipped', () => {
    expect(mergeCloud([], [{ id: 'a', ref_id: '', quote_text: 'q' }, { id: '' }, null as never], NOW)).toEqual([
      { id: 'a', remoteId: 'a', target: 'quote', phrase: 'q', note: '', date: '2026-03-02' },
    ]);
    localStorage.setItem('vyv3:margins', JSON.stringify({ 'u-1': { k: [null, { id: 1 }, { id: 'ok', target: 'one' }] } }));
    expect(readMarks('u-1', 'k')).toEqual([{ id: 'ok', target: 'one', phrase: '', note: '', date: '' }]);
    localStorage.setItem('vyv3:margins', '[1,2]');
    expect(readMarks('u-1', 'k')).toEqual([]);
  });

  test('ids are m_, the time in base 36 and four base-36 characters', () => {
    expect(newMarkId(1_700_000_000_000, () => 0.999)).toBe(`m_${(1_700_000_000_000).toString(36)}_zzzz`);
  });
});

describe('drawing marks', () => {
  const mark = (id: string, phrase: string, note = ''): MarginMark => ({ id, target: 'tk:0', phrase, note, date: '2026-03-02' });

  test('numbers count only marks with a note', () => {
    expect([...markNumbers([mark('a', 'x', 'n'), mark('b', 'y'), mark('c', 'z', 'n')])]).toEqual([
      ['a', 1],
      ['c', 2],
    ]);
  });

  test.each([
    ['no marks', '先写验收标准再动手', [], [['先写验收标准再动手', null]]],
    ['one in the middle', '先写验收标准再动手', [mark('a', '验收标准', 'n')], [['先写', null], ['验收标准', 1], ['再动手', null]]],
    ['sorted by place', '先写验收标准再动手', [mark('b', '动手'), mark('a', '先写')], [['先写', 0], ['验收标准再', null], ['动手', 0]]],
    ['an overlapping later mark is skipped', '先写验收标准再动手', [mark('a', '验收标准'), mark('b', '标准再动')], [['先写', null], ['验收标准', 0], ['再动手', null]]],
    ['missing and empty phrases are not drawn', '先写验收标准', [mark('a', '不在文中'), mark('b', '')], [['先写验收标准', null]]],
    ['first occurrence only', '好好好', [mark('a', '好')], [['好', 0], ['好好', null]]],
    ['a mark covering everything', '全文', [mark('a', '全文')], [['全文', 0]]],
  ] as const)('%s', (_name, text, marks, expected) => {
    const runs = markRuns(text, marks as readonly MarginMark[], markNumbers(marks as readonly MarginMark[]));
    expect(runs.map((r) => [r.text, r.mark ? (r.num ?? 0) : null])).toEqual(expected);
  });
});

describe('what can be drawn', () => {
  const mark = (id: string, phrase: string, note = ''): MarginMark => ({ id, target: 'tk:0', phrase, note, date: '2026-03-02' });
  const point = ['动手之前先定义完成的样子，写成可以逐条核对的验收标准'];
  const noted = [mark('a', '完成的样子', '先写标准')];

  test.each([
    ['a phrase of the text', point, [], '定义完成的样子', true],
    ['a selection that takes in the quote bracket', point, [], '「动手之前', false],
    ['a selection across a numbered mark takes in its number', point, noted, '完成的样子1，写成', false],
    ['a selection starting inside an existing mark', point, noted, '样子，写成', false],
    ['a selection that would hide an existing mark', point, noted, '定义完成', false],
    ['a selection enclosing an existing mark', point, noted, '先定义完成的样子，写成', false],
    ['beside an existing mark', point, noted, '验收标准', true],
    ['the phrase of an existing mark', point, noted, '完成的样子', true],
    ['a section title with its body', ['不中断才有复利', '复利最怕的是中途停下来。'], [], '不中断才有复利 复利最怕', false],
    ['a section title alone', ['不中断才有复利', '复利最怕的是中途停下来。'], [], '才有复利', true],
    ['a section body alone', ['不中断才有复利', '复利最怕的是中途停下来。'], [], '中途停下来', true],
    ['an empty phrase', point, [], '', false],
  ] as const)('%s', (_name, texts, marks, phrase, drawable) => {
    expect(canDrawPhrase(texts, marks, phrase)).toBe(drawable);
  });

  test.each([
    // a selection must be drawable, with or without a note
    ['a drawable selection', '定义完成的样子', '', true, true],
    ['an undrawable selection with a note', '「动手之前', '一句眉批', true, false],
    ['an undrawable selection as a highlight', '「动手之前', '', true, false],
    // a note on a whole block carries the block's shortened text: listed, not drawn
    ['a block note with its note', '动手之前先定义完成的样子，写成可…', '一句眉批', false, true],
    ['a block note left empty', '动手之前先定义完成的样子，写成可…', '', false, false],
  ] as const)('savable: %s', (_name, phrase, note, fromSelection, savable) => {
    expect(markSavable(point, [], phrase, note, fromSelection)).toBe(savable);
  });

  test('the texts of each block', () => {
    const doc = {
      quote: { t: '金句', ref: null },
      one: '一句话',
      tk: [{ p: '要点一', refs: [] }],
      steps: [{ t: '第一步', refs: [] }],
      deepSections: [{ id: 'd1', role: '核心拆解', title: '标题', body: '正文', kind: 'source', refs: [] }],
    } as unknown as Parameters<typeof blockTexts>[0];
    expect(['quote', 'one', 'tk:0', 'st:0', 'ds:0', 'tk:5', 'x'].map((k) => blockTexts(doc, k))).toEqual([
      ['金句'],
      ['一句话'],
      ['要点一'],
      ['第一步'],
      ['标题', '正文'],
      [],
      [],
    ]);
  });
});

describe('selection rules', () => {
  test.each([
    ['a', null],
    ['ab', 'ab'],
    ['  验收\n\n 标准 ', '验收 标准'],
    ['😀', null],
    ['😀😀', '😀😀'],
    ['字'.repeat(120), '字'.repeat(120)],
    ['字'.repeat(121), null],
    // 60 astral characters are 120 UTF-16 units but only 60 code points
    ['𠀀'.repeat(61), '𠀀'.repeat(61)],
    ['   ', null],
  ])('%j → %j', (raw, phrase) => {
    expect(selectionPhrase(raw)).toBe(phrase);
  });

  function article(): HTMLElement {
    const root = document.createElement('div');
    root.innerHTML = `
      <p data-block="tk:0" id="p0"><span id="t0">先定义完成的样子</span><button class="anc" id="chip">口播 00:05</button></p>
      <p data-block="tk:1" id="p1"><span id="t1">每次只改一处地方</span></p>
      <div class="mg-list" data-block-notes="tk:0"><p id="note">我的批注</p></div>
      <p id="loose">不在任何块里的字</p>`;
    document.body.replaceChildren(root);
    return root;
  }

  function select(startId: string, startOffset: number, endId: string, endOffset: number) {
    const start = document.getElementById(startId)?.firstChild as Node;
    const end = document.getElementById(endId)?.firstChild as Node;
    const range = document.createRange();
    range.setStart(start, startOffset);
    range.setEnd(end, endOffset);
    const sel = document.getSelection() as Selection;
    sel.removeAllRanges();
    sel.addRange(range);
    return sel;
  }

  test('a phrase inside one keyed block is markable with that block key', () => {
    article();
    expect(markableSelection(select('t0', 0, 't0', 5))).toEqual({ target: 'tk:0', phrase: '先定义完成' });
  });

  test.each([
    ['across two key points', 't0', 2, 't1', 3],
    ['one character', 't0', 0, 't0', 1],
    ['inside an evidence chip', 'chip', 0, 'chip', 4],
    ['inside a listed note', 'note', 0, 'note', 3],
    ['outside every block', 'loose', 0, 'loose', 4],
    ['from text into a chip', 't0', 0, 'chip', 2],
  ])('no bar %s', (_name, a, ao, b, bo) => {
    article();
    expect(markableSelection(select(a, ao, b, bo))).toBeNull();
  });

  test('a collapsed selection is nothing', () => {
    article();
    expect(markableSelection(select('t0', 2, 't0', 2))).toBeNull();
    expect(markableSelection(null)).toBeNull();
  });
});

describe('the bar place', () => {
  const view = { width: 1280, scrollX: 0, scrollY: 1000 };
  test.each([
    // a phrase far from the top: above it, centred, arrow in the middle
    [{ top: 300, bottom: 324, left: 500, width: 100 }, false, view, { left: 404, top: 1248, width: 292, arrow: 146, below: false }],
    // near the top of the window: below it
    [{ top: 40, bottom: 64, left: 500, width: 100 }, false, view, { left: 404, top: 1074, width: 292, arrow: 146, below: true }],
    // at the left edge: clamped to 12, the arrow follows the phrase but not under 14
    [{ top: 300, bottom: 324, left: 0, width: 10 }, true, view, { left: 12, top: 1248, width: 336, arrow: 14, below: false }],
    // on a phone: narrower than the window and clamped on the right
    [{ top: 300, bottom: 324, left: 360, width: 20 }, false, { width: 390, scrollX: 0, scrollY: 0 }, { left: 86, top: 248, width: 292, arrow: 278, below: false }],
    [{ top: 300, bottom: 324, left: 100, width: 20 }, true, { width: 230, scrollX: 0, scrollY: 0 }, { left: 12, top: 248, width: 220, arrow: 98, below: false }],
  ])('%j editing %s', (rect, editing, v, place) => {
    expect(placeBar(rect, editing, v)).toEqual(place);
  });
});

describe('a cloud list that left before local changes', () => {
  // The list is answered only when the test sends it; every other call answers at once.
  class LateList extends FakeCloud {
    private answerList: (notes: unknown[]) => void = () => {};
    override list(collectionId: string) {
      this.calls.push(['list', collectionId]);
      return new Promise<never>((resolve) => (this.answerList = resolve as unknown as (notes: unknown[]) => void));
    }
    sendList(notes: unknown[]) {
      this.answerList(notes);
    }
  }

  const MIRRORED = { id: 'r1', remoteId: 'r1', target: 'tk:0', phrase: '先写标准', note: '旧批注', date: '2026-01-01' };
  const CLOUD_R1 = { id: 'r1', ref_id: 'tk:0', quote_text: '先写标准', comment_text: '旧批注', created_at: null };

  function stored(marks: MarginMark[]) {
    localStorage.setItem('vyv3:margins', JSON.stringify({ 'u-1': { [DOC.key]: marks } }));
  }

  test('an erase made meanwhile is not undone by the late list', async () => {
    stored([MIRRORED]);
    const cloud = new LateList();
    const b = book(cloud);
    const loading = b.load(DOC);
    b.erase(DOC, 'r1');
    cloud.sendList([CLOUD_R1]);
    expect(await loading).toEqual([]);
    expect(readMarks('u-1', DOC.key)).toEqual([]);
  });

  test('a note created meanwhile stays after the late list, mirrored or not yet', async () => {
    for (const answered of [true, false]) {
      localStorage.clear();
      stored([MIRRORED]);
      const cloud = new LateList();
      const b = book(cloud);
      const loading = b.load(DOC);
      cloud.hold = !answered;
      b.write(DOC, 'st:0', '新划的一句', '新批注');
      if (answered) await vi.waitFor(() => expect(b.marks(DOC.key).some((m) => m.remoteId === 'n1')).toBe(true));
      cloud.sendList([CLOUD_R1]);
      const list = await loading;
      cloud.release();
      expect(list.map((m) => [m.phrase, m.note])).toEqual([
        ['先写标准', '旧批注'],
        ['新划的一句', '新批注'],
      ]);
      expect(readMarks('u-1', DOC.key)).toHaveLength(2);
    }
  });

  test('a note edited meanwhile keeps its new text over the late list', async () => {
    stored([MIRRORED]);
    const cloud = new LateList();
    const b = book(cloud);
    const loading = b.load(DOC);
    b.write(DOC, 'tk:0', '先写标准', '改过的批注');
    cloud.sendList([CLOUD_R1]);
    expect((await loading).map((m) => [m.id, m.note])).toEqual([['r1', '改过的批注']]);
  });

  test('a mark erased while its create was out stays gone when the list already holds it', async () => {
    const cloud = new LateList();
    const b = book(cloud);
    cloud.hold = true;
    const [mark] = b.write(DOC, 'st:1', '一句', '');
    const loading = b.load(DOC);
    b.erase(DOC, mark!.id);
    cloud.release();
    await vi.waitFor(() => expect(cloud.calls).toContainEqual(['remove', 'n1']));
    // the list reached the cloud after the create, before the delete
    cloud.sendList([{ id: 'n1', ref_id: 'st:1', quote_text: '一句', comment_text: '', created_at: null }]);
    expect(await loading).toEqual([]);
  });
});
