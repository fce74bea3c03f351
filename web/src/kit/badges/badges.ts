// Which material badges a note shows and where a badge's popover goes, without React.

export type MaterialLetter = 's' | 'f' | 'i' | 'c';

export interface MaterialBadge {
  letter: MaterialLetter;
  text: string;
  label: string;
  heading: string;
}

// "c" reads 配文 beside a picture set (the author's words under the pictures) and 图文 alone.
export function materialBadges(mat: string | null | undefined): MaterialBadge[] {
  const code = typeof mat === 'string' ? mat : '';
  const out: MaterialBadge[] = [];
  if (code.includes('s')) out.push({ letter: 's', text: '口播', label: '查看口播原文', heading: '口播原文' });
  if (code.includes('f')) out.push({ letter: 'f', text: '画面', label: '查看画面文字', heading: '画面文字' });
  if (code.includes('i')) out.push({ letter: 'i', text: '多图', label: '查看多图原件', heading: '多图原件' });
  if (code.includes('c')) {
    out.push({ letter: 'c', text: code.includes('i') ? '配文' : '图文', label: '查看作者配文', heading: '作者配文' });
  }
  return out;
}

export interface Placement {
  left: number;
  top: number;
  width: number;
}

// Under the badge, kept 12 px inside the window and never so low that the popover leaves it.
export function popoverPlacement(
  badge: { left: number; bottom: number },
  viewport: { width: number; height: number },
): Placement {
  const width = Math.max(0, Math.min(320, viewport.width - 24));
  const maxLeft = Math.max(12, viewport.width - width - 12);
  const left = Math.min(Math.max(badge.left, 12), maxLeft);
  const top = Math.min(badge.bottom + 8, viewport.height - 160);
  return { left, top, width };
}

export function popoverLede(lede: string | null | undefined): string {
  const text = typeof lede === 'string' ? lede.trim() : '';
  if (!text) return '已在深读页按时间与图序整理好全部原文与画面证据。';
  const all = Array.from(text);
  return all.length > 80 ? `「${all.slice(0, 80).join('')}…」` : `「${text}」`;
}
