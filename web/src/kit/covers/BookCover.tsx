// A generated book cover: an SVG drawn only from the note's id, column and title, so a note
// looks the same wherever and whenever it appears.
import type { ReactNode } from 'react';
import { columnInfo } from '../../data/fmt/columns';
import {
  coverAuthor,
  coverLayout,
  coverNumber,
  coverPalette,
  coverTitleLines,
  coverTitleSize,
  hashSeed,
  isLightLayout,
  type CoverLayout,
  type CoverPalette,
} from './covers';
import './BookCover.css';

export interface BookCoverProps {
  id: string;
  title: string;
  col?: string | null;
  author?: string | null;
  idxNum?: number | null;
  wide?: boolean;
  plain?: boolean;
  className?: string;
}

function r1(n: number): number {
  return Math.round(n * 10) / 10;
}

function lens(cx: number, cy: number, half: number, radius: number, vertical: boolean): string {
  if (vertical) {
    return `M${r1(cx)} ${r1(cy - half)}A${radius} ${radius} 0 0 1 ${r1(cx)} ${r1(cy + half)}A${radius} ${radius} 0 0 1 ${r1(cx)} ${r1(cy - half)}Z`;
  }
  return `M${r1(cx - half)} ${r1(cy)}A${radius} ${radius} 0 0 1 ${r1(cx + half)} ${r1(cy)}A${radius} ${radius} 0 0 1 ${r1(cx - half)} ${r1(cy)}Z`;
}

