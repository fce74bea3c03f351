// The Linux tray against a real session bus and a real X display (run under dbus-run-session
// and Xvfb by scripts/test.d/45-tray.sh). A stand-in StatusNotifierWatcher, on a connection of
// its own, accepts the item and then acts as the host: it reads the item's properties and the
// dbusmenu layout and sends the menu's events. Without a watcher, the XEmbed icon docks into
// trayer and xdotool clicks it.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib_handles.h"
#include "platform/linux/tray_linux.h"
#include "tray/tray_icon.h"
#include "tray/tray_menu.h"

namespace vesperly {
namespace {

using namespace std::chrono_literals;

// Iterates the default main context until `done` holds or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15000ms) {
  // The deadline is fixed once, on the steady clock, so a change of the system time cannot stretch
  // or cut the wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The time is checked only between drains of the context, so a long-running callback can make
    // the wait last longer than the limit.
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE makes each iteration non-blocking: everything that is ready gets dispatched, then the
    // loop sleeps 5 ms instead of blocking on a context that may stay quiet past the deadline.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The predicate never holds, so this runs for the whole time. A plain sleep would not do:
// callbacks of the default context would stand still meanwhile.
void pump_for(std::chrono::milliseconds d) {
  pump_until([] { return false; }, d);
}

constexpr const char* kWatcherXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
 </interface>
</node>)xml";

// A stand-in watcher (and host) on its own connection to the session bus.
class StandInWatcher {
 public:
  // The connection is opened by address because g_bus_get_sync would hand out the process's shared
  // connection, and closing that one would cut off everybody else who uses it. The constructor
  // throws before info_ is created, so nothing is left behind although the destructor does not run
  // then.
  StandInWatcher() {
    GError* raw = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr e(raw);
    if (!address) throw std::runtime_error("no session bus address: " + error_text(e.get()));
    // raw may be passed a second time because it is still null here: a failed address lookup has
    // already thrown. GLib requires the error pointer to be null on entry.
    conn_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    e.reset(raw);
    if (!conn_) throw std::runtime_error("cannot connect: " + error_text(e.get()));
    // disconnect() closes this connection in the middle of a test, and the loss of a connection
    // must not end the test process.
    g_dbus_connection_set_exit_on_close(conn_.get(), FALSE);
    info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&StandInWatcher::on_call, &StandInWatcher::on_get, nullptr, {}};
    // The callbacks get this as their data and run from the default main context, so they are
    // called only while a test pumps. The object has to be unregistered before this instance goes
    // away.
    reg_ = g_dbus_connection_register_object(conn_.get(), "/StatusNotifierWatcher", info_->interfaces[0], &vtable,
                                             this, nullptr, nullptr);
    // Signals of the item, as a host listens to them.
    sub_ = g_dbus_connection_signal_subscribe(conn_.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, &StandInWatcher::on_signal, this, nullptr);
  }
  ~StandInWatcher() {
    // After disconnect() the connection is closed and both ids have been given back, so this block
    // is skipped. Only the parsed interface description is left to release in either case.
    if (conn_ && !g_dbus_connection_is_closed(conn_.get())) {
      g_dbus_connection_signal_unsubscribe(conn_.get(), sub_);
      g_dbus_connection_unregister_object(conn_.get(), reg_);
      g_dbus_connection_close_sync(conn_.get(), nullptr, nullptr);
    }
    g_dbus_node_info_unref(info_);
  }

