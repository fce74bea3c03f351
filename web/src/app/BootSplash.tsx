import { BellIcon } from '../kit/icons';

// index.html holds this very markup in its root, so the splash paints before the style sheet and
// the modules are in, and mounting over it changes nothing (a test keeps the two equal).
export function BootSplash() {
  return (
    <div className="boot" role="status" aria-label="正在打开晓笺">
      <BellIcon size={44} />
    </div>
  );
}
