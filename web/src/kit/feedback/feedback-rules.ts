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

// Counted in characters as a person sees them, so a message of emoji is not cut short.
export function feedbackProblem(message: string): string | null {
  const length = Array.from(message.trim()).length;
  if (length < FEEDBACK_MIN) return FEEDBACK_TOO_SHORT_TEXT;
  if (length > FEEDBACK_MAX) return FEEDBACK_TOO_LONG_TEXT;
  return null;
}
