/*
 * Last stop for an exception that escapes a spawned task, and the timer wait for coroutines.
 */
#include "core/runtime.h"

#include <cstdio>
#include <cstdlib>

namespace vesperly {

void Runtime::fatal_task_failure(std::exception_ptr e) {
  try {
    // Rethrowing is how the type and text behind an exception_ptr are reached.
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "fatal: a task failed: %s\n", ex.what());
  } catch (...) {
    std::fprintf(stderr, "fatal: a task failed\n");
  }
  std::fflush(stderr);
  std::abort();
}

Task<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace vesperly
