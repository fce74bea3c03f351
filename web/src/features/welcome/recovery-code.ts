// The account's personal recovery code, returned once by a claim. It lives in this module's
// memory for the life of the page and nowhere else: not in browser storage, not in a log, not
// in an address. It belongs to the account the claim signed in as: another account never sees
// it, and it is dropped on sign-out and as soon as another account asks for it. The account
// page reads it from here to show and copy it.
let held = { code: '', owner: '' };

// owner: the user id of the account that claimed it, or empty while it is not known yet (the
// first account that asks then takes it)
export function setRecoveryCode(code: string | null | undefined, owner: unknown = ''): void {
  held = { code: typeof code === 'string' ? code.trim() : '', owner: owner == null ? '' : String(owner) };
}

export function getRecoveryCode(account: unknown): string {
  const key = account == null ? '' : String(account);
  if (key && (held.owner ||= key) !== key) setRecoveryCode('');
  return key ? held.code : '';
}
