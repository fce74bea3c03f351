#pragma once
// The daily issue: reading the cloud's reply, the morning-bell decision, the notification
// texts and the record of issues already announced.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/config.h"
#include "core/result.h"
#include "core/runtime.h"

namespace vesperly {

struct SyncClientState;

inline constexpr std::size_t kMaxNotifiedIssues = 90;
// The bell may ring from its clock time until this much later, both ends included.
inline constexpr std::chrono::seconds kBellWindow{7200};
inline constexpr std::string_view kDefaultIssueHeadline = "昨夜新收已为你精编成今日刊";
inline constexpr std::string_view kDefaultNotificationLead = "昨夜收藏已整理完毕，点此翻阅今日刊";

struct DailyIssueNotification {
  std::string title;
  std::string subtitle;
  std::string body;
  bool operator==(const DailyIssueNotification&) const = default;
};

enum class MorningBellSkip {
  bell_disabled,
  empty_issue,
  already_notified,
  invalid_date_or_time,
  before_bell_time,
  window_passed,
};

// Either fire with the notification, or skip for one reason.
struct MorningBellDecision {
  std::optional<DailyIssueNotification> notification;
  MorningBellSkip skip = MorningBellSkip::bell_disabled;  // meaningful only without a notification
  bool fires() const { return notification.has_value(); }
};

// "%Y-%m-%d" as a real calendar date; anything else (free text, the 30th of February) is none.
std::optional<std::chrono::year_month_day> parse_issue_date(std::string_view text);
std::string format_ymd(std::chrono::year_month_day date);

MorningBellDecision morning_bell_decision(const DailyIssueBrief& brief, const ScheduleConfig& schedule,
                                          const NotificationDedupeStore& dedupe, SystemTime now);
DailyIssueNotification daily_issue_notification(const DailyIssueBrief& brief);
// Inserts (or replaces) the date, then drops the oldest dates beyond the 90 kept. The date
// just inserted goes too when it is the oldest.
void remember_notified_issue(NotificationDedupeStore& store, const std::string& issue_date, const std::string& time);

// Stands for today's issue, not yet announced, when asking whether a fetch is worth making.
DailyIssueBrief bell_probe(std::string issue_date);
std::string daily_issue_notification_id(std::string_view issue_date);
// The address of the issue page: the cloud's base URL followed by "/issue".
std::string issue_web_url();

// An issue, no issue, or an error text.
using IssueFetch = Result<std::optional<DailyIssueBrief>>;

// Reads the daily-issue reply once it has arrived: the status, then the body as JSON (a body
// that could not be read to its end fails like one that does not parse), then the issue with
// its field fallbacks. `web_url` never comes from the reply.
IssueFetch read_today_issue_reply(int status, std::string_view body,
                                  std::optional<std::string_view> body_error = std::nullopt);
std::string issue_fetch_send_failure(std::string_view error);

// Fetches today's issue from the cloud with the device token; no token gives no issue and
// sends nothing. Call without any lock held.
Task<IssueFetch> fetch_today_issue(SyncClientState& client);

}  // namespace vesperly
