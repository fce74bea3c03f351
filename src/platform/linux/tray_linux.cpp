/*
 * Shows a tray icon through two backends, a StatusNotifier item on the session bus and an XEmbed
 * icon, and switches between them as the item gains or loses its registration. Creation makes the
 * object and then starts it, which fails only if neither backend could be made. The setters hand
 * their update to both backends on the main thread, and view() returns a mutex-guarded copy of the
 * state. Backend events travel the other way, through callbacks that refresh the current host or
 * call the handlers given in the spec.
 */
#include "platform/linux/tray_linux.h"

#include <gio/gio.h>

#include <cstdio>
#include <mutex>

#include "platform/linux/glib_handles.h"
#include "platform/linux/tray_status_notifier.h"
#include "platform/linux/tray_xembed.h"

namespace vesperly {

namespace {

// Runs `fn` on the main loop's thread: at once when already there, else from an idle source.
void on_main_thread(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  // GLib carries only a plain pointer, so the function is boxed on the heap. The destroy callback
  // frees it once the source is gone, whether or not it ever ran.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class LinuxTray final : public Tray, public std::enable_shared_from_this<LinuxTray> {
 public:
  explicit LinuxTray(const TraySpec& spec) {
    view_.id = spec.id;
    view_.tooltip = spec.tooltip;
    view_.menu = spec.menu;
  }

  ~LinuxTray() override {
    // The backends call back into this object; they go first.
    sni_.reset();
    xembed_.reset();
  }

  Status start(TraySpec spec) {
    on_menu_item_ = std::move(spec.on_menu_item);
    on_icon_event_ = std::move(spec.on_icon_event);
    std::string why_no_sni;

    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (bus) {
      StatusNotifierCallbacks cb;
      // The callbacks hold a bare `this`: the object owns the backends, so a shared pointer here
      // would form a cycle and keep it alive for good.
      cb.on_menu_item = [this](const std::string& id) { menu_item(id); };
      cb.on_icon_event = [this](const TrayIconEvent& e) { icon_event(e); };
      cb.on_menu_requested = [this](int x, int y) {
        // The item's menu is drawn by the XEmbed backend, even while that icon is hidden; without
        // that backend the request does nothing.
        if (xembed_) xembed_->popup_menu(x, y);
      };
      cb.on_registration = [this](bool registered) {
        // Only one icon should show. On true the XEmbed icon is hidden and the host becomes
        // status_notifier; on false it is shown, and the host stays none until the icon is
        // embedded.
        sni_registered_ = registered;
        if (xembed_) xembed_->set_visible(!registered);
        update_host();
      };
      auto sni = StatusNotifierItem::create(bus.get(), spec, std::move(cb));
      if (sni) {
        sni_ = std::move(sni.value());
      } else {
        why_no_sni = sni.error();
      }
    } else {
      why_no_sni = "tray: no session bus: " + error_text(error.get());
    }

    XEmbedCallbacks xcb;
    xcb.on_icon_event = [this](const TrayIconEvent& e) { icon_event(e); };
    xcb.on_menu_item = [this](const std::string& id) { menu_item(id); };
    xcb.on_embedded = [this](bool) { update_host(); };
    auto xembed = XEmbedTrayIcon::create(spec, std::move(xcb));
    if (xembed) xembed_ = std::move(xembed.value());

    // Both error texts are set here: each path that leaves sni_ empty has filled why_no_sni.
    if (!sni_ && !xembed_) return make_error(why_no_sni + "; " + xembed.error());
    if (!sni_) {
      std::fprintf(stderr, "%s; using an XEmbed tray icon only\n", why_no_sni.c_str());
      xembed_->set_visible(true);
    }
    // With a session bus the XEmbed icon waits for the watcher's answer (or its absence).
    return ok_status();
  }

  void set_menu(TrayMenu menu) override {
    {
      std::lock_guard g(m_);
      view_.menu = menu;
    }
    // The lock is released first, because the update may run at once on this thread and m_ is not
    // recursive. `self` keeps the tray alive until a queued update has run.
    on_main_thread([self = shared_from_this(), menu = std::move(menu)] {
      if (self->sni_) self->sni_->set_menu(menu);
      if (self->xembed_) self->xembed_->set_menu(menu);
    });
  }

  void set_tooltip(std::string tooltip) override {
    {
      std::lock_guard g(m_);
      view_.tooltip = tooltip;
    }
    on_main_thread([self = shared_from_this(), tooltip = std::move(tooltip)] {
      if (self->sni_) self->sni_->set_tooltip(tooltip);
      if (self->xembed_) self->xembed_->set_tooltip(tooltip);
    });
  }

  void set_icon(TrayIconImage icon) override {
    // The view holds no icon, so no lock is needed.
    on_main_thread([self = shared_from_this(), icon = std::move(icon)] {
      if (self->sni_) self->sni_->set_icon(icon);
      if (self->xembed_) self->xembed_->set_icon(icon);
    });
  }

  TrayView view() const override {
    std::lock_guard g(m_);
    return view_;
  }

 private:
  // Main thread.
  void update_host() {
    TrayHost host = TrayHost::none;
    // A registered item wins over an embedded XEmbed icon.
    if (sni_registered_) {
      host = TrayHost::status_notifier;
    } else if (xembed_ && xembed_->embedded()) {
      host = TrayHost::xembed;
    }
    std::lock_guard g(m_);
    view_.host = host;
  }
  void menu_item(const std::string& id) {
    if (on_menu_item_) on_menu_item_(id);
  }
  void icon_event(const TrayIconEvent& e) {
    if (on_icon_event_) on_icon_event_(e);
  }

  mutable std::mutex m_;
  TrayView view_;  // guarded by m_

  // Main thread only.
  std::unique_ptr<StatusNotifierItem> sni_;
  std::unique_ptr<XEmbedTrayIcon> xembed_;
  bool sni_registered_ = false;
  std::function<void(const std::string&)> on_menu_item_;
  std::function<void(const TrayIconEvent&)> on_icon_event_;
};

}  // namespace

Result<std::shared_ptr<Tray>> create_linux_tray(TraySpec spec) {
  // The constructor copies what the view needs before start() consumes the spec.
  auto tray = std::make_shared<LinuxTray>(spec);
  auto started = tray->start(std::move(spec));
  if (!started) return Error{started.error()};
  return std::shared_ptr<Tray>(std::move(tray));
}

TrayFactory linux_tray_factory() {
  return [](TraySpec spec) { return create_linux_tray(std::move(spec)); };
}

}  // namespace vesperly
