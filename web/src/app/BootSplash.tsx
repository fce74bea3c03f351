import { BellIcon } from '../kit/icons';

export function BootSplash() {
  return (
    <div className="boot" role="status" aria-label="正在打开晓笺">
      <BellIcon size={44} />
    </div>
  );
}
