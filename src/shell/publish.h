#pragma once
// The window side of every change of the shared state: the snapshot goes to `main` as
// `capture-updated` and to the tray, and the helpers that bring `main` forward.
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/snapshot.h"
#include "core/state.h"

namespace vesperly {

// The label of the window that shows the web interface.
inline constexpr std::string_view kMainWindowLabel = "main";

// Call without the lock: sends capture-updated to `main`, then refreshes the tray.
void emit_capture_updated(App& app, const CaptureSnapshot& snapshot);
void show_main_window(App& app);
void hide_window_then_show_main(App& app, const std::string& window_label, bool show_main);

// The fixed ending of a change: build under the lock, release, emit. Returns the snapshot.
CaptureSnapshot publish(App& app, AppState::Locked& locked);

}  // namespace vesperly
