/*
 * Puts the tray icon and its menu on the session bus as two D-Bus objects and keeps them
 * registered with whichever watcher is running. create() exports both objects, takes a bus name
 * and only then watches for the watcher, so the name is ready when the first registration goes
 * out. Calls from the host arrive through GDBus vtables, pass through guarded() into Impl, and are
 * answered from its stored fields or turned into the owner's callbacks. Changes go the other way:
 * a setter stores the new value, then emits a signal that tells hosts to read it again. Impl's
 * destructor undoes whatever part of the setup was reached.
 */
#include "platform/linux/tray_status_notifier.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <vector>

#include "platform/linux/glib_handles.h"

namespace vesperly {

namespace {

// The two interface names must match the names inside the XML below, because create() looks the
// parsed interfaces up by these strings.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this description before they reach item_method, so the
// formats unpacked there must agree with the argument types here. A property added here also needs
// a branch in item_property, or reading it gives an error. All are read-only, which is why the
// vtable has no setter.
constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// The same contract as for the item: menu_method unpacks its arguments by these signatures, and
// menu_property answers these properties. Changing a type here means changing the matching format
// string there.
constexpr const char* kMenuXml = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/>
   <arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/>
   <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/>
   <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/>
   <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/>
   <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
   <arg type="u" name="revision"/>
   <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
   <arg type="i" name="id"/>
   <arg type="u" name="timestamp"/>
  </signal>
 </interface>
</node>)xml";

// Lets unique_ptr release the parsed descriptions, which GLib counts by reference and which must
// not go through delete.
struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* n) const {
    if (n) g_dbus_node_info_unref(n);
  }
};
using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, NodeInfoUnref>;

// A failure inside a callback from C is not one the program handles: it ends the process,
// as every unhandled failure does, instead of unwinding through GLib's frames.
template <class F>
void guarded(const char* where, F&& f) noexcept {
  // Both branches print and abort, so nothing thrown by f gets past this function into the C code
  // that called it.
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

// dbusmenu labels treat "_" as a mnemonic marker; ours carry no mnemonic, so it is doubled.
std::string menu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Working byte by byte is fine for UTF-8, since "_" never occurs inside a multibyte character.
  // "save_as" becomes "save__as", which a host shows with a single underscore.
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// One pixmap, ARGB32 in network byte order as the protocol wants it.
GVariant* pixmap_list(const TrayIconImage& icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // The buffer must hold exactly four bytes per pixel without row padding: 22 by 22 needs 1936
  // bytes. With any other size, or a side of zero or less, the list stays empty but keeps its
  // type, so the caller still gets a valid a(iiay). The sides are widened before multiplying so
  // that the product is not computed in int.
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() == static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    std::vector<std::uint8_t> argb(icon.rgba.size());
    // Moves alpha from last place to first and shifts the colours back by one. A pixel stored as
    // 10, 20, 30, 255 leaves as 255, 10, 20, 30. Writing single bytes gives network order on any
    // machine.
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
      argb[i] = icon.rgba[i + 3];
      argb[i + 1] = icon.rgba[i];
      argb[i + 2] = icon.rgba[i + 1];
      argb[i + 3] = icon.rgba[i + 2];
    }
    // GLib copies the array here, so the local vector may go away at the end of the block.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", icon.width, icon.height, bytes);
  }
  return g_variant_builder_end(&list);
}

// Numbers the items made by this process, so that several items under one process id get different
// bus names. It is incremented before use, so the first item gets 1.
std::atomic<int> item_counter{0};

}  // namespace

