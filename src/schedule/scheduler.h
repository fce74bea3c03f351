#pragma once
// The scheduler loop: every 30 s it starts the nightly and morning runs when their clock time
// has just passed, lets the morning bell fetch and announce the day's issue, and refreshes the
// tray so that its next-run row follows the clock.
#include <chrono>
#include <functional>
#include <string>

#include "core/app.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "core/state.h"
#include "schedule/daily_issue.h"

namespace vesperly {

inline constexpr std::chrono::seconds kSchedulerPeriod{30};
// A slot fires when 0 to 900 whole seconds have passed since its clock time.
inline constexpr std::int64_t kSlotWindowSeconds = 900;
// The bell fetches at most once per this many seconds.
inline constexpr std::int64_t kIssueFetchSpacingSeconds = 300;

struct ScheduleSlot {
  std::string_view name;
  std::string_view label;
  const std::string ScheduleConfig::*time;
};
inline constexpr ScheduleSlot kScheduleSlots[] = {
    {"primary", "夜间主同步", &ScheduleConfig::primary_time},
    {"morning", "晨间增量补齐", &ScheduleConfig::morning_time},
};

// What one tick decided while it held the lock.
struct TickPlan {
  bool start_scheduled_run = false;
  bool fetch_issue = false;
  ScheduleConfig schedule;  // the schedule as the tick saw it
};

// The locked part of a tick: the slot check and the bell check. Call with the lock held; it
// records the fired slot key, the fetch time and the trigger log line in `state`.
TickPlan plan_tick(AppStateInner& state, SystemTime now);

// What a tick reaches outside the state: starting a run and fetching the day's issue.
struct SchedulerPorts {
  std::function<void()> start_scheduled_run;
  std::function<Task<IssueFetch>()> fetch_today_issue;
};

// One whole tick at `now`. Never holds the state lock across the tray refresh, the run start,
// the fetch or the notifier.
Task<void> scheduler_tick(App& app, const SchedulerPorts& ports, SystemTime now);

// Calls `tick` at once, then every `period`. A tick that falls due while the previous one still
// runs is not dropped: the missed ticks follow at once, one after another. Never returns.
Task<void> run_periodically(std::chrono::steady_clock::duration period, std::function<Task<void>()> tick);

// The scheduler task, spawned once by the setup hook; never returns.
Task<void> scheduler_loop(App& app, SchedulerPorts ports);

// The ports of the running program: the capture run of `app` with the trigger "scheduled", and
// the fetch through its cloud client.
SchedulerPorts scheduler_ports(App& app);

}  // namespace vesperly
