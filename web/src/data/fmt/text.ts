// Small text helpers the boot module shares with every page.

export function cleanTitle(text: string | null | undefined): string {
  const raw = typeof text === 'string' ? text : '';
  const cleaned = raw.replace(/#[^\s#]+/g, ' ').replace(/\s+/g, ' ').trim();
  if (cleaned) return cleaned;
  const trimmed = raw.trim();
  return trimmed || '未命名收藏';
}

export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '';
  const whole = Math.round(seconds);
  if (whole >= 60) return `${Math.floor(whole / 60)} 分 ${String(whole % 60).padStart(2, '0')} 秒`;
  return `${whole} 秒`;
}

const NOT_WORD = /[\s\p{P}\p{S}]/gu;

// A text with its blanks, punctuation and symbols taken out, in lower case: two texts that
// differ only in those match once squeezed.
export function squeeze(text: string): string {
  return text.replace(NOT_WORD, '').toLowerCase();
}
