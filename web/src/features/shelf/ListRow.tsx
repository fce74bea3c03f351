// One note in the list view: a small cover, title, lede and column, with its state at the end.
import { Link } from 'react-router';
import { MaterialBadges } from '../../kit/badges/MaterialBadges';
import { BookCover } from '../../kit/covers/BookCover';
import { columnInfo } from '../../data/fmt/columns';
import { materialCode, readingState, shortDate } from '../../data/fmt/labels';
import { isItemId, readPath } from './shelf';
import { StartButton, type ItemProps } from './StartButton';

export function ListRow({ note, isRead, justAdded, starting, onStart }: ItemProps) {
  const stage = readingState(note);
  const info = columnInfo(note.col);
  const tag = stage === 'enriching' ? '云端精读中…' : stage === 'pending_fetch' ? '待精读' : justAdded ? '刚收入' : null;
  const ready = stage === 'ready';
  const lede =
    note.lede ||
    (stage === 'enriching'
      ? '云端正在听写口播并提炼核心论点，完成后自动可深读…'
      : stage === 'pending_fetch'
        ? '已入架待精读，暂未扣积分；点进或点右侧按钮即可按需精读。'
        : '点击展开深读要点与原文对照');
  return (
    <li className={`shelf-row is-${stage}`} data-id={note.id}>
      <div className="shelf-row-cover mini">
        <BookCover id={note.id} title={note.title} col={note.col} author={note.author ?? ''} plain />
      </div>
      <div className="shelf-row-main">
        <p className="shelf-row-title">
          <Link to={readPath(note.id)}>{note.title}</Link>
          {tag ? <span className={stage === 'ready' ? 'tag tag-ok' : 'tag tag-brass'}>{tag}</span> : null}
        </p>
        <p className="shelf-row-lede">{lede}</p>
        <p className="shelf-row-meta">
          <span className="dot" style={{ ['--hue' as string]: String(info.hue) }} />
          {info.name}
          {note.author ? ` · @${note.author}` : ` · ${shortDate(note.date)}`}
          {ready && isRead ? ' · 已读' : ''}
        </p>
      </div>
      <div className="shelf-row-end">
        {stage === 'enriching' ? (
          <span className="tag tag-brass">精读中</span>
        ) : stage === 'pending_fetch' ? (
          isItemId(note.id) ? (
            <StartButton note={note} starting={starting} onStart={onStart} />
          ) : (
            <span className="tag">待精读</span>
          )
        ) : (
          <MaterialBadges noteId={note.id} mat={materialCode(note)} lede={note.lede} />
        )}
      </div>
    </li>
  );
}
