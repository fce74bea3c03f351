/*
 * Runs the schedule, test notification and open-issue commands through the real dispatcher and
 * command table, with the shell, notifier and browser replaced by recording fakes. A test prepares
 * the state under its lock, releases it, calls a command and waits for the answer. It then
 * compares the answer with the other places a command can leave traces: the state, the log, the
 * saved config file, the window events and the tray. Refused commands must leave these as they
 * were.
 */
#include "schedule/schedule_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/constants.h"
#include "core/snapshot.h"
#include "fake_ports.h"
#include "fake_shell.h"
#include "temp_dir.h"

namespace vesperly {
namespace {

using testing::at_utc8;
using testing::RecordingBrowser;
using testing::RecordingNotifier;

// Member order matters: the fixed clock and the temporary directory come before the state and the
// dispatcher, and outlive them. App holds plain pointers to its siblings and the tray callback
// captures this, so a harness must stay where it was built.
struct CommandHarness {
  // 21:00 lies between the default slots, with the nightly run at 23:00 still ahead today, and is
  // 13:00 UTC on the same date.
  testing::ScopedProgramClock clock{at_utc8(2025, 3, 1, 21, 0, 0.123)};
  testing::TempDir dir;
  testing::FakeShell shell;
  RecordingNotifier notifier;
  RecordingBrowser browser;
  Runtime runtime{1};
  AppState state{dir.path() / "workspace", dir.path() / "desktop-config.json", dir.path() / "douyin-webview", true};
  App app;
  std::vector<CaptureSnapshot> tray;
  Dispatcher dispatcher{app, command_table()};

  CommandHarness() {
    app.shell = &shell;
    app.runtime = &runtime;
    app.state = &state;
    app.notifier = &notifier;
    app.browser = &browser;
    app.refresh_tray = [this](const CaptureSnapshot& s) { tray.push_back(s); };
  }

  // Inline commands answer before the dispatcher returns, task commands from the runtime.
  CommandOutcome call(const std::string& command, Json args = Json::object()) {
    // Shared ownership keeps the promise alive for an answer that arrives after the wait below has
    // given up.
    auto answer = std::make_shared<std::promise<CommandOutcome>>();
    auto future = answer->get_future();
    const bool handled = dispatcher.invoke_handler(
        Invocation{command, std::move(args), {"main", "vesperly://app/index.html", true},
                   [answer](CommandOutcome o) { answer->set_value(std::move(o)); }});
    EXPECT_TRUE(handled);
    // The limit turns a command that never answers into an ordinary error result, so the test
    // fails instead of hanging.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return make_error("no answer");
    return future.get();
  }
  // Returns a copy made under the lock, so the checks work on a stable snapshot and the lock is
  // free again for the next command.
  AppStateInner copy_state() {
    auto locked = state.lock();
    return *locked;
  }
  std::filesystem::path config_file() const { return dir.path() / "desktop-config.json"; }
};

// Drops the prefix of each log line up to and including the first "] ", which every line must
// contain, so that only the message is compared.
std::vector<std::string> logged_messages(const AppStateInner& s) {
  std::vector<std::string> out;
  for (const auto& line : s.logs) out.push_back(line.substr(line.find("] ") + 2));
  return out;
}

// The morning bell is always off here, yet its time is still validated by the command, as the
// refusal cases show.
Json schedule_json(std::string primary, std::string morning, std::string bell, bool enabled = true,
                   std::string zone = "local") {
  return Json{{"enabled", enabled},           {"primary_time", primary}, {"morning_time", morning},
              {"timezone_mode", zone},         {"morning_bell_enabled", false}, {"morning_bell_time", bell}};
}

TEST(UpdateScheduleConfig, StoresTheRecordAsGivenSavesLogsAndPublishes) {
  CommandHarness h;
  // The odd but valid forms " 07:05 " and "+6:5" show that parsing only validates: the text is
  // stored as given, not rewritten as 07:05 or 06:05.
  auto r = h.call("update_schedule_config", {{"config", schedule_json(" 07:05 ", "+6:5", "9:00", false)}});
  ASSERT_TRUE(r.ok()) << r.error();
  const OJson result = r.value().json();
  EXPECT_EQ(result["schedule"]["primary_time"], " 07:05 ");
  EXPECT_EQ(result["schedule"]["morning_time"], "+6:5");
  EXPECT_EQ(result["schedule"]["timezone_mode"], "local");
  EXPECT_EQ(result["next_schedule_display"], "已暂停自动同步");

  const auto s = h.copy_state();
  EXPECT_EQ(s.config.schedule.primary_time, " 07:05 ");
  EXPECT_EQ(s.config.schedule.morning_bell_time, "9:00");
  EXPECT_FALSE(s.config.schedule.morning_bell_enabled);
  EXPECT_EQ(logged_messages(s), std::vector<std::string>{"已更新自动同步与晨报时刻表。"});

  // Reads the file back through the config parser, which proves that the change was saved and not
  // just kept in memory.
  auto saved = parse_persisted_config(testing::read_file(h.config_file()));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->schedule, s.config.schedule);

