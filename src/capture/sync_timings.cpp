/*
 * Keeps the waits in effect behind one mutex and hands them out by copy, so a caller's set stays
 * consistent when another replaces it. Two builders make shortened sets, and a shared random
 * engine draws the pause between pages.
 */
#include "capture/sync_timings.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>

namespace vesperly {
namespace {

std::mutex& timings_mutex() {
  static std::mutex m;
  return m;
}
SyncTimings& current_timings() {
  static SyncTimings t;
  return t;
}

}  // namespace

SyncTimings sync_timings() {
  std::lock_guard g(timings_mutex());
  return current_timings();
}

void set_sync_timings(const SyncTimings& timings) {
  std::lock_guard g(timings_mutex());
  current_timings() = timings;
}

SyncTimings fast_sync_timings() {
  using std::chrono::milliseconds;
  // Starts from the defaults: old_window_limit and page_request_retry are not set below, so they
  // stay at 5000 ms and 4000 ms.
  SyncTimings t;
  t.first_login_check = milliseconds(50);
  t.login_check_period = milliseconds(50);
  t.after_navigation = milliseconds(50);
  t.page_delay_min = milliseconds(0);
  t.page_delay_max = milliseconds(50);
  t.window_poll = milliseconds(10);
  t.window_watch_period = milliseconds(50);
  return t;
}

SyncTimings no_wait_sync_timings() {
  using std::chrono::milliseconds;
  SyncTimings t;
  t.first_login_check = milliseconds(0);
  t.login_check_period = milliseconds(50);
  t.after_navigation = milliseconds(0);
  t.page_delay_min = milliseconds(0);
  t.page_delay_max = milliseconds(0);
  return t;
}

std::chrono::milliseconds draw_page_delay(const SyncTimings& timings) {
  static std::mutex m;
  static std::mt19937_64 engine{std::random_device{}()};
  // An upper bound below the lower one is undefined for the distribution; with 1600 and 1000 the
  // max makes the range 1600 to 1600.
  std::uniform_int_distribution<std::int64_t> dist(timings.page_delay_min.count(),
                                                   std::max(timings.page_delay_min, timings.page_delay_max).count());
  std::lock_guard g(m);
  return std::chrono::milliseconds(dist(engine));
}

}  // namespace vesperly
