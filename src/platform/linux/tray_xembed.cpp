// GtkStatusIcon is the XEmbed tray icon of GTK 3; it is marked deprecated because GTK 4 has
// none, but it is the one way GTK 3 docks into an XEmbed system tray.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include "platform/linux/tray_xembed.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "platform/linux/glib_handles.h"

namespace vesperly {

namespace {

template <class F>
void guarded(const char* where, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fatal: %s: %s\n", where, e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "fatal: %s: unknown failure\n", where);
    std::abort();
  }
}

GObjectPtr<GdkPixbuf> make_pixbuf(const TrayIconImage& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
    return nullptr;
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return GObjectPtr<GdkPixbuf>(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
}

constexpr const char* kItemIdKey = "vesperly-tray-item-id";

}  // namespace

class XEmbedTrayIcon::Impl {
 public:
  GObjectPtr<GtkStatusIcon> icon;
  GtkWidget* menu = nullptr;  // owned (sunk reference)
  XEmbedCallbacks callbacks;
  bool menu_on_left_click = true;
  guint popup_timer = 0;
  // A left double click is under way: its last release opens no menu.
  bool in_double_click = false;
  guint last_button = 0;
  guint32 last_time = 0;
  // Rows waiting to replace the menu's: applied from an idle callback, never while the menu is
  // open or while one of its items is still being activated.
  std::optional<TrayMenu> pending_menu;
  guint pending_idle = 0;
  TrayMenu shown_menu;

  ~Impl() {
    if (popup_timer) g_source_remove(popup_timer);
    if (pending_idle) g_source_remove(pending_idle);
    if (menu) g_signal_handlers_disconnect_by_data(menu, this);
    if (icon) {
      g_signal_handlers_disconnect_by_data(icon.get(), this);
      gtk_status_icon_set_visible(icon.get(), FALSE);
    }
    if (menu) {
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    }
  }

  void fill_menu(const TrayMenu& entries) {
    GList* old = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = old; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(old);
    for (const auto& e : entries) {
      GtkWidget* w = nullptr;
      if (e.kind == TrayMenuEntry::Kind::separator) {
        w = gtk_separator_menu_item_new();
      } else {
        // A plain label: no mnemonic parsing, no accelerator.
        w = gtk_menu_item_new_with_label(e.text.c_str());
        gtk_widget_set_sensitive(w, e.enabled);
        g_object_set_data_full(G_OBJECT(w), kItemIdKey, g_strdup(e.id.c_str()), g_free);
        g_signal_connect(w, "activate", G_CALLBACK(&Impl::on_item_activate), this);
      }
      gtk_widget_show(w);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
  }

  void apply_pending_menu() {
    if (!pending_menu || gtk_widget_get_visible(menu)) return;  // the menu's "hide" comes back here
    // Every publish refreshes the tray, most of them with the same rows: rebuild only on change.
    if (*pending_menu != shown_menu) {
      fill_menu(*pending_menu);
      shown_menu = std::move(*pending_menu);
    }
    pending_menu.reset();
  }

  static gboolean on_pending_idle(gpointer user_data) {
    guarded("tray menu update", [&] {
      auto* self = static_cast<Impl*>(user_data);
      self->pending_idle = 0;
      self->apply_pending_menu();
    });
    return G_SOURCE_REMOVE;
  }

  static void on_menu_hidden(GtkWidget*, gpointer user_data) {
    guarded("tray menu update", [&] {
      auto* self = static_cast<Impl*>(user_data);
      if (self->pending_menu && !self->pending_idle) self->pending_idle = g_idle_add(&Impl::on_pending_idle, self);
    });
  }

  static void on_item_activate(GtkMenuItem* item, gpointer user_data) {
    guarded("tray menu item", [&] {
      auto* self = static_cast<Impl*>(user_data);
      const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
      if (!id || !gtk_widget_is_sensitive(GTK_WIDGET(item))) return;
      const std::string item_id(id);
      if (self->callbacks.on_menu_item) self->callbacks.on_menu_item(item_id);
    });
  }

  void popup_at_icon(guint button, guint32 time) {
    if (gtk_widget_get_visible(menu)) return;
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon.get(), button, time);
  }

  static gboolean on_popup_timer(gpointer user_data) {
    guarded("tray menu timer", [&] {
      auto* self = static_cast<Impl*>(user_data);
      self->popup_timer = 0;
      self->popup_at_icon(self->last_button, self->last_time);
    });
    return G_SOURCE_REMOVE;
  }

  void cancel_popup_timer() {
    if (popup_timer) g_source_remove(popup_timer);
    popup_timer = 0;
  }

  // What the XEmbed icon reports, in the program's terms:
  //   GDK_BUTTON_PRESS / GDK_BUTTON_RELEASE of buttons 1, 2, 3 -> click of left / middle /
  //     right, pressed / released;
  //   GDK_2BUTTON_PRESS                                          -> double click of that button.
  // The menu opens on the release (right: at once; left: after the double-click time, so that
  // a left double click reaches the icon instead of the menu's grab, and opens none: it shows
  // the main window instead). Every right release opens the menu, even the second of a pair:
  // GDK pairs two right presses on the icon within the double-click time into a double click
  // even when a menu was opened and dismissed in between (right click, Escape, right click).
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* ev, gpointer user_data) {
    guarded("tray click", [&] { static_cast<Impl*>(user_data)->button(ev); });
    return TRUE;
  }