  void own_watcher_name() {
    // The name is claimed apart from the constructor, so a test decides when the tray can see a
    // watcher: before the tray is created or long after.
    GVariantPtr reply(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u)));
    ASSERT_TRUE(reply);
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    // Any answer but 1 means the name is not ours. Closing a connection gives its names back,
    // which is why a second StandInWatcher can claim the name after the first one disconnected.
    ASSERT_EQ(answer, 1u);
  }
  // The watcher goes away the way a crashed panel does: its connection drops.
  void disconnect() {
    // The ids are released while the connection is still open; the destructor then finds it closed
    // and does not release them again.
    g_dbus_connection_signal_unsubscribe(conn_.get(), sub_);
    g_dbus_connection_unregister_object(conn_.get(), reg_);
    g_dbus_connection_close_sync(conn_.get(), nullptr, nullptr);
  }

  // An asynchronous call, waited for by pumping the main context (the item answers from it).
  GVariantPtr call(const char* dest, const char* path, const char* iface, const char* method, GVariant* params,
                   std::string* error_out = nullptr) {
    // The result lives on this stack frame and the callback writes to it through a pointer, so the
    // frame has to outlast the call.
    struct Pending {
      bool done = false;
      GVariant* reply = nullptr;
      std::string error;
    } p;
    // The call times out after 5000 ms and the pump below waits 6000 ms. Keep that order: a late
    // reply then arrives as an error while p still exists. The floating params are taken over by
    // the call.
    g_dbus_connection_call(
        conn_.get(), dest, path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          GError* raw = nullptr;
          // On failure the finish function returns null and sets raw, so a null reply goes
          // together with an error text.
          pending->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &raw);
          if (raw) pending->error = raw->message;
          if (raw) g_error_free(raw);
          pending->done = true;
        },
        &p);
    pump_until([&] { return p.done; }, 6000ms);
    // The text is assigned on success too, where it is empty, so callers can tell the outcome by
    // empty() alone.
    if (error_out) *error_out = p.error;
    return GVariantPtr(p.reply);
  }

  // Properties.Get wraps its answer in a variant, as "(v)". This takes it out, so callers see the
  // property's own type, and returns null when the call failed.
  GVariantPtr property(const std::string& service, const char* path, const char* iface, const char* name) {
    GVariantPtr reply(call(service.c_str(), path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", iface, name)));
    if (!reply) return nullptr;
    GVariant* inner = nullptr;
    // The "v" format hands over a new reference to the inner value, so it stays valid after the
    // reply is released, and the returned pointer owns it.
    g_variant_get(reply.get(), "(v)", &inner);
    return GVariantPtr(inner);
  }

  std::vector<std::string> registered() {
    // A copy is returned, so the caller can keep or index the list after the lock is released
    // while later callbacks append to the original.
    std::lock_guard g(m_);
    return registered_;
  }
  int signals(const std::string& name) {
    std::lock_guard g(m_);
    int n = 0;
    // The comparison binds tighter than +=, so each matching name adds 1 and any other adds 0. The
    // count covers the whole life of the connection and does not tell senders apart.
    for (const auto& s : signals_) n += s == name;
    return n;
  }

 private:
  // Answers both methods of the interface, but records only the registration of an item. GDBus
  // checks the arguments against the XML before it calls this, so params holds a single string.
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<StandInWatcher*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      // "&s" borrows the text from params without copying; the push_back makes the copy that
      // outlives this call.
      g_variant_get(params, "(&s)", &service);
      std::lock_guard g(self->m_);
      self->registered_.push_back(service);
      (void)sender;
    }
    // A null value is the empty reply of a method without out arguments. Every invocation has to
    // be answered, or the caller waits until its call times out.
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
  // Each value has to have the type that the XML declares. The last return serves the list of
  // registered items, which is reported as empty whatever registered_ holds.
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer) {
    const std::string n(name);
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant*,
                        gpointer data) {
    auto* self = static_cast<StandInWatcher*>(data);
    // The lock covers the append, as signals() and registered() take the same mutex for their
    // reads.
    std::lock_guard g(self->m_);
    self->signals_.push_back(name);
  }

  GObjectPtr<GDBusConnection> conn_;
  GDBusNodeInfo* info_ = nullptr;
  guint reg_ = 0;
  guint sub_ = 0;
  // Guards registered_ and signals_, which the callbacks append to and the accessors read.
  std::mutex m_;
  // Holds the service strings exactly as the item passed them, in order of arrival. Tests use them
  // as the bus name to call the item on.
  std::vector<std::string> registered_;
  std::vector<std::string> signals_;
};

// What the tray's handlers were called with.
struct Recorder {
  std::vector<std::string> items;
  std::vector<TrayIconEvent> clicks;
  // Set by the menu handler only; until then it is the id of no thread and equals no running
  // thread's id.
  std::thread::id handler_thread;
};

// The handlers keep a reference to rec, so the Recorder must outlive the tray. The tests declare
// it before the tray, which makes it the later one to be destroyed.
TraySpec spec_for(Recorder& rec) {
  TraySpec spec;
  spec.id = "vesperly-tray";
  spec.icon = paint_tray_icon();
  spec.tooltip = std::string(kTrayStartTooltip);
  CaptureSnapshot first;
  first.schedule = default_schedule_config();
  // A fixed text keeps the expected rows independent of the day and hour at which the test runs.
  first.next_schedule_display = "今日 23:00（夜间主同步 · 北京时间）";
  spec.menu = build_tray_menu(first);
  spec.on_menu_item = [&rec](const std::string& id) {
    rec.items.push_back(id);
    rec.handler_thread = std::this_thread::get_id();
  };
  spec.on_icon_event = [&rec](const TrayIconEvent& e) { rec.clicks.push_back(e); };
  return spec;
}

