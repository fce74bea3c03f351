// @vitest-environment happy-dom
// Generated covers, frame cards, material badges and evidence chips.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { renderToStaticMarkup } from 'react-dom/server';
import { MemoryRouter } from 'react-router';
import { describe, expect, test, vi } from 'vitest';
import { materialBadges, popoverLede, popoverPlacement } from '../../src/kit/badges/badges';
import { BookCover } from '../../src/kit/covers/BookCover';
import { EvidenceChip } from '../../src/kit/badges/EvidenceChip';
import { FrameCard } from '../../src/kit/covers/FrameCard';
import { SampleFan } from '../../src/features/welcome/SampleFan';
import { MaterialBadges } from '../../src/kit/badges/MaterialBadges';
import { coverAuthor, coverLayout, coverNumber, coverPalette, coverTitleLines, coverTitleSize, cutText, hashSeed, xorshiftRandom } from '../../src/kit/covers/covers';

// Reference values computed apart from this code (FNV-1a test vectors, Marsaglia's xorshift32).
describe('hashSeed', () => {
  test.each([
    ['', 2166136261],
    ['a', 3826002220],
    ['foobar', 3214735720],
    ['你好', 3619451238],
    ['wl-1', 2639503512],
    ['AI编程：先写验收标准', 288889886],
    ['😀', 105948959],
  ])('%j', (text, expected) => {
    expect(hashSeed(text)).toBe(expected);
  });
});

describe('xorshiftRandom', () => {
  test.each([
    [1, [270369, 67634689, 2647435461]],
    [0, [270369, 67634689, 2647435461]],
    [2463534242, [723471715, 2497366906, 2064144800]],
  ])('seed %d', (seed, states) => {
    const draw = xorshiftRandom(seed);
    for (const state of states) expect(draw()).toBe(state / 4294967296);
  });

  test('draws stay in [0, 1) over a long run', () => {
    const draw = xorshiftRandom(hashSeed('wl-2'));
    for (let i = 0; i < 5000; i++) {
      const d = draw();
      expect(d).toBeGreaterThanOrEqual(0);
      expect(d).toBeLessThan(1);
    }
  });
});

describe('coverTitleLines', () => {
  test.each([
    // the head "AI编程" is only 4 characters, so the whole title is laid out
    ['AI编程：先写验收标准', ['AI编程：先', '写验收标准']],
    ['课题分离：把作业还给孩子', ['课题分离：把', '作业还给孩子']],
    // a long enough head stands alone
    ['先写验收标准再动手：AI 编程的第一课', ['先写验收标', '准再动手']],
    // a space past 70 % of the line width breaks the line and is dropped
    ['一页 PPT 只讲一件事', ['一页 PPT', '只讲一件事']],
    ['一二三四五六七八九十'.repeat(6), ['一二三四五六', '七八九十一二', '三四五六七八…']],
    ['Write the acceptance criteria first, then let the agent code', ['Write the', 'acceptance', 'criteria…']],
    ['猫', ['猫']],
    ['', ['']],
  ])('%j', (title, lines) => {
    expect(coverTitleLines(title)).toEqual(lines);
  });

  test('never more than three lines, whatever the title', () => {
    for (const title of ['a'.repeat(300), '长'.repeat(61), 'x y '.repeat(80), '：'.repeat(40)]) {
      const lines = coverTitleLines(title);
      expect(lines.length).toBeGreaterThanOrEqual(1);
      expect(lines.length).toBeLessThanOrEqual(3);
    }
  });
});

// The width a cover gives a line, measured apart from the code: a Latin run 0.56 per
// character, white space 0.3, anything else 1; the widest line allowed is 6.4 + 0.9.
function unitWidth(line: string): number {
  let w = 0;
  for (const ch of line) w += /[A-Za-z0-9.+\-]/.test(ch) ? 0.56 : /\s/.test(ch) ? 0.3 : 1;
  return w;
}

