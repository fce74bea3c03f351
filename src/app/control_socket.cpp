/*
 * Accepts clients on a UNIX socket and answers each non-blank request line with one line from
 * ControlOps. start_control_socket opens the listener, on_incoming makes a Connection per client,
 * and read_next and on_line then take turns, so a client has one request in progress at a time. No
 * list of connections is kept: a Connection lives while a pending read or an awaited reply holds
 * it.
 */
#include "app/control_socket.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/linux/glib_handles.h"
#include "platform/linux/gtk_shell.h"

namespace vesperly {
namespace {

// Requests longer than this are refused and the connection dropped.
constexpr gsize kMaxLine = 16 * 1024 * 1024;

struct Connection : std::enable_shared_from_this<Connection> {
  GObjectPtr<GSocketConnection> socket;
  GObjectPtr<GDataInputStream> in;
  const ControlOps* ops = nullptr;

  void read_next() {
    auto self = shared_from_this();
    // The GIO callback carries one raw pointer, so a heap copy of the shared_ptr keeps the
    // Connection alive until the read completes. The callback frees it after on_line.
    auto* keep = new std::shared_ptr<Connection>(self);
    g_data_input_stream_read_line_async(
        in.get(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject*, GAsyncResult* result, gpointer p) {
          std::unique_ptr<std::shared_ptr<Connection>> c(static_cast<std::shared_ptr<Connection>*>(p));
          (*c)->on_line(result);
        },
        keep);
  }

  void on_line(GAsyncResult* result) {
    gsize length = 0;
    GError* raw = nullptr;
    GCharPtr line(g_data_input_stream_read_line_finish_utf8(in.get(), result, &length, &raw));
    GErrorPtr err(raw);
    if (!line || length > kMaxLine) return;  // closed, failed or refused: drop the connection
    std::string text(line.get(), length);
    if (text.empty()) return read_next();
    auto self = shared_from_this();
    ops->handle_line(text, [self](std::string response) {
      // self keeps the Connection alive until the reply comes, and the write runs on the main
      // thread whichever thread replied.
      post_to_main_thread([self, response = std::move(response)] {
        std::string out = response + "\n";
        GOutputStream* os = g_io_stream_get_output_stream(G_IO_STREAM(self->socket.get()));
        GError* raw = nullptr;
        if (!g_output_stream_write_all(os, out.data(), out.size(), nullptr, nullptr, &raw)) {
          GErrorPtr err(raw);
          return;
        }
        self->read_next();
      });
    });
  }
};

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto c = std::make_shared<Connection>();
  // The signal only lends its connection, so a reference is taken for reset to own.
  c->socket.reset(G_SOCKET_CONNECTION(g_object_ref(connection)));
  c->in.reset(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
  g_data_input_stream_set_newline_type(c->in.get(), G_DATA_STREAM_NEWLINE_TYPE_LF);
  c->ops = static_cast<const ControlOps*>(data);
  c->read_next();
  return TRUE;
}

}  // namespace

// ops is held as a raw pointer by the signal handler and each Connection, so it must outlive the
// service. A leftover socket file is unlinked first, because binding to an existing path fails.
Status start_control_socket(const std::string& path, const ControlOps* ops) {
  ::unlink(path.c_str());
  GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(path.c_str()));
  GSocketService* service = g_socket_service_new();  // lives until the process ends
  // Created private: no other user may drive the program.
  const mode_t old = ::umask(077);
  GError* raw = nullptr;
  const gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address.get(), G_SOCKET_TYPE_STREAM,
                                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw);
  ::umask(old);
  GErrorPtr err(raw);
  if (!ok) return make_error("control socket " + path + ": " + error_text(err.get()));
  ::chmod(path.c_str(), 0600);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), const_cast<ControlOps*>(ops));
  g_socket_service_start(service);
  return ok_status();
}

}  // namespace vesperly
