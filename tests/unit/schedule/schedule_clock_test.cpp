/*
 * Pins down the pure time rules of the schedule: reading HH:MM text, turning a clock time on a
 * date into an instant, choosing the UTC offset, and wording the next run. The same steps build on
 * each other, since the next run needs an offset, today's date at that offset, and the instants of
 * both slots. Most checks pass the current instant in as an argument, and only the local mode
 * depends on TZ, which is switched for a scope and then restored.
 */
#include "core/schedule_clock.h"

#include <gtest/gtest.h>

#include "fake_ports.h"

namespace vesperly {
namespace {

using testing::at_utc8;
using testing::ScopedTimeZone;
using testing::utc;
using namespace std::chrono;

// Exactly one side is meaningful: with a value the parse must succeed, without one it must fail
// with exactly this error text.
struct HhmmCase {
  std::string input;
  std::optional<std::pair<unsigned, unsigned>> value;  // or the error below
  std::string error;
};

TEST(ParseHhmm, AcceptedAndRefusedFormsWithTheirTexts) {
  // White space is trimmed at the outer ends only, and the error texts quote the trimmed input.
  // The split comes first, so "::" fails on its form while ":30" fails on the hour. Numbers are
  // then read as unsigned 32-bit values: 4294967295 still fits and is refused by the range check,
  // 4294967296 does not fit and is refused as a bad hour.
  const std::vector<HhmmCase> cases{
      {"07:05", {{7, 5}}, ""},
      {" 07:05 ", {{7, 5}}, ""},
      {"\t07:05\n", {{7, 5}}, ""},
      // Unicode white space: ideographic space, no-break space, line separator.
      {"\u300007:05\u00a0", {{7, 5}}, ""},
      {"\u20287:5\u3000", {{7, 5}}, ""},
      {"+7:05", {{7, 5}}, ""},
      {"7:5", {{7, 5}}, ""},
      {"007:0005", {{7, 5}}, ""},
      {"0:0", {{0, 0}}, ""},
      {"23:59", {{23, 59}}, ""},
      {"07:+5", {{7, 5}}, ""},
      {"07:05:00", std::nullopt, "时间格式应为 HH:MM，收到: 07:05:00"},
      {"0705", std::nullopt, "时间格式应为 HH:MM，收到: 0705"},
      {"", std::nullopt, "时间格式应为 HH:MM，收到: "},
      {"  ", std::nullopt, "时间格式应为 HH:MM，收到: "},
      {"::", std::nullopt, "时间格式应为 HH:MM，收到: ::"},
      {":30", std::nullopt, "小时格式无效: :30"},
      {"7:", std::nullopt, "分钟格式无效: 7:"},
      {" 7:5x ", std::nullopt, "分钟格式无效: 7:5x"},
      {"24:00", std::nullopt, "时间超出范围 (00:00-23:59): 24:00"},
      {"07:60", std::nullopt, "时间超出范围 (00:00-23:59): 07:60"},
      {"4294967295:00", std::nullopt, "时间超出范围 (00:00-23:59): 4294967295:00"},
      {"4294967296:00", std::nullopt, "小时格式无效: 4294967296:00"},
      {"99999999999:00", std::nullopt, "小时格式无效: 99999999999:00"},
      {"07:99999999999", std::nullopt, "分钟格式无效: 07:99999999999"},
      {"-1:00", std::nullopt, "小时格式无效: -1:00"},
      {"++7:00", std::nullopt, "小时格式无效: ++7:00"},
      {"+:00", std::nullopt, "小时格式无效: +:00"},
      {"7 :05", std::nullopt, "小时格式无效: 7 :05"},
      {"07: 05", std::nullopt, "分钟格式无效: 07: 05"},
      // Digits of other scripts and invisible non-space characters are not accepted.
      {"\u0667:05", std::nullopt, "小时格式无效: \u0667:05"},
      {"\u200b7:05", std::nullopt, "小时格式无效: \u200b7:05"},
      {"\uff17:05", std::nullopt, "小时格式无效: \uff17:05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = parse_hhmm(c.input);
    if (c.value) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->hour, c.value->first);
      EXPECT_EQ(r->minute, c.value->second);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// The instant is the clock time minus the offset, so it may fall on a neighbouring UTC date.
TEST(TimeOnDate, MapsAClockTimeToTheInstantAtAFixedOffset) {
  const year_month_day d{year{2025}, month{3}, day{1}};
  EXPECT_EQ(time_on_date(28800, d, "23:00"), utc(2025, 3, 1, 15, 0));
  // 07:05 minus 8 hours is 23:05 on the day before, which is 28 February as 2025 is no leap year.
  EXPECT_EQ(time_on_date(28800, d, "07:05"), utc(2025, 2, 28, 23, 5));
  // A negative offset moves the other way: 23:00 plus 5 hours is 04:00 on the next day.
  EXPECT_EQ(time_on_date(-18000, d, "23:00"), utc(2025, 3, 2, 4, 0));
  EXPECT_EQ(time_on_date(0, d, " 0:0 "), utc(2025, 3, 1, 0, 0));
  EXPECT_EQ(time_on_date(28800, d, "24:00"), std::nullopt);
  EXPECT_EQ(time_on_date(28800, d, "soon"), std::nullopt);
  // year_month_day can hold 30 February, so the date has to be checked before it is converted.
  EXPECT_EQ(time_on_date(28800, year_month_day{year{2025}, month{2}, day{30}}, "08:00"), std::nullopt);
  // Both this date and the one below are valid calendar days but lie outside what a 64-bit
  // nanosecond clock can hold, roughly 1677 to 2262; the answer is empty instead of a wrapped
  // instant.
  EXPECT_EQ(time_on_date(28800, year_month_day{year{9999}, month{12}, day{31}}, "08:00"), std::nullopt);
  EXPECT_EQ(time_on_date(0, year_month_day{year{1000}, month{1}, day{1}}, "08:00"), std::nullopt);
}

TEST(ScheduleOffset, FixedForShanghaiAndTheMachinesOffsetAtEachInstantForLocal) {
  {
    // A machine zone far from Shanghai proves that the fixed mode ignores TZ, and one with summer
    // time proves that local mode looks up the offset per instant.
    ScopedTimeZone tz("America/New_York");
    EXPECT_EQ(schedule_offset_seconds(TimezoneMode::asia_shanghai, utc(2025, 1, 15, 12, 0)), 28800);
    EXPECT_EQ(schedule_offset_seconds(TimezoneMode::asia_shanghai, utc(2025, 7, 15, 12, 0)), 28800);
    EXPECT_EQ(schedule_offset_seconds(TimezoneMode::local, utc(2025, 1, 15, 12, 0)), -18000);
    EXPECT_EQ(schedule_offset_seconds(TimezoneMode::local, utc(2025, 7, 15, 12, 0)), -14400);
    // The change of 2025-03-09 happens at 07:00 UTC.
    EXPECT_EQ(schedule_offset_seconds(TimezoneMode::local, utc(2025, 3, 9, 6, 59, 59)), -18000);
    EXPECT_EQ(schedule_offset_seconds(TimezoneMode::local, utc(2025, 3, 9, 7, 0)), -14400);
  }
  {
    ScopedTimeZone tz("Asia/Kolkata");
    // 5.5 hours times 3600 is 19800, so offsets are not limited to whole hours.
    EXPECT_EQ(schedule_offset_seconds(TimezoneMode::local, utc(2025, 7, 15, 12, 0)), 19800);
  }
}

TEST(DateAtOffset, TakesTheCalendarDateSeenAtTheOffset) {
  // 15:59:59.9 plus 8 hours is 23:59:59.9, so the fraction must not round up into the next day;
  // the next line is exactly midnight and does belong to it.
  EXPECT_EQ(date_at_offset(utc(2025, 3, 1, 15, 59, 59.9), 28800), (year_month_day{year{2025}, month{3}, day{1}}));
  EXPECT_EQ(date_at_offset(utc(2025, 3, 1, 16, 0), 28800), (year_month_day{year{2025}, month{3}, day{2}}));
  // 03:00 minus 5 hours is 22:00 on the previous day, here across a month boundary.
  EXPECT_EQ(date_at_offset(utc(2025, 3, 1, 3, 0), -18000), (year_month_day{year{2025}, month{2}, day{28}}));
}

// Fields not set here keep their defaults, among them the enabled flag, which these cases rely on
// being true.
ScheduleConfig schedule_with(std::string primary, std::string morning, TimezoneMode mode = TimezoneMode::asia_shanghai) {
  ScheduleConfig s;
  s.primary_time = std::move(primary);
  s.morning_time = std::move(morning);
  s.timezone_mode = mode;
  return s;
}

TEST(NextScheduledRun, PicksTheEarliestLaterCandidateInStableOrder) {
  struct Case {
    const char* name;
    ScheduleConfig schedule;
    SystemTime now;
    std::string text;
  };
  // The unreadable time shows that a paused schedule answers with the paused text whatever its
  // times hold.
  ScheduleConfig paused;
  paused.enabled = false;
  paused.primary_time = "garbage";
  // A candidate must be strictly later than now: at exactly 23:00 today's nightly run no longer
  // counts and 06:30 tomorrow wins. On equal instants the nightly slot is named. A slot with an
  // invalid time drops out, and with none left the waiting text appears. The time is printed as
  // stored, spaces included, although it is parsed trimmed.
  const std::vector<Case> cases{
      {"after the nightly run", schedule_with("23:00", "06:30"), at_utc8(2025, 3, 1, 23, 5),
       "明日 06:30（晨间增量补齐 · 北京时间）"},
      {"evening before the nightly run", schedule_with("23:00", "06:30"), at_utc8(2025, 3, 1, 22, 0),
       "今日 23:00（夜间主同步 · 北京时间）"},
      {"early morning", schedule_with("23:00", "06:30"), at_utc8(2025, 3, 1, 0, 10),
       "今日 06:30（晨间增量补齐 · 北京时间）"},
      {"exactly at the nightly time", schedule_with("23:00", "06:30"), at_utc8(2025, 3, 1, 23, 0),
       "明日 06:30（晨间增量补齐 · 北京时间）"},
      {"exactly at the morning time", schedule_with("23:00", "06:30"), at_utc8(2025, 3, 1, 6, 30),
       "今日 23:00（夜间主同步 · 北京时间）"},
      {"exactly at the only valid time", schedule_with("23:00", "nope"), at_utc8(2025, 3, 1, 23, 0),
       "明日 23:00（夜间主同步 · 北京时间）"},
      {"equal times name the nightly slot", schedule_with("06:30", "06:30"), at_utc8(2025, 3, 1, 5, 0),
       "今日 06:30（夜间主同步 · 北京时间）"},
      {"equal times tomorrow", schedule_with("06:30", "6:30"), at_utc8(2025, 3, 1, 7, 0),
       "明日 06:30（夜间主同步 · 北京时间）"},
      {"times are shown as stored", schedule_with(" 07:05 ", "08:00"), at_utc8(2025, 3, 1, 5, 0),
       "今日  07:05 （夜间主同步 · 北京时间）"},
      {"one invalid time", schedule_with("bad", "06:30"), at_utc8(2025, 3, 1, 23, 5),
       "明日 06:30（晨间增量补齐 · 北京时间）"},
      {"no valid time", schedule_with("25:00", ""), at_utc8(2025, 3, 1, 23, 5), "等待配置时间"},
      {"paused", paused, at_utc8(2025, 3, 1, 22, 0), "已暂停自动同步"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_scheduled_run(c.schedule, c.now), c.text);
  }
}

// One offset, the one in effect now, is used for the date and for both slots. At 06:30 UTC it is
// still minus 5 hours, so 02:30 becomes 07:30 UTC, an hour ahead, even though the wall clock skips
// that time.
TEST(NextScheduledRun, LocalModeUsesTheMachinesZoneAndTodaysOffset) {
  ScopedTimeZone tz("America/New_York");
  const auto local = TimezoneMode::local;
  // 22:00 EST on the evening before the spring change: "today" is the local date.
  EXPECT_EQ(next_scheduled_run(schedule_with("23:00", "06:30", local), utc(2025, 3, 9, 3, 0)),
            "今日 23:00（夜间主同步 · 本地时间）");
  // 01:30 EST on the day of the change: 02:30 does not exist on the wall clock, but at the
  // offset in effect now it is an instant later today.
  EXPECT_EQ(next_scheduled_run(schedule_with("02:30", "06:30", local), utc(2025, 3, 9, 6, 30)),
            "今日 02:30（夜间主同步 · 本地时间）");
  // Same instant in the fixed zone: 14:30 in Shanghai, both slots are tomorrow there.
  EXPECT_EQ(next_scheduled_run(schedule_with("02:30", "06:30"), utc(2025, 3, 9, 6, 30)),
            "明日 02:30（夜间主同步 · 北京时间）");
}

}  // namespace
}  // namespace vesperly
