import type { ClassifierInput } from './cloud-items.mjs';
import type { LibraryItem, NoteSummary } from '../../src/data/fmt/notes';
import type { Classification } from '../../src/data/fmt/classify';

export const CORPUS_COUNT: number;
export const CORPUS_SEED: number;

export interface ClassifierModule {
  toNoteSummary(item: LibraryItem): NoteSummary;
  classifyColumn(upstream: string | null, title: string, tags: readonly string[], text: string): Classification;
  pickFacets(col: string, col2: string | null | undefined, title: string, tags: readonly string[], text: string): string[];
}

export interface ClassifierRecord {
  seed: number;
  count: number;
  notes: Array<[string, string, string[]]>;
  direct: Array<[string, string | null, string, string | null, string[]]>;
}

export function classifierRecord(fmt: ClassifierModule, corpus: { items: LibraryItem[]; inputs: ClassifierInput[] }): ClassifierRecord;
