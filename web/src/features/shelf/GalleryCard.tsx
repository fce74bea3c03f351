// One note in the gallery view: its cover, column and title, and what the cloud is doing with it.
import { Link } from 'react-router';
import { MaterialBadges } from '../../kit/badges/MaterialBadges';
import { BookCover } from '../../kit/covers/BookCover';
import { columnInfo } from '../../data/fmt/columns';
import { materialCode, readingState } from '../../data/fmt/labels';
import { isItemId, readPath } from './shelf';
import { StartButton, type ItemProps } from './StartButton';

export function GalleryCard({ note, position, isRead, justAdded, small, starting, onStart }: ItemProps & { position: number; small: boolean }) {
  const stage = readingState(note);
  const info = columnInfo(note.col);
  const corner = stage === 'enriching' ? '云端精读中…' : stage === 'pending_fetch' ? '待精读' : justAdded ? '刚收入 · 点击阅读' : null;
  const ready = stage === 'ready';
  return (
    <li className={`shelf-card is-${stage}`} data-id={note.id}>
      <Link className="shelf-card-cover" to={readPath(note.id)} tabIndex={-1} aria-hidden="true">
        <BookCover id={note.id} title={note.title} col={note.col} author={note.author ?? ''} idxNum={position} />
        {corner ? <span className={`shelf-corner is-${stage === 'enriching' || stage === 'pending_fetch' ? stage : 'new'}`}>{corner}</span> : null}
      </Link>
      <p className="shelf-card-col">
        <span className="dot" style={{ ['--hue' as string]: String(info.hue) }} />
        {info.name}
        {ready && isRead ? <span className="shelf-read">已读</span> : null}
        {ready && !isRead && !justAdded && small ? <span className="shelf-go">点击阅读</span> : null}
      </p>
      <Link className="shelf-card-title" to={readPath(note.id)}>
        {note.title}
      </Link>
      {stage === 'enriching' ? (
        <p className="shelf-card-note">云端正在听写口播与提炼要点…</p>
      ) : stage === 'pending_fetch' ? (
        <p className="shelf-card-note">
          待精读 · 暂未扣分
          {isItemId(note.id) ? (
            <>
              {' · '}
              <StartButton note={note} starting={starting} onStart={onStart} />
            </>
          ) : null}
        </p>
      ) : (
        <div className="shelf-card-foot">
          <MaterialBadges noteId={note.id} mat={materialCode(note)} lede={note.lede} />
          {note.lede ? <p className="shelf-card-lede">{note.lede}</p> : null}
        </div>
      )}
    </li>
  );
}