describe('cover titles that are hard to set', () => {
  test.each([
    ['Supercalifragilisticexpialidocious', false],
    ['useEffectCleanupFunction 的坑', false],
    ['读懂 TypeScriptLanguageServer', false],
    ['https://www.example.com/page', false],
    ['useEffectCleanupFunctionForSubscriptions 的坑', true],
    ['https://www.example.com/a/very/long/path/to/the/page', true],
    ['a'.repeat(300), true],
    ['长'.repeat(61), true],
    ['今天读完了 Kubernetes、PostgreSQL、Elasticsearch 和 RabbitMQ 的官方文档', true],
    ['x y '.repeat(80), true],
  ])('%j: no line wider than the cover allows', (title, cut) => {
    const lines = coverTitleLines(title);
    expect(lines.length).toBeGreaterThanOrEqual(1);
    expect(lines.length).toBeLessThanOrEqual(3);
    for (const line of lines) expect(unitWidth(line)).toBeLessThanOrEqual(7.3);
    expect(lines.at(-1)!.endsWith('…')).toBe(cut);
    if (!cut) expect(lines.join('').replace(/\s/g, '')).toBe(title.replace(/\s/g, ''));
  });

  test.each([
    ['https://www.example.com/a：说明', 'https://www.example.com/a'],
    ['http://a.cn/x：看这里', 'http://a.cn/x'],
    // an ordinary colon still ends the head
    ['先写验收标准再动手: AI 编程', '先写验收标准再动手'],
  ])('the head of %j is %j', (title, head) => {
    expect(coverTitleLines(title).join('').replace(/\s/g, '')).toBe(head.replace(/\s/g, ''));
  });
});

describe('the size a cover sets its title in', () => {
  // room for a portrait title: from x 38 to the inner frame at 284, less a margin
  const room = 284 - 38 - 2;
  test.each([
    '一页 PPT 只讲一件事',
    '长'.repeat(61),
    'Supercalifragilisticexpialidocious',
    'useEffectCleanupFunction 的坑',
    'Write the acceptance criteria first, then let the agent code',
  ])('%j keeps the full size', (title) => {
    expect(coverTitleSize(coverTitleLines(title), 30, room)).toBe(30);
  });

  test.each(['W'.repeat(30), 'M'.repeat(22), 'KUBERNETESOPERATORPATTERN'])('%j is set smaller, and no smaller than needed', (title) => {
    const lines = coverTitleLines(title);
    const size = coverTitleSize(lines, 30, room);
    expect(size).toBeLessThan(30);
    expect(size).toBeGreaterThan(15);
    // a tenth of a point larger would no longer fit: the guard shrinks no more than needed
    expect(coverTitleSize(lines, size + 0.1, room)).toBe(size);
    expect(coverTitleSize(lines, 30, room + 40)).toBeGreaterThan(size);
  });
});

describe('cover layout and number', () => {
  test.each([
    [1, 6],
    [2, 0],
    [3, 1],
    [4, 7],
    [5, 2],
    [6, 3],
    [7, 4],
    [8, 5],
    [9, 6],
    [0, 0],
    [-3, 2],
  ])('position %d gives layout %d', (n, layout) => {
    expect(coverLayout('any-id', n)).toBe(layout);
  });

  test.each([
    // hashSeed % 8 + 1: wl-1 → 1, a → 5
    ['wl-1', 6],
    ['foobar', 6],
    ['a', 2],
  ])('without a position, %s gives layout %d from its hash', (id, layout) => {
    expect(coverLayout(id)).toBe(layout);
    expect(coverLayout(id, null)).toBe(layout);
  });

  test.each([
    ['wl-1', undefined, '64'],
    ['a', undefined, '08'],
    ['a', 3, '03'],
    ['a', 12, '12'],
  ])('%s with position %s is numbered %s', (id, n, text) => {
    expect(coverNumber(id, n)).toBe(text);
  });

  test('dark covers take two more draws than light ones, so patterns continue the same sequence', () => {
    const dark = coverPalette('wl-3', 150, false);
    const light = coverPalette('wl-3', 150, true);
    expect(dark.palette.hue2).toBe(light.palette.hue2);
    const reference = xorshiftRandom(hashSeed('wl-3'));
    const first = reference();
    expect(dark.palette.hue2).toBe((150 + 24 + Math.floor(first * 26)) % 360);
    const l1 = 18 + Math.floor(reference() * 4);
    const l2 = 28 + Math.floor(reference() * 6);
    expect(dark.palette.from).toBe(`hsl(150, 22%, ${l1}%)`);
    expect(dark.palette.to).toBe(`hsl(${dark.palette.hue2}, 25%, ${l2}%)`);
    expect(dark.draw()).toBe(reference());
    expect(light.palette.from).toBe('#EAEAE4');
  });

  test.each([
    [undefined, '@晓笺收藏'],
    ['', '@晓笺收藏'],
    ['@老周讲工程', '@老周讲工程'],
    ['一二三四五六七八九十一二三四五六', '@一二三四五六七八九十一二三四'],
  ])('author %j reads %s', (author, text) => {
    expect(coverAuthor(author)).toBe(text);
  });

  test('cutText marks a cut and counts characters, not code units', () => {
    expect(cutText('😀😀😀', 2)).toBe('😀😀…');
    expect(cutText('短', 2)).toBe('短');
  });
});

function cover(props: Parameters<typeof BookCover>[0]): string {
  return renderToStaticMarkup(<BookCover {...props} />);
}

describe('BookCover', () => {
  test('the same note always gives the same cover; another note of the column differs', () => {
    const a = cover({ id: '7301234567890123456', title: '先写验收标准，再让 AI 动手', col: 'code', author: '老周' });
    expect(cover({ id: '7301234567890123456', title: '先写验收标准，再让 AI 动手', col: 'code', author: '老周' })).toBe(a);
    const b = cover({ id: '7301234567890123457', title: '先写验收标准，再让 AI 动手', col: 'code', author: '老周' });
    expect(b).not.toBe(a);
    expect(a).toContain('aria-label="先写验收标准，再让 AI 动手 的封面"');
    expect(a).toContain('viewBox="0 0 300 400"');
    expect(a).toContain('@老周');
    expect(a).toContain('编程开发');
  });

  test('without an author the cover names the collection; plain covers carry no text', () => {
    const named = cover({ id: 'n1', title: '标题', col: 'kids' });
    expect(named).toContain('@晓笺收藏');
    const plain = cover({ id: 'n1', title: '标题', col: 'kids', plain: true });
    expect(plain).not.toContain('<text');
    expect(plain).toContain('role="img"');
  });

  test('wide covers turn the view box and lift the title', () => {
    const wide = cover({ id: 'n2', title: '一页 PPT 只讲一件事', col: 'design', idxNum: 2, wide: true });
    expect(wide).toContain('viewBox="0 0 400 300"');
    expect(wide).toMatch(/y="214"[^>]*>只讲一件事</);
  });

  test('positions 1 and 4 are light covers, other positions dark, and plain ones never light', () => {
    expect(cover({ id: 'x', title: 't', idxNum: 1 })).toContain('stop-color="#EAEAE4"');
    expect(cover({ id: 'x', title: 't', idxNum: 4 })).toContain('stop-color="#EAEAE4"');
    expect(cover({ id: 'x', title: 't', idxNum: 2 })).not.toContain('stop-color="#EAEAE4"');
    expect(cover({ id: 'x', title: 't', idxNum: 1, plain: true })).not.toContain('stop-color="#EAEAE4"');
  });

  test('a title with markup stays text', () => {
    const html = cover({ id: 'evil', title: '<img src=x onerror=alert(1)>', col: 'misc' });
    expect(html).not.toContain('<img');
    expect(html).toContain('&lt;img');
  });
});

describe('FrameCard', () => {
  test.each([
    ['code', '#181B1F', ['#E0605A', '#E6C07B']],
    ['subtitle', 'linearGradient', ['stroke="#000000"']],
    ['slide', '#F4F4F0', ['hsl(235, 38%, 42%)']],
  ] as const)('%s frames', (kind, marker, more) => {
    const html = renderToStaticMarkup(
      <FrameCard col="code" frame={{ t: '01:12', title: '验收清单写在最前面的那一页幻灯片标题', kind, lines: ['第一行', '第二行'] }} />,
    );
    expect(html).toContain('aria-label="画面 01:12：验收清单写在最前面的那一页幻灯片标题"');
    expect(html).toContain(marker);
    for (const m of more) expect(html).toContain(m);
  });

  test('titles and lines are cut to the frame', () => {
    const html = renderToStaticMarkup(
      <FrameCard col="code" frame={{ t: '0:05', title: 'x'.repeat(40), kind: 'code', lines: Array(8).fill('y'.repeat(40)) }} />,
    );
    expect(html).toContain(`>${'x'.repeat(22)}…<`);
    expect(html.split(`${'y'.repeat(30)}…`).length - 1).toBe(5);
  });
});

