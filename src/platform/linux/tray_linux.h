#pragma once
// The tray on Linux: a StatusNotifierItem (with its dbusmenu) on the session bus while a
// watcher has it, an XEmbed status icon otherwise. A watcher that appears later takes the
// tray over; one that goes away hands it back to the XEmbed icon.
#include "shell/tray.h"

namespace vesperly {

// Main thread, after gtk_init. Fails only when neither a session bus nor a display is there.
Result<std::shared_ptr<Tray>> create_linux_tray(TraySpec spec);
TrayFactory linux_tray_factory();

}  // namespace vesperly
