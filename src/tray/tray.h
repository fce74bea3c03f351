#pragma once
// The program's side of the tray: putting it up, following the snapshots, and what its menu
// items and clicks do.
#include <string_view>

#include "core/app.h"
#include "core/json_strict.h"
#include "core/result.h"
#include "core/snapshot.h"
#include "shell/tray.h"

namespace vesperly {

// Puts up "vesperly-tray" with the drawn bell, the start-up tooltip and the menu of `first`,
// with the two handlers below; on success the tray lives in app.tray and app.refresh_tray
// follows every published snapshot. Main thread.
Status install_tray(App& app, const CaptureSnapshot& first, const TrayFactory& create);

// Replaces the menu and the tooltip from a snapshot; nothing when there is no tray. Any
// thread, without the state lock.
void refresh_tray(App& app, const CaptureSnapshot& snapshot);

// What a menu item does, by its id. Main thread.
void on_tray_menu_event(App& app, std::string_view item_id);

// What a click on the icon does (the menu itself is opened by the backend). Main thread.
void on_tray_icon_event(App& app, const TrayIconEvent& event);

// A notification-area host shows the tray now (a StatusNotifierItem watcher or an XEmbed
// tray). Without one, hiding the main window would leave no way back to it.
bool tray_has_host(const App& app);

// {"tooltip", "items": [{"id", "text", "enabled"}], "host"} of what the tray shows now;
// separators are listed with the id "separator". For the test build's control socket.
OJson tray_view_json(const TrayView& view);

}  // namespace vesperly
