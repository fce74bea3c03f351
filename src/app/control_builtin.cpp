#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/control_socket.h"
#include "core/app.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "platform/linux/gtk_shell.h"
#include "shell/publish.h"
#include "tray/tray_control.h"

namespace vesperly {
namespace {

Result<std::string> text_field(const Json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end() || !it->is_string()) return make_error(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

// A `wait_events` request still waiting for an event of its window.
struct EventWaiter {
  std::string window;
  std::uint64_t since = 0;
  std::vector<std::string> keys;
  ControlReply reply;
  std::shared_ptr<std::atomic<bool>> done;
};

struct LoggedEvent {
  std::uint64_t seq = 0;
  std::string window;
  std::string event;
  std::string payload;  // as sent; read only when a test asks for it
};

// A payload as a JSON value (its text when it is not JSON); with `keys`, only those members
// of an object payload.
Json payload_value(const std::string& payload, const std::vector<std::string>& keys) {
  auto parsed = parse_strict_json(payload);
  if (!parsed) return Json(payload);
  if (keys.empty() || !parsed->is_object()) return std::move(parsed.value());
  Json picked = Json::object();
  for (const auto& k : keys) {
    if (auto it = parsed->find(k); it != parsed->end()) picked[k] = std::move(*it);
  }
  return picked;
}

// Every event sent to every window, in order, numbered from 1.
struct EventLog {
  std::mutex m;
  std::uint64_t next = 1;
  std::deque<LoggedEvent> entries;
  std::vector<EventWaiter> waiters;

  // The events of `window` after `since`; the caller holds `m`.
  Json after(const std::string& window, std::uint64_t since, const std::vector<std::string>& keys = {}) const {
    Json out = Json::array();
    for (const auto& e : entries) {
      if (e.seq > since && e.window == window) {
        out.push_back({{"seq", e.seq}, {"event", e.event}, {"payload", payload_value(e.payload, keys)}});
      }
    }
    return out;
  }
};

Result<std::uint64_t> since_field(const Json& req) {
  const auto since_it = req.find("since");
  if (since_it == req.end() || since_it->is_null()) return std::uint64_t{0};
  if (!since_it->is_number_unsigned() && !since_it->is_number_integer()) {
    return make_error("`since` must be a sequence number");
  }
  return since_it->get<std::int64_t>() < 0 ? std::uint64_t{0} : since_it->get<std::uint64_t>();
}

// Ends a `wait_events` request that saw no event in its time with an empty list.
Task<void> end_wait_after(std::chrono::milliseconds limit, ControlReply reply, std::shared_ptr<std::atomic<bool>> done) {
  co_await sleep_for(limit);
  if (!done->exchange(true)) reply(Json::array());
}

Json outcome_to_json(const CommandOutcome& outcome) { return Json::parse(outcome.value().text()); }

}  // namespace

void add_builtin_control_ops(ControlOps& ops, App& app, GtkShell& shell) {
  auto log = std::make_shared<EventLog>();
  // Runs for every event the program sends: it only keeps the text, so that the log costs the
  // program next to nothing while a benchmark measures it.
  shell.set_event_observer([log](const std::string& label, const std::string& event, const std::string& payload) {
    std::vector<std::pair<ControlReply, Json>> wake;
    {
      std::lock_guard g(log->m);
      log->entries.push_back({log->next++, label, event, payload});
      // Tests read recent events; a long session must not grow without bound.
      if (log->entries.size() > 20000) log->entries.pop_front();
      std::erase_if(log->waiters, [&](EventWaiter& w) {
        if (w.done->load()) return true;
        if (w.window != label || w.done->exchange(true)) return false;
        wake.emplace_back(std::move(w.reply), log->after(w.window, w.since, w.keys));
        return true;
      });
    }
    // Answered outside the lock: a reply may run the next request at once.
    for (auto& [reply, events] : wake) reply(std::move(events));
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
    auto since = since_field(req);
    if (!since) return reply(Error{since.error()});
    Json out;
    {
      std::lock_guard g(log->m);
      out = log->after(*window, *since);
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
  // Like `events`, but when the window has no event after `since` yet, answers with the first
  // ones sent within `timeout_ms` (default 10000), or with an empty list after it. `keys`
  // (optional, a list of texts) keeps only those members of object payloads. Lets a benchmark
  // follow a run without polling the program.
  ops.add("wait_events", [log, &app](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    if (!window) return reply(Error{window.error()});
    auto since = since_field(req);
    if (!since) return reply(Error{since.error()});
    std::vector<std::string> keys;
    if (auto k = req.find("keys"); k != req.end() && !k->is_null()) {
      if (!k->is_array()) return reply(make_error("`keys` must be a list of texts"));
      for (const auto& key : *k) {
        if (!key.is_string()) return reply(make_error("`keys` must be a list of texts"));
        keys.push_back(key.get<std::string>());
      }
    }
    const auto timeout_it = req.find("timeout_ms");
    std::int64_t timeout_ms = 10000;
    if (timeout_it != req.end() && !timeout_it->is_null()) {
      if (!timeout_it->is_number_integer() || timeout_it->get<std::int64_t>() < 0) {
        return reply(make_error("`timeout_ms` must be a whole number of milliseconds"));
      }
      timeout_ms = timeout_it->get<std::int64_t>();
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    Json ready;
    bool answer_now = false;
    {
      std::lock_guard g(log->m);
      ready = log->after(*window, *since, keys);
      answer_now = !ready.empty() || timeout_ms == 0;
      if (!answer_now) log->waiters.push_back({*window, *since, std::move(keys), reply, done});
    }
    if (answer_now) return reply(std::move(ready));
    app.runtime->spawn(end_wait_after(std::chrono::milliseconds(timeout_ms), reply, done));
  });
  // The number of items a run collects before it registers them (30 unless set here), for
  // runs of more than one batch. Refused while a run is in progress: the run in flight
  // compares its count against this value on every page.
  ops.add("target_count", [&app](const Json& req, ControlReply reply) {
    if (!app.state) return reply(make_error("the setup hook has not run"));
    auto it = req.find("value");
    if (it == req.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() == 0) {
      return reply(make_error("`value` must be a whole number above 0"));
    }
    auto locked = app.state->lock();
    if (locked->sync_running) {
      locked.unlock();
      return reply(make_error("a synchronisation run is in progress"));
    }
    locked->target_count = it->get<std::uint64_t>();
    publish(app, locked);
    reply(Json(nullptr));
  });
  // Sends `count` messages {"n": 0..count-1} to a page's channel from a task of the runtime,
  // as a streaming command does; answers once all were handed to the shell.
  ops.add("channel_send", [&app, &shell](const Json& req, ControlReply reply) {
    auto window = text_field(req, "window");
    if (!window) return reply(Error{window.error()});
    // Tied to the page the window shows now, as a page's own channel argument would be.
    auto channel = shell.channel_from_arg(shell.page_caller(*window), req.value("channel", Json()));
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
