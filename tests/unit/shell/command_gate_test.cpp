#include "shell/command_gate.h"

#include <gtest/gtest.h>

#include "fake_shell.h"

namespace vesperly {
namespace {

constexpr const char* kApp = "vesperly://app/index.html";
constexpr const char* kPlatform = "https://www.douyin.com/user/self";

// A gate over the fake shell whose dispatcher records the calls it takes and answers each
// with the command's name.
struct GateHarness {
  testing::FakeShell shell;
  std::vector<Invocation> dispatched;
  std::set<std::string> known{"get_capture_snapshot", "ingest_xhr_capture", "desktop_stream_single_link"};
  explicit GateHarness(const PermissionTables& tables = testing::shipped_permission_tables()) : shell(tables) {
    shell.gate().set_dispatcher([this](Invocation call) {
      if (!known.count(call.command)) return false;
      dispatched.push_back(call);
      call.respond(OJson(call.command));
      return true;
    });
    open("main", kApp);
  }
  void open(const std::string& label, const std::string& url, std::size_t limit = 0) {
    WindowSpec spec;
    spec.label = label;
    spec.url = url;
    spec.max_message_bytes = limit;
    spec.oversized_message_error = "CAPTURE_PAYLOAD_TOO_LARGE";
    shell.create_window(spec, [](Status) {});
  }
  // Posts a relay text as the window's current page; the answer, or nullopt when dropped.
  std::optional<CommandOutcome> post(const std::string& label, std::string text) {
    std::optional<CommandOutcome> got;
    shell.post_message(label, std::move(text), [&got](CommandOutcome o) { got = std::move(o); });
    return got;
  }
  std::optional<CommandOutcome> post_from(const std::string& label, std::string url, std::uint64_t document,
                                          std::string text) {
    std::optional<CommandOutcome> got;
    shell.gate().receive(PageMessage{label, std::move(url), document, std::move(text)},
                         [&got](CommandOutcome o) { got = std::move(o); });
    return got;
  }
};

std::string request(const std::string& cmd, const std::string& args = "{}", char frame = '1') {
  return std::string(1, frame) + R"({"id":1,"cmd":")" + cmd + R"(","args":)" + args + "}";
}

std::string error_of(const std::optional<CommandOutcome>& o) {
  if (!o) return "<no answer>";
  return o->ok() ? "<ok " + o->value().text() + ">" : o->error();
}

TEST(CommandGate, FramingAndStrictReading) {
  struct Case {
    std::string text;
    std::string answer;  // an error text, or "<ok ...>" when dispatched
  };
  const std::string malformed(kMalformedCommandMessage);
  const Case cases[] = {
      {"", malformed},
      {"2" + request("get_capture_snapshot").substr(1), malformed},
      {request("get_capture_snapshot").substr(1), malformed},  // no frame flag at all
      {"1", malformed},
      {"1not json", malformed},
      {"1[]", malformed},
      {R"(1{"id":1})", malformed},
      {R"(1{"id":1,"cmd":7})", malformed},
      // Two "cmd" keys: a lenient reader would take the last one.
      {R"(1{"id":1,"cmd":"ingest_xhr_capture","cmd":"get_capture_snapshot"})", malformed},
      {"1" + request("get_capture_snapshot").substr(1) + " x", malformed},
      {"\xEF\xBB\xBF" + request("get_capture_snapshot"), malformed},
      // Frames other than the top frame are refused whatever the tables say.
      {request("get_capture_snapshot", "{}", '0'), "Command get_capture_snapshot not allowed by ACL"},
      {request("get_capture_snapshot"), "<ok \"get_capture_snapshot\">"},
      {R"(1{"id":1,"cmd":"get_capture_snapshot"})", "<ok \"get_capture_snapshot\">"},
  };
  GateHarness h;
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(h.post("main", c.text)), c.answer) << c.text;
  }
  ASSERT_EQ(h.dispatched.size(), 2u);
  EXPECT_EQ(h.dispatched[0].caller.label, "main");
  EXPECT_EQ(h.dispatched[0].caller.url, kApp);
  EXPECT_EQ(h.dispatched[0].args, Json::object());
}

