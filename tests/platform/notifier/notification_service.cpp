/*
 * Answers the desktop notification calls on the session bus from a thread of its own and keeps
 * what it receives for the tests to inspect. The constructor starts run() and waits until that has
 * tried to connect and claim the name; run() then serves its main loop until the destructor quits
 * it. Calls reach on_method_call on that thread, while tests read and reset from theirs, so the
 * capabilities and the recorded list are shared under m_. Without a bus there is no loop, and the
 * thread simply ends.
 */
#include "notification_service.h"

namespace vesperly::testing {
namespace {

// GDBus checks calls against these signatures before on_method_call runs, which is why Notify can
// be unpacked without checking its types.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/>
    </method>
  </interface>
</node>)";

}  // namespace

StandInNotificationService::StandInNotificationService(std::vector<std::string> capabilities)
    : StandInNotificationService(std::move(capabilities), {}, false) {}

StandInNotificationService::StandInNotificationService(std::vector<std::string> capabilities,
                                                       std::function<void(const Notification&)> on_notify,
                                                       bool exit_with_bus)
    : capabilities_(std::move(capabilities)), on_notify_(std::move(on_notify)), exit_with_bus_(exit_with_bus) {
  // Started in the body, not in the initializer list: thread_ is declared before the mutex and
  // condition variable that run() uses.
  thread_ = std::thread([this] { run(); });
  std::unique_lock g(m_);
  // started_ is set even when connecting fails, so this wait ends and owns_name() is settled once
  // the constructor returns.
  started_cv_.wait(g, [this] { return started_; });
}

StandInNotificationService::~StandInNotificationService() {
  if (loop_) {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  // The thread uses the members, so it must end before they are destroyed.
  thread_.join();
}

// Ids are taken from the list's size, so after a reset they start at 1 again.
void StandInNotificationService::reset(std::vector<std::string> capabilities) {
  std::lock_guard g(m_);
  capabilities_ = std::move(capabilities);
  notifications_.clear();
}

std::vector<StandInNotificationService::Notification> StandInNotificationService::notifications() {
  std::lock_guard g(m_);
  return notifications_;
}

// Runs on the service's thread. Each branch answers the invocation exactly once, which also gives
// up its ownership.
void StandInNotificationService::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar* method, GVariant* parameters,
                                                GDBusMethodInvocation* invocation, gpointer user) {
  auto* self = static_cast<StandInNotificationService*>(user);
  const std::string name = method;
  if (name == "GetCapabilities") {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    std::lock_guard g(self->m_);
    for (const auto& c : self->capabilities_) g_variant_builder_add(&b, "s", c.c_str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &b));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "tests", "1", "1.2"));
  } else if (name == "CloseNotification") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Notify") {
    const gchar *app_name, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter* actions;
    GVariantIter* hints;
    gint32 timeout;
    // "&s" borrows strings from `parameters`, while the array and the dictionary come as new
    // iterators that must be freed.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    Notification n{app_name, icon, summary, body, {}, timeout};
    const gchar* key;
    GVariant* value;
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      // Hints of other types are dropped. The value is a new reference on each turn, hence the
      // unref.
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) n.string_hints[key] = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // Called before m_ is taken, so the callback may itself call notifications(), and before `n`
    // is moved from.
    if (self->on_notify_) self->on_notify_(n);
    guint32 id;
    {
      std::lock_guard g(self->m_);
      self->notifications_.push_back(std::move(n));
      // The third notification since a reset gets id 3. The id is never 0, and `replaces` is
      // ignored: a replacement is one more entry.
      id = static_cast<guint32>(self->notifications_.size());
    }
    // Sent after recording, so a sender whose call has returned finds its notification in the
    // list.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

void StandInNotificationService::run() {
  context_ = g_main_context_new();
  // Must come before the object is registered, because GDBus delivers its calls to the context
  // that is the thread's default at that time.
  g_main_context_push_thread_default(context_);
  bool owns = false;
  GDBusConnection* conn = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address) {
    // A private connection, not the shared one of g_bus_get, so the service stays a separate peer
    // from clients in the same process.
    conn = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
  }
  if (conn) {
    g_dbus_connection_set_exit_on_close(conn, exit_with_bus_);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // No property getter or setter is needed, as the interface declares no properties.
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    // Registered before the name is requested, so whoever sees the name owned finds the object
    // there.
    g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* reply = g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 7u /* allow replacement, replace, do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) {
      guint32 r = 0;
      g_variant_get(reply, "(u)", &r);
      // With queueing refused, a name held by an owner that does not give it up yields 3, and
      // `owns` stays false.
      owns = r == 1;  // primary owner
      g_variant_unref(reply);
    }
    // Set before started_ is published under m_, so the destructor sees the loop. It is made even
    // when the name was not won.
    loop_ = g_main_loop_new(context_, FALSE);
  }
  {
    std::lock_guard g(m_);
    owns_name_ = owns;
    started_ = true;
  }
  started_cv_.notify_all();
  if (loop_) {
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
  }
  if (conn) {
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

}  // namespace vesperly::testing
