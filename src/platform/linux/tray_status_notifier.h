#pragma once
// The tray as a StatusNotifierItem with its menu exported as com.canonical.dbusmenu, spoken
// over GDBus directly (no indicator library: those carry neither a tooltip nor clicks).
//
// Threads: main thread only, from construction to destruction. The callbacks run on the main
// thread, from the session bus's dispatch.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/tray.h"

namespace vesperly {

struct StatusNotifierCallbacks {
  std::function<void(const std::string& item_id)> on_menu_item;
  std::function<void(const TrayIconEvent&)> on_icon_event;
  // The host asked the item to show its menu itself (at screen coordinates x, y).
  std::function<void(int x, int y)> on_menu_requested;
  // A watcher accepted the item (true), or the item has no watcher any more (false).
  std::function<void(bool registered)> on_registration;
};

inline constexpr const char* kStatusNotifierWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kStatusNotifierItemPath = "/StatusNotifierItem";
inline constexpr const char* kDbusMenuPath = "/MenuBar";

class StatusNotifierItem {
 public:
  // Exports the two objects on `bus`, owns a well-known name, and registers with every watcher
  // that appears on the bus, now or later. Fails when the objects cannot be exported.
  static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, const TraySpec& spec,
                                                            StatusNotifierCallbacks callbacks);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void set_menu(const TrayMenu& menu);
  void set_tooltip(const std::string& tooltip);
  void set_icon(const TrayIconImage& icon);

  // A watcher has accepted the item and not gone away since.
  bool registered() const;
  // The well-known name the item is exported under ("org.kde.StatusNotifierItem-PID-N").
  const std::string& bus_name() const;

  class Impl;

 private:
  explicit StatusNotifierItem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesperly
