// Keyword classifier: assigns a column (and possibly a second one) and up to three facet
// labels from a record's upstream category, title, tags and text.
import { COLUMN_RULES, FACET_FALLBACK, FACET_RULES, GENERIC_TAGS, type ColumnRule } from './rules';

const RULE_BY_ID: ReadonlyMap<string, ColumnRule> = new Map(COLUMN_RULES.map((r) => [r.id, r]));
const RULE_ORDER: ReadonlyMap<string, number> = new Map(COLUMN_RULES.map((r, i) => [r.id, i]));
const SHORT_ASCII = /^[a-z0-9]{1,3}$/;
const ALNUM = /[a-z0-9]/;

export function cueMatches(text: string, cue: string): boolean {
  const needle = cue.toLowerCase();
  if (!SHORT_ASCII.test(needle)) return text.includes(needle);
  let from = 0;
  for (;;) {
    const at = text.indexOf(needle, from);
    if (at < 0) return false;
    const before = at > 0 ? text[at - 1] ?? '' : '';
    const after = text[at + needle.length] ?? '';
    if (!ALNUM.test(before) && !ALNUM.test(after)) return true;
    from = at + 1;
  }
}

export type CueSource = '标题' | '标签' | '正文';

export interface CueScore {
  col: string;
  score: number;
  cue: string;
  source: CueSource;
}

const AI_WORD = /(^|[^a-z0-9])(ai|aigc)($|[^a-z0-9])|(^|[^a-z])ai($|[^a-z])/;

export function scoreCues(text: string, weight: number, source: CueSource): CueScore[] {
  const lower = text.toLowerCase();
  const out: CueScore[] = [];
  for (const rule of COLUMN_RULES) {
    let hits = 0;
    let first: string | null = null;
    for (const cue of rule.cues) {
      if (cueMatches(lower, cue)) {
        hits++;
        first ??= cue;
      }
    }
    if (hits > 0 && first !== null) out.push({ col: rule.id, score: hits * weight, cue: first, source });
  }
  if (AI_WORD.test(lower)) {
    const ai = out.find((e) => e.col === 'ai');
    if (ai) ai.score += weight;
    else out.push({ col: 'ai', score: weight, cue: 'AI', source });
  }
  out.sort((a, b) => b.score - a.score || (a.col < b.col ? -1 : a.col > b.col ? 1 : 0));
  return out;
}

export function matchUpstreamCategory(text: string): string | null {
  const t = text.trim();
  if (t === '' || t === '其他' || t === '未标注') return null;
  for (const rule of COLUMN_RULES) if (rule.upstream.some((p) => t.startsWith(p))) return rule.id;
  for (const rule of COLUMN_RULES) if (rule.upstream.some((p) => t.includes(p))) return rule.id;
  return null;
}

export function upstreamColumns(upstream: string): string[] {
  const found: string[] = [];
  const add = (col: string | null) => {
    if (col && col !== 'misc' && !found.includes(col)) found.push(col);
  };
  for (const piece of upstream.split(/\s*\+\s*/)) {
    add(matchUpstreamCategory(piece));
    const parts = piece.split('/');
    if (parts.length >= 2) for (const part of parts) add(matchUpstreamCategory(part));
  }
  return found;
}

export interface Classification {
  col: string;
  col2?: string;
  why: string;
  from: string;
  cue?: string;
}

function scoreOf(list: readonly CueScore[], col: string): number {
  return list.find((e) => e.col === col)?.score ?? 0;
}

function entryOf(list: readonly CueScore[], col: string): CueScore | undefined {
  return list.find((e) => e.col === col);
}

function ruleName(col: string): string {
  return (RULE_BY_ID.get(col) ?? RULE_BY_ID.get('misc'))?.name ?? '杂记';
}

interface Summed {
  col: string;
  score: number;
  first: CueScore;
}

// Per column, the sum of several score lists, with the first entry that contributed.
function sumScores(lists: ReadonlyArray<readonly CueScore[]>, skip?: string): Summed[] {
  const sums = new Map<string, Summed>();
  for (const list of lists) {
    for (const e of list) {
      if (e.col === skip) continue;
      const cur = sums.get(e.col);
      if (cur) cur.score += e.score;
      else sums.set(e.col, { col: e.col, score: e.score, first: e });
    }
  }
  return [...sums.values()];
}

function finish(result: Classification): Classification {
  if (result.col2 !== undefined) result.why += ` · 兼「${ruleName(result.col2)}」`;
  return result;
}

