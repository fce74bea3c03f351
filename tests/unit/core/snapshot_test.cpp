/*
 * Covers the path from the application state to the window: build_capture_snapshot condenses the
 * state, snapshot_json turns the result into text, and publish sends that text to the main window
 * and refreshes the tray. Counts come from the items map, whereas the recent list follows
 * item_order, so the tests fill both. A fake shell records the calls and events, which allows the
 * publishing tests to run without real windows.
 */
#include "core/snapshot.h"
#include "shell/publish.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/runtime.h"
#include "core/schedule_clock.h"
#include "fake_shell.h"

namespace vesperly {
namespace {

// Only a picture post gets a URL here. That is why the video in the JSON test below shows
// has_media_url as false.
CapturedItem item(const std::string& id, bool picture) {
  CapturedItem it;
  it.aweme_id = id;
  it.title = "标题" + id;
  it.is_multi_image = picture;
  if (picture) it.image_urls = {"https://img/1"};
  it.source_endpoint = "/aweme/v1/web/aweme/listcollection/";
  return it;
}

// The map and the order list have to be filled together: an id missing from item_order would count
// in the totals but not appear among the recent items. Each id should be added once, since the
// list does not filter repeats.
void add(AppStateInner& s, const std::string& id, bool picture = false) {
  s.items.insert_or_assign(id, item(id, picture));
  s.item_order.push_back(id);
}

// Absent values must appear as null and empty lists as [], so that the reader of the JSON finds
// every key.
TEST(Snapshot, FreshStateWithDefaults) {
  AppStateInner s;
  s.config = default_persisted_config();
  const auto snap = build_capture_snapshot(s);
  EXPECT_EQ(snap.platform, "linux");
  // The version is written out here and in the key order test below, so both change with a new
  // version.
  EXPECT_EQ(snap.app_version, "0.5.0");
  EXPECT_EQ(snap.stage, "idle");
  EXPECT_EQ(snap.target_count, 30u);
  EXPECT_EQ(snap.total_unique, 0u);
  EXPECT_TRUE(snap.recent_items.empty());
  EXPECT_TRUE(snap.recent_logs.empty());
  const auto j = to_json(snap);
  EXPECT_TRUE(j["last_sync_display"].is_null());
  EXPECT_TRUE(j["pending_quote"].is_null());
  EXPECT_TRUE(j["latest_daily_issue"].is_null());
  EXPECT_TRUE(j["active_scenario"].is_null());
  EXPECT_EQ(j["notified_issue_count"], 0);
  EXPECT_EQ(j["recent_items"], OJson::array());
}

TEST(Snapshot, CompactJsonHasAll34KeysInOrder) {
  AppStateInner s;
  s.config = default_persisted_config();
  add(s, "1234567");
  s.active_scenario = MockScenario::risk_paused;
  // The values are given by position, so the order of the struct's members matters; the JSON check
  // further down ties each one to its key.
  s.pending_quote = SyncBatchQuote{"q1", 1, {"a"}, 1, 5, 0, 0, 10, 1, 5};
  const std::string text = snapshot_json(build_capture_snapshot(s));
  // Parsing and writing again must give the same text, which any extra white space would break.
  EXPECT_EQ(text, dump_compact(OJson::parse(text))) << "compact form: no white space between tokens";
  const char* keys[] = {"platform", "app_version", "stage", "stage_title", "stage_subtitle", "active_scenario",
                        "target_count", "total_unique", "video_count", "multi_image_count", "pages_captured",
                        "risk_events", "last_risk_reason", "last_error", "sampled_ok", "sampled_failed",
                        "sampled_total", "uploaded_artifacts_count", "queued_count", "queue_eta_minutes",
                        "pending_quote", "last_sync_display", "last_new_count", "last_free_hit_count", "schedule",
                        "next_schedule_display", "cloud", "device_token_stored", "latest_daily_issue",
                        "notified_issue_count", "last_notification_note", "verification_dir", "recent_items",
                        "recent_logs"};
  auto parsed = OJson::parse(text);
  // Has to stop the test on a mismatch, because the loop below uses the position as an index into
  // the 34 names.
  ASSERT_EQ(parsed.size(), 34u);
  std::size_t i = 0;
  for (auto it = parsed.begin(); it != parsed.end(); ++it, ++i) EXPECT_EQ(it.key(), keys[i]);
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // the prefix.
  EXPECT_EQ(text.rfind("{\"platform\":\"linux\",\"app_version\":\"0.5.0\",\"stage\":\"idle\",", 0), 0u);
  EXPECT_NE(text.find("\"active_scenario\":\"risk_paused\""), std::string::npos);
  // The keys of the quote are in camel case, unlike the snake case of the snapshot around it.
  EXPECT_NE(text.find("\"pending_quote\":{\"quoteId\":\"q1\",\"freeReadyCount\":1,\"pendingVideoIds\":[\"a\"],"
                      "\"pendingVideoCount\":1,\"estimatedMaxCredits\":5,\"unsupportedLongCount\":0,"
                      "\"unsupportedImageCount\":0,\"credits\":10,\"affordableCount\":1,\"affordableCredits\":5}"),
            std::string::npos);
  EXPECT_NE(text.find("\"recent_items\":[{\"aweme_id\":\"1234567\",\"media_kind\":\"video\",\"aweme_type\":0,"
                      "\"author_name\":\"\",\"title\":\"标题1234567\",\"duration_ms\":0,\"image_count\":0,"
                      "\"has_media_url\":false,\"source_endpoint\":\"/aweme/v1/web/aweme/listcollection/\"}]"),
            std::string::npos);
}

// An item summary can be written directly by CompactJsonWriter or by way of to_json, and both must
// give the same bytes. The quotes in the name and the negative duration exercise escaping and the
// sign.
TEST(Snapshot, ItemSummaryWritersAgree) {
  CapturedItem it = item("1234567", true);
  it.author_name = "作者\"引号\"";
  it.duration_ms = -5;
  const auto summary = to_item_summary(it);
  CompactJsonWriter w;
  write_json(w, summary);
  EXPECT_EQ(w.take(), dump_compact(to_json(summary)));
}

// Every fourth item is a picture post, 10 of 40. The list starts at 1000039 and ends 24 places
// further back at 1000015. Index 3 is 1000036, and 36 divides by four, so it is a picture; index 1
// is 1000038, a video.
TEST(Snapshot, FortyItemsShowTheNewest25NewestFirst) {
  AppStateInner s;
  for (int i = 0; i < 40; ++i) add(s, std::to_string(1000000 + i), i % 4 == 0);
  const auto snap = build_capture_snapshot(s);
  EXPECT_EQ(snap.total_unique, 40u);
  EXPECT_EQ(snap.multi_image_count, 10u);
  EXPECT_EQ(snap.video_count, 30u);
  ASSERT_EQ(snap.recent_items.size(), 25u);
  EXPECT_EQ(snap.recent_items.front().aweme_id, "1000039");
  EXPECT_EQ(snap.recent_items.back().aweme_id, "1000015");
  EXPECT_EQ(snap.recent_items[1].media_kind, MediaKind::video);
  EXPECT_EQ(snap.recent_items[3].media_kind, MediaKind::multi_image);  // 1000036
  EXPECT_TRUE(snap.recent_items[3].has_media_url);
}

TEST(Snapshot, IdsMissingFromItemsUseUpPlaces) {
  AppStateInner s;
  for (int i = 0; i < 30; ++i) add(s, std::to_string(2000000 + i));
  // Removes the items from the map only; their ids stay in item_order.
  s.items.erase("2000029");
  s.items.erase("2000020");
  const auto snap = build_capture_snapshot(s);
  // 25 ids looked at (2000029 down to 2000005), two of them missing.
  ASSERT_EQ(snap.recent_items.size(), 23u);
  EXPECT_EQ(snap.recent_items.front().aweme_id, "2000028");
  EXPECT_EQ(snap.recent_items.back().aweme_id, "2000005");
}

// The picture-post count is kept beside the map: every way of changing the items must keep
// it equal to a walk over them.
TEST(Snapshot, KindCountsFollowEveryChangeOfTheItems) {
  AppStateInner s;
  // Counts independently of the stored number, so the two can be compared after every step.
  const auto walked = [&s] {
    std::uint64_t pictures = 0;
    for (const auto& [id, it] : s.items) pictures += it.is_multi_image ? 1 : 0;
    return pictures;
  };
  // The step name appears in the failure message, as all steps share these same checks.
  const auto check = [&](const char* step, std::uint64_t pictures, std::uint64_t videos) {
    const auto snap = build_capture_snapshot(s);
    EXPECT_EQ(snap.multi_image_count, pictures) << step;
    EXPECT_EQ(snap.video_count, videos) << step;
    EXPECT_EQ(s.items.multi_image_count(), walked()) << step;
  };
  EXPECT_TRUE(s.items.emplace("1", item("1", true)));
  EXPECT_TRUE(s.items.emplace("2", item("2", false)));
  check("two added", 1, 1);
  // The refused item is a video while the stored one is a picture, so a count changed before the
  // id is looked up would show.
  EXPECT_FALSE(s.items.emplace("1", item("1", false)));  // a known id changes nothing
  check("known id again", 1, 1);
  // Replacing must take the old item's kind out of the count before adding the new one: one
  // picture becomes none.
  s.items.insert_or_assign("1", item("1", false));
  check("picture replaced by a video", 0, 2);
  s.items.insert_or_assign("3", item("3", true));
  check("new picture", 1, 2);
  EXPECT_EQ(s.items.erase("3"), 1u);
  // Erasing an id that is already gone must not lower the count again.
  EXPECT_EQ(s.items.erase("3"), 0u);
  check("picture erased", 0, 2);
  s.items.insert_or_assign("4", item("4", true));
  // A picture is still in the map at this point, so a clear that forgot the stored count would
  // leave it at 1.
  s.items.clear();
  check("cleared", 0, 0);
}

// A Linux path may hold any bytes, but the snapshot text must be valid UTF-8. FF and FE are
// replaced one by one, giving two replacement characters.
TEST(Snapshot, VerificationDirReplacesBytesTextCannotHold) {
  AppStateInner s;
  s.workspace_dir = std::string("/home/u/\xFF\xFEspace/workspace");
  EXPECT_EQ(build_capture_snapshot(s).verification_dir, "/home/u/\xEF\xBF\xBD\xEF\xBF\xBDspace/workspace");
}

// A disabled schedule gives a fixed text without a time, so the result does not depend on the
// clock.
TEST(Snapshot, NextRunTextFollowsTheSchedule) {
  AppStateInner s;
  s.config.schedule.enabled = false;
  EXPECT_EQ(build_capture_snapshot(s).next_schedule_display, "已暂停自动同步");
}

// Publishing has to send one event to the main window and call the tray callback once, with the
// same snapshot it returns to the caller.
TEST(Publish, SendsToMainAndRefreshesTheTrayAfterUnlocking) {
  testing::FakeShell shell;
  Runtime runtime(1);
  App app;
  app.shell = &shell;
  app.runtime = &runtime;
  AppState state("/tmp/w", "/nonexistent/desktop-config.json", "/tmp/d", false);
  app.state = &state;
  int refreshed = 0;
  bool refresh_took_the_lock = false;
  app.refresh_tray = [&](const CaptureSnapshot& snap) {
    ++refreshed;
    EXPECT_EQ(snap.stage, "syncing_list");
    // Publishing releases the lock before the tray is touched; were it still held, this
    // would block and the test would time out.
    auto again = state.lock();
    refresh_took_the_lock = true;
  };
  // The caller takes the lock and changes the stage under it, then hands the lock object to
  // publish, which can therefore release it itself.
  auto locked = state.lock();
  set_stage(*locked, "syncing_list", "t", "s");
  const auto snap = publish(app, locked);
  EXPECT_TRUE(refresh_took_the_lock);
  EXPECT_EQ(refreshed, 1);
  const auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].window, "main");
  EXPECT_EQ(events[0].event, "capture-updated");
  // The window receives exactly the JSON of the returned snapshot, not one built later from a
  // state that may have changed.
  EXPECT_EQ(events[0].payload, snapshot_json(snap));
}

// With true the main window is brought forward after the other is hidden; with false only the
// hiding takes place. The last entry of the expected list therefore belongs to the second call.
TEST(Publish, WindowHelpersRunInOrder) {
  testing::FakeShell shell;
  App app;
  app.shell = &shell;
  hide_window_then_show_main(app, "douyin-login", true);
  hide_window_then_show_main(app, "douyin-login", false);
  const std::vector<std::string> expected{"hide douyin-login", "show main", "unminimize main", "focus main",
                                          "hide douyin-login"};
  EXPECT_EQ(shell.calls(), expected);
}

}  // namespace
}  // namespace vesperly
