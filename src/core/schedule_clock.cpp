/*
 * Turns "HH:MM" texts into instants and into the line that tells when the next run is due. A text
 * is parsed to hour and minute, placed on a calendar date at a fixed UTC offset and compared with
 * the current time. next_scheduled_run takes the offset once, for the given instant, and uses it
 * in every later step, so the dates, the candidates and the today or tomorrow label agree with
 * each other.
 */
#include "core/schedule_clock.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/text.h"

namespace vesperly {
namespace {

// Unsigned decimal of 32 bits: one optional leading "+", ASCII digits only, not empty.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so v never passes 42949672959 and the 64-bit sum cannot wrap,
    // however long the text is.
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

Result<HourMinute> parse_hhmm(std::string_view text) {
  const std::string s(trim_unicode(text));
  const std::string shown = sanitize_utf8(s);
  std::vector<std::string_view> parts;
  std::string_view rest = s;
  while (true) {
    const auto pos = rest.find(':');
    // "8:30" gives two parts, "08:30:00" three and "0830" one; an empty part is kept and then
    // refused by parse_u32.
    parts.push_back(rest.substr(0, pos));
    if (pos == std::string_view::npos) break;
    rest.remove_prefix(pos + 1);
  }
  if (parts.size() != 2) return make_error("时间格式应为 HH:MM，收到: " + shown);
  const auto hour = parse_u32(parts[0]);
  if (!hour) return make_error("小时格式无效: " + shown);
  const auto minute = parse_u32(parts[1]);
  if (!minute) return make_error("分钟格式无效: " + shown);
  if (*hour > 23 || *minute > 59) return make_error("时间超出范围 (00:00-23:59): " + shown);
  return HourMinute{*hour, *minute};
}

std::optional<SystemTime> time_on_date(std::int64_t offset_seconds, std::chrono::year_month_day date,
                                       std::string_view time_text) {
  auto hm = parse_hhmm(time_text);
  if (!hm || !date.ok()) return std::nullopt;
  const std::chrono::sys_days day{date};
  // The wall time is first written as if it were UTC, then the offset is taken off: at 28800,
  // 07:00 becomes 23:00 UTC of the day before.
  const auto local = std::chrono::sys_seconds(day) + std::chrono::hours(hm->hour) + std::chrono::minutes(hm->minute);
  // Seconds reach every date of the calendar type; the clock's finer ticks do not (about the
  // years 1677 to 2262), and a date from the cloud may lie outside them.
  const auto instant = local - std::chrono::seconds(offset_seconds);
  using Ticks = SystemTime::duration;
  // Flooring the smallest tick lands below what the ticks can hold, hence the added second; the
  // floored largest tick already fits.
  constexpr auto kFirst = std::chrono::floor<std::chrono::seconds>(Ticks::min()) + std::chrono::seconds(1);
  constexpr auto kLast = std::chrono::floor<std::chrono::seconds>(Ticks::max());
  if (instant.time_since_epoch() < kFirst || instant.time_since_epoch() > kLast) return std::nullopt;
  return SystemTime(std::chrono::duration_cast<Ticks>(instant.time_since_epoch()));
}

std::int64_t schedule_offset_seconds(TimezoneMode mode, SystemTime instant) {
  return mode == TimezoneMode::local ? local_offset_seconds(instant) : kShanghaiOffsetSeconds;
}

std::chrono::year_month_day date_at_offset(SystemTime instant, std::int64_t offset_seconds) {
  const auto shifted = std::chrono::floor<std::chrono::seconds>(instant) + std::chrono::seconds(offset_seconds);
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(shifted)};
}

std::string next_scheduled_run(const ScheduleConfig& schedule, SystemTime now) {
  if (!schedule.enabled) return "已暂停自动同步";
  const auto offset = schedule_offset_seconds(schedule.timezone_mode, now);
  const auto today = date_at_offset(now, offset);
  const auto tomorrow = std::chrono::year_month_day{std::chrono::sys_days{today} + std::chrono::days(1)};

  struct Candidate {
    SystemTime at;
    const std::string* time;
    std::string_view label;
  };
  std::vector<Candidate> candidates;
  const std::pair<std::string_view, const std::string*> slots[] = {
      {"夜间主同步", &schedule.primary_time},
      {"晨间增量补齐", &schedule.morning_time},
  };
  for (const auto& [label, time] : slots) {
    // Today's time counts only while it is still ahead, tomorrow's in any case. At 09:00 with
    // slots 02:00 and 08:00, both of today's drop out and tomorrow's 02:00 wins. A slot text that
    // does not parse adds nothing.
    if (auto t = time_on_date(offset, today, *time); t && *t > now) candidates.push_back({*t, time, label});
    if (auto t = time_on_date(offset, tomorrow, *time)) candidates.push_back({*t, time, label});
  }
  if (candidates.empty()) return "等待配置时间";
  // Stable, so when both slots name the same time the primary one, pushed first, gives the label.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.at < b.at; });
  const auto& first = candidates.front();
  const bool is_today = date_at_offset(first.at, offset) == today;
  std::string out = is_today ? "今日 " : "明日 ";
  out += *first.time;
  out += "（";
  out += first.label;
  out += " · ";
  out += schedule.timezone_mode == TimezoneMode::local ? "本地时间" : "北京时间";
  out += "）";
  return out;
}

}  // namespace vesperly