// Holds all state of one item and serves as user_data for the GDBus callbacks, so its address must
// stay the same while anything is registered. It lives on the heap behind a unique_ptr, and moving
// that pointer leaves the object in place.
class StatusNotifierItem::Impl {
 public:
  GObjectPtr<GDBusConnection> bus;
  NodeInfoPtr item_info;
  NodeInfoPtr menu_info;
  // Zero in these three handles means the step has not been done, and the destructor relies on
  // that when create() fails halfway.
  guint item_registration = 0;
  guint menu_registration = 0;
  guint watch = 0;
  // Set only once the bus has confirmed this connection as primary owner, so the destructor never
  // tries to release a name that was not obtained.
  bool owns_name = false;
  // Shared by all registration calls to watchers. Cancelling it tells a late reply that this
  // object is gone.
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};

  std::string id;
  std::string title;
  std::string tooltip;
  TrayIconImage icon;
  TrayMenu menu;
  // Comes from menu_on_left_click. It is published as ItemIsMenu and also decides whether Activate
  // asks the owner for the menu.
  bool item_is_menu = true;
  // Goes up by one with each real menu change and is sent with both GetLayout and LayoutUpdated,
  // so a host can tell whether its copy of the menu is old.
  std::uint32_t revision = 1;
  bool registered = false;
  std::string bus_name;
  StatusNotifierCallbacks callbacks;

  ~Impl() {
    // Cancelling comes first because a registration call may still be pending with a raw pointer
    // to this object. Its reply then ends as cancelled, and on_register_reply returns before using
    // that pointer.
    g_cancellable_cancel(cancellable.get());
    if (watch) g_bus_unwatch_name(watch);
    if (item_registration) g_dbus_connection_unregister_object(bus.get(), item_registration);
    if (menu_registration) g_dbus_connection_unregister_object(bus.get(), menu_registration);
    // The connection is shared and can outlive the item, so the name has to be given back
    // explicitly. The call waits at most one second, and its failure is ignored because nothing is
    // left to do about it here.
    if (owns_name) {
      GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ReleaseName",
                                                    g_variant_new("(s)", bus_name.c_str()), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
    }
  }

  // ---- org.kde.StatusNotifierItem ----

  GVariant* item_property(std::string_view name) {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(id.c_str());
    if (name == "Title") return g_variant_new_string(title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName")
      return g_variant_new_string("");
    if (name == "IconPixmap") return pixmap_list(icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmap_list(TrayIconImage{});
    if (name == "ToolTip") {
      // The text goes into the third field, the tooltip's title. The fourth, the longer
      // description, is not used.
      return g_variant_new("(s@a(iiay)ss)", "", pixmap_list(TrayIconImage{}), tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(item_is_menu);
    if (name == "Menu") return g_variant_new_object_path(kDbusMenuPath);
    return nullptr;
  }

  // What each host request means, in the program's terms:
  //   Activate (primary activation, a left click on most hosts)  -> left click, pressed then
  //     released; the host did not open the menu itself, so the item opens it (menu on left click).
  //   ContextMenu (the host wants the item to show its menu; a right click) -> right click,
  //     pressed then released, and the item opens its menu.
  //   SecondaryActivate (a middle click on most hosts)          -> middle click, pressed then released.
  //   Scroll                                                    -> nothing.
  // Hosts that draw the exported menu themselves on a right or left click send none of these;
  // they only send the menu's own events. The protocol has no double click.
  void item_method(std::string_view method, GVariant* params, GDBusMethodInvocation* inv) {
    using K = TrayIconEvent::Kind;
    using B = TrayIconEvent::Button;
    using S = TrayIconEvent::State;
    // Reports a full press and release, since the protocol delivers a click as one request.
    // Without an icon handler it does nothing, but the caller can still go on to request the menu.
    auto click = [&](B button) {
      if (!callbacks.on_icon_event) return;
      callbacks.on_icon_event({K::click, button, S::pressed});
      callbacks.on_icon_event({K::click, button, S::released});
    };
    // Scroll has to be answered before the unpacking below: its arguments are an integer and a
    // string, which the "(ii)" format would not fit.
    if (method == "Scroll") {
      g_dbus_method_invocation_return_value(inv, nullptr);
      return;
    }
    gint32 x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    // The reply goes out before the callbacks run, so the host does not wait while the owner opens
    // a menu. Menu events do it the other way round.
    g_dbus_method_invocation_return_value(inv, nullptr);
    if (method == "Activate") {
      click(B::left);
      // With menu_on_left_click off, a left click is only reported as a click and no menu is
      // requested.
      if (item_is_menu && callbacks.on_menu_requested) callbacks.on_menu_requested(x, y);
    } else if (method == "ContextMenu") {
      click(B::right);
      if (callbacks.on_menu_requested) callbacks.on_menu_requested(x, y);
    } else if (method == "SecondaryActivate") {
      click(B::middle);
    }
  }

  void emit_item_signal(const char* name) {
    // Without an exported object there is nothing to announce. The signal goes out without
    // arguments, so this helper suits NewIcon or NewToolTip but not NewStatus, which carries a
    // string.
    if (!item_registration) return;
    g_dbus_connection_emit_signal(bus.get(), nullptr, kStatusNotifierItemPath, kItemInterface, name, nullptr,
                                  nullptr);
  }

  // ---- com.canonical.dbusmenu ----
  // Item n (1-based) of the dbusmenu is entry n - 1 of the menu; 0 is the root.

  const TrayMenuEntry* entry(gint32 menu_id) const {
    // Testing for less than 1 first keeps negative ids away from the unsigned cast. In a menu of
    // three entries, ids 1 to 3 give indexes 0 to 2, while 0 and 4 give null. The pointer is valid
    // only until the menu is replaced.
    if (menu_id < 1 || static_cast<std::size_t>(menu_id) > menu.size()) return nullptr;
    return &menu[static_cast<std::size_t>(menu_id - 1)];
  }

  static bool wanted(const std::vector<std::string>& names, std::string_view name) {
    // In dbusmenu an empty list of names asks for all properties.
    if (names.empty()) return true;
    for (const auto& n : names)
      if (n == name) return true;
    return false;
  }

  // Builds the a{sv} of one row, limited to the requested names. The root has only
  // children-display, a separator has no label or enabled, and an unknown id gives an empty
  // dictionary, so callers that must report bad ids check with entry() themselves.
  GVariant* menu_properties(gint32 menu_id, const std::vector<std::string>& names) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (menu_id == 0) {
      if (wanted(names, "children-display"))
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (const TrayMenuEntry* e = entry(menu_id)) {
      if (e->kind == TrayMenuEntry::Kind::separator) {
        if (wanted(names, "type")) g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
      } else {
        if (wanted(names, "label"))
          g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menu_label(e->text).c_str()));
        if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(e->enabled));
      }
      if (wanted(names, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&props);
  }

  // Returns one node as (id, properties, children), with the value still floating for the caller
  // to consume. The menu is flat, so only the root has children and the recursion is at most one
  // level deep.
  GVariant* layout(gint32 menu_id, gint32 depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (menu_id == 0 && depth != 0) {
      for (std::size_t i = 0; i < menu.size(); ++i) {
        const gint32 child = static_cast<gint32>(i + 1);
        // A positive depth counts down and a negative one means no limit, so it is passed on
        // unchanged. Depth 1 at the root lists the rows with depth 0, and depth 0 at the root
        // returns it without children.
        g_variant_builder_add(&children, "v", layout(child, depth > 0 ? depth - 1 : depth, names));
      }
    }
    return g_variant_new("(i@a{sv}@av)", menu_id, menu_properties(menu_id, names), g_variant_builder_end(&children));
  }

  // The "&s" format only borrows each string from the variant, so the names are copied and the
  // result can outlive it.
  static std::vector<std::string> string_list(GVariant* as) {
    std::vector<std::string> out;
    GVariantIter it;
    g_variant_iter_init(&it, as);
    const gchar* s = nullptr;
    while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
    return out;
  }

  // Runs what a click on menu item `menu_id` asks for. False when there is no such item.
  bool menu_event(gint32 menu_id, std::string_view event_id) {
    if (menu_id == 0) return true;  // "opened" and "closed" of the root
    // Looked up afresh for each event, because a handler that ran earlier may have replaced the
    // menu. After on_menu_item has been called, this pointer must not be used again.
    const TrayMenuEntry* e = entry(menu_id);
    if (!e) return false;
    // Disabled rows and separators never act, whatever a host sends.
    if (event_id == "clicked" && e->kind == TrayMenuEntry::Kind::item && e->enabled && callbacks.on_menu_item) {
      const std::string item_id = e->id;  // the handler may replace the menu
      callbacks.on_menu_item(item_id);
    }
    return true;
  }

  // Answers each call exactly once, so every error branch returns right after sending its reply.
  void menu_method(std::string_view method, GVariant* params, GDBusMethodInvocation* inv) {
    if (method == "GetLayout") {
      gint32 parent = 0, depth = 0;
      GVariant* names_v = nullptr;
      g_variant_get(params, "(ii@as)", &parent, &depth, &names_v);
      // The "@" format hands out a new reference, which this owner releases on both the error path
      // and the normal one.
      GVariantPtr names_owner(names_v);
      if (parent != 0 && !entry(parent)) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu item");
        return;
      }
      g_dbus_method_invocation_return_value(
          inv, g_variant_new("(u@(ia{sv}av))", revision, layout(parent, depth, string_list(names_v))));
    } else if (method == "GetGroupProperties") {
      GVariant* ids_v = nullptr;
      GVariant* names_v = nullptr;
      g_variant_get(params, "(@ai@as)", &ids_v, &names_v);
      GVariantPtr ids_owner(ids_v), names_owner(names_v);
      const auto names = string_list(names_v);
      std::vector<gint32> ids;
      gsize n = 0;
      const auto* raw = static_cast<const gint32*>(g_variant_get_fixed_array(ids_v, &n, sizeof(gint32)));
      ids.assign(raw, raw + n);
      // An empty id list asks for everything, and the loop includes the root: three entries give
      // ids 0 to 3.
      if (ids.empty())
        for (std::size_t i = 0; i <= menu.size(); ++i) ids.push_back(static_cast<gint32>(i));
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      for (gint32 menu_id : ids) {
        // Unknown ids are left out of the answer instead of failing the whole call, so a host with
        // a slightly old menu still gets the rows that exist.
        if (menu_id != 0 && !entry(menu_id)) continue;
        g_variant_builder_add(&out, "(i@a{sv})", menu_id, menu_properties(menu_id, names));
      }
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    } else if (method == "GetProperty") {
      gint32 menu_id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &menu_id, &name);
      // The dictionary is floating when it comes back, so it is sunk to give the smart pointer a
      // reference of its own. Asking for a single name leaves at most one entry in it.
      GVariantPtr props(g_variant_ref_sink(menu_properties(menu_id, {name})));
      // Null covers both an unknown id and a property the row does not have, such as the label of
      // a separator, and both get the same error.
      GVariant* value = (menu_id == 0 || entry(menu_id)) ? g_variant_lookup_value(props.get(), name, nullptr) : nullptr;
      if (!value) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.InvalidArgs", "no such property");
        return;
      }
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@v)", g_variant_new_variant(value)));
      // The new variant took its own reference to the value, so the one returned by the lookup is
      // dropped here.
      g_variant_unref(value);
    } else if (method == "Event") {
      gint32 menu_id = 0;
      const gchar* event_id = nullptr;
      GVariant* data = nullptr;
      guint32 timestamp = 0;
      g_variant_get(params, "(i&svu)", &menu_id, &event_id, &data, &timestamp);
      // Unpacking "v" returns a new reference that has to be released, although the event's data
      // is not used.
      GVariantPtr data_owner(data);
      const std::string event(event_id);
      if (menu_id != 0 && !entry(menu_id)) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu item");
        return;
      }
      // The item's handler runs before the reply, so a caller that waits for the reply sees
      // its effect (a saved configuration, a window shown).
      menu_event(menu_id, event);
      g_dbus_method_invocation_return_value(inv, nullptr);
    } else if (method == "EventGroup") {
      GVariant* events_v = nullptr;
      g_variant_get(params, "(@a(isvu))", &events_v);
      GVariantPtr events_owner(events_v);
      struct Pending {
        gint32 id;
        std::string event;
      };
      // Ids are first sorted into known and unknown against the menu as it stands when the call
      // arrives, and the handlers run only after that. A handler that replaces the menu therefore
      // cannot change which ids are reported as errors.
      std::vector<Pending> pending;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      GVariantIter it;
      g_variant_iter_init(&it, events_v);
      gint32 menu_id = 0;
      const gchar* event_id = nullptr;
      GVariant* data = nullptr;
      guint32 timestamp = 0;
      while (g_variant_iter_next(&it, "(i&svu)", &menu_id, &event_id, &data, &timestamp)) {
        g_variant_unref(data);
        if (menu_id != 0 && !entry(menu_id)) {
          g_variant_builder_add(&errors, "i", menu_id);
        } else {
          pending.push_back({menu_id, event_id});
        }
      }
      // menu_event looks each id up again, so an event whose row has disappeared in the meantime
      // is silently dropped.
      for (const auto& p : pending) menu_event(p.id, p.event);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    } else if (method == "AboutToShow") {
      // No update is needed before showing, because set_menu already announces each change with
      // LayoutUpdated.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
    } else if (method == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                               g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
  }

  GVariant* menu_property(std::string_view name) {
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  // ---- the watcher ----

  void set_registered(bool now) {
    if (registered == now) {
      // The first answer still tells the owner where it stands.
      if (!told_) {
        told_ = true;
        if (callbacks.on_registration) callbacks.on_registration(now);
      }
      return;
    }
    // The field is updated before the callback, so an owner that calls registered() from inside it
    // already sees the new state.
    registered = now;
    told_ = true;
    if (callbacks.on_registration) callbacks.on_registration(now);
  }

  // Calls the owner reported by the name watch, so the request goes to the very process that
  // appeared. It is asynchronous with a five second limit, and the result reaches set_registered
  // through on_register_reply.
  void register_with_watcher(const char* watcher_owner) {
    g_dbus_connection_call(bus.get(), watcher_owner, kWatcherPath, kStatusNotifierWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, cancellable.get(), &Impl::on_register_reply, this);
  }

  static void on_register_reply(GObject* source, GAsyncResult* res, gpointer user_data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &raw));
    GErrorPtr error(raw);
    // This test must come before any use of user_data, which may point to a destroyed object once
    // the call has been cancelled.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // item gone
    guarded("tray registration", [&] {
      auto* self = static_cast<Impl*>(user_data);
      if (error) std::fprintf(stderr, "tray: the notification-area watcher refused the item: %s\n", error->message);
      // Any other failure, a timeout included, counts as not registered, so the owner hears about
      // it and can fall back to another kind of icon.
      self->set_registered(!error);
    });
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer user_data) {
    guarded("tray watcher", [&] { static_cast<Impl*>(user_data)->register_with_watcher(owner); });
  }
  // Also fires soon after the watch starts if no watcher is running, which is how the owner gets
  // its first false.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer user_data) {
    guarded("tray watcher", [&] { static_cast<Impl*>(user_data)->set_registered(false); });
  }

 private:
  // Whether the owner has been told a state at all. Needed because registered starts as false,
  // which alone would look the same as an answer already given.
  bool told_ = false;
};