TEST(CommandGate, TheWindowsOwnSizeLimitComesBeforeAnyReading) {
  GateHarness h;
  const std::string call = request("ingest_xhr_capture", R"({"payload":{}})");
  h.open("douyin-login", kPlatform, call.size());
  // At the limit it is read and dispatched; one byte more, even of garbage, is refused unread.
  EXPECT_EQ(error_of(h.post("douyin-login", call)), "<ok \"ingest_xhr_capture\">");
  EXPECT_EQ(error_of(h.post("douyin-login", call + " ")), "CAPTURE_PAYLOAD_TOO_LARGE");
  EXPECT_EQ(error_of(h.post("douyin-login", std::string(call.size() + 1, '{'))), "CAPTURE_PAYLOAD_TOO_LARGE");
  // A window without a limit of its own takes the same text.
  EXPECT_EQ(error_of(h.post("main", request("get_capture_snapshot", R"({"pad":")" + std::string(call.size(), 'x') + "\"}"))),
            "<ok \"get_capture_snapshot\">");
  EXPECT_EQ(h.dispatched.size(), 2u);
}

TEST(CommandGate, PermissionTablesComeBeforeTheDispatcher) {
  struct Case {
    const char* label;
    const char* url;
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"main", kApp, "get_capture_snapshot", "<ok \"get_capture_snapshot\">"},
      {"main", kApp, "ingest_xhr_capture", "Command ingest_xhr_capture not allowed by ACL"},
      {"main", "https://www.douyin.com/", "get_capture_snapshot", "Command get_capture_snapshot not allowed by ACL"},
      {"douyin-login", kPlatform, "ingest_xhr_capture", "<ok \"ingest_xhr_capture\">"},
      {"douyin-login", kPlatform, "get_capture_snapshot", "Command get_capture_snapshot not allowed by ACL"},
      {"douyin-login", "http://www.douyin.com/", "ingest_xhr_capture", "Command ingest_xhr_capture not allowed by ACL"},
      {"douyin-login", kApp, "shell:event|listen", "Command shell:event|listen not allowed by ACL"},
      {"other", kApp, "get_capture_snapshot", "Command get_capture_snapshot not allowed by ACL"},
      // Granted by no table: refused before the dispatcher could say it does not know it.
      {"main", kApp, "update_cloud_settings", "Command update_cloud_settings not allowed by ACL"},
  };
  GateHarness h;
  h.open("douyin-login", kPlatform);
  h.open("other", kApp);
  for (const auto& c : cases) {
    h.shell.navigate(c.label, c.url);
    EXPECT_EQ(error_of(h.post(c.label, request(c.command))), c.answer) << c.label << " " << c.url << " " << c.command;
  }
  EXPECT_EQ(h.dispatched.size(), 2u);
  // Admitted but handled by nobody: the not-found text.
  h.known.erase("get_capture_snapshot");
  h.shell.navigate("main", kApp);
  EXPECT_EQ(error_of(h.post("main", request("get_capture_snapshot"))), "Command get_capture_snapshot not found");
}

TEST(CommandGate, ShellCommandsAndListenersBelongToThePage) {
  GateHarness h;
  EXPECT_EQ(error_of(h.post("main", request("shell:app|name"))), "<ok \"Vesperly Desktop\">");
  EXPECT_EQ(error_of(h.post("main", request("shell:app|version"))), "<ok \"0.5.0\">");
  EXPECT_EQ(error_of(h.post("main", request("shell:app|other"))), "Command shell:app|other not allowed by ACL");
  EXPECT_EQ(error_of(h.post("main", request("shell:event|listen", R"({"event":"capture-updated","handler":3})"))),
            "<ok 3.0>");
  EXPECT_EQ(error_of(h.post("main", request("shell:event|listen", R"({"event":"capture-updated","handler":4})"))),
            "<ok 4.0>");
  EXPECT_EQ(error_of(h.post("main", request("shell:event|listen", R"({"event":"capture-updated"})"))),
            "invalid args `handler` for command `shell:event|listen`: a number is required");
  EXPECT_EQ(error_of(h.post("main", request("shell:event|listen", R"({"event":5,"handler":1})"))),
            "invalid args `event` for command `shell:event|listen`: a string is required");
  EXPECT_EQ(h.shell.gate().listeners("main", "capture-updated"), (std::vector<double>{3, 4}));
  EXPECT_EQ(error_of(h.post("main", request("shell:event|unlisten", R"({"event":"capture-updated","eventId":3})"))),
            "<ok null>");
  EXPECT_EQ(h.shell.gate().listeners("main", "capture-updated"), (std::vector<double>{4}));
  EXPECT_TRUE(h.shell.gate().listeners("main", "open-daily-issue").empty());

  // A reload: the new page starts with no listeners, and a listen sent by the old page just
  // before it went lands nowhere.
  const std::uint64_t old_page = h.shell.document("main");
  h.shell.navigate("main", kApp);
  EXPECT_TRUE(h.shell.gate().listeners("main", "capture-updated").empty());
  EXPECT_FALSE(h.post_from("main", kApp, old_page, request("shell:event|listen", R"({"event":"capture-updated","handler":9})")));
  EXPECT_TRUE(h.shell.gate().listeners("main", "capture-updated").empty());
  EXPECT_TRUE(h.dispatched.empty());
}

