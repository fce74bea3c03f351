#pragma once
// The tray's operations of the test build's control socket: `tray` (what the tray shows) and
// `tray_click` (a menu item pressed, as a host would press it).
#include "core/app.h"
#include "shell/control_ops.h"

namespace vesperly {

void add_tray_control_ops(ControlOps& ops, App& app);

}  // namespace vesperly
