/*
 * Tests the daily issue from the cloud's reply to the notification. A reply is read into a brief,
 * the bell decision weighs that brief against the schedule, the dates already announced and the
 * current time, and it yields either a notification or a reason to skip. The record of announced
 * dates is capped so that it can't grow without end. The current time is passed in as an argument,
 * so the results don't depend on when the tests run.
 */
#include "schedule/daily_issue.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "fake_ports.h"

namespace vesperly {
namespace {

using testing::at_utc8;
using testing::ScopedTimeZone;
using testing::utc;

// --- the reply of the daily-issue call -------------------------------------------------------

struct Fields {
  std::string date;
  std::uint32_t number;
  std::string headline;
  std::uint64_t new_count;
  std::uint64_t free_hits;
};

// The status is judged before the body. A 404 means no issue, even when its body holds one or
// isn't JSON; other codes outside 200 to 299 are errors that name the status, with 199 and 300 as
// the nearest failing ones. Within the range, an issue that is missing, isn't an object or has no
// date text is a normal answer without an issue. One nested under data isn't looked for.
TEST(TodayIssueReply, StatusAndBodyFailuresAndTheAnswerThatThereIsNoIssue) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> error;  // nullopt: no issue
  };
  const std::vector<Case> cases{
      {404, "{\"issue\":{\"issueDate\":\"2025-03-01\"}}", std::nullopt},
      {404, "not even json", std::nullopt},
      {500, "{}", "拉取今日刊返回状态 500"},
      {302, "", "拉取今日刊返回状态 302"},
      {401, "{\"error\":\"UNAUTHORIZED\"}", "拉取今日刊返回状态 401"},
      {199, "{}", "拉取今日刊返回状态 199"},
      {300, "{}", "拉取今日刊返回状态 300"},
      {200, "[]", std::nullopt},
      {200, "{}", std::nullopt},
      {200, "\"issue\"", std::nullopt},
      {200, "{\"issue\":null}", std::nullopt},
      {200, "{\"issue\":[]}", std::nullopt},
      {200, "{\"issue\":{}}", std::nullopt},
      {200, "{\"issue\":{\"issueDate\":\"\"}}", std::nullopt},
      // A present issueDate that is not text empties the date, whatever issue_date says.
      {200, "{\"issue\":{\"issueDate\":5,\"issue_date\":\"2025-03-01\"}}", std::nullopt},
      {200, "{\"issue\":{\"issueDate\":null,\"issue_date\":\"2025-03-01\"}}", std::nullopt},
      {299, "{\"data\":{\"issue\":{\"issueDate\":\"2025-03-01\"}}}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    auto r = read_today_issue_reply(c.status, c.body);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_FALSE(r.value().has_value());
    }
  }
  // None of these is one complete JSON text. Even a valid object fails when more text follows it.
  for (const char* broken : {"", "not json", "{\"issue\":", "{\"issue\":{}} trailing"}) {
    SCOPED_TRACE(broken);
    auto r = read_today_issue_reply(200, broken);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("今日刊数据解析失败：", 0), 0u) << r.error();
    EXPECT_GT(r.error().size(), std::string("今日刊数据解析失败：").size());
  }
}

