// The service's public web site and the browser companion it hands out. Inside the desktop
// the page's own origin is the application's local scheme, which no other browser can open,
// so every address meant for another browser (the companion's package, the install page a
// phone user copies) is built on PUBLIC_WEB_ORIGIN there.
import { isDesktop } from './bridge';

export const PUBLIC_WEB_ORIGIN = 'https://vesperly.app';

// One version for everything the pages say about the companion and the file it is saved as.
export const COMPANION_VERSION = '0.2.1';
export const COMPANION_SIZE_LABEL = '约 21KB';
export const COMPANION_PACKAGE_PATH = '/downloads/vesperly-sync-ext-latest.zip';
export const COMPANION_FILE_NAME = `vesperly-sync-ext-v${COMPANION_VERSION}.zip`;

// Where privacy questions and data deletion requests go.
export const PRIVACY_CONTACT = 'privacy@vesperly.app';

export function publicOrigin(): string {
  if (isDesktop()) return PUBLIC_WEB_ORIGIN;
  try {
    const origin = (globalThis as { window?: Window }).window?.location.origin;
    if (origin && /^https?:\/\//.test(origin)) return origin;
  } catch {
    // fall through to the public site
  }
  return PUBLIC_WEB_ORIGIN;
}

export function companionPackageUrl(): string {
  return publicOrigin() + COMPANION_PACKAGE_PATH;
}

export function companionInstallPageUrl(): string {
  return `${publicOrigin()}/extension`;
}
