#pragma once
// CaptureSnapshot: the self-contained view of AppState that the web interface and the tray see.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"

namespace vesperly {

inline constexpr std::size_t kRecentItemsWalk = 25;

struct CaptureSnapshot {
  std::string platform;
  std::string app_version;
  std::string stage;
  std::string stage_title;
  std::string stage_subtitle;
  std::optional<MockScenario> active_scenario;
  std::uint64_t target_count = 0;
  std::uint64_t total_unique = 0;
  std::uint64_t video_count = 0;
  std::uint64_t multi_image_count = 0;
  std::uint64_t pages_captured = 0;
  std::uint64_t risk_events = 0;
  std::optional<std::string> last_risk_reason;
  std::optional<std::string> last_error;
  std::uint64_t sampled_ok = 0;
  std::uint64_t sampled_failed = 0;
  std::uint64_t sampled_total = 0;
  std::uint64_t uploaded_artifacts_count = 0;
  std::uint64_t queued_count = 0;
  std::uint32_t queue_eta_minutes = 0;
  std::optional<SyncBatchQuote> pending_quote;
  std::optional<std::string> last_sync_display;
  std::uint64_t last_new_count = 0;
  std::uint64_t last_free_hit_count = 0;
  ScheduleConfig schedule;
  std::string next_schedule_display;
  CloudSettings cloud;
  bool device_token_stored = false;
  std::optional<DailyIssueBrief> latest_daily_issue;
  std::uint64_t notified_issue_count = 0;
  std::optional<std::string> last_notification_note;
  std::string verification_dir;
  std::vector<CapturedItemSummary> recent_items;
  std::vector<std::string> recent_logs;
};

// Call with the state lock held. Never fails, changes nothing.
CaptureSnapshot build_capture_snapshot(const AppStateInner& state);
OJson to_json(const CaptureSnapshot& s);
// The compact JSON form: the payload of capture-updated and the result of commands.
std::string snapshot_json(const CaptureSnapshot& s);

}  // namespace vesperly
