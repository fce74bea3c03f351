// What the fit guard checks on a page as it stands, run inside the page. Returns one line per
// fault, each naming the element by its tag, classes and the start of its text:
//
// - the document is never wider than the viewport, and no element reaches past its edges
//   unless an ancestor clips or scrolls it;
// - every text stays inside the box that holds it (where an ellipsis or a line clamp is the
//   design, only in the other direction; an ellipsis on a flex or grid box never shows, so there
//   it does not count), and an ellipsis keeps at least six characters;
// - a short label (up to eight characters: a navigation item, a count, a time) and the label
//   of a pill button stay on one line; a heading's last line holds more than one character;
// - the figures of facts set side by side (a dl's items in one row) stand on one line;
// - at narrow widths the tab bar's links and the pill buttons are at least 44 x 44 px, and so
//   are the text links that stand for a row's action.
export function fitProblems({ narrow }) {
  const out = [];
  const vw = document.documentElement.clientWidth;
  const name = (el) => {
    const cls = typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().split(/\s+/).join('.') : '';
    const t = (el.textContent || el.getAttribute('aria-label') || '').replace(/\s+/g, ' ').trim().slice(0, 24);
    return `${el.tagName.toLowerCase()}${cls}${t ? ` "${t}"` : ''}`;
  };
  const round = (n) => Math.round(n * 10) / 10;
  const styleOf = new Map();
  const cs = (el) => {
    let s = styleOf.get(el);
    if (!s) styleOf.set(el, (s = getComputedStyle(el)));
    return s;
  };
  const hidden = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const s = cs(e);
      if (s.display === 'none' || s.visibility === 'hidden' || s.opacity === '0') return true;
      // visually hidden text for screen readers
      if (s.position === 'absolute' && s.clip === 'rect(0px, 0px, 0px, 0px)') return true;
    }
    return false;
  };
  const clipsX = (s) => s.overflowX !== 'visible';

  // ---- the document and elements past the viewport ----
  const docWidth = document.documentElement.scrollWidth;
  if (docWidth > vw + 0.5) out.push(`the document is ${docWidth} px wide in a ${vw} px viewport`);
  const past = [];
  const walk = (el, clipped) => {
    const s = cs(el);
    if (s.display === 'none') return;
    if (!clipped && s.display !== 'contents' && s.position !== 'fixed') {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0 && (r.right > vw + 1 || r.left < -1) && !hidden(el)) {
        past.push(`${name(el)} reaches ${round(r.left)}..${round(r.right)} px`);
        return; // its children say nothing new
      }
    }
    const clipsChildren = el !== document.body && el !== document.documentElement && clipsX(s);
    for (const child of el.children) {
      if (child instanceof SVGElement && !(child instanceof SVGSVGElement)) continue;
      walk(child, clipped || clipsChildren);
    }
  };
  walk(document.body, false);
  out.push(...past.slice(0, 8));

  // ---- text inside its box ----
  const blockOf = (node) => {
    for (let e = node.parentElement; e; e = e.parentElement) {
      const d = cs(e).display;
      if (d !== 'inline' && d !== 'contents') return e;
    }
    return document.body;
  };
  // the lines the text inside an element takes: boxes of its text that share no height lie on
  // different lines (icons and the element's own box do not count)
  const lineCount = (el) => {
    const rects = [];
    const texts = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let t = texts.nextNode(); t; t = texts.nextNode()) {
      if (!t.nodeValue.trim()) continue;
      const r = document.createRange();
      r.selectNodeContents(t);
      rects.push(...[...r.getClientRects()].filter((x) => x.width > 0 && x.height > 0));
    }
    rects.sort((a, b) => a.top - b.top);
    let lines = 0;
    let bottom = -Infinity;
    for (const r of rects) {
      if (r.top >= bottom - 0.25 * r.height) {
        lines++;
        bottom = r.bottom;
      } else bottom = Math.max(bottom, r.bottom);
    }
    return lines;
  };
  const scrolls = (s) => ['auto', 'scroll'].includes(s.overflowX) || ['auto', 'scroll'].includes(s.overflowY);
  const seen = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.nodeValue.trim() && !n.parentElement.closest('svg, script, style, textarea, select, option') ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT),
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const box = blockOf(node);
    if (hidden(node.parentElement)) continue;
    const s = cs(box);
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
    if (rects.length === 0) continue;
    const b = box.getBoundingClientRect();
    const fs = parseFloat(s.fontSize) || 16;
    const left = b.left + parseFloat(s.borderLeftWidth);
    const right = b.right - parseFloat(s.borderRightWidth);
    const top = b.top + parseFloat(s.borderTopWidth);
    const bottom = b.bottom - parseFloat(s.borderBottomWidth);
    // the mark is drawn only at the end of a block's own line: a flex or grid box cuts its text
    // off without it
    const ellipsis = s.textOverflow === 'ellipsis' && clipsX(s) && !/flex|grid/.test(s.display);
    const clamp = s.webkitLineClamp && s.webkitLineClamp !== 'none';
    const vertical = s.writingMode.startsWith('vertical');
    const key = box;
    if (!scrolls(s) && !seen.has(key)) {
      // a glyph's ink may reach past a tight line box across the lines; a whole line may not
      const slackX = vertical ? 0.35 * fs : 1;
      const slackY = vertical ? 1 : 0.35 * fs;
      const outX = !ellipsis && rects.some((r) => r.left < left - slackX || r.right > right + slackX);
      const outY = !clamp && rects.some((r) => r.top < top - slackY || r.bottom > bottom + slackY);
      if (outX || outY) {
        seen.add(key);
        out.push(`text overflows ${outX ? 'across' : 'below'} its box: ${name(box)} (${round(b.width)} x ${round(b.height)} px)`);
        continue;
      }
    }
    if (ellipsis && box.scrollWidth > box.clientWidth + 1 && box.clientWidth < 6 * fs && !seen.has(key)) {
      seen.add(key);
      out.push(`an ellipsis leaves ${round(box.clientWidth / fs)} characters: ${name(box)}`);
      continue;
    }
    // a short label, or the label of a pill button, on one line
    // (a line break in the markup is meant; on narrow screens a pill may take two lines when
    // they are set on a real line height rather than the pill's one-line height)
    const label = box.textContent.replace(/\s+/g, ' ').trim();
    const pill = box.closest('.btn');
    const roomy = pill && narrow && parseFloat(cs(pill).lineHeight) >= 1.2 * parseFloat(cs(pill).fontSize);
    if (!vertical && !roomy && (pill || [...label].length <= 8) && !box.querySelector('br') && !seen.has(key)) {
      const lines = lineCount(pill ?? box);
      if (lines > 1) {
        seen.add(key);
        out.push(`${pill ? 'a button label' : 'a short label'} breaks over ${lines} lines: ${name(pill ?? box)}`);
        continue;
      }
    }
  }

  // ---- headings: the last line of a heading that breaks holds more than one character ----
  // (a line that names its section through aria-labelledby is that section's heading too)
  const labels = [...document.querySelectorAll('[aria-labelledby]')].flatMap((el) => el.getAttribute('aria-labelledby').split(/\s+/));
  const headings = new Set([...document.querySelectorAll('h1, h2, h3, h4'), ...labels.map((id) => document.getElementById(id)).filter(Boolean)]);
  for (const h of headings) {
    if (hidden(h) || h.querySelector('br') || cs(h).writingMode.startsWith('vertical') || lineCount(h) < 2) continue;
    const chars = [];
    const texts = document.createTreeWalker(h, NodeFilter.SHOW_TEXT);
    for (let t = texts.nextNode(); t; t = texts.nextNode()) {
      for (let at = 0; at < t.nodeValue.length; ) {
        const c = String.fromCodePoint(t.nodeValue.codePointAt(at));
        chars.push([t, at, c]);
        at += c.length;
      }
    }
    let lastTop = null;
    let onLast = 0;
    for (let i = chars.length - 1; i >= 0; i--) {
      const [t, at, c] = chars[i];
      if (/\s/u.test(c)) continue;
      const r = document.createRange();
      r.setStart(t, at);
      r.setEnd(t, at + c.length);
      const cr = r.getClientRects()[0];
      if (!cr) continue;
      if (lastTop === null) lastTop = cr.top;
      else if (Math.abs(cr.top - lastTop) > cr.height / 2) break;
      if (!/\p{P}/u.test(c)) onLast++;
    }
    if (onLast <= 1) out.push(`a heading leaves ${onLast} character alone on its last line: ${name(h)}`);
  }

  // ---- a row of facts (a dl's items side by side): their figures stand on one line ----
  for (const dl of document.querySelectorAll('dl')) {
    if (hidden(dl)) continue;
    const rows = new Map();
    for (const item of dl.children) {
      const dd = item.querySelector(':scope > dd');
      if (!dd) continue;
      const top = Math.round(item.getBoundingClientRect().top);
      rows.set(top, [...(rows.get(top) ?? []), dd.getBoundingClientRect().top]);
    }
    for (const tops of rows.values()) {
      if (tops.length > 1 && Math.max(...tops) - Math.min(...tops) > 2) {
        out.push(`the figures of a row of facts stand ${round(Math.max(...tops) - Math.min(...tops))} px apart: ${name(dl)}`);
        break;
      }
    }
  }

  // ---- tap targets ----
  if (narrow) {
    for (const el of document.querySelectorAll('.tabbar a, .btn, .bell-link')) {
      if (hidden(el)) continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      if (r.width < 43.5 || r.height < 43.5) out.push(`tap target ${round(r.width)} x ${round(r.height)} px: ${name(el)}`);
    }
  }
  return out;
}
