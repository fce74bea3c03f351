#include "shell/await.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesperly {
namespace {

std::atomic<int> g_live{0};

// Counts its live copies, so a copy destroyed twice (or never) shows.
struct Tracked {
  Tracked() { ++g_live; }
  Tracked(const Tracked&) { ++g_live; }
  Tracked(Tracked&&) noexcept { ++g_live; }
  ~Tracked() { --g_live; }
};

TEST(AwaitCallback, ResumesWithTheAnswerAndDestroysEachCopyOnce) {
  std::atomic<int> total{0};
  // The answering threads are joined before the runtime goes: a task can resume and finish
  // while the thread that answered it is still inside its post to the runtime, and a detached
  // one could then signal the pool's wake-up after the pool was destroyed.
  std::mutex answering_m;
  std::vector<std::thread> answering;
  {
    Runtime runtime(2);
    for (int k = 0; k < 40; ++k) {
      runtime.spawn([&]() -> Task<void> {
        Tracked owned;
        std::string text(64, 'x');
        // The answer comes from another thread, as the UI thread's answers do.
        auto start = [owned, text, &answering_m, &answering](auto done) {
          std::lock_guard g(answering_m);
          answering.emplace_back([done]() mutable { done(static_cast<int>(42)); });
        };
        const int v = co_await await_callback<int>(std::move(start));
        total += v;
      });
    }
    for (int i = 0; i < 500 && total.load() < 40 * 42; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::thread> started;
    {
      std::lock_guard g(answering_m);
      started.swap(answering);
    }
    for (auto& t : started) t.join();
    runtime.stop();
  }
  // Only when the answers never all came: threads started after the swap above.
  for (auto& t : answering) t.join();
  EXPECT_EQ(total.load(), 40 * 42);
  EXPECT_EQ(g_live.load(), 0);
}

}  // namespace
}  // namespace vesperly