export function classifyColumn(
  upstream: string | null | undefined,
  title: string,
  tags: readonly string[] = [],
  text = '',
): Classification {
  const from = (upstream ?? '').trim() || '未标注';
  const titleScores = scoreCues(title, 3, '标题');
  const tagScores = scoreCues(tags.join(' '), 3, '标签');
  const textScores = scoreCues(text, 2, '正文');
  const ups = upstreamColumns(upstream ?? '');

  if (ups.length > 0) {
    const col = ups[0] as string;
    if (col === 'ai' && ups.length === 1) {
      const sums = sumScores([titleScores, tagScores], 'ai').sort(
        (a, b) => b.score - a.score || (RULE_ORDER.get(a.col) ?? 99) - (RULE_ORDER.get(b.col) ?? 99),
      );
      const best = sums[0];
      if (best && best.score >= 6 && best.score > scoreOf(titleScores, 'ai')) {
        const cue = entryOf(titleScores, best.col)?.cue ?? entryOf(tagScores, best.col)?.cue;
        return finish({
          col: best.col,
          col2: 'ai',
          why: `上游「${from}」→ 标题/标签强信号「${cue ?? best.col}」覆写`,
          from,
          ...(cue !== undefined ? { cue } : {}),
        });
      }
    }
    const col2 = ups[1] ?? titleScores.find((e) => e.col !== col && e.score >= 6)?.col;
    return finish({ col, ...(col2 !== undefined ? { col2 } : {}), why: `上游分类「${from}」`, from });
  }

  const bestTitle = titleScores[0];
  if (bestTitle && bestTitle.score >= 3) {
    const cueLower = bestTitle.cue.toLowerCase();
    if (text !== '' && bestTitle.col === 'ai' && bestTitle.score === 3 && (cueLower === 'ai' || cueLower === 'aigc')) {
      const sums = sumScores([tagScores, textScores], 'ai').sort(
        (a, b) => b.score - a.score || (a.col < b.col ? -1 : a.col > b.col ? 1 : 0),
      );
      const best = sums[0];
      if (best && best.score >= 6) {
        return finish({
          col: best.col,
          col2: 'ai',
          why: `上游「${from}」→ ${best.first.source}命中「${best.first.cue}」`,
          from,
          cue: best.first.cue,
        });
      }
    }
    const second = titleScores[1];
    const col2 = second && second.score >= 3 && second.col !== bestTitle.col ? second.col : undefined;
    return finish({
      col: bestTitle.col,
      ...(col2 !== undefined ? { col2 } : {}),
      why: `上游「${from}」→ 标题命中「${bestTitle.cue}」`,
      from,
      cue: bestTitle.cue,
    });
  }

  if (text !== '') {
    const sums = sumScores([tagScores, textScores]).sort(
      (a, b) => b.score - a.score || (a.col < b.col ? -1 : a.col > b.col ? 1 : 0),
    );
    const best = sums[0];
    if (best && best.score >= 3) {
      const second = sums[1];
      const col2 = second && second.score >= 6 ? second.col : undefined;
      return finish({
        col: best.col,
        ...(col2 !== undefined ? { col2 } : {}),
        why: `上游「${from}」→ ${best.first.source}命中「${best.first.cue}」`,
        from,
        cue: best.first.cue,
      });
    }
  }

  return { col: 'misc', why: `上游分类「${from}」，标题没有强信号`, from };
}

function charLength(text: string): number {
  return Array.from(text).length;
}

export function pickFacets(
  col: string,
  col2: string | null | undefined,
  title: string,
  tags: readonly string[] = [],
  text = '',
): string[] {
  const labels: string[] = [];
  if (col !== 'misc') {
    const all = [title, ...tags, text].join(' ').toLowerCase();
    const head = [title, ...tags].join(' ').toLowerCase();
    const scored: Array<{ label: string; score: number }> = [];
    for (const rule of FACET_RULES) {
      const own = rule.col === col;
      if (!own && rule.col !== col2) continue;
      const found = rule.keys.filter((k) => cueMatches(all, k));
      if (found.length === 0) continue;
      const inHead = found.some((k) => cueMatches(head, k));
      if (!own && found.length < 2 && !inHead) continue;
      scored.push({ label: rule.label, score: found.length * 2 + (own ? 5 : 2) + (inHead ? 3 : 0) });
    }
    scored.sort((a, b) => b.score - a.score);
    for (const s of scored) {
      if (labels.length >= 3) break;
      if (!labels.includes(s.label)) labels.push(s.label);
    }
  }
  if (labels.length < 2) {
    for (const raw of tags) {
      if (labels.length >= 3) break;
      const tag = raw.trim();
      const n = charLength(tag);
      if (n < 2 || n > 10) continue;
      if (GENERIC_TAGS.has(tag.toLowerCase())) continue;
      if (tag.includes('版本过低') || tag.includes('升级后')) continue;
      const lower = tag.toLowerCase();
      if (labels.some((l) => l.toLowerCase().includes(lower) || lower.includes(l.toLowerCase()))) continue;
      labels.push(tag);
    }
  }
  if (labels.length === 0) labels.push(FACET_FALLBACK[col] ?? '灵感摘录');
  return labels.slice(0, 3);
}
