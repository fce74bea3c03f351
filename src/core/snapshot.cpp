/*
 * Copies the shared state into a self-contained record and turns that record into compact JSON.
 * Because build_capture_snapshot copies what it needs, the state lock can be released before
 * snapshot_json runs. snapshot_json writes the keys by hand in a fixed order, and to_json parses
 * that text back, so a new field needs a line in the builder and one in the writer.
 */
#include "core/snapshot.h"

#include "core/constants.h"
#include "core/schedule_clock.h"
#include "core/text.h"

namespace vesperly {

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
  s.multi_image_count = state.items.multi_image_count();
  s.video_count = state.items.video_count();
  s.pages_captured = state.pages_captured;
  s.risk_events = state.risk_events;
  s.last_risk_reason = state.last_risk_reason;
  s.last_error = state.last_error;
  // The conditional picks the counter to raise, so the two add up to sampled_total: three good
  // results and one bad give 3, 1 and 4.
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
  // Worked out from the clock at each build, so this text can change between two snapshots of an
  // unchanged state.
  s.next_schedule_display = next_scheduled_run(state.config.schedule, program_clock().now());
  s.cloud = state.config.cloud;
  s.device_token_stored = state.device_token_stored;
  s.latest_daily_issue = state.config.latest_daily_issue;
  s.notified_issue_count = state.config.dedupe.notified_issues.size();
  s.last_notification_note = state.last_notification_note;
  // A Linux path is plain bytes and need not be UTF-8, while JSON text must be. After a
  // replacement the text no longer names the real directory, so use it for display, not for
  // opening files.
  s.verification_dir = sanitize_utf8(state.workspace_dir.native());

  // Newest first; ids missing from `items` still use up one of the 25 places.
  std::size_t looked = 0;
  // The count rises for each id visited, found or not: with 40 ids, of which 5 among the newest 25
  // are missing, 20 summaries come out.
  for (auto it = state.item_order.rbegin(); it != state.item_order.rend() && looked < kRecentItemsWalk; ++it, ++looked) {
    if (auto found = state.items.find(*it); found != state.items.end()) {
      s.recent_items.push_back(to_item_summary(found->second));
    }
  }
  // Oldest line first, unlike the items above; push_log already bounds the length.
  s.recent_logs.assign(state.logs.begin(), state.logs.end());
  return s;
}

std::string snapshot_json(const CaptureSnapshot& s) {
  CompactJsonWriter w;
  // An absent record is written as null instead of being left out, so the set of top-level keys is
  // the same in every snapshot. A present one is serialized on its own, and its finished text goes
  // in through raw.
  const auto opt_record = [&w](const auto& v) {
    if (v) {
      w.raw(dump_compact(to_json(*v)));
    } else {
      w.null();
    }
  };
  w.begin_object();
  // The comma operator guarantees that the key is written before its value. Each key must be
  // followed by exactly one value, null, raw text or array, or the output stops being valid JSON.
  w.key("platform"), w.value(s.platform);
  w.key("app_version"), w.value(s.app_version);
  w.key("stage"), w.value(s.stage);
  w.key("stage_title"), w.value(s.stage_title);
  w.key("stage_subtitle"), w.value(s.stage_subtitle);
  w.key("active_scenario");
  if (s.active_scenario) {
    w.value(to_text(*s.active_scenario));
  } else {
    w.null();
  }
  w.key("target_count"), w.value(s.target_count);
  w.key("total_unique"), w.value(s.total_unique);
  w.key("video_count"), w.value(s.video_count);
  w.key("multi_image_count"), w.value(s.multi_image_count);
  w.key("pages_captured"), w.value(s.pages_captured);
  w.key("risk_events"), w.value(s.risk_events);
  w.key("last_risk_reason"), w.value(s.last_risk_reason);
  w.key("last_error"), w.value(s.last_error);
  w.key("sampled_ok"), w.value(s.sampled_ok);
  w.key("sampled_failed"), w.value(s.sampled_failed);
  w.key("sampled_total"), w.value(s.sampled_total);
  w.key("uploaded_artifacts_count"), w.value(s.uploaded_artifacts_count);
  w.key("queued_count"), w.value(s.queued_count);
  w.key("queue_eta_minutes"), w.value(s.queue_eta_minutes);
  w.key("pending_quote"), opt_record(s.pending_quote);
  w.key("last_sync_display"), w.value(s.last_sync_display);
  w.key("last_new_count"), w.value(s.last_new_count);
  w.key("last_free_hit_count"), w.value(s.last_free_hit_count);
  w.key("schedule"), w.raw(dump_compact(to_json(s.schedule)));
  w.key("next_schedule_display"), w.value(s.next_schedule_display);
  w.key("cloud"), w.raw(dump_compact(to_json(s.cloud)));
  w.key("device_token_stored"), w.value(s.device_token_stored);
  w.key("latest_daily_issue"), opt_record(s.latest_daily_issue);
  w.key("notified_issue_count"), w.value(s.notified_issue_count);
  w.key("last_notification_note"), w.value(s.last_notification_note);
  w.key("verification_dir"), w.value(s.verification_dir);
  w.key("recent_items");
  w.begin_array();
  // Items go straight into the same writer, without a JSON tree in between.
  for (const auto& item : s.recent_items) write_json(w, item);
  w.end_array();
  w.key("recent_logs");
  w.begin_array();
  for (const auto& line : s.recent_logs) w.value(line);
  w.end_array();
  w.end_object();
  return w.take();
}

// Command results carry the snapshot as a JSON value; it is read back from the one writer so
// that the key order has a single source.
OJson to_json(const CaptureSnapshot& s) { return OJson::parse(snapshot_json(s)); }

}  // namespace vesperly
