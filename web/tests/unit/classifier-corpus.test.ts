// The classifier and the note adapter, over a generated library of 2,000 cloud-shaped items,
// give exactly the answers recorded in the fixture: column, second column, reason, cue and
// facets. The recorder (tests/corpus/record-classifier.mjs) wrote them from the classifier
// that tested every cue on its own; any faster matcher must not change a single answer.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, test } from 'vitest';
import * as fmt from '../../src/data/fmt';
import { cloudCorpus } from '../corpus/cloud-items.mjs';
import { CORPUS_COUNT, CORPUS_SEED, classifierRecord, type ClassifierRecord } from '../corpus/classifier-record.mjs';

const fixture = JSON.parse(
  fs.readFileSync(path.join(__dirname, '../fixtures/classifier-outputs.json'), 'utf8'),
) as ClassifierRecord;

// The first few differing entries, with their index, so a failure names the items.
function differences<T>(got: readonly T[], want: readonly T[]): Array<{ at: number; got: T | undefined; want: T | undefined }> {
  const out: Array<{ at: number; got: T | undefined; want: T | undefined }> = [];
  for (let i = 0; i < Math.max(got.length, want.length) && out.length < 5; i++) {
    if (JSON.stringify(got[i]) !== JSON.stringify(want[i])) out.push({ at: i, got: got[i], want: want[i] });
  }
  return out;
}

describe('classifier over the generated corpus', () => {
  const corpus = cloudCorpus(CORPUS_COUNT, CORPUS_SEED);
  const record = classifierRecord(fmt, corpus);

  test('the corpus is the one the fixture was recorded from', () => {
    expect(record.count).toBe(fixture.count);
    expect(record.seed).toBe(fixture.seed);
    expect(corpus.items.length).toBeGreaterThanOrEqual(2000);
  });

  test('note summaries keep their column, reason and facets', () => {
    expect(differences(record.notes, fixture.notes)).toEqual([]);
  });

  test('the classifier keeps its column, second column, reason, cue and facets', () => {
    expect(differences(record.direct, fixture.direct)).toEqual([]);
  });

  test('the corpus reaches every kind of answer', () => {
    const reasons = new Set(fixture.direct.map(([, , why]) => why.replace(/「[^」]*」/g, '「」')));
    for (const kind of [
      '上游分类「」',
      '上游「」→ 标题命中「」',
      '上游「」→ 标签命中「」',
      '上游「」→ 正文命中「」',
      '上游「」→ 标题/标签强信号「」覆写 · 兼「」',
      '上游分类「」，标题没有强信号',
    ]) {
      expect(reasons).toContain(kind);
    }
  });
});
