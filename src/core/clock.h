#pragma once
// The program's clock. The test build can shift it by an offset so that integration tests
// reach a schedule slot or the morning bell without waiting.
#include <chrono>
#include <cstdint>
#include <atomic>
#include <string>

namespace vesperly {

using SystemTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime now() const = 0;
};

// Real time plus an offset that only the test build ever sets.
class SystemClock final : public Clock {
 public:
  SystemTime now() const override;
  void set_offset(std::chrono::seconds offset);

 private:
  std::atomic<std::int64_t> offset_seconds_{0};
};

// The process-wide clock that logs, schedules and dates read.
Clock& program_clock();
SystemClock& system_program_clock();
// Lets unit tests put a fixed clock in place; nullptr restores the system clock.
void set_program_clock_for_tests(Clock* clock);

// Seconds east of UTC of the machine's local time at that instant (tm_gmtoff).
std::int64_t local_offset_seconds(SystemTime t);
// "%H:%M:%S" of the machine's local time.
std::string local_hms(SystemTime t);
// RFC 3339 with the local offset, whole seconds ("2025-03-01T23:00:05+08:00").
std::string rfc3339_local(SystemTime t);
// RFC 3339 in UTC with "+00:00" and fractions of a second as needed.
std::string rfc3339_utc(SystemTime t);
// "%Y-%m-%d" of the machine's local date.
std::string local_ymd(SystemTime t);
std::int64_t unix_seconds(SystemTime t);
std::int64_t unix_millis(SystemTime t);

}  // namespace vesperly
