#pragma once
// The tray as an XEmbed status icon, for desktops with a system tray but no StatusNotifierItem
// watcher. Carries the same icon, tooltip and menu, and reports the real clicks.
//
// Threads: main thread only, after gtk_init.
#include <functional>
#include <memory>
#include <string>

#include "shell/tray.h"

namespace vesperly {

struct XEmbedCallbacks {
  std::function<void(const TrayIconEvent&)> on_icon_event;
  std::function<void(const std::string& item_id)> on_menu_item;
  // The icon went into a tray (true) or out of one (false).
  std::function<void(bool embedded)> on_embedded;
};

class XEmbedTrayIcon {
 public:
  // Fails when there is no display to put an icon on.
  static Result<std::unique_ptr<XEmbedTrayIcon>> create(const TraySpec& spec, XEmbedCallbacks callbacks);
  ~XEmbedTrayIcon();
  XEmbedTrayIcon(const XEmbedTrayIcon&) = delete;
  XEmbedTrayIcon& operator=(const XEmbedTrayIcon&) = delete;

  void set_menu(const TrayMenu& menu);
  void set_tooltip(const std::string& tooltip);
  void set_icon(const TrayIconImage& icon);
  // Hidden while a StatusNotifierItem host shows the tray, so the icon is never there twice.
  void set_visible(bool visible);
  bool embedded() const;
  // Opens the menu at the pointer (x, y are screen coordinates, or -1 for the pointer).
  void popup_menu(int x, int y);

  class Impl;

 private:
  explicit XEmbedTrayIcon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesperly
