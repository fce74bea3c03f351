// @vitest-environment happy-dom
// The interface kit: feedback rules, the toast line, the sheet's body lock and the clipboard.
import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { copyToClipboard } from '../../src/kit/clipboard';
import { MaterialBadges } from '../../src/kit/badges/MaterialBadges';
import { Sheet } from '../../src/kit/Sheet';
import { ToastProvider, useToast, type ToastFn } from '../../src/kit/Toast';
import { FEEDBACK_INPUT_UNITS, FEEDBACK_TOO_LONG_TEXT, FEEDBACK_TOO_SHORT_TEXT, clipFeedback, feedbackLength, feedbackPagePath, feedbackProblem } from '../../src/kit/feedback/feedback-rules';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function mount(node: React.ReactNode) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(node));
}

describe('feedback page path', () => {
  test.each([
    ['/read/123?x=1', '/read'],
    ['/Extension', '/issue'],
    ['/extension/connect', '/issue'],
    ['', '/issue'],
    ['/', '/issue'],
    ['   /shelf  ', '/shelf'],
    ['/SHELF/anything', '/shelf'],
    ['/ask/%E4%BD%A0?q=1#frag', '/ask'],
    ['/me#section', '/me'],
    ['/setup', '/setup'],
    ['/welcome?invite=SECRET', '/welcome'],
    ['/sample', '/sample'],
    ['/issue/2026-01-01', '/issue'],
    ['?only=query', '/issue'],
    ['/readers', '/issue'],
    [null, '/issue'],
  ])('%s gives %s', (raw, expected) => {
    expect(feedbackPagePath(raw as string | null)).toBe(expected);
  });
});

describe('feedback message check', () => {
  test.each([
    ['', FEEDBACK_TOO_SHORT_TEXT],
    ['  好  ', FEEDBACK_TOO_SHORT_TEXT],
    ['好的', null],
    ['😀', FEEDBACK_TOO_SHORT_TEXT],
    ['x'.repeat(1000), null],
    [` ${'x'.repeat(1000)} `, null],
    ['x'.repeat(1001), FEEDBACK_TOO_LONG_TEXT],
  ])('%j', (message, expected) => {
    expect(feedbackProblem(message)).toBe(expected);
  });
});

describe('the feedback box counts what the check counts', () => {
  const emoji = (n: number) => '😀'.repeat(n);
  test.each([
    ['600 emoji', emoji(600), 600, 600],
    ['1000 emoji', emoji(1000), 1000, 1000],
    ['1200 emoji', emoji(1200), 1000, 1000],
    ['999 letters and an emoji', `${'x'.repeat(999)}😀`, 1000, 1000],
    ['1000 letters and an emoji', `${'x'.repeat(1000)}😀`, 1000, 1000],
    ['Chinese', '导出按钮找不到'.repeat(200), 1000, 1000],
  ])('%s: the box keeps %i characters and counts %i', (_name, typed, kept, counted) => {
    const box = clipFeedback(typed);
    expect(Array.from(box).length).toBe(kept);
    expect(feedbackLength(box)).toBe(counted);
    // whatever the box keeps, the check lets through; and the browser's own limit (UTF-16
    // units) never cuts it shorter
    expect(feedbackProblem(box)).toBeNull();
    expect(box.length).toBeLessThanOrEqual(FEEDBACK_INPUT_UNITS);
    expect(typed.startsWith(box)).toBe(true);
  });
});

describe('toast', () => {
  let toast: ToastFn = () => {};
  function Grab() {
    toast = useToast().toast;
    return null;
  }
  const box = () => document.querySelector('[role="status"].toast') as HTMLElement;

  test('a second toast with undo replaces the first and hides 5200 ms after the second call; undo runs once', () => {
    vi.useFakeTimers();
    mount(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
    const first = vi.fn();
    const second = vi.fn();
    act(() => toast('已移出书架', first));
    act(() => vi.advanceTimersByTime(3000));
    act(() => toast('已删除眉批', second, '恢复'));
    expect(box().className).toBe('toast show');
    expect(box().textContent).toBe('已删除眉批恢复');
    act(() => vi.advanceTimersByTime(5199));
    expect(box().className).toBe('toast show');
    act(() => vi.advanceTimersByTime(1));
    expect(box().className).toBe('toast');
    expect(first).not.toHaveBeenCalled();
    expect(second).not.toHaveBeenCalled();

    act(() => toast('已删除眉批', second));
    const undo = box().querySelector('button') as HTMLButtonElement;
    expect(undo.textContent).toBe('撤销');
    act(() => undo.click());
    act(() => undo.click());
    expect(second).toHaveBeenCalledTimes(1);
    expect(box().className).toBe('toast');
    expect(box().querySelector('button')).toBeNull();
  });

  test('a toast without undo hides after 2600 ms and has no button', () => {
    vi.useFakeTimers();
    mount(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
    act(() => toast('已复制'));
    expect(box().querySelector('button')).toBeNull();
    act(() => vi.advanceTimersByTime(2599));
    expect(box().className).toBe('toast show');
    act(() => vi.advanceTimersByTime(1));
    expect(box().className).toBe('toast');
  });

  test('useToast outside its provider throws', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => mount(<Grab />)).toThrow('useToast outside ToastProvider');
    errors.mockRestore();
  });
});

