// Beside the hero: the sample issue's three covers fanned out, a stamp and one traced quote.
// The whole block is one way into the sample issue.
import type { KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';

export function SampleFan() {
  const navigate = useNavigate();
  const go = () => navigate('/sample');
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      go();
    }
  };
  return (
    <div className="wl-fan" role="link" tabIndex={0} aria-label="免登翻阅创刊样刊" onClick={go} onKeyDown={onKey}>
      <div className="wl-stamp" aria-hidden="true">
        <span>翻样刊</span>
        <b>No.1</b>
      </div>
    </div>
  );
}
