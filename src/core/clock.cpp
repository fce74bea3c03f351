/*
 * Supplies the current time and turns instants into text or whole numbers. program_clock() chooses
 * at each call between an installed override and the one shared SystemClock with its offset. The
 * formatting functions take the instant as an argument and read no clock, so one captured instant
 * gives a date, time and stamp that agree.
 */
#include "core/clock.h"

#include <ctime>
#include <cstdio>

namespace vesperly {
namespace {
// Not owned: an installed clock must outlive its use, or be taken out with nullptr first.
std::atomic<Clock*> g_override{nullptr};

// Rounds down, not toward zero: half a second before 1970 gives -1, the second that contains it.
std::time_t floor_seconds(SystemTime t) {
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}
}  // namespace

SystemTime SystemClock::now() const {
  return std::chrono::system_clock::now() + std::chrono::seconds(offset_seconds_.load());
}
void SystemClock::set_offset(std::chrono::seconds offset) { offset_seconds_.store(offset.count()); }

SystemClock& system_program_clock() {
  static SystemClock c;
  return c;
}
Clock& program_clock() {
  // A single load, so the pointer tested is the one used even if another thread swaps the
  // override.
  Clock* o = g_override.load();
  return o ? *o : system_program_clock();
}
void set_program_clock_for_tests(Clock* clock) { g_override.store(clock); }

std::int64_t local_offset_seconds(SystemTime t) {
  const std::time_t tt = floor_seconds(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm.tm_gmtoff;
}

std::string local_hms(SystemTime t) {
  const std::time_t tt = floor_seconds(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

std::string local_ymd(SystemTime t) {
  const std::time_t tt = floor_seconds(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string rfc3339_local(SystemTime t) {
  const std::time_t tt = floor_seconds(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  const long off = tm.tm_gmtoff;
  // The sign is split off so that it appears once: -12600 gives '-', 12600 / 3600 = 3 and 210 % 60
  // = 30, hence "-03:30".
  const long a = off < 0 ? -off : off;
  char tz[48];
  std::snprintf(tz, sizeof tz, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  return std::string(buf) + tz;
}

std::string rfc3339_utc(SystemTime t) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  const std::time_t tt = static_cast<std::time_t>(secs.time_since_epoch().count());
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf);
  if (nanos > 0) {
    // Fractions as needed: 3, 6 or 9 digits, like the usual RFC 3339 writers.
    char frac[48];
    // Takes the shortest width that loses nothing: 5000000 gives ".005", 120500000 gives
    // ".120500".
    if (nanos % 1000000 == 0) {
      std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1000000));
    } else if (nanos % 1000 == 0) {
      std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1000));
    } else {
      std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
    }
    out += frac;
  }
  return out + "+00:00";
}

std::int64_t unix_seconds(SystemTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}
std::int64_t unix_millis(SystemTime t) {
  return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace vesperly
