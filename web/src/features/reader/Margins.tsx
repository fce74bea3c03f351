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

// Every mark of a block is listed with its erase action: notes with their number, plain
// highlights with their phrase, so even a mark that cannot be drawn can be taken back.
export function MarkList({
  marks,
  numbers,
  onErase,
}: {
  marks: readonly MarginMark[];
  numbers: ReadonlyMap<string, number>;
  onErase: (mark: MarginMark) => void;
}) {
  const listed = marks.filter((m) => m.note || m.phrase);
  if (listed.length === 0) return null;
  return (
    <ol className="mg-list">
      {listed.map((m) => (
        <li key={m.id} className={`mg-item${m.note ? '' : ' mg-item-plain'}${m.fresh ? ' fresh' : ''}`}>
          <span className="mg-item-num">{m.note ? numbers.get(m.id) : null}</span>
          <div className="mg-item-body">
            <p className="mg-item-note">{m.note ? m.note : `「${m.phrase}」`}</p>
            <p className="mg-item-meta">
              <span>
                {m.note ? '纸页眉批' : '荧光划线'} · {shortDate(m.date)}
              </span>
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
