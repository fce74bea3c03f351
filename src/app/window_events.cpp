#include "app/run.h"
#include "shell/publish.h"
#include "shell/shell.h"
#include "tray/tray.h"

namespace vesperly {

bool on_main_window_event(App& app, const WindowEvent& event) {
  if (event.label != kMainWindowLabel || event.kind != WindowEvent::Kind::close_requested) return false;
  if (!app.shell) return true;
  // Hidden, the window comes back through the tray. With no notification area to show the
  // tray, a hidden window could only be ended by killing the program: minimise it instead.
  if (tray_has_host(app)) {
    app.shell->hide_window(std::string(kMainWindowLabel));
  } else {
    app.shell->minimize_window(std::string(kMainWindowLabel));
  }
  return true;
}

}  // namespace vesperly
