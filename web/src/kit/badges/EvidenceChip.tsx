// A pointer to one timed piece of evidence: the spoken words, a screen frame or an image.
import { Icon, type IconName } from '../icons';

export type EvidenceType = 's' | 'f' | 'i';

export interface EvidenceChipProps {
  type: EvidenceType;
  label: string;
  time?: string | null;
  active?: boolean;
  onClick?: () => void;
  /** drawn as text, for a chip inside a link that is itself the way in */
  asText?: boolean;
}

const ICONS: Record<EvidenceType, IconName> = { s: 'speech', f: 'screen', i: 'gallery' };

export function EvidenceChip({ type, label, time, active, onClick, asText }: EvidenceChipProps) {
  const kind: EvidenceType = type === 'f' || type === 'i' ? type : 's';
  if (asText) {
    return (
      <span className={`anc anc-${kind}`}>
        <Icon name={ICONS[kind]} size={13} />
        <span>{label}</span>
        {time ? <b className="num">{time}</b> : null}
      </span>
    );
  }
  return (
    <button
      type="button"
      className={`anc anc-${kind}${active ? ' on' : ''}`}
      title="在原文与画面中定位"
      aria-pressed={active ? true : false}
      onClick={(e) => {
        // the chip sits inside clickable lines and cards that must not also react
        e.stopPropagation();
        e.preventDefault();
        onClick?.();
      }}
    >
      <Icon name={ICONS[kind]} size={13} />
      <span>{label}</span>
      {time ? <b className="num">{time}</b> : null}
    </button>
  );
}

export default EvidenceChip;
