#pragma once
// The platform-neutral face of the notification-area icon: an icon, a tooltip, a menu of
// plain rows, and the clicks the user makes on them. The real backend (StatusNotifierItem with
// its menu over D-Bus, an XEmbed icon when no watcher is there) lives in platform/linux; unit
// tests use a fake that records what it was given.
//
// Threads: set_* and view() may be called from any thread; the backend carries the work to the
// UI thread. The two handlers of TraySpec are always called on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace vesperly {

struct TrayMenuEntry {
  enum class Kind { item, separator };
  Kind kind = Kind::item;
  std::string id;    // empty for a separator
  std::string text;  // shown as it stands: no mnemonic, no accelerator
  bool enabled = true;
  bool operator==(const TrayMenuEntry&) const = default;
};
using TrayMenu = std::vector<TrayMenuEntry>;

// Straight (not premultiplied) RGBA, four bytes a pixel, row by row from the top.
struct TrayIconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const TrayIconImage&) const = default;
};

// What a click on the icon was. Each backend maps what its protocol reports onto these.
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class State { pressed, released };
  Kind kind = Kind::click;
  Button button = Button::left;
  State state = State::released;  // meaningful for clicks only
  bool operator==(const TrayIconEvent&) const = default;
};

struct TraySpec {
  std::string id;
  TrayIconImage icon;
  std::string tooltip;
  TrayMenu menu;
  // The menu opens on a left click as well as on the usual right click.
  bool menu_on_left_click = true;
  std::function<void(const std::string& item_id)> on_menu_item;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// Which notification-area host shows the icon at the moment.
enum class TrayHost { none, status_notifier, xembed };
std::string_view to_text(TrayHost host);

// The menu and tooltip as the backend holds them now (what a host is shown).
struct TrayView {
  std::string id;
  std::string tooltip;
  TrayMenu menu;
  TrayHost host = TrayHost::none;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual void set_menu(TrayMenu menu) = 0;
  virtual void set_tooltip(std::string tooltip) = 0;
  virtual void set_icon(TrayIconImage icon) = 0;
  virtual TrayView view() const = 0;
};

// Builds a tray from a spec; the real one is made by the platform backend.
using TrayFactory = std::function<Result<std::shared_ptr<Tray>>(TraySpec spec)>;

inline std::string_view to_text(TrayHost host) {
  switch (host) {
    case TrayHost::status_notifier: return "status_notifier";
    case TrayHost::xembed: return "xembed";
    case TrayHost::none: break;
  }
  return "none";
}

}  // namespace vesperly
