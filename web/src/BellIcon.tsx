export function BellIcon({ size = 23 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path d="M12 3.5c-3 0-5 2.3-5 5.2v3.9l-1.7 2.5h13.4L17 12.6V8.7c0-2.9-2-5.2-5-5.2z" fill="currentColor" />
      <path d="M9.8 17.6a2.3 2.3 0 0 0 4.4 0" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
    </svg>
  );
}
