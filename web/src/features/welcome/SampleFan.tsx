// Beside the hero: the sample issue's three covers fanned out, a stamp and one traced quote.
// The whole block is one link into the sample issue; its evidence chip is drawn as text, so no
// control sits inside the link. Space opens it too, as Enter does.
import type { KeyboardEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import { BookCover } from '../../kit/covers/BookCover';
import { EvidenceChip } from '../../kit/badges/EvidenceChip';
import { usePaintedSteps } from '../../kit/frames';
import { SAMPLE_COVERS } from '../sample';

// The first sample's golden quote, with where it was said.
const GOLDEN_QUOTE = '说不清“做完”长什么样，AI 就只能替你猜。';
const GOLDEN_QUOTE_AT = '00:58';

export function SampleFan() {
  const navigate = useNavigate();
  // The covers come in the frame after the rest of the page. Three rotated, shadowed covers cost
  // a software-painted window about as much as all the rest of its first frame; the heading and
  // the ways to sign in are on screen that much sooner. Their place is kept meanwhile.
  const coversDrawn = usePaintedSteps(true, 2) === 2;
  const onKey = (e: KeyboardEvent) => {
    if (e.key === ' ') {
      e.preventDefault();
      navigate('/sample');
    }
  };
  const first = SAMPLE_COVERS[0];
  return (
    <Link className="wl-fan" to="/sample" aria-label="免登翻阅创刊样刊" onKeyDown={onKey}>
      <div className="wl-fan-covers" aria-hidden="true">
        {/* the first article is drawn last, on top */}
        {coversDrawn
          ? [...SAMPLE_COVERS].reverse().map((a) => (
              <div key={a.id} className="wl-fan-cover">
                <BookCover id={a.id} title={a.title} col={a.col} author={a.author} idxNum={a.idxNum} />
              </div>
            ))
          : null}
      </div>
      <div className="wl-stamp" aria-hidden="true">
        <span>翻样刊</span>
        <b>No.1</b>
      </div>
      {first ? (
        <figure className="card wl-quote">
          <p className="wl-quote-kicker">金句 · 原话溯源</p>
          <blockquote className="wl-quote-text">{GOLDEN_QUOTE}</blockquote>
          <figcaption className="wl-quote-source">
            <EvidenceChip type="s" label="口播" time={GOLDEN_QUOTE_AT} asText />
            <span>《{first.title}》</span>
          </figcaption>
        </figure>
      ) : null}
    </Link>
  );
}
