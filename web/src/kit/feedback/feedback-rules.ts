// The rules of the feedback sheet that do not need React: where a report came from and
// whether its text can be sent.

const KNOWN_SECTIONS = new Set(['welcome', 'sample', 'issue', 'shelf', 'read', 'ask', 'me', 'setup']);

// Only the section travels with a report, never ids or query texts from the address.
export function feedbackPagePath(raw: string | null | undefined): string {
  const text = typeof raw === 'string' ? raw : '';
  const bare = text.split(/[?#]/, 1)[0]!.trim();
  if (bare === '' || bare === '/') return '/issue';
  const first = bare.replace(/^\/+/, '').split('/', 1)[0]!.toLowerCase();
  return KNOWN_SECTIONS.has(first) ? `/${first}` : '/issue';
}

export const FEEDBACK_MIN = 2;
export const FEEDBACK_MAX = 1000;
export const CONTACT_MAX = 120;

export const FEEDBACK_TOO_SHORT_TEXT = '请至少写两个字，说说遇到的问题或想法。';
export const FEEDBACK_TOO_LONG_TEXT = '反馈内容最多支持 1000 字，请精简后再提交。';

// The box, its counter and the check all count characters as a person sees them (code
// points): an emoji is one character, never two.
export function feedbackLength(message: string): number {
  return Array.from(message).length;
}

// What the box keeps of a typed or pasted text: at most FEEDBACK_MAX characters.
export function clipFeedback(message: string): string {
  const chars = Array.from(message);
  return chars.length > FEEDBACK_MAX ? chars.slice(0, FEEDBACK_MAX).join('') : message;
}

// The browser's own limit counts UTF-16 units, in which an emoji takes two: it is set where it
// can never cut a text the box would keep.
export const FEEDBACK_INPUT_UNITS = FEEDBACK_MAX * 2;

export function feedbackProblem(message: string): string | null {
  const length = feedbackLength(message.trim());
  if (length < FEEDBACK_MIN) return FEEDBACK_TOO_SHORT_TEXT;
  if (length > FEEDBACK_MAX) return FEEDBACK_TOO_LONG_TEXT;
  return null;
}
