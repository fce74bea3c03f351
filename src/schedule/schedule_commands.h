#pragma once
// Bodies of the schedule, bell and daily-issue commands. The dispatcher has read and checked
// the arguments; each body takes the lock only to change or copy the state.
#include "core/app.h"
#include "core/json_strict.h"
#include "core/result.h"

namespace vesperly {

inline constexpr std::string_view kOpenDailyIssueEvent = "open-daily-issue";

// Validates the three clock times (the first error is the answer), replaces the schedule,
// saves, logs and publishes. Gives the new snapshot.
Result<OJson> update_schedule_config(App& app, const Json& config);
// Flips the pause flag, logs, saves and publishes. Gives the new snapshot.
Result<OJson> toggle_schedule_paused(App& app);
// Shows the latest issue (or a sample) through the notifier; records only a note and a log
// line, never the day's announcement. Gives {channel, title, body}.
Result<OJson> test_morning_notification(App& app);
// Tells the main window which issue to show and, when asked, opens its https page in the
// default browser. Gives {issue_date, web_url}.
OJson open_daily_issue_url(App& app, bool open_external);

}  // namespace vesperly