  const auto events = h.shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].window, "main");
  EXPECT_EQ(events[0].event, "capture-updated");
  // Compared as parsed values, so the event has to carry the same snapshot as the answer but not
  // the same formatting.
  EXPECT_EQ(Json::parse(events[0].payload), Json::parse(r.value().text()));
  ASSERT_EQ(h.tray.size(), 1u);
  EXPECT_EQ(h.tray[0].schedule, s.config.schedule);
}

// Times are checked in the order primary, morning, bell, and the first failure is the answer. In
// the third case both "6:x" and "8:0:0" are bad and the morning time is reported; in the fourth
// all three are bad and the primary time is.
TEST(UpdateScheduleConfig, TheFirstInvalidTimeRefusesTheWholeRecord) {
  struct Case {
    Json config;
    std::string error;
  };
  const std::vector<Case> cases{
      {schedule_json("23:00", "06:30", "25:00"), "时间超出范围 (00:00-23:59): 25:00"},
      {schedule_json("23:00", "06:30", " 8 "), "时间格式应为 HH:MM，收到: 8"},
      {schedule_json("23:00", "6:x", "8:0:0"), "分钟格式无效: 6:x"},
      {schedule_json("-1:00", "6:x", "25:00"), "小时格式无效: -1:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // A new harness per case gives each refusal its own state and directory, so a leftover from
    // one cannot hide in the next.
    CommandHarness h;
    auto r = h.call("update_schedule_config", {{"config", c.config}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    const auto s = h.copy_state();
    // Validation has to finish before the first change: the stored schedule, log, file, window and
    // tray are all still untouched.
    EXPECT_EQ(s.config.schedule, default_schedule_config());
    EXPECT_TRUE(s.logs.empty());
    EXPECT_FALSE(std::filesystem::exists(h.config_file()));
    EXPECT_TRUE(h.shell.events().empty());
    EXPECT_TRUE(h.tray.empty());
  }
}

TEST(UpdateScheduleConfig, AValueThatIsNoScheduleIsRefusedBeforeTheBody) {
  CommandHarness h;
  // The wrong type, an object with missing fields, and null are all refused while the argument is
  // decoded, which is why the error names `config` and not a time.
  for (const Json& bad : {Json("23:00"), Json{{"enabled", true}}, Json(nullptr)}) {
    auto r = h.call("update_schedule_config", {{"config", bad}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("`config`"), std::string::npos) << r.error();
  }
  EXPECT_EQ(h.copy_state().config.schedule, default_schedule_config());
  EXPECT_TRUE(h.shell.events().empty());
}

TEST(ToggleSchedulePaused, TwoTogglesRestoreTheFlagAndLeaveTwoLines) {
  CommandHarness h;
  auto first = h.call("toggle_schedule_paused");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().json()["schedule"]["enabled"], false);
  EXPECT_EQ(first.value().json()["next_schedule_display"], "已暂停自动同步");
  // The file is read between the two toggles because the second one overwrites it; this shows that
  // the paused flag itself is saved.
  auto saved = parse_persisted_config(testing::read_file(h.config_file()));
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(saved->schedule.enabled);

  auto second = h.call("toggle_schedule_paused");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value().json()["schedule"]["enabled"], true);
  // With the flag back on, the display is computed from the default times at 21:00, so the 23:00
  // run is still today.
  EXPECT_EQ(second.value().json()["next_schedule_display"], "今日 23:00（夜间主同步 · 北京时间）");
  EXPECT_EQ(logged_messages(h.copy_state()),
            (std::vector<std::string>{"已暂停自动定时同步。", "已恢复自动定时同步。"}));
  saved = parse_persisted_config(testing::read_file(h.config_file()));
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(saved->schedule.enabled);
  EXPECT_EQ(h.shell.events().size(), 2u);
  EXPECT_EQ(h.tray.size(), 2u);
}

// The date differs from the harness clock's 1 March, so a result built from this record cannot be
// mistaken for one built from today.
DailyIssueBrief stored_issue(std::string web_url) {
  DailyIssueBrief b;
  b.issue_date = "2025-02-27";
  b.issue_number = 41;
  b.headline = "春雨";
  b.new_count = 6;
  b.free_hit_count = 2;
  b.web_url = std::move(web_url);
  b.summary = "s";
  return b;
}

TEST(TestMorningNotification, ASampleIssueWhenNoneIsStored) {
  testing::ScopedTimeZone tz("America/New_York");
  CommandHarness h;
  {
    // The inner scope releases the lock before the command is called, since the command needs the
    // state itself.
    auto locked = h.state.lock();
    locked->config.last_new_count = 12;
    locked->config.last_free_hit_count = 0;
    // An arbitrary marker: finding 77 again afterwards shows that the test notification did not
    // count as a fetch.
    locked->last_issue_fetch_at = 77;
  }
  auto r = h.call("test_morning_notification");
  ASSERT_TRUE(r.ok()) << r.error();
  // With no stored issue the sample takes number 1 and its count from last_new_count, here 12.
  EXPECT_EQ(r.value().text(),
            R"({"channel":"fake-channel","title":"晓笺第 1 期已出刊","body":"测试晨铃 · 你的私人纸刊已送达（新收 12 篇）"})");
  ASSERT_EQ(h.notifier.calls().size(), 1u);
  const auto call = h.notifier.calls()[0];
  // The id contains the program clock's milliseconds, and the fixed clock makes it predictable.
  EXPECT_EQ(call.id, "vesperly-test-" + std::to_string(unix_millis(at_utc8(2025, 3, 1, 21, 0, 0.123))));
  // A free count of zero is replaced by the ready text; the stored issue below has two and shows
  // the count instead.
  EXPECT_EQ(call.subtitle, "新收 12 篇 · 今日刊已备妥");

  const auto s = h.copy_state();
  EXPECT_EQ(s.last_notification_note, "已试弹晨报通知「晓笺第 1 期已出刊」（不影响今日真实去重记录）");
  EXPECT_EQ(logged_messages(s), std::vector<std::string>{"已触发晨报测试通知（通道：fake-channel）。"});
  // A trial must not touch the record of notified issues, or it could suppress the real
  // notification, and the sample must not be kept as the latest issue.
  EXPECT_TRUE(s.config.dedupe.notified_issues.empty());
  EXPECT_FALSE(s.config.latest_daily_issue.has_value());
  EXPECT_EQ(s.last_issue_fetch_at, 77);
  ASSERT_EQ(h.shell.events().size(), 1u);
  EXPECT_EQ(Json::parse(h.shell.events()[0].payload)["last_notification_note"], *s.last_notification_note);
}

TEST(TestMorningNotification, TheStoredIssueWhenThereIsOne) {
  CommandHarness h;
  {
    auto locked = h.state.lock();
    locked->config.latest_daily_issue = stored_issue("https://x/issue");
  }
  auto r = h.call("test_morning_notification");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().json()["title"], "晓笺第 41 期已出刊");
  EXPECT_EQ(r.value().json()["body"], "春雨（新收 6 篇）");
  EXPECT_EQ(h.notifier.calls().at(0).subtitle, "新收 6 篇 · 免单 2 篇");
  // The stored issue is only read, so it must compare equal to a freshly built copy afterwards.
  EXPECT_EQ(h.copy_state().config.latest_daily_issue, stored_issue("https://x/issue"));
}

// Covers two ways to fail: a working port that reports an error, and the stand-by port that can
// never notify. Either text must reach the caller unchanged, with no log line, note or event left
// behind.
TEST(TestMorningNotification, TheNotifiersRefusalIsTheAnswerAndChangesNothing) {
  CommandHarness h;
  UnavailableNotifier unavailable;
  for (DesktopNotifier* n : std::initializer_list<DesktopNotifier*>{&h.notifier, &unavailable}) {
    h.notifier.error = "没有桌面通知服务";
    // The harness wires its own notifier by default; replacing the pointer in App is enough for
    // the next call to use the other one.
    h.app.notifier = n;
    auto r = h.call("test_morning_notification");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), n == &unavailable ? std::string(kNotifierUnavailableText) : "没有桌面通知服务");
  }
  const auto s = h.copy_state();
  EXPECT_TRUE(s.logs.empty());
  EXPECT_FALSE(s.last_notification_note.has_value());
  EXPECT_TRUE(h.shell.events().empty());
}

