#include "shell/await.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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
  {
    Runtime runtime(2);
    for (int k = 0; k < 40; ++k) {
      runtime.spawn([&total]() -> Task<void> {
        Tracked owned;
        std::string text(64, 'x');
        // The answer comes from another thread, as the UI thread's answers do.
        auto start = [owned, text](auto done) { std::thread([done]() mutable { done(static_cast<int>(42)); }).detach(); };
        const int v = co_await await_callback<int>(std::move(start));
        total += v;
      });
    }
    for (int i = 0; i < 500 && total.load() < 40 * 42; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    runtime.stop();
  }
  EXPECT_EQ(total.load(), 40 * 42);
  EXPECT_EQ(g_live.load(), 0);
}

}  // namespace
}  // namespace vesperly
