#pragma once
// The tray's menu and tooltip texts, built from a published snapshot.
#include <string>
#include <string_view>

#include "core/snapshot.h"
#include "shell/tray.h"

namespace vesperly {

inline constexpr std::string_view kTrayId = "vesperly-tray";
inline constexpr std::string_view kTrayStartTooltip = "晓笺 · 砚光纸刊桌面同步";

inline constexpr std::string_view kTrayInfoLast = "tray_info_last";
inline constexpr std::string_view kTrayInfoStats = "tray_info_stats";
inline constexpr std::string_view kTrayInfoNext = "tray_info_next";
inline constexpr std::string_view kTraySyncNow = "tray_sync_now";
inline constexpr std::string_view kTrayOpenMain = "tray_open_main";
inline constexpr std::string_view kTrayTogglePause = "tray_toggle_pause";
inline constexpr std::string_view kTrayQuit = "tray_quit";

// Three disabled status rows, a separator, sync / open / pause-or-resume, a separator, quit.
TrayMenu build_tray_menu(const CaptureSnapshot& snapshot);

// The tooltip after a refresh: the stage title, or the pause notice while paused.
std::string tray_tooltip(const CaptureSnapshot& snapshot);

}  // namespace vesperly