TEST(TestMorningNotification, TheNotifierRunsWithoutTheLock) {
  CommandHarness h;
  // Stays empty if the hook never runs, so a missing notifier call is told apart from a held lock.
  std::optional<bool> free;
  // The hook runs inside the notifier call and probes from another thread. If the command held the
  // lock, the probe would give up after two seconds, well within the ten that call() waits, and
  // the test would see false instead of a deadlock.
  h.notifier.during_call = [&] { free = testing::state_lock_is_free(h.state); };
  ASSERT_TRUE(h.call("test_morning_notification").ok());
  ASSERT_TRUE(free.has_value());
  EXPECT_TRUE(*free);
}

TEST(OpenDailyIssueUrl, PayloadEventAndBrowser) {
  struct Case {
    const char* name;
    std::optional<std::string> stored_url;
    Json args;
    bool browser_opened;
  };
  const std::vector<Case> cases{
      {"no issue, no flag", std::nullopt, Json::object(), false},
      {"no issue, null flag", std::nullopt, {{"openExternal", nullptr}}, false},
      {"no issue, false", std::nullopt, {{"openExternal", false}}, false},
      {"no issue, true", std::nullopt, {{"openExternal", true}}, true},
      {"stored https, true", "https://cloud.example/issue", {{"openExternal", true}}, true},
      {"stored http, true", "http://cloud.example/issue", {{"openExternal", true}}, false},
      {"stored upper-case scheme, true", "HTTPS://cloud.example/issue", {{"openExternal", true}}, false},
      {"stored empty, true", "", {{"openExternal", true}}, false},
      {"stored file, true", "file:///etc/passwd", {{"openExternal", true}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedTimeZone tz("Pacific/Honolulu");  // 21:00 in Shanghai is 03:00 on that day there
    CommandHarness h;
    if (c.stored_url) {
      auto locked = h.state.lock();
      locked->config.latest_daily_issue = stored_issue(*c.stored_url);
    }
    auto r = h.call("open_daily_issue_url", c.args);
    ASSERT_TRUE(r.ok()) << r.error();
    // The default address stands in only when no issue is stored; a stored empty address stays
    // empty and is not replaced.
    const std::string want_url = c.stored_url ? *c.stored_url : endpoints().cloud_base_url + "/issue";
    OJson want = OJson::object();
    want["issue_date"] = c.stored_url ? "2025-02-27" : "2025-03-01";
    want["web_url"] = want_url;
    EXPECT_EQ(r.value().text(), dump_compact(want));
    EXPECT_EQ(h.browser.urls(), c.browser_opened ? std::vector<std::string>{want_url} : std::vector<std::string>{});
    const auto events = h.shell.events();
    // The event goes out in each case, whether or not the browser was opened, and carries the same
    // text as the answer.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, "main");
    EXPECT_EQ(events[0].event, "open-daily-issue");
    EXPECT_EQ(events[0].payload, dump_compact(want));
  }
}

TEST(OpenDailyIssueUrl, TodayIsTheMachinesLocalDate) {
  // 2025-03-01 21:00 in Shanghai is 13:00 UTC: still the 1st in London, already 02:00 on the
  // 2nd in Auckland; the schedule's zone plays no part.
  for (auto [zone, date] : {std::pair{"Europe/London", "2025-03-01"}, std::pair{"Pacific/Auckland", "2025-03-02"}}) {
    // Declared before the harness, so the zone is in force for the harness's whole life and is
    // restored only after it is gone.
    testing::ScopedTimeZone tz(zone);
    CommandHarness h;
    auto r = h.call("open_daily_issue_url");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().json()["issue_date"], date) << zone;
  }
}

// Opening is repeatable: nothing is deduplicated, so two calls give two events and two browser
// launches, while config and log stay equal to the copy taken first.
TEST(OpenDailyIssueUrl, TwiceSendsTwoEqualEventsAndChangesNothing) {
  CommandHarness h;
  const auto before = h.copy_state();
  auto a = h.call("open_daily_issue_url", {{"openExternal", true}});
  auto b = h.call("open_daily_issue_url", {{"openExternal", true}});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value().json(), b.value().json());
  const auto events = h.shell.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, events[1].payload);
  EXPECT_EQ(h.browser.urls().size(), 2u);
  const auto after = h.copy_state();
  EXPECT_EQ(after.config, before.config);
  EXPECT_EQ(after.logs, before.logs);
  // Opening an issue does not save the config either, so the file has never been created.
  EXPECT_FALSE(std::filesystem::exists(h.config_file()));
}

}  // namespace
}  // namespace vesperly
