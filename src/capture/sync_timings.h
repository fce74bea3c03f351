#pragma once
// The waits of a synchronisation run. The shipped program uses the fixed values; the test
// build's --fast option (and unit tests) replace them before any run starts.
#include <chrono>

namespace vesperly {

struct SyncTimings {
  std::chrono::milliseconds first_login_check{2400};
  std::chrono::milliseconds login_check_period{1000};
  std::chrono::milliseconds after_navigation{2600};
  std::chrono::milliseconds page_delay_min{1600};
  std::chrono::milliseconds page_delay_max{2600};
  // How often the run looks for its login window while it waits for the old one to go, and
  // while it watches for the user closing it.
  std::chrono::milliseconds window_poll{50};
  std::chrono::milliseconds window_watch_period{1000};
  // An old login window that is still there after this is given up on; the build then fails
  // with the shell's own error.
  std::chrono::milliseconds old_window_limit{5000};
  // How long a page request may go without a list page before it is sent again; after
  // kPageRequestRetries such repeats the run ends.
  std::chrono::milliseconds page_request_retry{4000};
};

inline constexpr int kPageRequestRetries = 3;

SyncTimings sync_timings();
void set_sync_timings(const SyncTimings& timings);
// The --fast option: every fixed wait and the page delay become 0 to 50 ms.
SyncTimings fast_sync_timings();
// The test build's --no-waits option (benchmarks of a whole run): the first login check, the
// pause after navigating and the page delay become exactly 0. The login check period stays at
// 50 ms so that a run waiting for a QR login polls instead of spinning, and the window polls
// and the closed-window watch keep their values: none of them lies on the path of a run with
// a stored login.
SyncTimings no_wait_sync_timings();

// A whole number of milliseconds drawn uniformly from [page_delay_min, page_delay_max].
std::chrono::milliseconds draw_page_delay(const SyncTimings& timings);

}  // namespace vesperly