describe('sheet', () => {
  let setA: (v: boolean) => void = () => {};
  let setB: (v: boolean) => void = () => {};
  function Two() {
    const [a, sa] = useState(false);
    const [b, sb] = useState(false);
    setA = sa;
    setB = sb;
    return (
      <>
        <Sheet open={a} onClose={() => sa(false)} title="一">
          <button type="button">甲</button>
        </Sheet>
        <Sheet open={b} onClose={() => sb(false)} title="二">
          <button type="button">乙</button>
        </Sheet>
      </>
    );
  }

  test('two open sheets keep the body locked until both are closed, in either order', () => {
    mount(<Two />);
    const locked = () => document.body.classList.contains('locked');
    expect(locked()).toBe(false);
    act(() => setA(true));
    act(() => setB(true));
    expect(locked()).toBe(true);
    act(() => setA(false));
    expect(locked()).toBe(true);
    act(() => setB(false));
    expect(locked()).toBe(false);
    // a second round proves the counter went back to zero rather than below it
    act(() => setB(true));
    expect(locked()).toBe(true);
    act(() => setB(false));
    expect(locked()).toBe(false);
  });

  test('only a press that starts on the backdrop closes it', () => {
    const onClose = vi.fn();
    mount(
      <Sheet open onClose={onClose} title="标题" ariaLabel="示例">
        <p>正文</p>
      </Sheet>,
    );
    const scrim = document.querySelector('.scrim') as HTMLElement;
    const dialog = document.querySelector('[role="dialog"]') as HTMLElement;
    expect(dialog.getAttribute('aria-label')).toBe('示例');
    act(() => {
      dialog.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      scrim.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    });
    expect(onClose).not.toHaveBeenCalled();
    act(() => {
      scrim.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      scrim.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test('Escape closes, but not while an input method is composing', () => {
    const onClose = vi.fn();
    mount(
      <Sheet open onClose={onClose} title="标题">
        <input />
      </Sheet>,
    );
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 229, bubbles: true }));
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', isComposing: true, bubbles: true }));
    });
    expect(onClose).not.toHaveBeenCalled();
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('clipboard', () => {
  test('empty text is refused without touching the clipboard', async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    expect(await copyToClipboard('')).toBe(false);
    expect(writeText).not.toHaveBeenCalled();
  });

  test('a refused clipboard write falls back to the copy command and reports its result', async () => {
    Object.defineProperty(window, 'isSecureContext', { value: true, configurable: true });
    const writeText = vi.fn(async () => {
      throw new Error('NotAllowedError');
    });
    Object.defineProperty(window.navigator, 'clipboard', { value: { writeText }, configurable: true });
    let copied = '';
    const exec = vi.fn((cmd: string) => {
      const area = document.querySelector('textarea') as HTMLTextAreaElement;
      copied = cmd === 'copy' ? area.value : '';
      return true;
    });
    (document as unknown as { execCommand: typeof exec }).execCommand = exec;
    expect(await copyToClipboard('晓笺 https://example.test/x')).toBe(true);
    expect(writeText).toHaveBeenCalledOnce();
    expect(copied).toBe('晓笺 https://example.test/x');
    expect(document.querySelector('textarea')).toBeNull();
    exec.mockImplementation(() => {
      throw new Error('no copy');
    });
    expect(await copyToClipboard('x')).toBe(false);
  });
});

describe('material badge popover', () => {
  async function mountBadges(props: Partial<Parameters<typeof MaterialBadges>[0]> = {}) {
    const { MemoryRouter } = await import('react-router');
    mount(
      <MemoryRouter>
        <p id="outside">外面</p>
        <MaterialBadges noteId="73/01" mat="sfc" lede={'长'.repeat(90)} {...props} />
      </MemoryRouter>,
    );
  }
  const badge = (label: string) => document.querySelector(`button[aria-label="${label}"]`) as HTMLButtonElement;
  const popover = () => document.querySelector('.mb-pop') as HTMLElement | null;

  test('a badge opens its popover, a second click or Escape or a click elsewhere closes it', async () => {
    await mountBadges();
    expect(Array.from(document.querySelectorAll('button.mb')).map((b) => b.textContent)).toEqual(['口播', '画面', '图文']);
    act(() => badge('查看画面文字').click());
    expect(popover()!.querySelector('.mb-pop-head')!.textContent).toBe('画面文字');
    expect(popover()!.querySelector('.mb-pop-lede')!.textContent).toBe(`「${'长'.repeat(80)}…」`);
    expect(popover()!.querySelector('a')!.getAttribute('href')).toBe('/read/73%2F01');
    act(() => badge('查看作者配文').click());
    expect(popover()!.querySelector('.mb-pop-head')!.textContent).toBe('作者配文');
    act(() => badge('查看作者配文').click());
    expect(popover()).toBeNull();

    act(() => badge('查看口播原文').click());
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(popover()).toBeNull();

    act(() => badge('查看口播原文').click());
    act(() => {
      document.getElementById('outside')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(popover()).toBeNull();
  });

  test('with a handler the badge reports its letter and opens nothing', async () => {
    const picked: string[] = [];
    await mountBadges({ onSelectMat: (letter) => picked.push(letter) });
    act(() => badge('查看口播原文').click());
    act(() => badge('查看作者配文').click());
    expect(picked).toEqual(['s', 'c']);
    expect(popover()).toBeNull();
  });
});