struct MenuRow {
  gint32 id;
  std::string type, label;
  bool enabled;
  // Member-wise equality lets a test compare a whole menu in one step, order included.
  bool operator==(const MenuRow&) const = default;
};
// GoogleTest prints rows through this when a comparison fails.
std::ostream& operator<<(std::ostream& o, const MenuRow& r) {
  return o << "{" << r.id << " " << r.type << " '" << r.label << "' " << r.enabled << "}";
}

// Asks for the layout below the root, id 0, to full depth (-1) and with all properties (an empty
// name list), then flattens its children into rows. A failed call gives no rows and leaves
// revision untouched.
std::vector<MenuRow> read_layout(StandInWatcher& host, const std::string& service, guint32* revision = nullptr) {
  // The array needs its closing null even when empty, since "^as" reads strings up to it.
  const gchar* none[] = {nullptr};
  GVariantPtr reply(host.call(service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii^as)", 0, -1, none)));
  std::vector<MenuRow> rows;
  if (!reply) return rows;
  guint32 rev = 0;
  GVariant* root = nullptr;
  // The "@" formats return new references rather than copies in C++ types, so each one is put into
  // an owner right after unpacking.
  g_variant_get(reply.get(), "(u@(ia{sv}av))", &rev, &root);
  GVariantPtr root_owner(root);
  if (revision) *revision = rev;
  gint32 root_id = -1;
  GVariant* root_props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(root, "(i@a{sv}@av)", &root_id, &root_props, &children);
  GVariantPtr p1(root_props), p2(children);
  EXPECT_EQ(root_id, 0);
  GVariantIter it;
  g_variant_iter_init(&it, children);
  GVariant* child_v = nullptr;
  // g_variant_iter_next gives a new reference on each round and does not free the previous one, so
  // the owner inside the loop releases it.
  while (g_variant_iter_next(&it, "v", &child_v)) {
    GVariantPtr child(child_v);
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* grand = nullptr;
    g_variant_get(child.get(), "(i@a{sv}@av)", &id, &props, &grand);
    GVariantPtr po(props), go(grand);
    // The menu is expected to be flat: no row has children of its own.
    EXPECT_EQ(g_variant_n_children(grand), 0u);
    // In dbusmenu a property with its default value may be left out, so the row starts with those
    // defaults and is changed only by what the reply contains.
    MenuRow row{id, "standard", "", true};
    const gchar* s = nullptr;
    // s points into props, which po keeps alive for this round; the assignment copies the text
    // into the row.
    if (g_variant_lookup(props, "type", "&s", &s)) row.type = s;
    if (g_variant_lookup(props, "label", "&s", &s)) row.label = s;
    // "b" writes a gboolean, which is an int. The address of the one-byte bool in the row would
    // let it write past the end.
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) row.enabled = enabled;
    rows.push_back(row);
  }
  return rows;
}

