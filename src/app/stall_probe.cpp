#include "app/stall_probe.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace vesperly {
namespace {

constexpr std::chrono::milliseconds kTick{5};

// Touched only on the UI thread (the timer and the control handlers both run there).
struct StallFigures {
  std::chrono::steady_clock::time_point last;
  std::int64_t max_late_us = 0;
  std::uint64_t ticks = 0;
  std::uint64_t late_over_50ms = 0;
};

StallFigures& figures() {
  static StallFigures f;
  return f;
}

gboolean on_tick(gpointer) {
  StallFigures& f = figures();
  const auto now = std::chrono::steady_clock::now();
  const auto late = std::chrono::duration_cast<std::chrono::microseconds>(now - f.last - kTick).count();
  f.max_late_us = std::max<std::int64_t>(f.max_late_us, late);
  if (late > 50'000) f.late_over_50ms += 1;
  f.ticks += 1;
  f.last = now;
  return G_SOURCE_CONTINUE;
}

}  // namespace

void add_stall_probe_op(ControlOps& ops) {
  ops.add("stall_stats", [](const Json& req, ControlReply reply) {
    StallFigures& f = figures();
    // The timer starts with the first question (a test asks with reset first), so that a run
    // nobody probes, a benchmark's among them, is not woken 200 times a second for it.
    static const bool started = [&f] {
      f.last = std::chrono::steady_clock::now();
      g_timeout_add(static_cast<guint>(kTick.count()), on_tick, nullptr);
      return true;
    }();
    (void)started;
    Json out = {{"max_stall_ms", static_cast<double>(f.max_late_us) / 1000.0},
                {"ticks", f.ticks},
                {"stalls_over_50ms", f.late_over_50ms}};
    if (req.value("reset", false) == true) {
      f.max_late_us = 0;
      f.ticks = 0;
      f.late_over_50ms = 0;
    }
    reply(std::move(out));
  });
}

}  // namespace vesperly
