import type { LibraryItem } from '../../src/data/fmt/notes';

export interface ClassifierInput {
  upstream: string | null;
  title: string;
  tags: string[];
  text: string;
}

export function cloudCorpus(count: number, seed?: number): { items: LibraryItem[]; inputs: ClassifierInput[] };
export function cloudItems(count: number, seed?: number): LibraryItem[];