// Delivers one event to a row and returns when the item has replied or the call has failed. The
// event's data and timestamp are placeholders.
void send_menu_event(StandInWatcher& host, const std::string& service, gint32 id, const char* event,
                     std::string* error = nullptr) {
  GVariantPtr reply(host.call(service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", id, event, g_variant_new_string(""), 0u), error));
}

bool menu_open();  // below, with the display helpers

class LinuxTrayTest : public ::testing::Test {
 protected:
  // gtk_init_check reports a missing display by its result, where gtk_init would end the process,
  // so the cause shows up as a test failure.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }
};

TEST_F(LinuxTrayTest, RegistersWithTheWatcherAndExportsItemAndMenu) {
  StandInWatcher watcher;
  watcher.own_watcher_name();
  Recorder rec;
  auto tray = create_linux_tray(spec_for(rec));
  ASSERT_TRUE(tray) << tray.error();
  ASSERT_TRUE(pump_until([&] { return !watcher.registered().empty(); })) << "no registration reached the watcher";
  const std::string service = watcher.registered().at(0);
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(service.rfind("org.kde.StatusNotifierItem-", 0), 0u) << service;
  // Waited for separately, because the watcher records the registration before it sends its reply,
  // and the tray can know the outcome only afterwards.
  ASSERT_TRUE(pump_until([&] { return (*tray)->view().host == TrayHost::status_notifier; }));

  // The item's properties, as a host reads them.
  auto id = watcher.property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Id");
  ASSERT_TRUE(id);
  EXPECT_STREQ(g_variant_get_string(id.get(), nullptr), "vesperly-tray");
  auto menu_path = watcher.property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
  ASSERT_TRUE(menu_path);
  EXPECT_STREQ(g_variant_get_string(menu_path.get(), nullptr), "/MenuBar");
  auto is_menu = watcher.property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_TRUE(g_variant_get_boolean(is_menu.get())) << "the menu opens on a left click as well";

  auto tooltip = watcher.property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip");
  ASSERT_TRUE(tooltip);
  // The full type is checked first, because the read of child 2 relies on it: the title follows
  // the icon name and the pixmap array.
  ASSERT_STREQ(g_variant_get_type_string(tooltip.get()), "(sa(iiay)ss)");
  const gchar* tip_title = nullptr;
  g_variant_get_child(tooltip.get(), 2, "&s", &tip_title);
  EXPECT_STREQ(tip_title, "晓笺 · 砚光纸刊桌面同步");

  auto pixmaps = watcher.property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
  GVariantPtr pixmap(g_variant_get_child_value(pixmaps.get(), 0));
  gint32 w = 0, h = 0;
  GVariant* bytes_v = nullptr;
  // "@ay" keeps the pixels as a variant, so they can be read in place as one block of bytes.
  g_variant_get(pixmap.get(), "(ii@ay)", &w, &h, &bytes_v);
  GVariantPtr bytes_owner(bytes_v);
  EXPECT_EQ(w, 36);
  EXPECT_EQ(h, 36);
  gsize n = 0;
  // The pointer refers to memory of bytes_v and is valid as long as bytes_owner holds it. With an
  // element size of 1, n counts bytes.
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes_v, &n, 1));
  ASSERT_EQ(n, 36u * 36u * 4u);
  // Row 6, column 17 at 4 bytes a pixel: (6 * 36 + 17) * 4 = 932, so bytes 932 to 935 are alpha,
  // red, green and blue. The values are compared as ints so that a failure prints numbers.
  const std::size_t knob = (6 * 36 + 17) * 4;
  EXPECT_EQ((std::vector<int>{argb[knob], argb[knob + 1], argb[knob + 2], argb[knob + 3]}),
            (std::vector<int>{255, 198, 74, 56}))
      << "ARGB in network byte order";
  // Row 25, column 5 starts at byte (25 * 36 + 5) * 4 = 3620. The pixel is partly transparent, so
  // an alpha byte in the wrong place would show; the opaque one above and the empty corner below
  // cover the extremes.
  const std::size_t edge = (25 * 36 + 5) * 4;
  EXPECT_EQ(argb[edge], 76) << "alpha first";
  EXPECT_EQ(argb[0], 0);

  // The menu, as a host draws it.
  const std::vector<MenuRow> expected = {
      {1, "standard", "上次同步：尚未完成同步", false},
      {2, "standard", "上次新收 0 篇 · 免单 0 篇", false},
      {3, "standard", "下次定时：今日 23:00（夜间主同步 · 北京时间）", false},
      {4, "separator", "", true},
      {5, "standard", "立即同步", true},
      {6, "standard", "打开晓笺主窗", true},
      {7, "standard", "暂停自动同步", true},
      {8, "separator", "", true},
      {9, "standard", "退出", true},
  };
  guint32 rev1 = 0;
  // Ids count up from 1 in menu order, separators included, while 0 belongs to the root. Row n of
  // the menu is therefore element n - 1 of the vector.
  EXPECT_EQ(read_layout(watcher, service, &rev1), expected);
  auto version = watcher.property(service, "/MenuBar", "com.canonical.dbusmenu", "Version");
  ASSERT_TRUE(version);
  EXPECT_EQ(g_variant_get_uint32(version.get()), 3u);

  // Clicks on the menu's rows reach the handler on the main thread; disabled rows, separators
  // and other events do nothing.
  send_menu_event(watcher, service, 7, "clicked");
  send_menu_event(watcher, service, 1, "clicked");
  send_menu_event(watcher, service, 4, "clicked");
  // Row 9 is enabled, so only the kind of event keeps this one from reaching the handler.
  send_menu_event(watcher, service, 9, "hovered");
  send_menu_event(watcher, service, 0, "opened");
  // Of the five events, only the one for row 7 is a click on an enabled row, so the list must hold
  // its id and nothing else.
  EXPECT_EQ(rec.items, (std::vector<std::string>{"tray_toggle_pause"}));
  EXPECT_EQ(rec.handler_thread, std::this_thread::get_id());
  std::string error;
  // The rows end at id 9, so 42 names none of them.
  send_menu_event(watcher, service, 42, "clicked", &error);
  EXPECT_FALSE(error.empty()) << "an unknown id is an error to the host";

  // A refresh from another thread reaches the host with a new revision and a signal.
  std::thread([&] {
    // The main thread sits in join() and does not pump meanwhile, so the setters must return
    // without waiting for the main context. view() is read here from the other thread as well.
    auto menu = (*tray)->view().menu;
    // Element 6 is the row with id 7, the pause row, since ids start at 1.
    menu[6].text = "恢复自动同步";
    menu[0].text = "上次同步：batch_7";  // text from outside may hold the mnemonic marker
    (*tray)->set_menu(menu);
    (*tray)->set_tooltip("晓笺 · 自动同步已暂停");
  }).join();
  ASSERT_TRUE(pump_until([&] { return watcher.signals("LayoutUpdated") > 0 && watcher.signals("NewToolTip") > 0; }));
  guint32 rev2 = 0;
  auto rows = read_layout(watcher, service, &rev2);
  // The revision must grow with a change, as it is how a host tells a new layout from the one it
  // has already drawn.
  EXPECT_GT(rev2, rev1);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[6].label, "恢复自动同步");
  EXPECT_EQ(rows[0].label, "上次同步：batch__7") << "a host would eat a single underscore as a mnemonic";
  tooltip = watcher.property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip");
  // The assignment above released the variant that tip_title pointed into, so the pointer has to
  // be fetched again before use.
  g_variant_get_child(tooltip.get(), 2, "&s", &tip_title);
  EXPECT_STREQ(tip_title, "晓笺 · 自动同步已暂停");
  EXPECT_EQ((*tray)->view().tooltip, "晓笺 · 自动同步已暂停");

  // Host requests on the item map onto clicks.
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::State;
  watcher.call(service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate",
               g_variant_new("(ii)", 10, 10));
  watcher.call(service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll",
               g_variant_new("(is)", 1, "vertical"));
  // The comparison is exact and made after both calls: SecondaryActivate yields a press and a
  // release, and Scroll adds nothing.
  EXPECT_EQ(rec.clicks, (std::vector<TrayIconEvent>{{K::click, B::middle, S::pressed}, {K::click, B::middle, S::released}}));
}

