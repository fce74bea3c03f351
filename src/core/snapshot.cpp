#include "core/snapshot.h"

#include "core/constants.h"
#include "core/schedule_clock.h"
#include "core/text.h"
#include "shell/shell.h"

namespace vesperly {

inline constexpr const char* kMainWindow = "main";

CaptureSnapshot build_capture_snapshot(const AppStateInner& state) {
  CaptureSnapshot s;
  s.platform = std::string(kPlatformName);
  s.app_version = std::string(kAppVersion);
  s.stage = state.stage;
  s.stage_title = state.stage_title;
  s.stage_subtitle = state.stage_subtitle;
  s.active_scenario = state.active_scenario;
  s.target_count = state.target_count;
  s.total_unique = state.items.size();
  for (const auto& [id, item] : state.items) {
    (item.is_multi_image ? s.multi_image_count : s.video_count) += 1;
  }
  s.pages_captured = state.pages_captured;
  s.risk_events = state.risk_events;
  s.last_risk_reason = state.last_risk_reason;
  s.last_error = state.last_error;
  for (const auto& r : state.sample_results) (r.ok ? s.sampled_ok : s.sampled_failed) += 1;
  s.sampled_total = state.sample_results.size();
  s.uploaded_artifacts_count = state.uploaded_artifacts_count;
  s.queued_count = state.queued_count;
  s.queue_eta_minutes = 0;
  s.pending_quote = state.pending_quote;
  s.last_sync_display = state.config.last_sync_display;
  s.last_new_count = state.config.last_new_count;
  s.last_free_hit_count = state.config.last_free_hit_count;
  s.schedule = state.config.schedule;
  s.next_schedule_display = next_scheduled_run(state.config.schedule, program_clock().now());
  s.cloud = state.config.cloud;
  s.device_token_stored = state.device_token_stored;
  s.latest_daily_issue = state.config.latest_daily_issue;
  s.notified_issue_count = state.config.dedupe.notified_issues.size();
  s.last_notification_note = state.last_notification_note;
  s.verification_dir = sanitize_utf8(state.workspace_dir.native());

  // Newest first; ids missing from `items` still use up one of the 25 places.
  std::size_t looked = 0;
  for (auto it = state.item_order.rbegin(); it != state.item_order.rend() && looked < kRecentItemsWalk; ++it, ++looked) {
    if (auto found = state.items.find(*it); found != state.items.end()) {
      s.recent_items.push_back(to_item_summary(found->second));
    }
  }
  s.recent_logs.assign(state.logs.begin(), state.logs.end());
  return s;
}

static OJson opt_text(const std::optional<std::string>& v) { return v ? OJson(*v) : OJson(nullptr); }

OJson to_json(const CaptureSnapshot& s) {
  OJson j = OJson::object();
  j["platform"] = s.platform;
  j["app_version"] = s.app_version;
  j["stage"] = s.stage;
  j["stage_title"] = s.stage_title;
  j["stage_subtitle"] = s.stage_subtitle;
  j["active_scenario"] = s.active_scenario ? OJson(std::string(to_text(*s.active_scenario))) : OJson(nullptr);
  j["target_count"] = s.target_count;
  j["total_unique"] = s.total_unique;
  j["video_count"] = s.video_count;
  j["multi_image_count"] = s.multi_image_count;
  j["pages_captured"] = s.pages_captured;
  j["risk_events"] = s.risk_events;
  j["last_risk_reason"] = opt_text(s.last_risk_reason);
  j["last_error"] = opt_text(s.last_error);
  j["sampled_ok"] = s.sampled_ok;
  j["sampled_failed"] = s.sampled_failed;
  j["sampled_total"] = s.sampled_total;
  j["uploaded_artifacts_count"] = s.uploaded_artifacts_count;
  j["queued_count"] = s.queued_count;
  j["queue_eta_minutes"] = s.queue_eta_minutes;
  j["pending_quote"] = s.pending_quote ? to_json(*s.pending_quote) : OJson(nullptr);
  j["last_sync_display"] = opt_text(s.last_sync_display);
  j["last_new_count"] = s.last_new_count;
  j["last_free_hit_count"] = s.last_free_hit_count;
  j["schedule"] = to_json(s.schedule);
  j["next_schedule_display"] = s.next_schedule_display;
  j["cloud"] = to_json(s.cloud);
  j["device_token_stored"] = s.device_token_stored;
  j["latest_daily_issue"] = s.latest_daily_issue ? to_json(*s.latest_daily_issue) : OJson(nullptr);
  j["notified_issue_count"] = s.notified_issue_count;
  j["last_notification_note"] = opt_text(s.last_notification_note);
  j["verification_dir"] = s.verification_dir;
  OJson items = OJson::array();
  for (const auto& item : s.recent_items) items.push_back(to_json(item));
  j["recent_items"] = std::move(items);
  j["recent_logs"] = s.recent_logs;
  return j;
}

std::string snapshot_json(const CaptureSnapshot& s) { return dump_compact(to_json(s)); }

void emit_capture_updated(App& app, const CaptureSnapshot& snapshot) {
  if (app.shell) app.shell->emit_event(kMainWindow, "capture-updated", snapshot_json(snapshot));
  if (app.refresh_tray) app.refresh_tray(snapshot);
}

void show_main_window(App& app) {
  if (!app.shell) return;
  app.shell->show_window(kMainWindow);
  app.shell->unminimize_window(kMainWindow);
  app.shell->focus_window(kMainWindow);
}

void hide_window_then_show_main(App& app, const std::string& window_label, bool show_main) {
  if (app.shell) app.shell->hide_window(window_label);
  if (show_main) show_main_window(app);
}

CaptureSnapshot publish(App& app, AppState::Locked& locked) {
  CaptureSnapshot snapshot = build_capture_snapshot(*locked);
  locked.unlock();
  emit_capture_updated(app, snapshot);
  return snapshot;
}

}  // namespace vesperly