TEST(TodayIssueReply, FieldsAndTheirFallbacks) {
  const std::string dflt(kDefaultIssueHeadline);
  struct Case {
    const char* name;
    std::string body;
    Fields want;
  };
  // A payload that is present, even as null, takes over from the outer fields, but the date still
  // comes from the issue itself. A second key such as totalItems counts only if the first is
  // absent, so a null newCount gives 0 and not 6. A value of the wrong kind gives the default: 1
  // for the number, 0 for a count.
  const std::vector<Case> cases{
      {"date only", R"({"issue":{"issueDate":"2025-03-01"}})", {"2025-03-01", 1, dflt, 0, 0}},
      {"snake-case date", R"({"issue":{"issue_date":"2025-03-02"}})", {"2025-03-02", 1, dflt, 0, 0}},
      {"all camel-case fields",
       R"({"issue":{"issueDate":"2025-03-01","issueNumber":12,"headline":"H","newCount":7,"freeHitCount":2}})",
       {"2025-03-01", 12, "H", 7, 2}},
      {"fallback keys",
       R"({"issue":{"issueDate":"2025-03-01","issue_number":8,"totalItems":9,"poolHits":4}})",
       {"2025-03-01", 8, dflt, 9, 4}},
      {"payload holds the fields",
       R"({"issue":{"issueDate":"2025-03-01","issueNumber":9,"headline":"outer","newCount":1,)"
       R"("payload":{"issueNumber":3,"headline":"inner","newCount":4,"freeHitCount":2}}})",
       {"2025-03-01", 3, "inner", 4, 2}},
      {"payload of any value replaces the issue",
       R"({"issue":{"issueDate":"2025-03-01","issueNumber":9,"headline":"outer","payload":null}})",
       {"2025-03-01", 1, dflt, 0, 0}},
      {"present null does not fall back",
       R"({"issue":{"issueDate":"2025-03-01","newCount":null,"totalItems":6,"issueNumber":null,"issue_number":4}})",
       {"2025-03-01", 1, dflt, 0, 0}},
      {"number keeps its low 32 bits", R"({"issue":{"issueDate":"d","issueNumber":5000000000}})",
       {"d", 705032704, dflt, 0, 0}},
      {"negative number", R"({"issue":{"issueDate":"d","issueNumber":-3}})", {"d", 1, dflt, 0, 0}},
      {"fractional number", R"({"issue":{"issueDate":"d","issueNumber":2.5}})", {"d", 1, dflt, 0, 0}},
      {"number as text", R"({"issue":{"issueDate":"d","issueNumber":"7"}})", {"d", 1, dflt, 0, 0}},
      {"negative and fractional counts",
       R"({"issue":{"issueDate":"d","newCount":-1,"freeHitCount":1.5}})", {"d", 1, dflt, 0, 0}},
      {"huge count", R"({"issue":{"issueDate":"d","newCount":18446744073709551615}})",
       {"d", 1, dflt, 18446744073709551615ull, 0}},
      {"headline object with a title", R"({"issue":{"issueDate":"d","headline":{"title":"T"}}})",
       {"d", 1, "T", 0, 0}},
      {"headline object without a text title falls to the lead",
       R"({"issue":{"issueDate":"d","headline":{"title":3},"lead":{"title":"L"}}})", {"d", 1, "L", 0, 0}},
      {"lead title", R"({"issue":{"issueDate":"d","lead":{"title":"L"}}})", {"d", 1, "L", 0, 0}},
      {"no usable title", R"({"issue":{"issueDate":"d","headline":5,"lead":{"title":null}}})",
       {"d", 1, dflt, 0, 0}},
      {"empty text headline is used unchanged", R"({"issue":{"issueDate":"d","headline":"","lead":{"title":"L"}}})",
       {"d", 1, "", 0, 0}},
      {"blank headline is kept", R"({"issue":{"issueDate":"d","headline":"  "}})", {"d", 1, "  ", 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_today_issue_reply(200, c.body);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r.value().has_value());
    const DailyIssueBrief& b = *r.value();
    EXPECT_EQ(b.issue_date, c.want.date);
    // An issue number above 32 bits loses its high part, 5000000000 - 4294967296 = 705032704,
    // while the counts keep all 64 bits.
    EXPECT_EQ(b.issue_number, c.want.number);
    // The title is looked for as headline text, headline.title, lead.title and then the default.
    // An empty or blank headline text ends the search, so the lead isn't used.
    EXPECT_EQ(b.headline, c.want.headline);
    EXPECT_EQ(b.new_count, c.want.new_count);
    EXPECT_EQ(b.free_hit_count, c.want.free_hits);
    EXPECT_EQ(b.web_url, endpoints().cloud_base_url + "/issue");
    // The summary is built from the two counts as read, so a fallback to 0 shows up here as well.
    EXPECT_EQ(b.summary, "今日刊已出刊，共新收 " + std::to_string(c.want.new_count) + " 篇，其中免单 " +
                             std::to_string(c.want.free_hits) + " 篇。");
  }
}

TEST(TodayIssueReply, NeverTakesTheAddressFromTheReply) {
  // The js delimiter is needed because the text holds a closing parenthesis followed by a quote,
  // which would end a plain raw string.
  auto r = read_today_issue_reply(
      200, R"js({"issue":{"issueDate":"d","webUrl":"https://evil.example/x","web_url":"javascript:alert(1)"}})js");
  ASSERT_TRUE(r.ok() && r.value());
  EXPECT_EQ(r.value()->web_url, endpoints().cloud_base_url + "/issue");
}

// --- the bell decision --------------------------------------------------------------------

DailyIssueBrief brief(std::string date, std::uint64_t new_count = 3, std::string headline = "头条") {
  // The helper's defaults, 3 new items and a headline, make an issue that isn't empty, so a test
  // changes just what it checks.
  DailyIssueBrief b;
  b.issue_date = std::move(date);
  b.issue_number = 5;
  b.headline = std::move(headline);
  b.new_count = new_count;
  return b;
}

std::string outcome(const MorningBellDecision& d) {
  // skip is looked at only when nothing fires. The switch has no default, so a compiler can warn
  // when a reason is added without a name here.
  if (d.fires()) return "fire";
  switch (d.skip) {
    case MorningBellSkip::bell_disabled: return "bell_disabled";
    case MorningBellSkip::empty_issue: return "empty_issue";
    case MorningBellSkip::already_notified: return "already_notified";
    case MorningBellSkip::invalid_date_or_time: return "invalid_date_or_time";
    case MorningBellSkip::before_bell_time: return "before_bell_time";
    case MorningBellSkip::window_passed: return "window_passed";
  }
  return "?";
}

// When several reasons apply, the order decides: a disabled bell beats a blank issue with a bad
// date, and an empty issue beats one already announced. An issue is empty only when it has no new
// items and a blank headline, where tabs and U+3000 count as blank; either an item or a headline
// is enough to fire.
TEST(MorningBellDecision, SkipReasonsInOrderAndTheWindowWithBothEnds) {
  ScheduleConfig on;
  ScheduleConfig off;
  off.morning_bell_enabled = false;
  ScheduleConfig bad_time;
  bad_time.morning_bell_time = "8am";
  ScheduleConfig late_bell;
  late_bell.morning_bell_time = "23:30";
  NotificationDedupeStore seen;
  seen.notified_issues["2025-03-01"] = "2025-03-01T00:00:00+00:00";
  const NotificationDedupeStore none;
  struct Case {
    const char* name;
    DailyIssueBrief b;
    ScheduleConfig s;
    NotificationDedupeStore d;
    SystemTime now;
    std::string want;
  };
  const auto t8 = [](int h, int m, double s) { return at_utc8(2025, 3, 1, h, m, s); };
  // The default schedule rings at 08:00 in UTC+8 and opens a two-hour window that includes both
  // ends, so 10:00:00 fires and a millisecond later is too late. With the bell at 23:30 the window
  // runs to 01:30 on the next day, so 01:00 still fires for the issue of 1 March.
  const std::vector<Case> cases{
      {"at the bell time", brief("2025-03-01"), on, none, t8(8, 0, 0), "fire"},
      {"at the end of the window", brief("2025-03-01"), on, none, t8(10, 0, 0), "fire"},
      {"a second early", brief("2025-03-01"), on, none, t8(7, 59, 59), "before_bell_time"},
      {"a second late", brief("2025-03-01"), on, none, t8(10, 0, 1), "window_passed"},
      {"a moment late", brief("2025-03-01"), on, none, t8(10, 0, 0.001), "window_passed"},
      {"inside the window", brief("2025-03-01"), on, none, t8(9, 12, 0), "fire"},
      {"bell off wins over everything", brief("nonsense", 0, " "), off, seen, t8(9, 0, 0), "bell_disabled"},
      {"empty issue", brief("2025-03-01", 0, " \u3000\t"), on, none, t8(9, 0, 0), "empty_issue"},
      {"empty wins over already notified", brief("2025-03-01", 0, ""), on, seen, t8(9, 0, 0), "empty_issue"},
      {"no items but a headline", brief("2025-03-01", 0, "头条"), on, none, t8(9, 0, 0), "fire"},
      {"items but a blank headline", brief("2025-03-01", 2, " "), on, none, t8(9, 0, 0), "fire"},
      {"already notified", brief("2025-03-01"), on, seen, t8(9, 0, 0), "already_notified"},
      {"free text date", brief("tomorrow"), on, none, t8(9, 0, 0), "invalid_date_or_time"},
      {"no such day", brief("2025-02-30"), on, none, t8(9, 0, 0), "invalid_date_or_time"},
      {"date with trailing text", brief("2025-03-01x"), on, none, t8(9, 0, 0), "invalid_date_or_time"},
      // A calendar date beyond what the clock can represent has no bell instant.
      {"date beyond the clock's range", brief("9999-12-31"), on, none, t8(9, 0, 0), "invalid_date_or_time"},
      {"bell time does not parse", brief("2025-03-01"), bad_time, none, t8(9, 0, 0), "invalid_date_or_time"},
      {"yesterday's issue", brief("2025-02-28"), on, none, t8(9, 0, 0), "window_passed"},
      {"tomorrow's issue", brief("2025-03-02"), on, none, t8(9, 0, 0), "before_bell_time"},
      // The window may reach past midnight; it belongs to the issue's date.
      {"window past midnight", brief("2025-03-01"), late_bell, none, at_utc8(2025, 3, 2, 1, 0), "fire"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(morning_bell_decision(c.b, c.s, c.d, c.now)), c.want);
  }
}

TEST(MorningBellDecision, LocalModeReadsTheBellTimeInTheMachinesZone) {
  // Local mode places 08:00 in the machine's zone, so the UTC instant moves with daylight saving:
  // Berlin is two hours ahead in July and one in January.
  ScopedTimeZone tz("Europe/Berlin");
  ScheduleConfig s;
  s.timezone_mode = TimezoneMode::local;
  // Summer: 08:00 in Berlin is 06:00 UTC.
  EXPECT_EQ(outcome(morning_bell_decision(brief("2025-07-01"), s, {}, utc(2025, 7, 1, 6, 0))), "fire");
  EXPECT_EQ(outcome(morning_bell_decision(brief("2025-07-01"), s, {}, utc(2025, 7, 1, 5, 59, 59))),
            "before_bell_time");
  // Winter: 08:00 in Berlin is 07:00 UTC.
  EXPECT_EQ(outcome(morning_bell_decision(brief("2025-01-10"), s, {}, utc(2025, 1, 10, 6, 59, 59))),
            "before_bell_time");
  // 09:00 UTC is 10:00 in Berlin, the closing end of the window; one second more is outside.
  EXPECT_EQ(outcome(morning_bell_decision(brief("2025-01-10"), s, {}, utc(2025, 1, 10, 9, 0))), "fire");
  EXPECT_EQ(outcome(morning_bell_decision(brief("2025-01-10"), s, {}, utc(2025, 1, 10, 9, 0, 1))), "window_passed");
}

TEST(MorningBellDecision, FiresWithTheNotificationOfTheBrief) {
  auto b = brief("2025-03-01", 4, "今日头条");
  // The helper doesn't set this count; with 1 free hit the subtitle takes the wording that names a
  // number.
  b.free_hit_count = 1;
  auto d = morning_bell_decision(b, ScheduleConfig{}, {}, at_utc8(2025, 3, 1, 8, 30));
  ASSERT_TRUE(d.fires());
  EXPECT_EQ(*d.notification, daily_issue_notification(b));
}

TEST(DailyIssueNotification, TitleSubtitleAndBody) {
  struct Case {
    std::uint32_t number;
    std::string headline;
    std::uint64_t new_count, free_hits;
    DailyIssueNotification want;
  };
  // The headline is trimmed, U+3000 included, and a blank one gives way to a fixed sentence. A
  // free count of 0 swaps the second half of the subtitle for a fixed phrase; other counts are
  // shown as they are, even 9 free with 5 new. The largest 32-bit number must print without a
  // sign.
  const std::vector<Case> cases{
      {12, "雨夜读书", 7, 2, {"晓笺第 12 期已出刊", "新收 7 篇 · 免单 2 篇", "雨夜读书（新收 7 篇）"}},
      {1, "  雨夜读书\u3000", 7, 0, {"晓笺第 1 期已出刊", "新收 7 篇 · 今日刊已备妥", "雨夜读书（新收 7 篇）"}},
      {4294967295u, "", 0, 0,
       {"晓笺第 4294967295 期已出刊", "新收 0 篇 · 今日刊已备妥", "昨夜收藏已整理完毕，点此翻阅今日刊（新收 0 篇）"}},
      {3, " \t ", 5, 9, {"晓笺第 3 期已出刊", "新收 5 篇 · 免单 9 篇", "昨夜收藏已整理完毕，点此翻阅今日刊（新收 5 篇）"}},
  };
  for (const auto& c : cases) {
    DailyIssueBrief b;
    b.issue_number = c.number;
    b.headline = c.headline;
    b.new_count = c.new_count;
    b.free_hit_count = c.free_hits;
    EXPECT_EQ(daily_issue_notification(b), c.want) << c.headline;
  }
}

// --- the record of announced dates --------------------------------------------------------

NotificationDedupeStore ninety_days_from_march() {
  NotificationDedupeStore s;
  using namespace std::chrono;
  sys_days d{year{2025} / month{3} / day{1}};
  // Ninety days from 2025-03-01 end on 2025-05-29. The keys are zero-padded, so their text order
  // is also their date order, and the smallest key is the oldest date.
  for (int i = 0; i < 90; ++i) s.notified_issues[format_ymd(year_month_day{d + days(i)})] = "t" + std::to_string(i);
  return s;
}

TEST(RememberNotifiedIssue, KeepsTheNewestNinetyDates) {
  {
    auto s = ninety_days_from_march();
    // The 91st date pushes out the smallest key, 2025-03-01.
    remember_notified_issue(s, "2025-06-01", "new");
    EXPECT_EQ(s.notified_issues.size(), 90u);
    EXPECT_FALSE(s.notified_issues.contains("2025-03-01"));
    EXPECT_TRUE(s.notified_issues.contains("2025-03-02"));
    EXPECT_EQ(s.notified_issues.at("2025-06-01"), "new");
  }
  {
    // Older than all ninety: it is the smallest key, so it goes again at once.
    auto s = ninety_days_from_march();
    const auto before = s;
    remember_notified_issue(s, "2025-02-01", "old");
    EXPECT_EQ(s, before);
  }
  {
    auto s = ninety_days_from_march();
    // Writing a date that is already there replaces its text and adds no entry, so nothing is
    // trimmed, even though this is the oldest date.
    remember_notified_issue(s, "2025-03-01", "again");
    EXPECT_EQ(s.notified_issues.size(), 90u);
    EXPECT_EQ(s.notified_issues.at("2025-03-01"), "again");
  }
  {
    NotificationDedupeStore s;
    remember_notified_issue(s, "2025-03-01", "a");
    remember_notified_issue(s, "2025-03-01", "b");
    EXPECT_EQ(s.notified_issues, (std::map<std::string, std::string>{{"2025-03-01", "b"}}));
  }
}

TEST(ParseIssueDate, OnlyRealCalendarDates) {
  using namespace std::chrono;
  EXPECT_EQ(parse_issue_date("2024-02-29"), (year_month_day{year{2024}, month{2}, day{29}}));
  // The month and day may lack their leading zeros, but a two-digit year is refused below.
  EXPECT_EQ(parse_issue_date("2025-3-1"), (year_month_day{year{2025}, month{3}, day{1}}));
  // The texts fail in two ways: days the calendar lacks, such as 29 February 2025, and wrong
  // shapes, such as spaces around the date, a three-digit day, a sign or full-width digits.
  for (const char* bad : {"2025-02-29", "2025-13-01", "2025-00-10", "2025-03-00", "25-03-01", "2025/03/01",
                          "2025-03-01 ", " 2025-03-01", "2025-03-001", "", "--", "2025-+3-01", "２０２５-03-01"}) {
    EXPECT_EQ(parse_issue_date(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace vesperly