TEST_F(LinuxTrayTest, ContextMenuRequestIsARightClick) {
  StandInWatcher watcher;
  watcher.own_watcher_name();
  Recorder rec;
  auto tray = create_linux_tray(spec_for(rec));
  ASSERT_TRUE(tray) << tray.error();
  ASSERT_TRUE(pump_until([&] { return !watcher.registered().empty(); }));
  const std::string service = watcher.registered().at(0);
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::State;
  watcher.call(service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
               g_variant_new("(ii)", 5, 5));
  EXPECT_EQ(rec.clicks, (std::vector<TrayIconEvent>{{K::click, B::right, S::pressed}, {K::click, B::right, S::released}}));
  // The host asked the item to show its menu: the item opens it itself.
  EXPECT_TRUE(pump_until([] { return menu_open(); })) << "no menu for a host that asked for one";
}

TEST_F(LinuxTrayTest, RegistersAgainWhenAWatcherAppearsLater) {
  Recorder rec;
  auto tray = create_linux_tray(spec_for(rec));
  ASSERT_TRUE(tray) << tray.error();
  // Gives the tray time to look for a watcher and find none, so that the next check does not
  // merely see a tray that has not started yet.
  pump_for(200ms);
  EXPECT_NE((*tray)->view().host, TrayHost::status_notifier);

  {
    StandInWatcher first;
    // The tray has existed for a while by now, so this registration can only come from its
    // noticing the new owner of the name.
    first.own_watcher_name();
    ASSERT_TRUE(pump_until([&] { return !first.registered().empty(); })) << "a late watcher is not told";
    ASSERT_TRUE(pump_until([&] { return (*tray)->view().host == TrayHost::status_notifier; }));
    first.disconnect();
    // The loss is waited for before the second watcher appears; otherwise the final check could be
    // met by the state left over from the first.
    ASSERT_TRUE(pump_until([&] { return (*tray)->view().host != TrayHost::status_notifier; }))
        << "the tray still believes in a watcher that is gone";
  }

  StandInWatcher second;
  second.own_watcher_name();
  ASSERT_TRUE(pump_until([&] { return !second.registered().empty(); })) << "no registration with a restarted watcher";
  EXPECT_TRUE(pump_until([&] { return (*tray)->view().host == TrayHost::status_notifier; }));
}

}  // namespace
}  // namespace vesperly

