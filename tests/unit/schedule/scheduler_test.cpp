/*
 * Exercises the scheduler on three levels. The first tests call plan_tick directly on an
 * AppStateInner with chosen times and check which slot fires, which key is recorded and when the
 * morning bell asks for a fetch. The middle tests run scheduler_tick through TickHarness, whose
 * fake ports count calls and probe the state lock, so a fetched issue can be followed through the
 * notifier, the stored record, the config file and the published event. State carries over between
 * ticks of one harness, which is how repeats are held back. The last test times run_periodically
 * against the real steady clock.
 */
#include "schedule/scheduler.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "core/snapshot.h"
#include "fake_ports.h"
#include "fake_shell.h"
#include "temp_dir.h"

namespace vesperly {
namespace {

using testing::at_utc8;
using testing::RecordingNotifier;
using testing::ScopedTimeZone;
using testing::utc;
using namespace std::chrono_literals;

// Cuts each line after its first "] ", so the comparisons don't depend on the prefix. Lines are
// expected to have such a prefix: without one, npos + 2 wraps to 1 and only the first character is
// dropped.
std::vector<std::string> logged_messages(const AppStateInner& s) {
  std::vector<std::string> out;
  for (const auto& line : s.logs) out.push_back(line.substr(line.find("] ") + 2));
  return out;
}

// --- the locked part: slots and the bell check ----------------------------------------------

TEST(SchedulerSlots, StartedAt2310FiresTheNightlyRunAtOnceAndOnlyOnce) {
  AppStateInner s;
  // 23:10 is 600 s after the default 23:00 slot, still inside the 900 s window, so a late start
  // catches up.
  auto plan = plan_tick(s, at_utc8(2025, 3, 1, 23, 10));
  EXPECT_TRUE(plan.start_scheduled_run);
  EXPECT_EQ(logged_messages(s), std::vector<std::string>{"定时时钟触发：夜间主同步（2025-03-01）"});
  EXPECT_EQ(s.fired_schedule_keys, std::set<std::string>{"2025-03-01:primary:23:00"});
  // The ten ticks run from 23:10:30 to 23:15:00, all still inside the window, so only the recorded
  // key can hold the slot back.
  for (int i = 1; i <= 10; ++i) {
    EXPECT_FALSE(plan_tick(s, at_utc8(2025, 3, 1, 23, 10) + i * 30s).start_scheduled_run);
  }
  EXPECT_EQ(s.logs.size(), 1u);
}

TEST(SchedulerSlots, FiresFromZeroToNineHundredWholeSecondsAfterTheSlotTime) {
  const auto slot = at_utc8(2025, 3, 1, 23, 0);
  struct Case {
    std::chrono::milliseconds after;
    bool fires;
  };
  // The difference is cut to whole seconds toward zero before it is compared with 0 and 900. So
  // -500 ms counts as 0 and fires, -1000 ms is -1 and does not, 900999 ms is still 900, and 901000
  // ms is one second too late.
  const std::vector<Case> cases{
      {-1000ms, false}, {-500ms, true}, {-1ms, true},   {0ms, true},       {1ms, true},
      {899999ms, true}, {900000ms, true}, {900999ms, true}, {901000ms, false}, {3600000ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after.count());
    AppStateInner s;
    EXPECT_EQ(plan_tick(s, slot + c.after).start_scheduled_run, c.fires);
  }
}

TEST(SchedulerSlots, TheWindowEndsAtMidnightInTheScheduleZone) {
  AppStateInner s;
  s.config.schedule.primary_time = "23:50";
  // 00:05 is 900 s after yesterday's 23:50, but the slot is compared with today's 23:50.
  EXPECT_FALSE(plan_tick(s, at_utc8(2025, 3, 2, 0, 5)).start_scheduled_run);
  // Half a second past midnight is only 600.5 s after the old slot, yet the new date already moves
  // the comparison to a slot almost a day ahead.
  EXPECT_FALSE(plan_tick(s, at_utc8(2025, 3, 2, 0, 0, 0.5)).start_scheduled_run);
  EXPECT_TRUE(plan_tick(s, at_utc8(2025, 3, 1, 23, 59, 59)).start_scheduled_run);
}

TEST(SchedulerSlots, ARunInProgressForTheWholeWindowSkipsTheSlotThatDay) {
  AppStateInner s;
  s.sync_running = true;
  // 31 ticks cover 23:00:00 to 23:15:00, both ends of the window included.
  for (int i = 0; i <= 30; ++i) EXPECT_FALSE(plan_tick(s, at_utc8(2025, 3, 1, 23, 0) + i * 30s).start_scheduled_run);
  s.sync_running = false;
  // 23:15:31 is 931 s after the slot. A slot missed because of a running sync is not made up once
  // the sync ends.
  EXPECT_FALSE(plan_tick(s, at_utc8(2025, 3, 1, 23, 15, 31)).start_scheduled_run);
  // A slot that was held back leaves no key, so the set records runs that were started, not slots
  // that went by.
  EXPECT_TRUE(s.fired_schedule_keys.empty());
  EXPECT_TRUE(plan_tick(s, at_utc8(2025, 3, 2, 23, 0, 10)).start_scheduled_run);
}

TEST(SchedulerSlots, EqualTimesFireTheNightlySlotFirstAndTheMorningSlotLater) {
  AppStateInner s;
  s.config.schedule.primary_time = "06:30";
  s.config.schedule.morning_time = "06:30";
  // Both slots are due here, but one tick starts at most one run; the morning slot stays unfired
  // and has no key yet.
  EXPECT_TRUE(plan_tick(s, at_utc8(2025, 3, 1, 6, 30, 5)).start_scheduled_run);
  // plan_tick only decides and leaves sync_running alone, so the test has to play the part of the
  // started run itself.
  s.sync_running = true;  // the run it started
  EXPECT_FALSE(plan_tick(s, at_utc8(2025, 3, 1, 6, 30, 35)).start_scheduled_run);
  s.sync_running = false;
  // 65 s after 06:30 the window is still open. The primary key is already in the set, so the check
  // moves on to the morning slot.
  EXPECT_TRUE(plan_tick(s, at_utc8(2025, 3, 1, 6, 31, 5)).start_scheduled_run);
  EXPECT_FALSE(plan_tick(s, at_utc8(2025, 3, 1, 6, 31, 35)).start_scheduled_run);
  EXPECT_EQ(logged_messages(s), (std::vector<std::string>{"定时时钟触发：夜间主同步（2025-03-01）",
                                                          "定时时钟触发：晨间增量补齐（2025-03-01）"}));
  // The set sorts its keys, so morning stands before primary here although it fired second; the
  // log above keeps the real order.
  EXPECT_EQ(s.fired_schedule_keys,
            (std::set<std::string>{"2025-03-01:morning:06:30", "2025-03-01:primary:06:30"}));
}

// The configured time text is part of the key, so a new time has no key yet and may fire on a day
// that already had a run. At 23:06 the new 23:05 slot is 60 s old and therefore due.
TEST(SchedulerSlots, AChangedTimeThatJustPassedFiresAgain) {
  AppStateInner s;
  EXPECT_TRUE(plan_tick(s, at_utc8(2025, 3, 1, 23, 1)).start_scheduled_run);
  s.config.schedule.primary_time = "23:05";
  EXPECT_TRUE(plan_tick(s, at_utc8(2025, 3, 1, 23, 6)).start_scheduled_run);
  // Same clock time written differently is another key too.
  s.config.schedule.primary_time = " 23:05";
  EXPECT_TRUE(plan_tick(s, at_utc8(2025, 3, 1, 23, 6, 30)).start_scheduled_run);
  EXPECT_EQ(s.fired_schedule_keys, (std::set<std::string>{"2025-03-01:primary: 23:05", "2025-03-01:primary:23:00",
                                                           "2025-03-01:primary:23:05"}));
}

// A time with seconds is rejected, while a one-digit hour is accepted. The key keeps the text as
// configured, "6:30" and not "06:30". The rejected primary time must not end the check before the
// morning slot is looked at.
TEST(SchedulerSlots, InvalidTimesNeverFireAndDoNotHideTheOtherSlot) {
  AppStateInner s;
  s.config.schedule.primary_time = "23:00:00";
  s.config.schedule.morning_time = "6:30";
  EXPECT_FALSE(plan_tick(s, at_utc8(2025, 3, 1, 23, 0, 5)).start_scheduled_run);
  EXPECT_TRUE(plan_tick(s, at_utc8(2025, 3, 1, 6, 30, 5)).start_scheduled_run);
  EXPECT_EQ(s.fired_schedule_keys, std::set<std::string>{"2025-03-01:morning:6:30"});
}

TEST(SchedulerSlots, LocalModeAcrossTheAutumnChangeRunsTheRepeatedHourOnce) {
  // Local mode reads the process time zone, so the zone has to stay set for as long as plan_tick
  // is called below.
  ScopedTimeZone tz("America/New_York");
  AppStateInner s;
  s.config.schedule.timezone_mode = TimezoneMode::local;
  s.config.schedule.primary_time = "01:30";
  // 01:30 EDT (05:30 UTC), then 01:30 again an hour later in EST (06:30 UTC).
  EXPECT_TRUE(plan_tick(s, utc(2025, 11, 2, 5, 30, 10)).start_scheduled_run);
  // The second 01:30 has the same local date and the same time text, hence the same key, and
  // counts as already fired.
  EXPECT_FALSE(plan_tick(s, utc(2025, 11, 2, 6, 30, 10)).start_scheduled_run);
  EXPECT_EQ(s.fired_schedule_keys, std::set<std::string>{"2025-11-02:primary:01:30"});
  // The local date names the key: 23:00 local on 2 November is 04:00 UTC on the 3rd.
  s.config.schedule.primary_time = "23:00";
  EXPECT_TRUE(plan_tick(s, utc(2025, 11, 3, 4, 0, 10)).start_scheduled_run);
  EXPECT_TRUE(s.fired_schedule_keys.contains("2025-11-02:primary:23:00"));
}

TEST(SchedulerBell, PausedScheduleStartsNoRunButTheBellStillFetches) {
  AppStateInner s;
  s.config.schedule.enabled = false;
  s.config.schedule.primary_time = "08:00";
  s.device_token_stored = true;
  // The primary time is set to 08:00 so that a run would be due at this very moment; only the
  // disabled schedule prevents it.
  auto plan = plan_tick(s, at_utc8(2025, 3, 1, 8, 0, 10));
  EXPECT_FALSE(plan.start_scheduled_run);
  EXPECT_TRUE(plan.fetch_issue);
  // The fetch time is stamped when the fetch is planned, before any reply exists, so a failed
  // fetch also counts toward the waiting time.
  EXPECT_EQ(s.last_issue_fetch_at, unix_seconds(at_utc8(2025, 3, 1, 8, 0, 10)));
  EXPECT_TRUE(s.fired_schedule_keys.empty());
  EXPECT_TRUE(s.logs.empty());
}

TEST(SchedulerBell, ConditionsOfTheFetch) {
  const auto in_window = at_utc8(2025, 3, 1, 8, 30);
  struct Case {
    const char* name;
    std::function<void(AppStateInner&)> setup;
    SystemTime now;
    bool fetch;
  };
  // Each case changes one condition of a state that would otherwise fetch at 08:30. The default
  // window runs from 08:00 to 10:00, so 07:59:59 and 10:00:01 fall just outside. The last two
  // cases put the minimum gap between fetches at exactly 300 s.
  const std::vector<Case> cases{
      {"paired, in the window", [](AppStateInner&) {}, in_window, true},
      {"a run in progress does not matter", [](AppStateInner& s) { s.sync_running = true; }, in_window, true},
      {"no device token", [](AppStateInner& s) { s.device_token_stored = false; }, in_window, false},
      {"bell off", [](AppStateInner& s) { s.config.schedule.morning_bell_enabled = false; }, in_window, false},
      {"bell time invalid", [](AppStateInner& s) { s.config.schedule.morning_bell_time = "8"; }, in_window, false},
      {"before the bell", [](AppStateInner&) {}, at_utc8(2025, 3, 1, 7, 59, 59), false},
      {"after the window", [](AppStateInner&) {}, at_utc8(2025, 3, 1, 10, 0, 1), false},
      {"today already announced",
       [](AppStateInner& s) { s.config.dedupe.notified_issues["2025-03-01"] = "x"; }, in_window, false},
      {"yesterday announced only",
       [](AppStateInner& s) { s.config.dedupe.notified_issues["2025-02-28"] = "x"; }, in_window, true},
      {"fetched 299 s ago",
       [in_window](AppStateInner& s) { s.last_issue_fetch_at = unix_seconds(in_window) - 299; }, in_window, false},
      {"fetched 300 s ago",
       [in_window](AppStateInner& s) { s.last_issue_fetch_at = unix_seconds(in_window) - 300; }, in_window, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateInner s;
    s.device_token_stored = true;
    c.setup(s);
    // Taken before the call because plan_tick overwrites the stamp when it fetches. A refused
    // fetch must leave it alone, or each refusal would push the next fetch further away.
    const auto before = s.last_issue_fetch_at;
    EXPECT_EQ(plan_tick(s, c.now).fetch_issue, c.fetch);
    EXPECT_EQ(s.last_issue_fetch_at, c.fetch ? unix_seconds(c.now) : before);
  }
}

// --- whole ticks with fake ports ----------------------------------------------------------

struct TickHarness {
  // The harness wires a real AppState in a temporary directory to fake ports. Its callbacks
  // capture this, so a harness must stay where it was built and not be copied or moved. The
  // directory is declared before the state, so it is destroyed after it.
  testing::ScopedProgramClock clock{at_utc8(2025, 3, 1, 0, 0)};
  testing::TempDir dir;
  testing::FakeShell shell;
  RecordingNotifier notifier;
  AppState state{dir.path() / "workspace", dir.path() / "desktop-config.json", dir.path() / "douyin-webview", true};
  App app;
  std::vector<CaptureSnapshot> tray;
  int runs_started = 0;
  int fetches = 0;
  // Each entry is true if the state lock could be taken at that moment, which shows that the tick
  // had released it before calling out.
  std::vector<bool> lock_free_during;  // probed inside every port call
  // The default reply is a fetch that succeeded and found no issue, which is different from an
  // error.
  IssueFetch reply = std::optional<DailyIssueBrief>{};
  SchedulerPorts ports;

  TickHarness() {
    app.shell = &shell;
    app.state = &state;
    app.notifier = &notifier;
    app.refresh_tray = [this](const CaptureSnapshot& s) {
      tray.push_back(s);
      lock_free_during.push_back(testing::state_lock_is_free(state));
    };
    ports.start_scheduled_run = [this] {
      ++runs_started;
      lock_free_during.push_back(testing::state_lock_is_free(state));
    };
    // The coroutine reads its captured this through the lambda object, which lives in ports for as
    // long as the harness does. co_return copies reply, so repeated fetches get the same answer.
    ports.fetch_today_issue = [this]() -> Task<IssueFetch> {
      ++fetches;
      lock_free_during.push_back(testing::state_lock_is_free(state));
      co_return reply;
    };
    notifier.during_call = [this] { lock_free_during.push_back(testing::state_lock_is_free(state)); };
  }

  // Runs one tick to completion on its own io_context. The program clock is set first so that
  // timestamps written during the tick agree with now. An exception from the coroutine leaves
  // through io.run(); a coroutine that stops without pending work leaves finished false. The
  // ASSERT only returns from this helper, not from the calling test.
  void tick(SystemTime now) {
    clock.clock().set(now);
    asio::io_context io;
    bool finished = false;
    asio::co_spawn(io, scheduler_tick(app, ports, now), [&](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
      finished = true;
    });
    io.run();
    ASSERT_TRUE(finished);
  }
  // Copies the state under the lock, so a test can compare fields afterwards without holding it.
  AppStateInner copy_state() {
    auto locked = state.lock();
    return *locked;
  }
  // An empty list also gives true, so the result means something only beside checks that the ports
  // were called.
  bool lock_was_always_free() const {
    for (bool b : lock_free_during) {
      if (!b) return false;
    }
    return true;
  }
};

// Builds the issue by parsing a reply body instead of filling the struct, so it equals what a real
// fetch would yield. The date goes into the JSON unescaped and must be plain text.
DailyIssueBrief todays_issue(std::string date = "2025-03-01") {
  auto r = read_today_issue_reply(
      200, R"({"issue":{"issueDate":")" + date + R"(","issueNumber":3,"headline":"雨夜读书","newCount":4,"freeHitCount":1}})");
  return *r.value();
}

TEST(SchedulerTick, RefreshesTheTrayAndStartsTheRunWithoutTheLockAndSendsNoEvent) {
  TickHarness h;
  h.tick(at_utc8(2025, 3, 1, 23, 10));
  EXPECT_EQ(h.runs_started, 1);
  ASSERT_EQ(h.tray.size(), 1u);
  // Tonight's slot has just fired and this morning's is long past, so the next one is tomorrow's
  // 06:30.
  EXPECT_EQ(h.tray[0].next_schedule_display, "明日 06:30（晨间增量补齐 · 北京时间）");
  // The one log line is the trigger message, so the tray snapshot is taken after the slot was
  // planned.
  EXPECT_EQ(h.tray[0].recent_logs.size(), 1u);
  EXPECT_TRUE(h.shell.events().empty());
  EXPECT_EQ(h.fetches, 0);
  h.tick(at_utc8(2025, 3, 1, 23, 10, 30));
  EXPECT_EQ(h.runs_started, 1);
  EXPECT_EQ(h.tray.size(), 2u);
  EXPECT_TRUE(h.lock_was_always_free());
}

TEST(SchedulerTick, ADeliveredNotificationIsRecordedSavedPublishedAndEndsTheDaysFetches) {
  TickHarness h;
  h.reply = std::optional<DailyIssueBrief>{todays_issue()};
  const auto now = at_utc8(2025, 3, 1, 8, 0, 12.25);
  h.tick(now);
  EXPECT_EQ(h.fetches, 1);
  ASSERT_EQ(h.notifier.calls().size(), 1u);
  const auto call = h.notifier.calls()[0];
  EXPECT_EQ(call.id, "vesperly-issue-2025-03-01");
  EXPECT_EQ(call.title, "晓笺第 3 期已出刊");
  EXPECT_EQ(call.subtitle, "新收 4 篇 · 免单 1 篇");
  EXPECT_EQ(call.body, "雨夜读书（新收 4 篇）");

  const auto s = h.copy_state();
  // The key is the issue date in the schedule zone, the value the moment of delivery in UTC:
  // 08:00:12.25 at UTC+8 becomes 00:00:12.250.
  EXPECT_EQ(s.config.dedupe.notified_issues,
            (std::map<std::string, std::string>{{"2025-03-01", "2025-03-01T00:00:12.250+00:00"}}));
  EXPECT_EQ(s.config.latest_daily_issue, todays_issue());
  EXPECT_EQ(s.last_notification_note, "已推送「晓笺第 3 期已出刊」（fake-channel）");
  EXPECT_TRUE(h.lock_was_always_free());

  // Saved: the file holds the record and the issue.
  auto saved = parse_persisted_config(testing::read_file(h.dir.path() / "desktop-config.json"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->dedupe, s.config.dedupe);
  EXPECT_EQ(saved->latest_daily_issue, todays_issue());

  // Published once, after the tick's own tray refresh.
  const auto events = h.shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "capture-updated");
  const auto payload = Json::parse(events[0].payload);
  EXPECT_EQ(payload["notified_issue_count"], 1);
  EXPECT_EQ(payload["latest_daily_issue"]["issue_date"], "2025-03-01");
  // One refresh belongs to the tick itself, the other to the publishing of the new state.
  EXPECT_EQ(h.tray.size(), 2u);

  // The probe now finds today's date: no more fetches that day.
  for (int i = 1; i <= 30; ++i) h.tick(now + i * 300s);
  EXPECT_EQ(h.fetches, 1);
  EXPECT_EQ(h.notifier.calls().size(), 1u);
}

TEST(SchedulerTick, WithAFailingNotifierTheBellFetchesEveryFiveMinutesThroughTheWindow) {
  for (int phase : {0, 10}) {
    SCOPED_TRACE(phase);
    TickHarness h;
    h.reply = std::optional<DailyIssueBrief>{todays_issue()};
    h.notifier.error = "no notification service";
    std::vector<SystemTime> fetch_times;
    // The harness's own port is kept and called from the replacement, so its counting and lock
    // probe go on working.
    auto counting = h.ports.fetch_today_issue;
    const auto start = at_utc8(2025, 3, 1, 7, 50, phase);
    // Declared outside the loop because the replaced port reads it by reference to learn the time
    // of the running tick.
    SystemTime current;
    h.ports.fetch_today_issue = [&]() -> Task<IssueFetch> {
      fetch_times.push_back(current);
      co_return co_await counting();
    };
    for (current = start; current < at_utc8(2025, 3, 1, 11, 0); current += 30s) h.tick(current);

    // With phase 0, fetches fall at 08:00, 08:05 and so on up to 10:00, which is 25. With phase 10
    // they start at 08:00:10, and 10:00:10 would be outside the window, so the last is at
    // 09:55:10, the 24th.
    EXPECT_EQ(fetch_times.size(), phase == 0 ? 25u : 24u);
    ASSERT_FALSE(fetch_times.empty());
    EXPECT_EQ(fetch_times.front(), at_utc8(2025, 3, 1, 8, 0, phase));
    EXPECT_LE(fetch_times.back(), at_utc8(2025, 3, 1, 10, 0));
    for (std::size_t i = 1; i < fetch_times.size(); ++i) EXPECT_EQ(fetch_times[i] - fetch_times[i - 1], 300s);
    EXPECT_EQ(h.notifier.calls().size(), fetch_times.size());
    const auto s = h.copy_state();
    // A failed delivery leaves no record, note, event or file. Because the date stays unrecorded,
    // the bell tries again after the next 300 s.
    EXPECT_TRUE(s.config.dedupe.notified_issues.empty());
    EXPECT_FALSE(s.config.latest_daily_issue.has_value());
    EXPECT_FALSE(s.last_notification_note.has_value());
    EXPECT_TRUE(h.shell.events().empty());
    EXPECT_FALSE(std::filesystem::exists(h.dir.path() / "desktop-config.json"));
  }
}

TEST(SchedulerTick, FetchErrorsAndNoIssueAreDroppedAndTheNextFetchWaits) {
  const std::vector<IssueFetch> replies{make_error("拉取今日刊失败：timeout"), std::optional<DailyIssueBrief>{}};
  for (const auto& reply : replies) {
    TickHarness h;
    h.reply = reply;
    const auto now = at_utc8(2025, 3, 1, 8, 10);
    h.tick(now);
    // The stamp from the first fetch still counts although nothing useful came back, so the ticks
    // at 30 s and 299 s wait and the one at 300 s fetches.
    h.tick(now + 30s);
    h.tick(now + 299s);
    EXPECT_EQ(h.fetches, 1);
    h.tick(now + 300s);
    EXPECT_EQ(h.fetches, 2);
    EXPECT_TRUE(h.notifier.calls().empty());
    EXPECT_TRUE(h.shell.events().empty());
    EXPECT_TRUE(h.copy_state().logs.empty());
  }
}

TEST(SchedulerTick, AFetchedIssueOutsideItsWindowIsNotAnnounced) {
  TickHarness h;
  // The cloud still serves yesterday's issue: its window has passed.
  h.reply = std::optional<DailyIssueBrief>{todays_issue("2025-02-28")};
  h.tick(at_utc8(2025, 3, 1, 8, 10));
  // The fetch itself goes ahead because today's date is not recorded; the issue's own date is what
  // stops the announcement afterwards.
  EXPECT_EQ(h.fetches, 1);
  EXPECT_TRUE(h.notifier.calls().empty());
  EXPECT_TRUE(h.copy_state().config.dedupe.notified_issues.empty());
}

TEST(SchedulerTick, WithoutADeviceTokenThereIsNoFetch) {
  TickHarness h;
  {
    // The inner scope releases the lock before the ticks start, since a tick needs it too.
    auto locked = h.state.lock();
    locked->device_token_stored = false;
  }
  h.reply = std::optional<DailyIssueBrief>{todays_issue()};
  // The ten ticks run from 08:00 to 08:45 at the minimum gap, so the missing token is the only
  // condition that stops them.
  for (int i = 0; i < 10; ++i) h.tick(at_utc8(2025, 3, 1, 8, 0) + i * 300s);
  EXPECT_EQ(h.fetches, 0);
}

TEST(SchedulerTick, AnIssueRecordedWhileTheNotifierRanIsNotRecordedAgain) {
  TickHarness h;
  h.reply = std::optional<DailyIssueBrief>{todays_issue()};
  // Stands in for another writer that records the same date between the fetch and the tick's own
  // recording step. It replaces the harness's lock probe, and it can take the lock only because
  // the tick does not hold it here.
  h.notifier.during_call = [&h] {
    auto locked = h.state.lock();
    locked->config.dedupe.notified_issues["2025-03-01"] = "earlier";
  };
  h.tick(at_utc8(2025, 3, 1, 8, 10));
  EXPECT_EQ(h.notifier.calls().size(), 1u);
  const auto s = h.copy_state();
  // The tick looks at the record again after the notifier returns. Finding the date, it skips the
  // whole recording step: timestamp, latest issue, note and event.
  EXPECT_EQ(s.config.dedupe.notified_issues.at("2025-03-01"), "earlier");
  EXPECT_FALSE(s.config.latest_daily_issue.has_value());
  EXPECT_FALSE(s.last_notification_note.has_value());
  EXPECT_TRUE(h.shell.events().empty());
}

// --- the timer -----------------------------------------------------------------------------

TEST(RunPeriodically, FirstTickAtOnceAndMissedTicksFollowAtOnce) {
  using clock = std::chrono::steady_clock;
  asio::io_context io;
  std::vector<clock::time_point> starts;
  std::vector<clock::time_point> ends;
  // The slow first tick lasts 1300 ms, just over three periods, so exactly three later deadlines
  // pass while it runs.
  const auto period = 400ms;
  const auto t0 = clock::now();
  asio::co_spawn(
      io,
      run_periodically(period,
                       [&]() -> Task<void> {
                         starts.push_back(clock::now());
                         if (starts.size() == 1) co_await sleep_for(1300ms);  // a slow tick
                         ends.push_back(clock::now());
                         // Stopping the context makes run() return while the periodic loop is
                         // still pending, which is how the test ends after six ticks.
                         if (starts.size() == 6) io.stop();
                       }),
      asio::detached);
  io.run();
  ASSERT_EQ(starts.size(), 6u);
  // The bounds leave a loaded machine room to run a tick late, never early. Lower bounds count
  // from t0, which the timer's own start can only follow (from the first tick's start they
  // would be short by however late that tick ran); upper bounds are a whole period, the
  // difference between "at once" and "after a period".
  // The first tick at once, not after a period.
  EXPECT_LT(starts[0] - t0, period);
  // Ticks 2 to 4 fell due during the slow one (at 400, 800 and 1200 ms): they follow at once,
  // where waiting a period after each, or for the next whole period, would put the fourth at
  // least 800 ms after the slow one.
  for (int i = 1; i <= 3; ++i) EXPECT_LT(starts[i] - ends[0], period) << i;
  // Then the rhythm of the deadlines resumes: 1600 and 2000 ms after the start.
  EXPECT_GE(starts[4] - t0, 1600ms);
  EXPECT_GE(starts[5] - t0, 2000ms);
}

}  // namespace
}  // namespace vesperly