  void button(const GdkEventButton* ev) {
    using K = TrayIconEvent::Kind;
    using B = TrayIconEvent::Button;
    using S = TrayIconEvent::State;
    B b;
    switch (ev->button) {
      case GDK_BUTTON_PRIMARY: b = B::left; break;
      case GDK_BUTTON_MIDDLE: b = B::middle; break;
      case GDK_BUTTON_SECONDARY: b = B::right; break;
      default: return;
    }
    auto report = [&](TrayIconEvent e) {
      if (callbacks.on_icon_event) callbacks.on_icon_event(e);
    };
    switch (ev->type) {
      case GDK_BUTTON_PRESS:
        // A second press soon after a left release: a double click is coming, not a menu.
        if (b == B::left) cancel_popup_timer();
        report({K::click, b, S::pressed});
        break;
      case GDK_2BUTTON_PRESS:
        if (b == B::left) {
          cancel_popup_timer();
          in_double_click = true;
        }
        report({K::double_click, b, S::pressed});
        break;
      case GDK_BUTTON_RELEASE: {
        report({K::click, b, S::released});
        if (b == B::left && in_double_click) {
          in_double_click = false;
          break;
        }
        if (b == B::right) {
          popup_at_icon(ev->button, ev->time);
        } else if (b == B::left && menu_on_left_click) {
          last_button = ev->button;
          last_time = ev->time;
          gint ms = 400;
          g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &ms, nullptr);
          cancel_popup_timer();
          popup_timer = g_timeout_add(static_cast<guint>(ms), &Impl::on_popup_timer, this);
        }
        break;
      }
      default:
        break;
    }
  }

  static void on_embedded_changed(GObject*, GParamSpec*, gpointer user_data) {
    guarded("tray embedding", [&] {
      auto* self = static_cast<Impl*>(user_data);
      if (self->callbacks.on_embedded) self->callbacks.on_embedded(gtk_status_icon_is_embedded(self->icon.get()));
    });
  }
};

namespace {

struct ScreenPoint {
  int x, y;
};

void position_at_point(GtkMenu*, gint* x, gint* y, gboolean* push_in, gpointer data) {
  const auto* p = static_cast<const ScreenPoint*>(data);
  *x = p->x;
  *y = p->y;
  *push_in = TRUE;
}

}  // namespace

Result<std::unique_ptr<XEmbedTrayIcon>> XEmbedTrayIcon::create(const TraySpec& spec, XEmbedCallbacks callbacks) {
  if (!gdk_display_get_default()) return make_error("tray: no display for an XEmbed icon");
  auto pixbuf = make_pixbuf(spec.icon);
  if (!pixbuf) return make_error("tray: the icon image is malformed");

  auto impl = std::make_unique<Impl>();
  impl->callbacks = std::move(callbacks);
  impl->menu_on_left_click = spec.menu_on_left_click;
  impl->menu = gtk_menu_new();
  g_object_ref_sink(impl->menu);
  impl->fill_menu(spec.menu);
  impl->shown_menu = spec.menu;
  g_signal_connect(impl->menu, "hide", G_CALLBACK(&Impl::on_menu_hidden), impl.get());

  // Created hidden: it shows only when no StatusNotifierItem host has the tray.
  impl->icon.reset(gtk_status_icon_new());
  GtkStatusIcon* icon = impl->icon.get();
  gtk_status_icon_set_visible(icon, FALSE);
  gtk_status_icon_set_from_pixbuf(icon, pixbuf.get());
  gtk_status_icon_set_name(icon, spec.id.c_str());
  gtk_status_icon_set_title(icon, "晓笺");
  gtk_status_icon_set_tooltip_text(icon, spec.tooltip.c_str());
  g_signal_connect(icon, "button-press-event", G_CALLBACK(&Impl::on_button), impl.get());
  g_signal_connect(icon, "button-release-event", G_CALLBACK(&Impl::on_button), impl.get());
  g_signal_connect(icon, "notify::embedded", G_CALLBACK(&Impl::on_embedded_changed), impl.get());
  return std::unique_ptr<XEmbedTrayIcon>(new XEmbedTrayIcon(std::move(impl)));
}

XEmbedTrayIcon::XEmbedTrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XEmbedTrayIcon::~XEmbedTrayIcon() = default;

void XEmbedTrayIcon::set_menu(const TrayMenu& menu) {
  impl_->pending_menu = menu;
  if (!impl_->pending_idle) impl_->pending_idle = g_idle_add(&Impl::on_pending_idle, impl_.get());
}

void XEmbedTrayIcon::set_tooltip(const std::string& tooltip) {
  gtk_status_icon_set_tooltip_text(impl_->icon.get(), tooltip.c_str());
}

void XEmbedTrayIcon::set_icon(const TrayIconImage& icon) {
  if (auto pixbuf = make_pixbuf(icon)) gtk_status_icon_set_from_pixbuf(impl_->icon.get(), pixbuf.get());
}

void XEmbedTrayIcon::set_visible(bool visible) { gtk_status_icon_set_visible(impl_->icon.get(), visible); }

bool XEmbedTrayIcon::embedded() const {
  return gtk_status_icon_get_visible(impl_->icon.get()) && gtk_status_icon_is_embedded(impl_->icon.get());
}

void XEmbedTrayIcon::popup_menu(int x, int y) {
  if (gtk_widget_get_visible(impl_->menu)) return;
  static ScreenPoint point;  // read by the position function during the popup call only
  point = {x, y};
  const bool at_point = x >= 0 && y >= 0;
  gtk_menu_popup(GTK_MENU(impl_->menu), nullptr, nullptr, at_point ? position_at_point : nullptr,
                 at_point ? &point : nullptr, 0, gtk_get_current_event_time());
}

}  // namespace vesperly
