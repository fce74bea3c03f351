// A raw ingest_xhr_capture message from the login window's page, through the same steps as a
// real one: the strict reading of the message text, the dispatcher's argument readers, the
// payload reader and the ingestion into a run in progress (list pages, risk gates, export).
// The first byte picks the form: 0 to 127 the bytes are the whole message; otherwise they are
// the body of a list-page capture, so the list reading is reached without JSON-in-JSON.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "capture/hook_payload.h"
#include "capture/ingest.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/app.h"
#include "core/json_strict.h"
#include "core/state.h"
#include "fuzz_check.h"

namespace {

using namespace vesperly;

constexpr const char* kLoginPage = "https://www.douyin.com/user/self?showTab=favorite_collection";

struct World {
  std::filesystem::path dir;
  std::unique_ptr<AppState> state;
  App app;
  std::unique_ptr<Dispatcher> dispatcher;

  World() {
    // In memory when it can be: every saved file is synced to disk, which would dominate.
    std::string tmpl = std::filesystem::exists("/dev/shm") ? "/dev/shm/vesperly-fuzz-ingest-XXXXXX"
                                                           : "/tmp/vesperly-fuzz-ingest-XXXXXX";
    dir = ::mkdtemp(tmpl.data());
    std::filesystem::create_directories(dir / "workspace");
    state = std::make_unique<AppState>(dir / "workspace", dir / "desktop-config.json", dir / "douyin-webview", false);
    app.state = state.get();
    dispatcher = std::make_unique<Dispatcher>(app, command_table());
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // A run in progress with its login window open, as after the login check.
  void start_run(std::uint8_t variant) {
    auto s = state->lock();
    s->sync_running = true;
    s->sync_generation = 3;
    s->login_window_generation = 3;
    s->stage = (variant & 1) ? "scenario_risk_paused" : "syncing_list";
    s->trigger = (variant & 2) ? "scheduled" : "manual";
    s->list_done = false;
    s->target_count = 30;
    s->items.clear();
    s->item_order.clear();
    s->endpoint_counts.clear();
    s->last_risk_reason.reset();
    s->active_scenario.reset();
  }
};

World& world() {
  static World w;
  return w;
}

std::string list_capture_message(std::string body) {
  HookPayload p{"capture", "fetch", "GET", "/aweme/v1/web/aweme/listcollection/?cursor=0", 200, body.size(),
                std::move(body)};
  OJson m = OJson::object();
  m["cmd"] = "ingest_xhr_capture";
  m["args"] = OJson::object();
  m["args"]["payload"] = to_json(p);
  return dump_compact(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  w.start_run(data[0]);
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = data[0] < 128 ? rest : list_capture_message(rest);

  // What the shell does with the message text before the dispatcher sees it.
  if (text.size() > kMaxRawIngestMessageBytes) return 0;
  auto message = parse_strict_json(text);
  if (!message || !message->is_object() || !(*message)["cmd"].is_string()) return 0;
  Invocation call;
  call.command = (*message)["cmd"].get<std::string>();
  call.args = message->contains("args") ? (*message)["args"] : Json::object();
  call.caller = CallerInfo{"douyin-login", kLoginPage, true};
  int answers = 0;
  bool accepted = false;
  call.respond = [&](CommandOutcome outcome) {
    ++answers;
    accepted = outcome.ok();
    if (!outcome) FUZZ_CHECK(!outcome.error().empty());
  };
  // Only the one command a login page may call is fed; others need a runtime.
  if (call.command != "ingest_xhr_capture") return 0;
  FUZZ_CHECK(w.dispatcher->invoke_handler(std::move(call)));
  FUZZ_CHECK(answers == 1);

  auto s = w.state->lock();
  FUZZ_CHECK(s->items.size() == s->item_order.size());
  for (const auto& id : s->item_order) FUZZ_CHECK(s->items.count(id) == 1);
  std::uint64_t pictures = 0;
  for (const auto& [id, item] : s->items) pictures += item.is_multi_image ? 1 : 0;
  FUZZ_CHECK(s->items.multi_image_count() == pictures);
  FUZZ_CHECK(s->items.size() <= kMaxItemsPerPage);
  FUZZ_CHECK(s->endpoint_counts.size() <= kMaxEndpointKeys);
  FUZZ_CHECK(s->logs.size() <= kMaxLogLines);
  if (s->last_risk_reason) FUZZ_CHECK(s->last_risk_reason->size() <= 4 * kMaxRiskReasonChars);
  (void)accepted;
  return 0;
}
