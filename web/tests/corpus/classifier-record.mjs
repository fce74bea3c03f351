// The answers kept for every corpus item: the note's column, reason and facets as the adapter
// gives them, and the classifier's own answer (column, second column, reason, cue, facets) for
// the inputs the generator built. Shared by the recorder and the test that compares.
export const CORPUS_COUNT = 2000;
export const CORPUS_SEED = 20260319;

export function classifierRecord(fmt, corpus) {
  const notes = corpus.items.map((item) => {
    const n = fmt.toNoteSummary(item);
    return [n.col, n.colWhy, n.facets];
  });
  const direct = corpus.inputs.map((c) => {
    const r = fmt.classifyColumn(c.upstream, c.title, c.tags, c.text);
    return [r.col, r.col2 ?? null, r.why, r.cue ?? null, fmt.pickFacets(r.col, r.col2, c.title, c.tags, c.text)];
  });
  return { seed: CORPUS_SEED, count: corpus.items.length, notes, direct };
}