namespace {

// GDBus's callbacks for both exported interfaces: each hands the call to one member of the
// item, and a property the member does not know is an unknown property to the caller.
using Impl = StatusNotifierItem::Impl;

// The member is a template argument, so each instance is a plain function that fits GDBus's C
// vtable, and user_data supplies the object to call it on.
template <void (Impl::*Method)(std::string_view, GVariant*, GDBusMethodInvocation*)>
void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                 GDBusMethodInvocation* inv, gpointer user_data) {
  guarded("tray call", [&] { (static_cast<Impl*>(user_data)->*Method)(method, params, inv); });
}

template <GVariant* (Impl::*Property)(std::string_view)>
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                       gpointer user_data) {
  GVariant* v = nullptr;
  guarded("tray property", [&] { v = (static_cast<Impl*>(user_data)->*Property)(name); });
  // GDBus expects an error to be set whenever a getter returns null, so an unknown name must not
  // come back as a bare null.
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return v;
}

const GDBusInterfaceVTable kItemVTable = {method_call<&Impl::item_method>, get_property<&Impl::item_property>,
                                          nullptr, {}};
const GDBusInterfaceVTable kMenuVTable = {method_call<&Impl::menu_method>, get_property<&Impl::menu_property>,
                                          nullptr, {}};

}  // namespace

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus, const TraySpec& spec,
                                                                      StatusNotifierCallbacks callbacks) {
  auto impl = std::make_unique<Impl>();
  // Takes a reference of its own, so the connection stays usable for the cleanup in the destructor
  // even if the caller drops theirs.
  impl->bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  impl->id = spec.id;
  impl->title = "晓笺";
  impl->tooltip = spec.tooltip;
  impl->icon = spec.icon;
  impl->menu = spec.menu;
  impl->item_is_menu = spec.menu_on_left_click;
  impl->callbacks = std::move(callbacks);

  GError* raw = nullptr;
  impl->item_info.reset(g_dbus_node_info_new_for_xml(kItemXml, &raw));
  // The second parse is skipped when the first fails, because GLib must not be given an error
  // pointer that is already set. One check below then covers both parses.
  impl->menu_info.reset(impl->item_info ? g_dbus_node_info_new_for_xml(kMenuXml, &raw) : nullptr);
  GErrorPtr error(raw);
  if (error) return make_error("tray: interface description: " + error_text(error.get()));

  // GDBus keeps this raw pointer without owning it, hence the null free function in the
  // registrations. The destructor unregisters both objects before the memory goes.
  Impl* self = impl.get();
  impl->item_registration = g_dbus_connection_register_object(
      bus, kStatusNotifierItemPath, g_dbus_node_info_lookup_interface(impl->item_info.get(), kItemInterface),
      &kItemVTable, self, nullptr, &raw);
  // From here on each early return destroys impl, whose destructor removes whatever has been
  // exported so far.
  if (!impl->item_registration) {
    error.reset(raw);
    return make_error("tray: cannot export the item: " + error_text(error.get()));
  }
  impl->menu_registration = g_dbus_connection_register_object(
      bus, kDbusMenuPath, g_dbus_node_info_lookup_interface(impl->menu_info.get(), kMenuInterface), &kMenuVTable,
      self, nullptr, &raw);
  if (!impl->menu_registration) {
    error.reset(raw);
    return make_error("tray: cannot export the menu: " + error_text(error.get()));
  }

  // The name is taken at once, before any watcher hears of it.
  impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++item_counter);
  // A blocking call, so a failure can be returned from create() itself. The name has to be owned
  // before it is passed to a watcher in register_with_watcher.
  GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", impl->bus_name.c_str(), 4u /* do not queue */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw));
  if (!reply) {
    error.reset(raw);
    return make_error("tray: cannot own " + impl->bus_name + ": " + error_text(error.get()));
  }
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  if (answer != 1 /* primary owner */) return make_error("tray: " + impl->bus_name + " is taken");
  impl->owns_name = true;

  // Appeared fires for a watcher there now and for one that starts later (a panel restarted):
  // each time the item registers again.
  impl->watch = g_bus_watch_name_on_connection(bus, kStatusNotifierWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &Impl::on_watcher_appeared, &Impl::on_watcher_vanished, self, nullptr);
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(impl)));
}

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
StatusNotifierItem::~StatusNotifierItem() = default;

