// What a shelf item (a gallery card or a list row) is given, and the button that starts the
// deep read of an item still waiting for one.
import type { NoteSummary } from '../../data/fmt/notes';

export interface ItemProps {
  note: NoteSummary;
  isRead: boolean;
  justAdded: boolean;
  starting: boolean;
  onStart: (id: string, title: string) => void;
}

export function StartButton({ note, starting, onStart }: Pick<ItemProps, 'note' | 'starting' | 'onStart'>) {
  return (
    <button type="button" className="shelf-start" disabled={starting} onClick={() => onStart(note.id, note.title)}>
      {starting ? '启动中…' : '立即精读'}
    </button>
  );
}
