#pragma once
// Start-up: run() builds the application context, the shell and the main window, calls the
// setup hook, and enters the GTK main loop, which it never leaves.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/paths.h"
#include "core/result.h"
#include "shell/shell.h"

namespace vesperly {

class GtkShell;

struct RunOptions {
  // The test build's --data-dir; the XDG folder otherwise.
  std::optional<std::filesystem::path> data_dir;
  bool fast = false;
  // The test build's control interface: called on the main thread once the setup hook has
  // run. Empty in the shipped program.
  std::function<void(App& app, GtkShell& shell)> start_test_control;
};

[[noreturn]] void run(RunOptions options);

// The setup hook: folders, AppState, then the tray and the scheduler. Runs once on the main
// thread after the main window was created.
Status setup_hook(App& app, const DataLayout& layout, bool device_token_stored);

// The window-event handler: a close request of `main` hides it instead (the tray's quit item
// is the only way out); other windows close normally. Returns true to keep the window.
bool on_main_window_event(App& app, const WindowEvent& event);

}  // namespace vesperly