namespace vesperly {
namespace {

// A small XEmbed system tray (trayer) in the display's top-left corner, stopped at the end.
class Trayer {
 public:
  Trayer() {
    const gchar* argv[] = {"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "48",
                           "--heighttype", "pixel", "--height", "48", "--SetDockType", "false",
                           "--SetPartialStrut", "false", "--expand", "false", nullptr};
    GError* raw = nullptr;
    // Without DO_NOT_REAP_CHILD, GLib would reap the child itself and the destructor could not
    // wait for it. Success means only that the program was launched; wait_until_docked waits for
    // the tray to work.
    started_ = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                             static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                             nullptr, &pid_, &raw);
    GErrorPtr e(raw);
    if (!started_) error_ = error_text(e.get());
  }
  ~Trayer() {
    // pid_ is 0 when the start failed, and kill(0) would signal the test's own process group.
    if (started_) {
      ::kill(pid_, SIGTERM);
      // Waiting for the exit keeps one test's tray from still being on the display when the next
      // test starts its own.
      int status = 0;
      ::waitpid(pid_, &status, 0);
      g_spawn_close_pid(pid_);
    }
  }
  bool started() const { return started_; }
  const std::string& error() const { return error_; }

 private:
  bool started_ = false;
  GPid pid_ = 0;
  std::string error_;
};

// Runs xdotool with the arguments; true when it succeeded.
bool xdotool(std::vector<std::string> args) {
  // args is a by-value copy, so its strings provide the writable pointers that argv needs, and
  // they live until the call returns.
  std::vector<gchar*> argv;
  std::string prog = "xdotool";
  argv.push_back(prog.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = -1;
  GError* raw = nullptr;
  // This blocks without pumping, so the input xdotool makes is handled only when the test pumps
  // afterwards.
  const bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                               nullptr, &status, &raw);
  GErrorPtr e(raw);
  // ok says only that the program ran; its exit status is judged separately, and only if it did
  // run.
  return ok && g_spawn_check_wait_status(status, nullptr);
}

// A menu of the process is open on the screen.
bool menu_open() {
  bool open = false;
  // The list belongs to the caller but the widgets in it do not, so only the list is freed.
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    // GTK puts an open menu into a toplevel popup window of its own, where it is the single child.
    // The mapped check matters because that window outlives the closing of the menu.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) open = true;
  }
  g_list_free(tops);
  return open;
}

// The rows of the open menu: its label and whether it can be clicked, "-" for a separator.
std::vector<std::pair<std::string, bool>> open_menu_rows() {
  std::vector<std::pair<std::string, bool>> rows;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i; i = i->next) {
      GtkWidget* item = GTK_WIDGET(i->data);
      // A separator is a menu item too, so it has to be recognised before the general branch.
      if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
        rows.emplace_back("-", false);
      } else {
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        rows.emplace_back(label ? label : "", gtk_widget_get_sensitive(item));
      }
    }
    g_list_free(items);
  }
  g_list_free(tops);
  return rows;
}

