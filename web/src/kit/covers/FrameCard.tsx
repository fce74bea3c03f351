// A screen frame of a video drawn as a small card: an editor for code, a captioned still for
// subtitles, a slide for everything else. Text only ever enters as SVG text nodes.
import { columnInfo } from '../../data/fmt/columns';
import { cutText } from './covers';
import type { Frame } from '../../data/fmt/reader';
import './FrameCard.css';

export interface FrameCardProps {
  col?: string | null;
  frame: Pick<Frame, 't' | 'title' | 'kind' | 'lines'>;
  className?: string;
}

const CODE_COLOURS = ['#E6C07B', '#9CC4E4', '#B5D99C', '#E39A9A', '#C9B6E4'];

export function FrameCard({ col, frame, className }: FrameCardProps) {
  const hue = columnInfo(col).hue;
  const lines = Array.isArray(frame.lines) ? frame.lines : [];
  const label = `画面 ${frame.t}：${frame.title}`;
  const cls = className ? `fc ${className}` : 'fc';

  if (frame.kind === 'code') {
    return (
      <svg className={cls} viewBox="0 0 320 180" role="img" aria-label={label}>
        <rect width="320" height="180" rx="10" fill="#181B1F" />
        <circle cx="18" cy="16" r="4.5" fill="#E0605A" />
        <circle cx="32" cy="16" r="4.5" fill="#E6B54A" />
        <circle cx="46" cy="16" r="4.5" fill="#69B566" />
        <text x="160" y="20" textAnchor="middle" className="fc-title" fontSize="11" fill="#8E949B">
          {cutText(frame.title, 22)}
        </text>
        <line x1="0" x2="320" y1="32" y2="32" stroke="#FFFFFF" strokeOpacity="0.06" />
        {lines.slice(0, 5).map((line, i) => (
          <text key={i} x="20" y={56 + i * 24} className="fc-code-text" fontSize="13" fill={CODE_COLOURS[i % CODE_COLOURS.length]}>
            {cutText(line, 30)}
          </text>
        ))}
      </svg>
    );
  }

  if (frame.kind === 'subtitle') {
    const gid = `fc${hue}`;
    return (
      <svg className={cls} viewBox="0 0 320 180" role="img" aria-label={label}>
        <defs>
          <linearGradient id={`${gid}-bg`} x1="0" y1="0" x2="1" y2="1">
            <stop offset="0" stopColor={`hsl(${hue}, 28%, 30%)`} />
            <stop offset="1" stopColor={`hsl(${(hue + 40) % 360}, 30%, 18%)`} />
          </linearGradient>
        </defs>
        <rect width="320" height="180" rx="10" fill={`url(#${gid}-bg)`} />
        <circle cx="160" cy="70" r="28" fill="#FFFFFF" opacity="0.16" />
        <path d="M96 180c6-42 32-64 64-64s58 22 64 64z" fill="#FFFFFF" opacity="0.12" />
        <circle cx="262" cy="40" r="46" fill="#FFFFFF" opacity="0.05" />
        <text
          x="160"
          y="160"
          textAnchor="middle"
          className="fc-caption"
          fontSize="16"
          fill="#FFFFFF"
          stroke="#000000"
          strokeOpacity="0.55"
          strokeWidth="2.2"
          paintOrder="stroke"
          strokeLinejoin="round"
        >
          {cutText(lines[0] ?? frame.title, 18)}
        </text>
      </svg>
    );
  }

  return (
    <svg className={cls} viewBox="0 0 320 180" role="img" aria-label={label}>
      <rect width="320" height="180" rx="10" fill="#F4F4F0" />
      <rect x="0.5" y="0.5" width="319" height="179" rx="9.5" fill="none" stroke="#15161824" />
      <rect x="0" y="0" width="320" height="4" fill={`hsl(${hue}, 38%, 42%)`} />
      <text x="24" y="44" className="fc-title" fontSize="17" fill="#151618">
        {cutText(frame.title, 17)}
      </text>
      {lines.slice(0, 4).map((line, i) => (
        <text key={i} x="24" y={78 + i * 24} fontSize="12.5" fill="#3A3D42" className="fc-line">
          {`· ${cutText(line, 22)}`}
        </text>
      ))}
    </svg>
  );
}

export default FrameCard;
