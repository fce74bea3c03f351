// The account's personal recovery code, returned once by a claim. It lives in this module's
// memory for the life of the page and nowhere else: not in browser storage, not in a log, not
// in an address. The account page reads it from here to show and copy it.
let held = '';

export function setRecoveryCode(code: string | null | undefined): void {
  held = typeof code === 'string' ? code.trim() : '';
}

export function getRecoveryCode(): string {
  return held;
}
