/*
 * Carries a state change out to the main window and the tray. Both targets are optional, so a
 * change made before either is set up simply skips it.
 */
#include "shell/publish.h"

#include "shell/shell.h"

namespace vesperly {

void emit_capture_updated(App& app, const CaptureSnapshot& snapshot) {
  if (app.shell) app.shell->emit_event(std::string(kMainWindowLabel), "capture-updated", snapshot_json(snapshot));
  if (app.refresh_tray) app.refresh_tray(snapshot);
}

void show_main_window(App& app) {
  if (!app.shell) return;
  const std::string main(kMainWindowLabel);
  app.shell->show_window(main);
  app.shell->unminimize_window(main);
  app.shell->focus_window(main);
}

void hide_window_then_show_main(App& app, const std::string& window_label, bool show_main) {
  if (app.shell) app.shell->hide_window(window_label);
  if (show_main) show_main_window(app);
}

CaptureSnapshot publish(App& app, AppState::Locked& locked) {
  CaptureSnapshot snapshot = build_capture_snapshot(*locked);
  // The snapshot is a value of its own, so sending it needs no lock. The caller gets `locked` back
  // released.
  locked.unlock();
  emit_capture_updated(app, snapshot);
  return snapshot;
}

}  // namespace vesperly