describe('material badges', () => {
  test.each([
    ['sfc', ['口播', '画面', '图文']],
    ['ic', ['多图', '配文']],
    ['s', ['口播']],
    ['cfs', ['口播', '画面', '图文']],
    ['', []],
    [null, []],
  ])('%j', (mat, texts) => {
    expect(materialBadges(mat).map((b) => b.text)).toEqual(texts);
  });

  test('rendered badges carry their class and label', () => {
    const html = renderToStaticMarkup(
      <MemoryRouter>
        <MaterialBadges noteId="n1" mat="sfi" lede="x" />
      </MemoryRouter>,
    );
    expect(html).toContain('class="mb mb-s"');
    expect(html).toContain('aria-label="查看画面文字"');
    expect(html).toContain('class="mb mb-i"');
  });

  test.each([
    // a badge near the right edge is pulled in to 12 px from it
    [{ left: 1200, bottom: 300 }, { width: 1280, height: 800 }, { left: 948, top: 308, width: 320 }],
    [{ left: 4, bottom: 100 }, { width: 390, height: 844 }, { left: 12, top: 108, width: 320 }],
    [{ left: 200, bottom: 780 }, { width: 300, height: 800 }, { left: 12, top: 640, width: 276 }],
  ])('popover placement %#', (badge, viewport, expected) => {
    expect(popoverPlacement(badge, viewport)).toEqual(expected);
  });

  test.each([
    ['短导语', '「短导语」'],
    ['长'.repeat(81), `「${'长'.repeat(80)}…」`],
    ['长'.repeat(80), `「${'长'.repeat(80)}」`],
    ['', '已在深读页按时间与图序整理好全部原文与画面证据。'],
    [undefined, '已在深读页按时间与图序整理好全部原文与画面证据。'],
  ])('popover lede %#', (lede, text) => {
    expect(popoverLede(lede)).toBe(text);
  });
});

describe('EvidenceChip', () => {
  test('class, title and the active state', () => {
    const off = renderToStaticMarkup(<EvidenceChip type="f" label="画面" time="01:20" />);
    expect(off).toContain('class="anc anc-f"');
    expect(off).toContain('title="在原文与画面中定位"');
    expect(off).toContain('01:20');
    const on = renderToStaticMarkup(<EvidenceChip type="s" label="口播" time="00:12" active />);
    expect(on).toContain('class="anc anc-s on"');
  });

  test('a click reaches the chip and not the line around it', async () => {
    const { createRoot } = await import('react-dom/client');
    const { act } = await import('react');
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement('div');
    document.body.appendChild(host);
    let chip = 0;
    let outer = 0;
    const root = createRoot(host);
    act(() =>
      root.render(
        <div onClick={() => outer++}>
          <EvidenceChip type="s" label="口播" time="00:12" onClick={() => chip++} />
        </div>,
      ),
    );
    act(() => host.querySelector('button')!.click());
    expect(chip).toBe(1);
    expect(outer).toBe(0);
    act(() => root.unmount());
    host.remove();
  });
});

describe("the welcome page's fan of sample covers", () => {
  // The costly covers wait for the frame after the rest: the first frame has the link, the stamp
  // and the quote in place; the covers follow it, and follow by a timer when no frame comes.
  test.each([
    ['frames come', false],
    ['frames never come', true],
  ])('%s: the covers come after the first frame, all three', async (_, noFrames) => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => (noFrames ? 0 : frames.push(f)));
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    try {
      await act(async () => root.render(<MemoryRouter><SampleFan /></MemoryRouter>));
      const covers = () => [...host.querySelectorAll('.wl-fan-cover .cv')].map((c) => c.getAttribute('aria-label'));
      expect(host.querySelector('a.wl-fan .wl-stamp')).not.toBeNull();
      expect(host.querySelector('.wl-quote-text')?.textContent).toBe('说不清“做完”长什么样，AI 就只能替你猜。');
      expect(covers()).toEqual([]);
      await act(async () => {
        for (const f of frames.splice(0)) f(0);
        await new Promise((r) => setTimeout(r, noFrames ? 250 : 0));
      });
      expect(covers()).toEqual(['一页 PPT 只讲一件事 的封面', '课题分离：把作业还给孩子 的封面', '先写验收标准，再让 AI 动手 的封面']);
    } finally {
      act(() => root.unmount());
      host.remove();
      vi.unstubAllGlobals();
    }
  });
});
