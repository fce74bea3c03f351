#pragma once
// The asynchronous runtime: C++20 coroutines on a small asio thread pool. Sleeps are timer
// waits, never sleep_for.
#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace vesperly {

template <class T = void>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  explicit Runtime(unsigned threads = 4) : pool_(threads) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() { pool_.join(); }

  asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

  // Runs the task detached. A failure the task does not handle ends the process at once,
  // so no one ever finds the shared state half-changed.
  template <class Awaitable>
  void spawn(Awaitable&& task) {
    asio::co_spawn(pool_.get_executor(), std::forward<Awaitable>(task), [](std::exception_ptr e) {
      if (e) fatal_task_failure(e);
    });
  }

  void stop() { pool_.stop(); }
  void join() { pool_.join(); }

 private:
  [[noreturn]] static void fatal_task_failure(std::exception_ptr e);
  asio::thread_pool pool_;
};

// Waits on a timer of the current executor.
Task<void> sleep_for(std::chrono::milliseconds d);

}  // namespace vesperly
