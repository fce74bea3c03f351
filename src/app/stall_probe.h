#pragma once
// The test build's main-loop stall probe: a short timer on the GTK main loop that records how
// late each of its ticks ran. A late tick means the loop was busy (or blocked) for that long;
// the control operation `stall_stats` reads the figures (`reset: true` starts them over). The
// timer runs from the first `stall_stats` on.
#include "shell/control_ops.h"

namespace vesperly {

// Adds `stall_stats`, which starts the probe on the default main context when first called.
// Call on the UI thread.
void add_stall_probe_op(ControlOps& ops);

}  // namespace vesperly
