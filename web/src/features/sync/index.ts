// The desktop controls of synchronisation that pages place: the account page's sync card with
// the desktop's snapshot feed, the platform QR card and the backlog bar.
export { SyncCard } from './SyncCard';
export { useSnapshotFeed, type SnapshotFeed } from './snapshot';
export { cardBranch } from './sync-card';
export { DouyinQrSyncCard } from './DouyinQrSyncCard';
export type { QrMode } from './qr-sync';
export { SyncBacklogBar } from './SyncBacklogBar';
