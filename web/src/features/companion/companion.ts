// The browser companion's install page rules: which browser the visitor uses and where that
// browser keeps its extensions.

export interface BrowserInfo {
  phone: boolean;
  mac: boolean;
  edge: boolean;
  chrome: boolean;
}

export function readUserAgent(ua: string): BrowserInfo {
  const edge = ua.includes('Edg/');
  return {
    phone: /iPhone|iPad|iPod|Android|Mobile/.test(ua),
    mac: ua.includes('Macintosh') || ua.includes('Mac OS X'),
    edge,
    chrome: ua.includes('Chrome/') && !edge,
  };
}

export type CompanionBrowser = 'edge' | 'chrome';

export function defaultBrowser(info: BrowserInfo): CompanionBrowser {
  return info.edge ? 'edge' : 'chrome';
}

export function extensionsAddress(browser: CompanionBrowser): string {
  return browser === 'edge' ? 'edge://extensions' : 'chrome://extensions';
}
