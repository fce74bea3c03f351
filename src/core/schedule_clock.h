#pragma once
// Clock times of the schedule: "HH:MM" texts, the schedule's UTC offset and the next-run text.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/config.h"
#include "core/result.h"

namespace vesperly {

struct HourMinute {
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
};

inline constexpr std::int64_t kShanghaiOffsetSeconds = 28800;

Result<HourMinute> parse_hhmm(std::string_view text);
// The instant at which a clock at that fixed offset shows the time (seconds 0) on that date.
std::optional<SystemTime> time_on_date(std::int64_t offset_seconds, std::chrono::year_month_day date,
                                       std::string_view time_text);
std::int64_t schedule_offset_seconds(TimezoneMode mode, SystemTime instant);
// The calendar date of an instant seen at a fixed offset.
std::chrono::year_month_day date_at_offset(SystemTime instant, std::int64_t offset_seconds);
std::string next_scheduled_run(const ScheduleConfig& schedule, SystemTime now);

}  // namespace vesperly
