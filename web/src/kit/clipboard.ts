// Copies text, preferring the async clipboard and falling back to the copy command, which
// still works in windows without a secure context or without clipboard permission.

function viaCopyCommand(text: string): boolean {
  const doc = typeof document === 'undefined' ? null : document;
  if (!doc?.body) return false;
  const area = doc.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.setAttribute('aria-hidden', 'true');
  area.style.position = 'fixed';
  area.style.left = '-9999px';
  area.style.top = '0';
  area.style.opacity = '0';
  doc.body.appendChild(area);
  try {
    area.select();
    area.setSelectionRange(0, text.length);
    return doc.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

export async function copyToClipboard(text: string): Promise<boolean> {
  if (!text) return false;
  try {
    const w = typeof window === 'undefined' ? null : window;
    const clipboard = w?.isSecureContext ? w.navigator?.clipboard : undefined;
    if (clipboard && typeof clipboard.writeText === 'function') {
      try {
        await clipboard.writeText(text);
        return true;
      } catch {
        // permission refused or document not focused: the copy command may still work
      }
    }
    return viaCopyCommand(text);
  } catch {
    return false;
  }
}
