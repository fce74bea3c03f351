/*
 * Lists the commands a page can call and adapts their bodies to the dispatcher's two forms, inline
 * and task. A row names the command, its run mode, the arguments to read, the body and, where
 * needed, a caller check. The dispatcher finds the row by name, reads the arguments as listed and
 * only then runs the body, so bodies can rely on the listed kinds. Record arguments carry a check
 * function that refuses bad content before the body starts.
 */
#include "commands/command_table.h"

#include "capture/hook_payload.h"
#include "capture/ingest.h"
#include "capture/sync_run.h"
#include "commands/cloud_commands.h"
#include "core/config.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "schedule/schedule_commands.h"

namespace vesperly {

CommandOutcome not_built_yet(std::string_view command) {
  return make_error("command " + std::string(command) + " is not available in this build yet");
}

static CommandOutcome get_capture_snapshot(CommandCall& call) {
  auto locked = call.app->state->lock();
  CaptureSnapshot snapshot = build_capture_snapshot(*locked);
  // The snapshot is built under the lock so that it shows one consistent state. Turning it into
  // text needs no lock, so other users of the state do not wait for that.
  locked.unlock();
  // Written once, as capture-updated carries it, and handed to the page as it is.
  return CommandValue::compact_text(snapshot_json(snapshot));
}

[[maybe_unused]] static InlineBody pending_inline(std::string_view name) {
  // The closure keeps a view, not a copy, so name must refer to text that outlives the table, such
  // as a string literal.
  return [name](CommandCall&) { return not_built_yet(name); };
}
[[maybe_unused]] static TaskBody pending_task(std::string_view name) {
  return [name](CommandCall) -> Task<CommandOutcome> { co_return not_built_yet(name); };
}

// Parses only to validate: the parsed value is dropped and the reader's error text is kept.
// read_args then puts the command and key around that text.
static Status check_schedule_config(const Json& v) {
  auto r = read_schedule_config(v);
  if (!r) return Error{r.error()};
  return ok_status();
}

static Status check_hook_payload(const Json& v) {
  auto r = read_hook_payload(v);
  if (!r) return Error{r.error()};
  return ok_status();
}

static CommandOutcome ingest_xhr_capture_command(CommandCall& call) {
  const Json* raw = call.args.get("payload");
  // Parsed again because the earlier check keeps only pass or fail. A null raw means the key is
  // missing or holds JSON null, and becomes the missing-field error.
  auto payload = raw ? read_hook_payload(*raw) : Result<HookPayload>(missing_field("payload"));
  if (!payload) return Error{payload.error()};
  return ingest_xhr_capture(*call.app, call.caller, payload.value());
}

static Task<CommandOutcome> start_auto_sync_command(CommandCall call) {
  // A missing or null trigger becomes "manual".
  std::string trigger = call.args.text("trigger").value_or("manual");
  co_await start_auto_sync(*call.app, std::move(trigger));
  // The page gets JSON null once the awaited call is over; no result of the run is passed back
  // here.
  co_return OJson(nullptr);
}

static Task<CommandOutcome> cancel_sync_command(CommandCall call) { co_return co_await cancel_sync(*call.app); }

static Task<CommandOutcome> stop_or_focus_login_command(CommandCall call) {
  co_await stop_or_focus_login(*call.app);
  co_return OJson(nullptr);
}

std::vector<CommandSpec> command_table() {
  using K = ArgKind;
  // The commands that reach the device's token, the cloud or the browser check their caller
  // again themselves (the last column).
  std::vector<CommandSpec> t;
  // The two body columns are inline first, then task. The run mode decides which one is called, so
  // a row must fill the matching column and leaves the other empty.
  t.push_back({"get_capture_snapshot", RunMode::inline_call, {}, get_capture_snapshot, {}});
  t.push_back({"start_auto_sync", RunMode::task, {{"trigger", K::optional_text}}, {}, start_auto_sync_command});
  t.push_back({"cancel_sync", RunMode::task, {}, {}, cancel_sync_command});
  // The window entry reads nothing from the page's arguments; it demands that the caller is a
  // webview window. The check on payload runs before the body.
  t.push_back({"ingest_xhr_capture", RunMode::inline_call, {{"window", K::window}, {"payload", K::record, check_hook_payload}},
               ingest_xhr_capture_command, {}});
  t.push_back({"stop_or_focus_login", RunMode::task, {}, {}, stop_or_focus_login_command});
  t.push_back({"update_schedule_config", RunMode::inline_call, {{"config", K::record, check_schedule_config}},
               [](CommandCall& c) -> CommandOutcome {
                 const Json* config = c.args.get("config");
                 // read_args has already refused a missing key. A JSON null that the check let
                 // through would still end here, because get treats null as absent.
                 if (!config) return make_error(argument_error("update_schedule_config", "config", "missing required key"));
                 return update_schedule_config(*c.app, *config);
               },
               {}});
  t.push_back({"toggle_schedule_paused", RunMode::inline_call, {},
               [](CommandCall& c) -> CommandOutcome { return toggle_schedule_paused(*c.app); }, {}});
  // These two wait on desktop services over D-Bus (the notifier, the secret store), which may
  // take up to the D-Bus time-out to answer: they run as tasks, never on the UI thread.
  t.push_back({"test_morning_notification", RunMode::task, {}, {},
               [](CommandCall c) -> Task<CommandOutcome> { co_return test_morning_notification(*c.app); }});
  t.push_back({"pair_device_with_code", RunMode::task, {{"code", K::text}, {"deviceName", K::optional_text}}, {},
               pair_device_with_code_command, CallerCheck::main_app_page});
  // The body is an ordinary function that takes a reference, so a small coroutine wraps it. The
  // parameter c lives in the coroutine's frame, which keeps the reference valid while the body
  // runs.
  t.push_back({"disconnect_device", RunMode::task, {}, {},
               [](CommandCall c) -> Task<CommandOutcome> { co_return disconnect_device_command(c); },
               CallerCheck::main_app_page});
  t.push_back({"open_daily_issue_url", RunMode::inline_call, {{"openExternal", K::optional_bool}},
               [](CommandCall& c) -> CommandOutcome {
                 // Leaving openExternal out means the same as sending false.
                 return open_daily_issue_url(*c.app, c.args.boolean("openExternal").value_or(false));
               },
               {}, CallerCheck::main_app_page});
  // requestId is optional here but required by cancel_desktop_api_request: a page that wants to
  // stop a request must name it from the start.
  t.push_back({"desktop_api_request", RunMode::task,
               {{"method", K::text}, {"path", K::text}, {"body", K::optional_text}, {"requestId", K::optional_text}}, {},
               desktop_api_request_command, CallerCheck::main_app_page});
  t.push_back({"desktop_auth_request", RunMode::task, {{"path", K::text}, {"body", K::optional_text}}, {},
               desktop_auth_request_command, CallerCheck::main_app_page});
  // read_args resolves onEvent to a channel of the calling page before the body starts, so a
  // failure there is an argument error and no stream is opened.
  t.push_back({"desktop_stream_single_link", RunMode::task, {{"text", K::text}, {"onEvent", K::channel}}, {},
               desktop_stream_single_link_command, CallerCheck::main_app_page});
  // Inline: it only flags the call and wakes the HTTP client's own thread, never waits.
  t.push_back({"cancel_desktop_api_request", RunMode::inline_call, {{"requestId", K::text}},
               cancel_desktop_api_request_command, {}, CallerCheck::main_app_page});
  return t;
}

}  // namespace vesperly