// The layout's own shapes. Each pattern takes its draws after the palette's, in a fixed order.
function pattern(layout: CoverLayout, p: CoverPalette, draw: () => number, w: number, h: number, wide: boolean): ReactNode {
  const sx = wide ? 1.32 : 1;
  const sy = wide ? 0.76 : 1;
  switch (layout) {
    case 0: {
      const cx = (182 + draw() * 48) * sx;
      const cy = (118 + draw() * 38) * sy;
      const r = 64 + draw() * 20;
      return (
        <g>
          <circle cx={r1(cx)} cy={r1(cy)} r={r1(r)} fill={p.accent} opacity={0.9} />
          <circle cx={r1(cx)} cy={r1(cy)} r={r1(r + 16)} fill="none" stroke={p.accent2} strokeWidth={1.4} />
          {[0, 1, 2, 3].map((i) => (
            <line
              key={i}
              x1={38}
              x2={w - 40}
              y1={r1(cy + r + 34 + i * 12 * sy)}
              y2={r1(cy + r + 34 + i * 12 * sy)}
              stroke={p.accent2}
              strokeWidth={1}
              opacity={r1(0.55 - i * 0.12)}
            />
          ))}
        </g>
      );
    }
    case 1: {
      const shift = draw() * 18;
      return (
        <g>
          {[0, 1, 2, 3, 4].map((i) => (
            <circle
              key={i}
              cx={w + r1(shift)}
              cy={h}
              r={76 + 44 * i}
              fill="none"
              stroke={i % 2 === 0 ? p.accent : p.accent2}
              strokeWidth={i === 1 ? 10 : 1.4}
              opacity={i === 1 ? 0.85 : 0.7}
            />
          ))}
          <line x1={r1(w * 0.58)} x2={r1(w * 0.58)} y1={20} y2={h - 20} stroke={p.accent2} strokeWidth={0.8} opacity={0.6} />
        </g>
      );
    }
    case 2: {
      // on a wide cover the title runs further right, so the cards step aside
      const x0 = w * (wide ? 0.55 : 0.36) + draw() * 20 * sx;
      const y0 = h * 0.12 + draw() * 14 * sy;
      const tilt = -10 + draw() * 6;
      return (
        <g>
          {[0, 1, 2].map((i) => {
            const x = x0 + i * 24 * sx;
            const y = y0 + i * 20 * sy;
            const front = i === 2;
            return (
              <rect
                key={i}
                x={r1(x)}
                y={r1(y)}
                width={132}
                height={168 * sy}
                rx={10}
                transform={`rotate(${r1(tilt + i * 7)} ${r1(x + 66)} ${r1(y + 84 * sy)})`}
                fill={front ? p.accent : 'none'}
                stroke={front ? 'none' : p.accent2}
                strokeWidth={1.3}
                opacity={front ? 0.92 : 0.75}
              />
            );
          })}
        </g>
      );
    }
    case 3: {
      const top = h * (0.18 + draw() * 0.1);
      const rise = 70 + draw() * 40;
      const dots: ReactNode[] = [];
      for (let row = 0; row < 6; row++) {
        for (let col = 0; col < 6; col++) {
          dots.push(<circle key={`${row}-${col}`} cx={w - 118 + col * 16} cy={86 + row * 16} r={1.6} fill={p.accent2} opacity={0.8} />);
        }
      }
      return (
        <g>
          <path
            d={`M0 ${r1(top + rise)}L${w} ${r1(top)}L${w} ${r1(top + 46)}L0 ${r1(top + rise + 46)}Z`}
            fill={p.accent}
            opacity={0.85}
          />
          {dots}
        </g>
      );
    }
    case 4: {
      const cx = w * 0.64;
      const cy = h * 0.46;
      const leg = 64 + draw() * 20;
      return (
        <g>
          <path d={`M${r1(cx - 78)} ${r1(cy + leg)}V${r1(cy)}A78 78 0 0 1 ${r1(cx + 78)} ${r1(cy)}V${r1(cy + leg)}Z`} fill={p.accent} opacity={0.9} />
          <circle cx={r1(cx)} cy={r1(cy - 104)} r={10} fill="none" stroke={p.accent2} strokeWidth={1.6} />
          <line x1={38} x2={w - 24} y1={r1(cy + leg)} y2={r1(cy + leg)} stroke={p.accent2} strokeWidth={0.9} opacity={0.7} />
        </g>
      );
    }
    case 5: {
      const cx = w * 0.68;
      const cy = h * 0.36;
      const half = 64 + draw() * 12;
      return (
        <g>
          <path d={lens(cx, cy, half, 86, true)} fill={p.accent} opacity={0.88} />
          <path d={lens(cx, cy, half, 86, false)} fill="none" stroke={p.accent2} strokeWidth={1.3} />
          <line x1={r1(cx)} x2={r1(cx)} y1={20} y2={h - 20} stroke={p.accent2} strokeWidth={0.8} opacity={0.6} />
        </g>
      );
    }
    case 6: {
      const top = h * (0.14 + draw() * 0.06);
      const band = h * 0.2;
      return (
        <g>
          <rect x={0} y={r1(top)} width={w} height={r1(band)} fill={p.tone} opacity={0.14} />
          <line x1={0} x2={w} y1={r1(top)} y2={r1(top)} stroke={p.tone} strokeWidth={0.9} opacity={0.7} />
          <line x1={0} x2={w} y1={r1(top + band)} y2={r1(top + band)} stroke={p.tone} strokeWidth={0.9} opacity={0.7} />
          <circle cx={w - 62} cy={r1(top + band / 2)} r={r1(18 + draw() * 8)} fill={p.accent} />
        </g>
      );
    }
    default: {
      const bx = w * 0.48;
      const by = h * (0.12 + draw() * 0.06);
      return (
        <g>
          {[0, 1, 2, 3].map((i) => (
            <line key={i} x1={w - 64 + i * 11} x2={w - 64 + i * 11} y1={20} y2={h - 20} stroke={p.tone} strokeWidth={0.8} opacity={0.28} />
          ))}
          <rect x={r1(bx)} y={r1(by)} width={r1(w * 0.3)} height={r1(h * 0.26)} fill={p.tone} opacity={0.1} />
          <rect x={r1(bx + 8)} y={r1(by + 8)} width={r1(w * 0.3 - 16)} height={r1(h * 0.26 - 16)} fill="none" stroke={p.tone} strokeWidth={1} opacity={0.55} />
        </g>
      );
    }
  }
}

