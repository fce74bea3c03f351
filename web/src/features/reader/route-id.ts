// Ids taken from the address. "." and ".." are refused before any path is built from them:
// once the address is normalised they would name a different resource.
export function routeId(raw: string | undefined): string | null {
  if (raw === undefined) return null;
  const id = raw.trim();
  if (id === '' || id === '.' || id === '..') return null;
  return id;
}
