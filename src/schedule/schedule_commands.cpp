/*
 * Changes the schedule and presents the daily issue on the user's request. The two schedule
 * commands change the shared state, save it, and answer with the snapshot that publishing returns.
 * The other two copy what they need under the lock and release it before calling the notifier, the
 * browser or the shell, since such calls may be slow.
 */
#include "schedule/schedule_commands.h"

#include "core/clock.h"
#include "core/config.h"
#include "core/schedule_clock.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "ports/browser.h"
#include "schedule/daily_issue.h"
#include "ports/notifier.h"
#include "shell/publish.h"
#include "shell/shell.h"

namespace vesperly {

Result<OJson> update_schedule_config(App& app, const Json& config) {
  auto read = read_schedule_config(config);
  if (!read) return Error{read.error()};
  ScheduleConfig schedule = std::move(read.value());
  // All three times are checked before the lock is taken, so one bad time leaves the old schedule
  // wholly in place.
  for (const std::string* time : {&schedule.primary_time, &schedule.morning_time, &schedule.morning_bell_time}) {
    if (auto hm = parse_hhmm(*time); !hm) return Error{hm.error()};
  }
  auto locked = app.state->lock();
  locked->config.schedule = std::move(schedule);
  save_persisted_config(*locked);
  push_log(*locked, "已更新自动同步与晨报时刻表。");
  return to_json(publish(app, locked));
}

Result<OJson> toggle_schedule_paused(App& app) {
  auto locked = app.state->lock();
  // A reference into the locked state: the flip below changes the stored setting, and the log text
  // is chosen by the new value.
  bool& enabled = locked->config.schedule.enabled;
  enabled = !enabled;
  push_log(*locked, enabled ? "已恢复自动定时同步。" : "已暂停自动定时同步。");
  save_persisted_config(*locked);
  return to_json(publish(app, locked));
}

Result<OJson> test_morning_notification(App& app) {
  const SystemTime now = program_clock().now();
  DailyIssueBrief brief;
  {
    auto locked = app.state->lock();
    if (locked->config.latest_daily_issue) {
      brief = *locked->config.latest_daily_issue;
    } else {
      brief.issue_date = local_ymd(now);
      brief.issue_number = 1;
      brief.headline = "测试晨铃 · 你的私人纸刊已送达";
      brief.new_count = locked->config.last_new_count;
      brief.free_hit_count = locked->config.last_free_hit_count;
      brief.web_url = issue_web_url();
      brief.summary = "这是一条测试通知，不影响今日真实晨报记录。";
    }
  }
  const DailyIssueNotification notification = daily_issue_notification(brief);
  // The millisecond stamp and the separate prefix keep a test from sharing an id with the day's
  // real notification.
  const std::string id = "vesperly-test-" + std::to_string(unix_millis(now));
  if (!app.notifier) return make_error(std::string(kNotifierUnavailableText));
  auto channel = app.notifier->send_native_notification(id, notification.title, notification.subtitle,
                                                        notification.body);
  // A refused notification returns before any note or log line is written.
  if (!channel) return Error{channel.error()};

  auto locked = app.state->lock();
  locked->last_notification_note = "已试弹晨报通知「" + notification.title + "」（不影响今日真实去重记录）";
  push_log(*locked, "已触发晨报测试通知（通道：" + channel.value() + "）。");
  publish(app, locked);
  OJson result = OJson::object();
  result["channel"] = channel.value();
  result["title"] = notification.title;
  result["body"] = notification.body;
  return result;
}

OJson open_daily_issue_url(App& app, bool open_external) {
  std::optional<DailyIssueBrief> latest;
  {
    auto locked = app.state->lock();
    latest = locked->config.latest_daily_issue;
  }
  OJson payload = OJson::object();
  if (latest) {
    payload["issue_date"] = latest->issue_date;
    payload["web_url"] = latest->web_url;
  } else {
    payload["issue_date"] = local_ymd(program_clock().now());
    payload["web_url"] = issue_web_url();
  }
  const std::string web_url = payload["web_url"].get<std::string>();
  // A stored address that is not https is not opened, but the event below still carries it to the
  // main window.
  if (open_external && is_https_address(web_url) && app.browser) app.browser->open_url(web_url);
  if (app.shell) app.shell->emit_event(std::string(kMainWindowLabel), std::string(kOpenDailyIssueEvent), dump_compact(payload));
  return payload;
}

}  // namespace vesperly