export function BookCover({ id, title, col, author, idxNum, wide = false, plain = false, className }: BookCoverProps) {
  const w = wide ? 400 : 300;
  const h = wide ? 300 : 400;
  const column = columnInfo(col);
  const layout = coverLayout(id, idxNum);
  const light = isLightLayout(layout, plain);
  const { palette: p, draw } = coverPalette(id, column.hue, light);
  const shapes = pattern(layout, p, draw, w, h, wide);
  const lines = plain ? [] : coverTitleLines(title);
  // the title starts at x 38 and must end inside the inner frame at w - 16
  const titleSize = coverTitleSize(lines, wide ? 28 : 30, w - 16 - 38 - 2);
  const pitch = wide ? 36 : 40;
  const lastY = wide ? 214 : 292;
  // Ids named after what the definitions are drawn from: the same cover always comes out
  // byte for byte the same, and two copies of one cover on a page define identical patterns.
  const gid = `cv${hashSeed(`${id}|${column.id}|${layout}|${wide ? 1 : 0}|${plain ? 1 : 0}`).toString(36)}`;
  return (
    <svg
      className={className ? `cv ${className}` : 'cv'}
      viewBox={`0 0 ${w} ${h}`}
      preserveAspectRatio="xMidYMid slice"
      role="img"
      aria-label={`${title} 的封面`}
    >
      <defs>
        <linearGradient id={`${gid}-bg`} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor={p.from} />
          <stop offset="1" stopColor={p.to} />
        </linearGradient>
        <linearGradient id={`${gid}-shade`} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0.35" stopColor="#0D0E10" stopOpacity="0" />
          <stop offset="1" stopColor="#0D0E10" stopOpacity={light ? 0.06 : 0.26} />
        </linearGradient>
        <pattern id={`${gid}-grid`} width="6" height="6" patternUnits="userSpaceOnUse">
          <path
            d="M6 0H0V6"
            fill="none"
            stroke={light ? p.ink : '#F6F6F2'}
            strokeOpacity={light ? 0.025 : 0.038}
            strokeWidth="1"
          />
        </pattern>
        <filter id={`${gid}-grain`} x="0" y="0" width="100%" height="100%">
          <feTurbulence type="fractalNoise" baseFrequency="0.95" numOctaves="2" stitchTiles="stitch" />
          <feColorMatrix type="saturate" values="0" />
          <feComponentTransfer>
            <feFuncA type="linear" slope={light ? 0.07 : 0.065} />
          </feComponentTransfer>
        </filter>
      </defs>
      <rect width={w} height={h} fill={`url(#${gid}-bg)`} />
      {shapes}
      <rect width={w} height={h} fill={`url(#${gid}-shade)`} />
      <rect width={w} height={h} fill={`url(#${gid}-grid)`} />
      <rect width={w} height={h} filter={`url(#${gid}-grain)`} opacity="1" />
      <rect x="0" y="0" width="15" height={h} fill={p.spine} opacity={p.spineOpacity} />
      <g stroke={light ? p.ink : '#F6F6F2'} strokeWidth="0.6" opacity={light ? 0.22 : 0.26}>
        <line x1="14.5" x2="14.5" y1="0" y2={h} />
        <line x1="16.2" x2="16.2" y1="0" y2={h} />
        <line x1="18.8" x2="18.8" y1="0" y2={h} />
      </g>
      <rect x="0" y="0" width={w} height="1.2" fill="#FFFFFF" opacity={light ? 0.7 : 0.22} />
      {plain ? null : (
        <g className="cv-text">
          <rect x="27" y="20" width={w - 16 - 27} height={h - 40} fill="none" stroke={p.softInk} strokeWidth="0.8" opacity="0.45" />
          <text x="38" y={wide ? 48 : 52} className="cv-col" fill={p.softInk}>
            {column.name}
          </text>
          <text x={w - 28} y={wide ? 48 : 52} className="cv-no" fill={p.softInk} textAnchor="end">
            <tspan className="cv-no-mark">NO.</tspan>
            <tspan className="cv-no-num">{coverNumber(id, idxNum)}</tspan>
          </text>
          <line x1="38" x2="64" y1={wide ? 60 : 64} y2={wide ? 60 : 64} stroke={p.accent} strokeWidth="2" />
          <text className="cv-title" fill={p.ink} fontSize={titleSize}>
            {lines.map((line, i) => (
              <tspan key={i} x="38" y={lastY - (lines.length - 1 - i) * pitch}>
                {line}
              </tspan>
            ))}
          </text>
          <text x="38" y={h - 34} className="cv-author" fill={p.softInk}>
            {coverAuthor(author)}
          </text>
        </g>
      )}
    </svg>
  );
}

export default BookCover;