// The point of the screen where the docked icon is: trayer holds only this icon.
bool icon_centre(int* x, int* y) {
  GList* tops = gtk_window_list_toplevels();
  bool found = false;
  for (GList* l = tops; l && !found; l = l->next) {
    // g_type_from_name gives 0 while no GtkPlug type has been registered, and no widget is of that
    // type, so the search finds nothing instead of failing.
    GtkWidget* w = GTK_WIDGET(l->data);
    // The docked icon's window is a GtkPlug (its X11 header clashes with the test's names).
    if (!g_type_is_a(G_OBJECT_TYPE(w), g_type_from_name("GtkPlug")) || !gtk_widget_get_mapped(w)) continue;
    GdkWindow* gw = gtk_widget_get_window(w);
    int ox = 0, oy = 0;
    // The origin is in screen coordinates, which is what xdotool expects. An origin of 10 and a
    // width of 36 give 10 + 18 = 28. x and y are written only when an icon was found.
    gdk_window_get_origin(gw, &ox, &oy);
    *x = ox + gdk_window_get_width(gw) / 2;
    *y = oy + gdk_window_get_height(gw) / 2;
    found = true;
  }
  g_list_free(tops);
  return found;
}

// Waits until the XEmbed icon sits in the tray and gives its centre on the screen.
template <class TrayT>
void wait_until_docked(TrayT& tray, int* x, int* y) {
  // A failed ASSERT leaves only this helper, not the test that called it, so callers check
  // HasFatalFailure() before they use x and y.
  ASSERT_TRUE(pump_until([&] { return tray.view().host == TrayHost::xembed; }, 10000ms))
      << "the XEmbed icon never docked";
  ASSERT_TRUE(pump_until([&] { return icon_centre(x, y); }));
  pump_for(300ms);  // let the tray map and place the icon
  // Read again, because the position found before the pause may have changed while the icon was
  // being placed.
  ASSERT_TRUE(icon_centre(x, y));
}

// Sets the double-click time (GTK hands it on to GDK, which pairs the clicks) for a scope.
class DoubleClickTime {
 public:
  explicit DoubleClickTime(gint ms) {
    // The old value is read before the new one is set, so the destructor can restore it for the
    // tests that follow in this process.
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &old_, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-double-click-time", ms, nullptr);
  }
  ~DoubleClickTime() { g_object_set(gtk_settings_get_default(), "gtk-double-click-time", old_, nullptr); }
  // A copy would restore the setting a second time, possibly while the original still relies on
  // its own value.
  DoubleClickTime(const DoubleClickTime&) = delete;
  DoubleClickTime& operator=(const DoubleClickTime&) = delete;

 private:
  gint old_ = 400;
};

TEST_F(LinuxTrayTest, XEmbedIconDocksIntoATrayAndReportsRealClicks) {
  Trayer trayer;
  ASSERT_TRUE(trayer.started()) << trayer.error();
  Recorder rec;
  auto tray = create_linux_tray(spec_for(rec));
  ASSERT_TRUE(tray) << tray.error();
  int x = 0, y = 0;
  wait_until_docked(**tray, &x, &y);
  if (::testing::Test::HasFatalFailure()) return;

  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::State;
  // Looks for an event at any position, because a double click is recorded together with the
  // single presses and releases around it.
  auto has = [&](TrayIconEvent e) {
    for (const auto& c : rec.clicks)
      if (c == e) return true;
    return false;
  };

  // A left double click is reported as one, and opens no menu.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay", "60", "1"}));
  ASSERT_TRUE(pump_until([&] { return has({K::double_click, B::left, S::pressed}); })) << "no double click reported";
  // The menu of a single left click opens only after the double-click time. Waiting here lets such
  // a delayed menu show up if the second click failed to cancel it.
  pump_for(800ms);
  EXPECT_FALSE(menu_open()) << "a double click opens no menu";
  EXPECT_TRUE(has({K::click, B::left, S::pressed}));
  EXPECT_TRUE(has({K::click, B::left, S::released}));

  // A right click is reported on its release and opens the menu at once.
  rec.clicks.clear();
  pump_until([] { return !menu_open(); });
  // Two right clicks within the double-click time reach the icon as a right double click
  // when the first one's menu is dismissed in between; the second must open the menu all the
  // same. A wide double-click time makes the pair certain however slow the machine is.
  DoubleClickTime wide(10000);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}));
  ASSERT_TRUE(pump_until([&] { return has({K::click, B::right, S::released}); }));
  // The list was cleared before the click, so its first entry shows that the press is reported
  // ahead of the release.
  EXPECT_EQ(rec.clicks.front(), (TrayIconEvent{K::click, B::right, S::pressed}));
  ASSERT_TRUE(pump_until([&] { return menu_open(); })) << "a right click opens the menu";
  xdotool({"key", "Escape"});
  // The menu has to be gone before the second click, which would otherwise land in the open menu
  // rather than on the icon.
  ASSERT_TRUE(pump_until([] { return !menu_open(); }));

  // The menu follows a refresh on the docked icon too, disabled rows included.
  auto menu = (*tray)->view().menu;
  menu[6].text = "恢复自动同步";
  std::thread([&] { (*tray)->set_menu(menu); }).join();
  // Lets the refresh from the other thread be handled on the main context before the next click
  // opens the menu.
  pump_for(200ms);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}));
  ASSERT_TRUE(pump_until([&] { return has({K::double_click, B::right, S::pressed}); }))
      << "the second right click was not paired with the first";
  ASSERT_TRUE(pump_until([&] { return menu_open(); })) << "the second of two quick right clicks opens no menu";
  const std::vector<std::pair<std::string, bool>> expected = {
      {"上次同步：尚未完成同步", false}, {"上次新收 0 篇 · 免单 0 篇", false},
      {"下次定时：今日 23:00（夜间主同步 · 北京时间）", false}, {"-", false}, {"立即同步", true},
      {"打开晓笺主窗", true}, {"恢复自动同步", true}, {"-", false}, {"退出", true}};
  // The seventh row carries the new text, and the disabled rows and separators have kept their
  // places.
  EXPECT_EQ(open_menu_rows(), expected);
  // The menu is closed before the test ends, since menu_open() looks at all toplevels of the
  // process and later tests share it.
  xdotool({"key", "Escape"});
  pump_until([] { return !menu_open(); });
}

