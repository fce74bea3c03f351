// What margin notes look like inside the article: the marked phrases of a block and the notes
// listed under it.
import { shortDate } from '../../data/fmt/labels';
import { markRuns, type MarginMark } from './margins';

// The number rides with the phrase's last character, so a line never starts with it.
function Numbered({ text, num }: { text: string; num: number }) {
  const chars = Array.from(text);
  const last = chars.pop() ?? '';
  return (
    <>
      {chars.join('')}
      <span className="mg-tail">
        {last}
        <sup className="mg-num">{num}</sup>
      </span>
    </>
  );
}

export function MarkedText({ text, marks, numbers }: { text: string; marks: readonly MarginMark[]; numbers: ReadonlyMap<string, number> }) {
  if (marks.length === 0) return <>{text}</>;
  return (
    <>
      {markRuns(text, marks, numbers).map((run, i) =>
        run.mark ? (
          <mark key={i} className={run.mark.fresh ? 'mg-hl fresh' : 'mg-hl'} data-mark={run.mark.id}>
            {run.num !== undefined ? <Numbered text={run.text} num={run.num} /> : run.text}
          </mark>
        ) : (
          <span key={i}>{run.text}</span>
        ),
      )}
    </>
  );
}

export function MarkList({
  marks,
  numbers,
  onErase,
}: {
  marks: readonly MarginMark[];
  numbers: ReadonlyMap<string, number>;
  onErase: (mark: MarginMark) => void;
}) {
  const noted = marks.filter((m) => m.note);
  if (noted.length === 0) return null;
  return (
    <ol className="mg-list">
      {noted.map((m) => (
        <li key={m.id} className={m.fresh ? 'mg-item fresh' : 'mg-item'}>
          <span className="mg-item-num">{numbers.get(m.id)}</span>
          <div className="mg-item-body">
            <p className="mg-item-note">{m.note}</p>
            <p className="mg-item-meta">
              <span>纸页眉批 · {shortDate(m.date)}</span>
              <button type="button" className="mg-erase" onClick={() => onErase(m)}>
                抹去
              </button>
            </p>
          </div>
        </li>
      ))}
    </ol>
  );
}
