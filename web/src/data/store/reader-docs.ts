// Reader documents, fetched once per note and shared by every page that opens it.
import { ApiError, api } from '../api';
import { isDesktop } from '../bridge';
import { buildItemReaderDoc, buildLegacyReaderDoc, buildReaderDoc, type ItemDetail, type ReaderDoc } from '../fmt/reader';
import { loadLocalNote } from './local-files';

export interface NoteLookup {
  // settles once the library has loaded, so the note's place below is its place in it
  ready?(): Promise<void> | undefined;
  // 1-based place of the note in the library, or null when the note is not there.
  position(key: string, id: string): number | null;
  collectionId(key: string, id: string): string | null;
}

const ITEM_KEY = /^\d{10,25}$/;

function is401(err: unknown): boolean {
  return err instanceof ApiError && err.status === 401;
}

// The fallbacks are a second chance, not a second verdict: when one fails too, a failure that is
// not "not found" wins, so a cloud that stumbled is never reported as a note that is gone.
function second(first: unknown): (err: unknown) => never {
  return (err) => {
    throw first instanceof ApiError && (first.status === 404 || first.code === 'CONTENT_NOT_FOUND') ? err : first;
  };
}

export function readerKey(id: string): string {
  return id.startsWith('sl-') ? id.slice(3) : id;
}

export class ReaderDocCache {
  private readonly entries = new Map<string, Promise<ReaderDoc>>();

  clear(): void {
    this.entries.clear();
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }

  load(id: string, lookup: NoteLookup, opts: { force?: boolean } = {}): Promise<ReaderDoc> {
    const key = readerKey(id);
    if (opts.force) this.entries.delete(key);
    const cached = this.entries.get(key);
    if (cached) return cached;
    const promise = this.fetchDoc(key, id, lookup).then(
      (doc) => {
        // Documents still being processed are fetched again on the next open.
        const state: string | undefined = doc.readingState;
        if (state != null && state !== 'ready' && state !== 'draft') {
          if (this.entries.get(key) === promise) this.entries.delete(key);
        }
        return doc;
      },
      (err: unknown) => {
        if (this.entries.get(key) === promise) this.entries.delete(key);
        throw err;
      },
    );
    this.entries.set(key, promise);
    return promise;
  }

  private async fetchDoc(key: string, id: string, lookup: NoteLookup): Promise<ReaderDoc> {
    if (key === '' || key === '.' || key === '..') throw new ApiError('CONTENT_NOT_FOUND', 0);
    // The document is fetched while the library loads; its place and collection id are read
    // once the library is there, so one note always has one cover number.
    const known = async () => {
      await lookup.ready?.();
      return [lookup.position(key, id) ?? 1, lookup.collectionId(key, id)] as const;
    };
    // Inside the desktop the fallbacks' paths lie outside what its proxy forwards: trying them
    // would only replace the real failure with a refusal, so the first error stands.
    const fallbacks = !isDesktop();
    let first: unknown;
    if (ITEM_KEY.test(key)) {
      try {
        const detail = (await api.itemDetail(key)) as ItemDetail;
        return buildItemReaderDoc(detail, (await known())[0]);
      } catch (err) {
        if (is401(err) || !fallbacks) throw err;
        first = err;
      }
      const reply = await api.content(key).catch(second(first));
      const [idx, collectionId] = await known();
      return buildItemReaderDoc(
        { ok: true, collectionId, content: reply.content as ItemDetail['content'], reading: null, notes: [] },
        idx,
      );
    }
    try {
      const detail = (await api.legacyDetail(key)) as Parameters<typeof buildLegacyReaderDoc>[0];
      return buildLegacyReaderDoc(detail, (await known())[0]);
    } catch (err) {
      if (is401(err) || !fallbacks) throw err;
      first = err;
    }
    const note = await loadLocalNote(key).catch(second(first));
    const [idx, collectionId] = await known();
    return buildReaderDoc(note, idx, collectionId);
  }
}
