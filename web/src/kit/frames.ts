// Drawing a page over several painted frames.
import { useEffect, useState } from 'react';

// 1 at first, one more after each frame painted while `ready` held, up to `steps`: a large page
// draws a part at a time (a screenful of a large library, the welcome page's covers after its
// text), so that no drawing takes long alone. (A page left in the background gets the rest by a
// timer.)
export function usePaintedSteps(ready: boolean, steps: number): number {
  const [drawn, setDrawn] = useState(1);
  useEffect(() => {
    if (!ready || drawn >= steps) return;
    const go = () => setDrawn((d) => Math.max(d, drawn + 1));
    const frame = requestAnimationFrame(() => setTimeout(go));
    const late = setTimeout(go, 200);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(late);
    };
  }, [ready, drawn, steps]);
  return Math.min(drawn, steps);
}
