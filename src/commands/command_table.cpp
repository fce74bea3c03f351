#include "commands/command_table.h"

#include "core/config.h"
#include "core/snapshot.h"
#include "core/state.h"

namespace vesperly {

CommandOutcome not_built_yet(std::string_view command) {
  return make_error("command " + std::string(command) + " is not available in this build yet");
}

static CommandOutcome get_capture_snapshot(CommandCall& call) {
  auto locked = call.app->state->lock();
  CaptureSnapshot snapshot = build_capture_snapshot(*locked);
  locked.unlock();
  return to_json(snapshot);
}

static InlineBody pending_inline(std::string_view name) {
  return [name](CommandCall&) { return not_built_yet(name); };
}
static TaskBody pending_task(std::string_view name) {
  return [name](CommandCall) -> Task<CommandOutcome> { co_return not_built_yet(name); };
}

static Status check_schedule_config(const Json& v) {
  auto r = read_schedule_config(v);
  if (!r) return Error{r.error()};
  return ok_status();
}

static Status check_hook_payload(const Json& v) {
  if (!v.is_object()) return invalid_type(v, "struct HookPayload");
  return ok_status();
}

std::vector<CommandSpec> command_table() {
  using K = ArgKind;
  std::vector<CommandSpec> t;
  t.push_back({"get_capture_snapshot", RunMode::inline_call, {}, get_capture_snapshot, {}});
  t.push_back({"start_auto_sync", RunMode::task, {{"trigger", K::optional_text}}, {}, pending_task("start_auto_sync")});
  t.push_back({"cancel_sync", RunMode::task, {}, {}, pending_task("cancel_sync")});
  t.push_back({"ingest_xhr_capture", RunMode::inline_call, {{"window", K::window}, {"payload", K::record, check_hook_payload}},
               pending_inline("ingest_xhr_capture"), {}});
  t.push_back({"stop_or_focus_login", RunMode::task, {}, {}, pending_task("stop_or_focus_login")});
  t.push_back({"update_schedule_config", RunMode::inline_call, {{"config", K::record, check_schedule_config}},
               pending_inline("update_schedule_config"), {}});
  t.push_back({"toggle_schedule_paused", RunMode::inline_call, {}, pending_inline("toggle_schedule_paused"), {}});
  t.push_back({"test_morning_notification", RunMode::inline_call, {}, pending_inline("test_morning_notification"), {}});
  t.push_back({"pair_device_with_code", RunMode::task, {{"code", K::text}, {"deviceName", K::optional_text}}, {},
               pending_task("pair_device_with_code")});
  t.push_back({"disconnect_device", RunMode::inline_call, {}, pending_inline("disconnect_device"), {}});
  t.push_back({"open_daily_issue_url", RunMode::inline_call, {{"openExternal", K::optional_bool}},
               pending_inline("open_daily_issue_url"), {}});
  t.push_back({"desktop_api_request", RunMode::task,
               {{"method", K::text}, {"path", K::text}, {"body", K::optional_text}}, {},
               pending_task("desktop_api_request")});
  t.push_back({"desktop_auth_request", RunMode::task, {{"path", K::text}, {"body", K::optional_text}}, {},
               pending_task("desktop_auth_request")});
  t.push_back({"desktop_stream_single_link", RunMode::task, {{"text", K::text}, {"onEvent", K::channel}}, {},
               pending_task("desktop_stream_single_link")});
  return t;
}

}  // namespace vesperly
