#include "schedule/scheduler.h"

#include <asio/steady_timer.hpp>

#include "core/schedule_clock.h"
#include "core/snapshot.h"
#include "ports/notifier.h"
#include "shell/publish.h"

namespace vesperly {

TickPlan plan_tick(AppStateInner& state, SystemTime now) {
  TickPlan plan;
  const ScheduleConfig& schedule = state.config.schedule;
  const auto offset = schedule_offset_seconds(schedule.timezone_mode, now);
  const auto date = date_at_offset(now, offset);
  const std::string date_text = format_ymd(date);

  if (!state.sync_running && schedule.enabled) {
    for (const auto& slot : kScheduleSlots) {
      const std::string& time_text = schedule.*slot.time;
      const auto target = time_on_date(offset, date, time_text);
      if (!target) continue;
      // Whole seconds, truncated toward zero: half a second early already counts as 0.
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *target).count();
      if (elapsed < 0 || elapsed > kSlotWindowSeconds) continue;
      std::string key = date_text + ":" + std::string(slot.name) + ":" + time_text;
      if (state.fired_schedule_keys.contains(key)) continue;
      state.fired_schedule_keys.insert(std::move(key));
      push_log(state, "定时时钟触发：" + std::string(slot.label) + "（" + date_text + "）");
      plan.start_scheduled_run = true;
      break;
    }
  }

  const std::int64_t now_unix = unix_seconds(now);
  if (schedule.morning_bell_enabled && state.device_token_stored &&
      now_unix - state.last_issue_fetch_at >= kIssueFetchSpacingSeconds) {
    const auto decision = morning_bell_decision(bell_probe(date_text), schedule, state.config.dedupe, now);
    if (decision.fires()) {
      state.last_issue_fetch_at = now_unix;
      plan.fetch_issue = true;
    }
  }
  plan.schedule = schedule;
  return plan;
}

namespace {

// Announces a fetched issue: the decision under the lock, the notifier without it, and the
// outcome recorded under the lock again, unless the same issue was recorded meanwhile.
void announce_issue(App& app, const DailyIssueBrief& issue, const ScheduleConfig& schedule, SystemTime now) {
  DailyIssueNotification notification;
  {
    auto locked = app.state->lock();
    auto decision = morning_bell_decision(issue, schedule, locked->config.dedupe, now);
    if (!decision.fires()) return;
    notification = std::move(*decision.notification);
  }
  if (!app.notifier) return;
  auto channel = app.notifier->send_native_notification(daily_issue_notification_id(issue.issue_date),
                                                        notification.title, notification.subtitle, notification.body);
  // A refused notification is dropped: nothing is recorded, so the issue qualifies again.
  if (!channel) return;

  auto locked = app.state->lock();
  if (locked->config.dedupe.notified_issues.contains(issue.issue_date)) return;
  remember_notified_issue(locked->config.dedupe, issue.issue_date, rfc3339_utc(now));
  locked->config.latest_daily_issue = issue;
  locked->last_notification_note = "已推送「" + notification.title + "」（" + channel.value() + "）";
  save_persisted_config(*locked);
  publish(app, locked);
}

}  // namespace

Task<void> scheduler_tick(App& app, const SchedulerPorts& ports, SystemTime now) {
  TickPlan plan;
  CaptureSnapshot snapshot;
  {
    auto locked = app.state->lock();
    plan = plan_tick(*locked, now);
    snapshot = build_capture_snapshot(*locked);
  }
  if (app.refresh_tray) app.refresh_tray(snapshot);
  if (plan.start_scheduled_run && ports.start_scheduled_run) ports.start_scheduled_run();
  if (!plan.fetch_issue || !ports.fetch_today_issue) co_return;

  // Errors and "no issue" end the tick quietly; the next fetch waits its 300 s.
  IssueFetch fetched = co_await ports.fetch_today_issue();
  if (!fetched || !fetched.value()) co_return;
  announce_issue(app, *fetched.value(), plan.schedule, now);
}

Task<void> run_periodically(std::chrono::steady_clock::duration period, std::function<Task<void>()> tick) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_at(due);
    co_await timer.async_wait(asio::use_awaitable);
    co_await tick();
    // Deadlines advance by whole periods from the start, so ticks missed during a slow one
    // are already due and follow at once.
    due += period;
  }
}

Task<void> scheduler_loop(App& app, SchedulerPorts ports) {
  co_await run_periodically(kSchedulerPeriod, [&app, &ports]() -> Task<void> {
    co_await scheduler_tick(app, ports, program_clock().now());
  });
}

}  // namespace vesperly
