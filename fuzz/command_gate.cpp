// A page message through the command gate, as the login window or main receives it: any text
// behind any frame flag. Whatever the text: exactly one answer; a call reaches the dispatcher
// only from the top frame, within the window's size limit, as a strictly read object whose
// "cmd" is the command handed over, admitted by the tables; anything longer than the limit is
// refused with the window's own text before it is read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_strict.h"
#include "embedded/permissions_json.h"
#include "fuzz_check.h"
#include "shell/command_gate.h"

namespace {

using namespace vesperly;

constexpr std::size_t kLimit = 4096;
constexpr const char* kLoginPage = "https://www.douyin.com/user/self";
constexpr const char* kMainPage = "vesperly://app/index.html";

const PermissionTables& tables() {
  static const PermissionTables t = [] {
    auto r = PermissionTables::from_text(permissions_json, PermissionSettings{"douyin.com", -1});
    FUZZ_CHECK(r.ok());
    return std::move(r.value());
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool from_login = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string label = from_login ? "douyin-login" : "main";
  const std::string url = from_login ? kLoginPage : kMainPage;

  CommandGate gate(CommandGate::Settings{&tables(), "Vesperly Desktop", "0.5.0"});
  int dispatched = 0;
  std::string command;
  gate.set_dispatcher([&](Invocation call) {
    ++dispatched;
    command = call.command;
    FUZZ_CHECK(call.caller.label == label && call.caller.url == url);
    call.respond(OJson(nullptr));
    return true;
  });
  WindowSpec spec;
  spec.label = label;
  spec.url = url;
  if (from_login) {
    spec.max_message_bytes = kLimit;
    spec.oversized_message_error = "CAPTURE_PAYLOAD_TOO_LARGE";
  }
  gate.window_opened(spec, 1);
  int answers = 0;
  std::optional<CommandOutcome> answer;
  gate.receive(PageMessage{label, url, 1, text}, [&](CommandOutcome o) {
    ++answers;
    answer = std::move(o);
  });
  FUZZ_CHECK(answers == 1);
  FUZZ_CHECK(dispatched <= 1);
  if (from_login && text.size() > kLimit) {
    FUZZ_CHECK(dispatched == 0 && !answer->ok() && answer->error() == "CAPTURE_PAYLOAD_TOO_LARGE");
    return 0;
  }
  if (dispatched == 1) {
    FUZZ_CHECK(!text.empty() && text[0] == '1');
    auto body = parse_strict_json(std::string_view(text).substr(1));
    FUZZ_CHECK(body.ok() && body->is_object() && (*body)["cmd"].is_string());
    FUZZ_CHECK((*body)["cmd"].get<std::string>() == command);
    FUZZ_CHECK(tables().check(command, CallerInfo{label, url, true, 1}).ok());
    FUZZ_CHECK(!command.starts_with("shell:"));
  }
  return 0;
}
