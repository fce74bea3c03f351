#include <chrono>
#include <deque>
#include <mutex>

#include "app/control_socket.h"
#include "core/app.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "platform/linux/gtk_shell.h"
#include "tray/tray_control.h"

namespace vesperly {
namespace {

Result<std::string> text_field(const Json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end() || !it->is_string()) return make_error(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

// Every event sent to every window, in order, numbered from 1.
struct EventLog {
  std::mutex m;
  std::uint64_t next = 1;
  std::deque<Json> entries;  // {"seq", "window", "event", "payload"}
};

Json outcome_to_json(const CommandOutcome& outcome) { return Json::parse(dump_compact(outcome.value())); }

}  // namespace

void add_builtin_control_ops(ControlOps& ops, App& app, GtkShell& shell) {
  auto log = std::make_shared<EventLog>();
  shell.set_event_observer([log](const std::string& label, const std::string& event, const std::string& payload) {
    auto parsed = parse_strict_json(payload);
    std::lock_guard g(log->m);
    log->entries.push_back({{"seq", log->next++}, {"window", label}, {"event", event},
                            {"payload", parsed ? parsed.value() : Json(payload)}});
    // Tests read recent events; a long session must not grow without bound.
    if (log->entries.size() > 20000) log->entries.pop_front();
  });

  ops.add("ping", [](const Json&, ControlReply reply) { reply(Json("pong")); });
  ops.add("windows", [&shell](const Json&, ControlReply reply) { reply(shell.describe_windows()); });

  ops.add("eval", [&shell](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    auto script = text_field(req, "script");
    if (!window) return reply(Error{window.error()});
    if (!script) return reply(Error{script.error()});
    shell.call_function(*window, *script, Json::object(), reply);
  });

  ops.add("invoke", [&shell](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    auto command = text_field(req, "command");
    if (!window) return reply(Error{window.error()});
    if (!command) return reply(Error{command.error()});
    Json args = req.value("args", Json::object());
    shell.call_as_window(*window, *command, std::move(args), [reply](CommandOutcome outcome) {
      if (!outcome) return reply(Error{outcome.error()});
      reply(outcome_to_json(outcome));
    });
  });

  ops.add("events", [log](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    if (!window) return reply(Error{window.error()});
    const auto since_it = req.find("since");
    std::uint64_t since = 0;
    if (since_it != req.end() && !since_it->is_null()) {
      if (!since_it->is_number_unsigned() && !since_it->is_number_integer()) {
        return reply(make_error("`since` must be a sequence number"));
      }
      since = since_it->get<std::int64_t>() < 0 ? 0 : since_it->get<std::uint64_t>();
    }
    Json out = Json::array();
    std::lock_guard g(log->m);
    for (const auto& e : log->entries) {
      if (e["window"] == *window && e["seq"].get<std::uint64_t>() > since) {
        out.push_back({{"seq", e["seq"]}, {"event", e["event"]}, {"payload", e["payload"]}});
      }
    }
    reply(std::move(out));
  });

  ops.add("snapshot", [&app](const Json&, ControlReply reply) {
    if (!app.state) return reply(make_error("the setup hook has not run"));
    auto locked = app.state->lock();
    CaptureSnapshot s = build_capture_snapshot(*locked);
    locked.unlock();
    reply(Json::parse(snapshot_json(s)));
  });

  add_tray_control_ops(ops, app);

  ops.add("clock", [](const Json& req, ControlReply reply) {
    auto it = req.find("offset_seconds");
    if (it == req.end() || !it->is_number()) return reply(make_error("`offset_seconds` must be a number"));
    system_program_clock().set_offset(std::chrono::seconds(static_cast<std::int64_t>(it->get<double>())));
    reply(Json(nullptr));
  });

  ops.add("screenshot", [&shell](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    auto path = text_field(req, "path");
    if (!window) return reply(Error{window.error()});
    if (!path) return reply(Error{path.error()});
    shell.save_screenshot(*window, *path, [reply](Status st) {
      if (!st) return reply(Error{st.error()});
      reply(Json(nullptr));
    });
  });

  ops.add("close_window", [&shell](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    if (!window) return reply(Error{window.error()});
    shell.window_exists(*window, [&shell, window = *window, reply](bool exists) {
      if (!exists) return reply(make_error("no window labelled " + window));
      shell.close_window(window);
      reply(Json(nullptr));
    });
  });

  // Additions for tests: open a window of any label (as the capture run opens the login
  // window), and end the program as the tray's quit item does.
  ops.add("open_window", [&shell](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    auto url = text_field(req, "url");
    if (!window) return reply(Error{window.error()});
    if (!url) return reply(Error{url.error()});
    WindowSpec spec;
    spec.label = *window;
    spec.title = req.value("title", *window);
    spec.url = *url;
    spec.visible = req.value("visible", true);
    if (auto d = req.find("website_data_dir"); d != req.end() && d->is_string()) spec.website_data_dir = d->get<std::string>();
    if (auto s = req.find("init_script"); s != req.end() && s->is_string()) spec.init_script = s->get<std::string>();
    shell.create_window(std::move(spec), [reply](Status st) {
      if (!st) return reply(Error{st.error()});
      reply(Json(nullptr));
    });
  });
  // Publishes the current snapshot as every change of the state does (capture-updated to
  // `main`, then the tray).
  ops.add("publish", [&app](const Json&, ControlReply reply) {
    if (!app.state) return reply(make_error("the setup hook has not run"));
    auto locked = app.state->lock();
    publish(app, locked);
    reply(Json(nullptr));
  });
  // Sends `count` messages {"n": 0..count-1} to a page's channel from a task of the runtime,
  // as a streaming command does; answers once all were handed to the shell.
  ops.add("channel_send", [&app, &shell](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    if (!window) return reply(Error{window.error()});
    auto channel = shell.channel_from_arg(CallerInfo{*window, ""}, req.value("channel", Json()));
    if (!channel) return reply(Error{channel.error()});
    const int count = req.value("count", 1);
    app.runtime->spawn([ch = channel.value(), count, reply]() -> Task<void> {
      for (int i = 0; i < count; ++i) ch->send(dump_compact(OJson{{"n", i}}));
      reply(Json(nullptr));
      co_return;
    });
  });
  // The cookies a window's website data holds for an address (HttpOnly ones included).
  ops.add("cookies", [&shell](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    auto uri = text_field(req, "uri");
    if (!window) return reply(Error{window.error()});
    if (!uri) return reply(Error{uri.error()});
    shell.cookies(*window, *uri, [reply](Result<std::vector<Cookie>> r) {
      if (!r) return reply(Error{r.error()});
      Json out = Json::array();
      for (const auto& c : r.value()) {
        out.push_back({{"name", c.name}, {"value", c.value}, {"domain", c.domain}, {"path", c.path},
                       {"http_only", c.http_only}, {"secure", c.secure}});
      }
      reply(std::move(out));
    });
  });
  ops.add("show_window", [&shell](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    if (!window) return reply(Error{window.error()});
    shell.show_window(*window);
    shell.window_exists(*window, [reply](bool) { reply(Json(nullptr)); });  // answers after the show ran
  });
  ops.add("hide_window", [&shell](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    if (!window) return reply(Error{window.error()});
    shell.hide_window(*window);
    shell.window_exists(*window, [reply](bool) { reply(Json(nullptr)); });
  });
  ops.add("quit", [&shell](const Json& req, ControlReply reply) {
    reply(Json(nullptr));
    shell.exit(req.value("code", 0));
  });
}

}  // namespace vesperly
