// Records the desktop program hands to the page, with the keys it writes.

export interface ScheduleConfig {
  enabled: boolean;
  primary_time: string;
  morning_time: string;
  timezone_mode: 'asia_shanghai' | 'local';
  morning_bell_enabled: boolean;
  morning_bell_time: string;
}

export interface CloudSettings {
  cloud_base_url: string;
  offline_mock_mode: boolean;
  device_id: string | null;
  account_label: string | null;
  paired_at: string | null;
  mock_scenario: string;
}

export interface SyncBatchQuote {
  quoteId: string;
  freeReadyCount: number;
  pendingVideoIds: string[];
  pendingVideoCount: number;
  estimatedMaxCredits: number;
  unsupportedLongCount: number;
  unsupportedImageCount: number;
  credits: number;
  affordableCount: number;
  affordableCredits: number;
}

export interface DailyIssueBrief {
  issue_date: string;
  issue_number: number;
  headline: string;
  new_count: number;
  free_hit_count: number;
  web_url: string;
  summary: string;
}

export interface CapturedItemSummary {
  aweme_id: string;
  media_kind: 'video' | 'multi_image';
  aweme_type: number;
  author_name: string;
  title: string;
  duration_ms: number;
  image_count: number;
  has_media_url: boolean;
  source_endpoint: string;
}

export interface CaptureSnapshot {
  platform: string;
  app_version: string;
  stage: string;
  stage_title: string;
  stage_subtitle: string;
  active_scenario: string | null;
  target_count: number;
  total_unique: number;
  video_count: number;
  multi_image_count: number;
  pages_captured: number;
  risk_events: number;
  last_risk_reason: string | null;
  last_error: string | null;
  sampled_ok: number;
  sampled_failed: number;
  sampled_total: number;
  uploaded_artifacts_count: number;
  queued_count: number;
  queue_eta_minutes: number;
  pending_quote: SyncBatchQuote | null;
  last_sync_display: string | null;
  last_new_count: number;
  last_free_hit_count: number;
  schedule: ScheduleConfig;
  next_schedule_display: string;
  cloud: CloudSettings;
  device_token_stored: boolean;
  latest_daily_issue: DailyIssueBrief | null;
  notified_issue_count: number;
  last_notification_note: string | null;
  verification_dir: string;
  recent_items: CapturedItemSummary[];
  recent_logs: string[];
}

export interface TestNotificationResult {
  [key: string]: unknown;
}

export interface PairSuccessSummary {
  [key: string]: unknown;
}

export interface DesktopApiResponse {
  status: number;
  body: string;
}

export interface DesktopAuthResponse {
  status: number;
  body: string;
  token_stored: boolean;
  token_cleared: boolean;
}

export type StreamEventPayload =
  | { kind: 'event'; event: string; data: string }
  | { kind: 'done'; status: number }
  | { kind: 'error'; message: string; status: number | null };

export interface OpenDailyIssuePayload {
  issue_date: string;
  web_url: string;
}