TEST(CommandGate, AMessageSentBeforeItsPageWasReplacedRunsAndOnlyItsAnswerIsDropped) {
  GateHarness h;
  h.open("douyin-login", kPlatform);
  const std::uint64_t sender = h.shell.document("douyin-login");
  const std::string hook = request("ingest_xhr_capture", R"({"payload":{"n":1}})");
  // The page sent two hook messages, then navigated away before they were read.
  h.shell.navigate("douyin-login", "https://www.douyin.com/other");
  EXPECT_FALSE(h.post_from("douyin-login", kPlatform, sender, hook));
  EXPECT_FALSE(h.post_from("douyin-login", kPlatform, sender, request("ingest_xhr_capture", R"({"payload":{"n":2}})")));
  ASSERT_EQ(h.dispatched.size(), 2u);
  EXPECT_EQ((*h.dispatched[0].args)["payload"]["n"], 1);
  EXPECT_EQ((*h.dispatched[1].args)["payload"]["n"], 2);
  // Judged by the address of the page that sent it, not by the page shown now.
  EXPECT_EQ(h.dispatched[0].caller.url, kPlatform);
  EXPECT_EQ(h.dispatched[0].caller.document, sender);

  // The same rule refuses what the sending page may not call, even when the next page could.
  h.shell.navigate("douyin-login", kPlatform);
  const std::uint64_t remote_page = h.shell.document("douyin-login");
  h.shell.navigate("douyin-login", "https://www.douyin.com/");
  std::optional<CommandOutcome> refused;
  h.shell.gate().receive(PageMessage{"douyin-login", "http://evil.example/", remote_page, hook},
                         [&refused](CommandOutcome o) { refused = std::move(o); });
  EXPECT_FALSE(refused);  // its page is gone: not even the refusal is sent
  EXPECT_EQ(h.dispatched.size(), 2u);

  // A closed window's messages reach nothing.
  h.shell.close_window("douyin-login");
  EXPECT_FALSE(h.post_from("douyin-login", kPlatform, sender, hook));
  EXPECT_EQ(h.dispatched.size(), 2u);
}

TEST(CommandGate, ChannelsEndWithTheirPage) {
  GateHarness h;
  const std::uint64_t first = h.shell.document("main");
  const CallerInfo caller{"main", kApp, true, first};
  for (const char* bad : {"", "__CHANNEL__:", "__CHANNEL__:1a", "__CHANNEL__:-1", "__CHANNEL__:1234567890123456",
                          "__channel__:1", "x__CHANNEL__:1"}) {
    EXPECT_FALSE(h.shell.gate().channel_from_arg(caller, Json(bad)).ok()) << bad;
  }
  EXPECT_FALSE(h.shell.gate().channel_from_arg(caller, Json(1)).ok());
  auto old_channel = h.shell.gate().channel_from_arg(caller, Json("__CHANNEL__:1"));
  ASSERT_TRUE(old_channel.ok());
  (*old_channel)->send(R"({"event":"start"})");
  // A reload: the new page numbers its channels the same way and opens channel 1 again.
  h.shell.navigate("main", kApp);
  const std::uint64_t second = h.shell.document("main");
  auto new_channel = h.shell.gate().channel_from_arg(CallerInfo{"main", kApp, true, second}, Json("__CHANNEL__:1"));
  ASSERT_TRUE(new_channel.ok());
  (*old_channel)->send(R"({"event":"delta","data":"old"})");
  (*new_channel)->send(R"({"event":"start"})");
  (*old_channel)->send(R"({"event":"done"})");
  (*new_channel)->send(R"({"event":"done"})");
  const auto got = h.shell.channel_messages();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].document, first);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(got[i].document, second);
    EXPECT_EQ(got[i].seq, static_cast<double>(i - 1));
  }
  EXPECT_EQ(got[2].message, R"({"event":"done"})");
}

}  // namespace
}  // namespace vesperly
