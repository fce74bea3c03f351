/*
 * Turns the cloud's reply into a brief, decides whether that brief may be announced now, and words
 * the announcement. The functions share no state: the clock, the schedule and the record of
 * announced issues come in as arguments, so a caller that reads them from the program state must
 * hold its lock for the call. The decision runs twice in a tick, first on a probe to see whether a
 * fetch is worth making, then on the fetched issue. After the notifier accepts the text, the date
 * is recorded, and later decisions for it are skips.
 */
#include "schedule/daily_issue.h"

#include <cstdio>

#include "core/constants.h"
#include "core/json_strict.h"
#include "core/schedule_clock.h"
#include "core/text.h"

namespace vesperly {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The caller has checked that the text is all digits. Nothing here guards against overflow; the
// four-digit year is the longest text passed in.
int to_int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The value of `key`, or of `fallback` only when `key` is absent (a present null counts).
const Json* key_or_fallback(const Json& obj, const char* key, const char* fallback) {
  if (!obj.is_object()) return nullptr;
  // A present null ends the search here, and the readers below treat it as no value. With
  // "issueDate" null and "issue_date" filled, the result is no date, not the second key's text.
  if (auto it = obj.find(key); it != obj.end()) return &*it;
  if (auto it = obj.find(fallback); it != obj.end()) return &*it;
  return nullptr;
}

const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Negative numbers, fractions such as 3.0, and digits inside a string all give none, so the
// callers' defaults apply.
std::optional<std::uint64_t> non_negative_integer(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<std::string> text_of(const Json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

}  // namespace

// The text is cut at the first two dashes, so a third dash falls into the day and fails its length
// or digit check. The year needs four digits, while month and day may have one or two: "2024-5-1"
// and "2024-05-01" give the same date.
std::optional<std::chrono::year_month_day> parse_issue_date(std::string_view text) {
  const auto d1 = text.find('-');
  if (d1 == std::string_view::npos) return std::nullopt;
  const auto d2 = text.find('-', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  const auto y = text.substr(0, d1);
  const auto m = text.substr(d1 + 1, d2 - d1 - 1);
  const auto d = text.substr(d2 + 1);
  if (y.size() != 4 || m.empty() || m.size() > 2 || d.empty() || d.size() > 2) return std::nullopt;
  if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{to_int(y)},
                                         std::chrono::month{static_cast<unsigned>(to_int(m))},
                                         std::chrono::day{static_cast<unsigned>(to_int(d))}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// Zero padding makes four-digit years sort as text in calendar order, which the trimming of the
// announced dates relies on.
std::string format_ymd(std::chrono::year_month_day date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buf;
}

// The checks run in order and the first one that fails names the reason. The record lookup
// precedes date parsing, so an announced issue is reported as such whatever the hour.
MorningBellDecision morning_bell_decision(const DailyIssueBrief& brief, const ScheduleConfig& schedule,
                                          const NotificationDedupeStore& dedupe, SystemTime now) {
  auto skip = [](MorningBellSkip why) {
    MorningBellDecision d;
    d.skip = why;
    return d;
  };
  if (!schedule.morning_bell_enabled) return skip(MorningBellSkip::bell_disabled);
  if (brief.new_count == 0 && trim_unicode(brief.headline).empty()) return skip(MorningBellSkip::empty_issue);
  // The lookup compares the date's text, not the parsed date, so it must be spelled as it was when
  // recorded.
  if (dedupe.notified_issues.contains(brief.issue_date)) return skip(MorningBellSkip::already_notified);
  const auto date = parse_issue_date(brief.issue_date);
  if (!date) return skip(MorningBellSkip::invalid_date_or_time);
  const auto offset = schedule_offset_seconds(schedule.timezone_mode, now);
  // The bell time is placed on the issue's own date, not on today's. Yesterday's issue therefore
  // usually ends as window_passed, and tomorrow's as before_bell_time.
  const auto bell = time_on_date(offset, *date, schedule.morning_bell_time);
  if (!bell) return skip(MorningBellSkip::invalid_date_or_time);
  if (now < *bell) return skip(MorningBellSkip::before_bell_time);
  // With a bell at 08:00, 10:00:00 still fires and anything later is skipped.
  if (now > *bell + kBellWindow) return skip(MorningBellSkip::window_passed);
  MorningBellDecision d;
  d.notification = daily_issue_notification(brief);
  return d;
}

DailyIssueNotification daily_issue_notification(const DailyIssueBrief& brief) {
  const std::string n = std::to_string(brief.new_count);
  DailyIssueNotification out;
  out.title = "晓笺第 " + std::to_string(brief.issue_number) + " 期已出刊";
  out.subtitle = brief.free_hit_count != 0
                     ? "新收 " + n + " 篇 · 免单 " + std::to_string(brief.free_hit_count) + " 篇"
                     : "新收 " + n + " 篇 · 今日刊已备妥";
  std::string lead(trim_unicode(brief.headline));
  if (lead.empty()) lead = kDefaultNotificationLead;
  out.body = lead + "（新收 " + n + " 篇）";
  return out;
}

void remember_notified_issue(NotificationDedupeStore& store, const std::string& issue_date, const std::string& time) {
  store.notified_issues.insert_or_assign(issue_date, time);
  while (store.notified_issues.size() > kMaxNotifiedIssues) store.notified_issues.erase(store.notified_issues.begin());
}

// A count of 1 gets the probe past the empty-issue check although its headline is blank, leaving
// the switch, the record and the clock to decide.
DailyIssueBrief bell_probe(std::string issue_date) {
  DailyIssueBrief b;
  b.issue_date = std::move(issue_date);
  b.issue_number = 1;
  b.new_count = 1;
  return b;
}

std::string daily_issue_notification_id(std::string_view issue_date) {
  return "vesperly-issue-" + std::string(issue_date);
}

std::string issue_web_url() { return endpoints().cloud_base_url + "/issue"; }

std::string issue_fetch_send_failure(std::string_view error) { return "拉取今日刊失败：" + std::string(error); }

IssueFetch read_today_issue_reply(int status, std::string_view body, std::optional<std::string_view> body_error) {
  if (status == 404) return std::optional<DailyIssueBrief>{};
  if (status < 200 || status > 299) return make_error("拉取今日刊返回状态 " + std::to_string(status));
  // The status is judged first, so a 500 whose body also broke off is reported by its status.
  if (body_error) return make_error("今日刊数据解析失败：" + std::string(*body_error));
  auto parsed = parse_strict_json(body);
  if (!parsed) return make_error("今日刊数据解析失败：" + parsed.error());
  const Json& reply = parsed.value();
  const Json* issue = member(reply, "issue");
  if (!issue) return std::optional<DailyIssueBrief>{};

  DailyIssueBrief b;
  b.issue_date = text_of(key_or_fallback(*issue, "issueDate", "issue_date")).value_or("");
  if (b.issue_date.empty()) return std::optional<DailyIssueBrief>{};

  const Json* payload = member(*issue, "payload");
  // Without a "payload" member the fields are read from the issue itself. A payload that is
  // present but not an object hides them, and the defaults below apply.
  const Json& p = payload ? *payload : *issue;

  const auto number = non_negative_integer(key_or_fallback(p, "issueNumber", "issue_number"));
  // Only the low 32 bits are kept; a missing or unusable number becomes 1.
  b.issue_number = number ? static_cast<std::uint32_t>(*number & 0xFFFFFFFFu) : 1;

  // The headline is tried as a string, then as an object with a "title", then through "lead". An
  // empty string counts as found and stays empty; the notification later puts its own lead text in
  // its place.
  if (auto h = text_of(member(p, "headline"))) {
    b.headline = std::move(*h);
  } else if (const Json* hv = member(p, "headline"); auto t = text_of(hv ? member(*hv, "title") : nullptr)) {
    b.headline = std::move(*t);
  } else if (const Json* lead = member(p, "lead"); auto t2 = text_of(lead ? member(*lead, "title") : nullptr)) {
    b.headline = std::move(*t2);
  } else {
    b.headline = kDefaultIssueHeadline;
  }

  b.new_count = non_negative_integer(key_or_fallback(p, "newCount", "totalItems")).value_or(0);
  b.free_hit_count = non_negative_integer(key_or_fallback(p, "freeHitCount", "poolHits")).value_or(0);
  b.web_url = issue_web_url();
  b.summary = "今日刊已出刊，共新收 " + std::to_string(b.new_count) + " 篇，其中免单 " +
              std::to_string(b.free_hit_count) + " 篇。";
  return std::optional<DailyIssueBrief>{std::move(b)};
}

}  // namespace vesperly