TEST_F(LinuxTrayTest, XEmbedLeftClickOpensTheMenu) {
  Trayer trayer;
  ASSERT_TRUE(trayer.started()) << trayer.error();
  Recorder rec;
  auto tray = create_linux_tray(spec_for(rec));
  ASSERT_TRUE(tray) << tray.error();
  int x = 0, y = 0;
  wait_until_docked(**tray, &x, &y);
  if (::testing::Test::HasFatalFailure()) return;

  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::State;
  // A single left click opens the menu once the double-click time is over; the keyboard picks
  // the second enabled row.
  rec.clicks.clear();
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  ASSERT_TRUE(pump_until([&] { return menu_open(); })) << "a left click opens the menu";
  // Exact on purpose: a press and a release with no double click among them, taken once the menu
  // has opened.
  EXPECT_EQ(rec.clicks, (std::vector<TrayIconEvent>{{K::click, B::left, S::pressed}, {K::click, B::left, S::released}}));
  // Keyboard selection skips disabled rows, so the first Down lands on 立即同步, the second on 打开晓笺主窗,
  // and Return activates that row.
  ASSERT_TRUE(xdotool({"key", "Down", "Down", "Return"}));
  ASSERT_TRUE(pump_until([&] { return !rec.items.empty(); })) << "the menu's row was not activated";
  EXPECT_EQ(rec.items, (std::vector<std::string>{"tray_open_main"}));
}

TEST_F(LinuxTrayTest, XEmbedIconStepsAsideWhileAWatcherHasTheTray) {
  Trayer trayer;
  ASSERT_TRUE(trayer.started()) << trayer.error();
  auto watcher = std::make_unique<StandInWatcher>();
  // The name is taken before the tray is created, so a watcher is there from the start although an
  // XEmbed tray is running as well.
  watcher->own_watcher_name();
  Recorder rec;
  auto tray = create_linux_tray(spec_for(rec));
  ASSERT_TRUE(tray) << tray.error();
  ASSERT_TRUE(pump_until([&] { return (*tray)->view().host == TrayHost::status_notifier; }));
  int x = 0, y = 0;
  pump_for(1000ms);  // time enough for the XEmbed icon to dock, were it shown
  // icon_centre fails when the process has no mapped plug window, which here means that no second
  // icon is shown.
  EXPECT_FALSE(icon_centre(&x, &y)) << "the icon is in the tray twice";
  EXPECT_EQ((*tray)->view().host, TrayHost::status_notifier);

  watcher->disconnect();
  ASSERT_TRUE(pump_until([&] { return (*tray)->view().host == TrayHost::xembed; }, 10000ms))
      << "the XEmbed icon did not take over when the watcher went away";
  // Polled rather than checked once, since the window may be mapped later than the view reports
  // the new host.
  EXPECT_TRUE(pump_until([&] { return icon_centre(&x, &y); }));
}

}  // namespace
}  // namespace vesperly
