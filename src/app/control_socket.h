#pragma once
// The test build's control socket: a UNIX socket (mode 0600) speaking the JSON lines of
// ControlOps. Each connection is served in order: the next request is read once the previous
// one has been answered. Lives on the GTK main loop.
#include <string>

#include "core/result.h"
#include "shell/control_ops.h"

namespace vesperly {

class GtkShell;
struct App;

Status start_control_socket(const std::string& path, const ControlOps* ops);

// The operations of the control protocol that the shell and the core answer. The tray adds
// `tray` and `tray_click` itself; until it does they answer an error.
void add_builtin_control_ops(ControlOps& ops, App& app, GtkShell& shell);

}  // namespace vesperly