bool StatusNotifierItem::registered() const { return impl_->registered; }
const std::string& StatusNotifierItem::bus_name() const { return impl_->bus_name; }

void StatusNotifierItem::set_menu(const TrayMenu& menu) {
  // An equal menu returns early, which keeps the revision unchanged and spares hosts a needless
  // reload.
  if (impl_->menu == menu) return;
  impl_->menu = menu;
  ++impl_->revision;
  // Sent after the new menu and revision are stored, so a host that answers with GetLayout gets
  // matching data. Parent 0 marks the whole tree as changed. The first real change moves the
  // revision from 1 to 2.
  g_dbus_connection_emit_signal(impl_->bus.get(), nullptr, kDbusMenuPath, kMenuInterface, "LayoutUpdated",
                                g_variant_new("(ui)", impl_->revision, 0), nullptr);
}

void StatusNotifierItem::set_tooltip(const std::string& tooltip) {
  if (impl_->tooltip == tooltip) return;
  impl_->tooltip = tooltip;
  // The signal carries no text. Hosts read the ToolTip property again, so the field has to be
  // stored first.
  impl_->emit_item_signal("NewToolTip");
}

// Does not compare with the old image, so every call emits NewIcon. The pixels are converted only
// when a host reads IconPixmap.
void StatusNotifierItem::set_icon(const TrayIconImage& icon) {
  impl_->icon = icon;
  impl_->emit_item_signal("NewIcon");
}

}  // namespace vesperly
