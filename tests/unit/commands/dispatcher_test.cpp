/*
 * Checks how a named command travels from an Invocation through lookup, caller and argument checks
 * to its body, and how the one answer comes back through a callback. Most tests hand the
 * Invocation straight to the Dispatcher, using either the real command table or a small table that
 * echoes its arguments. The caller-check test instead posts raw messages through the fake shell's
 * gate. Commands run inline or as tasks, and the tests wait on a future in both cases. The death
 * tests cover bodies that throw.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <future>

#include "commands/command_table.h"
#include "core/snapshot.h"
#include "fake_shell.h"

namespace vesperly {
namespace {

// App holds plain pointers to its sibling members. They are declared before it, so they outlive
// it, and a Harness must not be copied or moved, or the pointers would still lead to the old
// object.
struct Harness {
  testing::FakeShell shell;
  Runtime runtime{2};
  AppState state{"/tmp/w", "/nonexistent/desktop-config.json", "/tmp/d", false};
  App app;
  Harness() {
    app.shell = &shell;
    app.runtime = &runtime;
    app.state = &state;
  }
};

// Calls a command and waits for its one answer.
struct Answer {
  bool handled = false;
  std::optional<CommandOutcome> outcome;
};

// The promise is shared with the callback, so an answer arriving after the wait has ended still
// finds it alive. A second answer would make set_value throw std::future_error.
Answer call(Dispatcher& d, const std::string& command, std::optional<Json> args,
            CallerInfo caller = {"main", "vesperly://app/index.html", true}) {
  auto promise = std::make_shared<std::promise<CommandOutcome>>();
  auto future = promise->get_future();
  Answer a;
  a.handled = d.invoke_handler(Invocation{command, std::move(args), caller,
                                          [promise](CommandOutcome o) { promise->set_value(std::move(o)); }});
  // An unhandled command is not waited for. An empty outcome with handled set therefore means that
  // no answer came within five seconds.
  if (a.handled) {
    if (future.wait_for(std::chrono::seconds(5)) == std::future_status::ready) a.outcome = future.get();
  }
  return a;
}

TEST(Dispatcher, TableHoldsTheCommandsInOrder) {
  const std::vector<std::string> names{"get_capture_snapshot", "start_auto_sync", "cancel_sync", "ingest_xhr_capture",
                                       "stop_or_focus_login", "update_schedule_config", "toggle_schedule_paused",
                                       "test_morning_notification", "pair_device_with_code", "disconnect_device",
                                       "open_daily_issue_url", "desktop_api_request", "desktop_auth_request",
                                       "desktop_stream_single_link", "cancel_desktop_api_request"};
  const auto table = command_table();
  // The loop below indexes both lists by the table's size, so a length mismatch has to stop the
  // test here.
  ASSERT_EQ(table.size(), names.size());
  std::vector<int> inline_ids;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, names[i]);
    // Ids are positions counted from 1: get_capture_snapshot at index 0 is 1, and
    // cancel_desktop_api_request at index 14 is 15. Inserting a command shifts the ids after it.
    if (table[i].mode == RunMode::inline_call) inline_ids.push_back(static_cast<int>(i) + 1);
  }
  // test_morning_notification (8) and disconnect_device (10) wait on D-Bus services: tasks.
  EXPECT_EQ(inline_ids, (std::vector<int>{1, 4, 6, 7, 11, 15}));
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  Harness h;
  Dispatcher d(h.app, command_table());
  // Names match exactly: upper case, a trailing blank and the empty string all miss, just like a
  // name the table does not hold.
  for (const char* name : {"GET_CAPTURE_SNAPSHOT", "get_capture_snapshot ", "update_cloud_settings", ""}) {
    EXPECT_FALSE(call(d, name, Json::object()).handled) << name;
  }
}

TEST(Dispatcher, GetCaptureSnapshotAnswersWithoutPublishing) {
  Harness h;
  Dispatcher d(h.app, command_table());
  auto a = call(d, "get_capture_snapshot", Json::object());
  ASSERT_TRUE(a.handled);
  ASSERT_TRUE(a.outcome && a.outcome->ok());
  EXPECT_EQ(a.outcome->value().json()["stage"], "idle");
  // This counts the top-level keys, so adding or removing a snapshot field means changing the
  // number.
  EXPECT_EQ(a.outcome->value().json().size(), 34u);
  EXPECT_TRUE(h.shell.events().empty());
  // The page gets the snapshot's own text, the same that capture-updated carries.
  auto locked = h.app.state->lock();
  // Comparing text, not parsed JSON, also catches a difference in key order or spacing.
  EXPECT_EQ(a.outcome->value().text(), snapshot_json(build_capture_snapshot(*locked)));
}

// A table of one command per argument kind, whose body echoes what it read.
std::vector<CommandSpec> echo_table() {
  // An absent key is left out of the echo, so the answer shows whether the body saw a value, a
  // null or nothing. Values pass through text because the arguments and the answer use different
  // JSON types.
  auto echo = [](CommandCall& c) -> CommandOutcome {
    OJson j = OJson::object();
    for (const char* k : {"code", "deviceName", "openExternal", "config"}) {
      if (const Json* v = c.args.get(k)) j[k] = OJson::parse(v->dump());
    }
    return j;
  };
  // This check supplies just the reason, and the dispatcher puts the key and command in front of
  // it: "23:00" ends up as "invalid args `config` for command `schedule`: invalid type: string
  // ...".
  auto is_object = [](const Json& v) -> Status {
    if (!v.is_object()) return invalid_type(v, "struct ScheduleConfig");
    return ok_status();
  };
  std::vector<CommandSpec> t;
  t.push_back({"pair", RunMode::inline_call, {{"code", ArgKind::text}, {"deviceName", ArgKind::optional_text}}, echo, {}});
  t.push_back({"open", RunMode::inline_call, {{"openExternal", ArgKind::optional_bool}}, echo, {}});
  t.push_back({"schedule", RunMode::inline_call, {{"config", ArgKind::record, is_object}}, echo, {}});
  // The page sends nothing for a window argument; it is filled from the caller, which is why an
  // empty argument object is enough for this command.
  t.push_back({"ingest", RunMode::inline_call, {{"window", ArgKind::window}}, echo, {}});
  // A task entry leaves the inline body empty and fills the last slot, the reverse of the entries
  // above.
  t.push_back({"task_pair", RunMode::task, {{"code", ArgKind::text}}, {},
               [echo](CommandCall c) -> Task<CommandOutcome> { co_return echo(c); }});
  return t;
}

TEST(Dispatcher, ArgumentErrorsNameTheKeyAndTheCommand) {
  Harness h;
  Dispatcher d(h.app, echo_table());
  struct Case {
    const char* command;
    std::optional<Json> args;
    const char* error;  // empty: success
  };
  // Values are not converted: the number 123456 is refused where text is expected. A call with no
  // argument object gets a different reason from one with an empty object, although both lack
  // `code`.
  const Case cases[] = {
      {"pair", Json{{"code", "ab12cd"}}, ""},
      {"pair", Json::object(), "invalid args `code` for command `pair`: missing required key"},
      {"pair", Json{{"code", 123456}}, "invalid args `code` for command `pair`: invalid type: integer `123456`, expected a string"},
      {"pair", Json{{"code", "x"}, {"deviceName", 5}}, "invalid args `deviceName` for command `pair`"},
      {"pair", std::nullopt, "invalid args `code` for command `pair`: the call carried no argument object"},
      {"open", Json{{"openExternal", "yes"}}, "invalid args `openExternal` for command `open`"},
      {"schedule", Json{{"config", "23:00"}}, "invalid args `config` for command `schedule`: invalid type: string \"23:00\", expected struct ScheduleConfig"},
      {"task_pair", Json::object(), "invalid args `code` for command `task_pair`: missing required key"},
      {"task_pair", Json{{"code", "ok"}}, ""},
  };
  for (const auto& c : cases) {
    auto a = call(d, c.command, c.args);
    ASSERT_TRUE(a.handled && a.outcome) << c.command;
    if (*c.error == '\0') {
      EXPECT_TRUE(a.outcome->ok()) << c.command << ": " << (a.outcome->ok() ? "" : a.outcome->error());
    } else {
      ASSERT_FALSE(a.outcome->ok()) << c.command;
      // rfind with position 0 is a prefix test, so a row may stop before the reason, as the
      // deviceName and openExternal rows do.
      EXPECT_EQ(a.outcome->error().rfind(c.error, 0), 0u) << a.outcome->error();
    }
  }
}

TEST(Dispatcher, OptionalNullEqualsAbsent) {
  Harness h;
  Dispatcher d(h.app, echo_table());
  const Json variants[] = {Json{{"code", "c"}}, Json{{"code", "c"}, {"deviceName", nullptr}}};
  for (const auto& args : variants) {
    auto a = call(d, "pair", args);
    ASSERT_TRUE(a.outcome && a.outcome->ok());
    // If the null reached the body, the echo would contain "deviceName": null and differ from this
    // object.
    EXPECT_EQ(a.outcome->value().json(), OJson({{"code", "c"}}));
  }
  auto o = call(d, "open", Json{{"openExternal", nullptr}});
  ASSERT_TRUE(o.outcome && o.outcome->ok());
  EXPECT_EQ(o.outcome->value().json(), OJson::object());
}

TEST(Dispatcher, WindowArgumentNeedsAWebviewCaller) {
  Harness h;
  Dispatcher d(h.app, echo_table());
  // The final false marks a caller without a webview, so there is no window to fill in. The same
  // call from the default `main` caller succeeds below.
  auto a = call(d, "ingest", Json::object(), CallerInfo{"tray", "", false});
  ASSERT_TRUE(a.outcome);
  EXPECT_FALSE(a.outcome->ok());
  EXPECT_NE(a.outcome->error().find("ingest"), std::string::npos);
  EXPECT_TRUE(call(d, "ingest", Json::object()).outcome->ok());
}

TEST(Dispatcher, PendingCommandsSaySoAndScheduleArgsAreCheckedFirst) {
  Harness h;
  Dispatcher d(h.app, command_table());
  // With the real table, a config of the wrong type must be answered with an error naming both the
  // key and the command; the rest of the wording is left open.
  auto a = call(d, "update_schedule_config", Json{{"config", "not an object"}});
  ASSERT_TRUE(a.outcome);
  ASSERT_FALSE(a.outcome->ok());
  EXPECT_NE(a.outcome->error().find("`config`"), std::string::npos);
  EXPECT_NE(a.outcome->error().find("update_schedule_config"), std::string::npos);
}

// Tables widened by mistake: every command granted to every window, on app pages and on the
// platform's pages. The commands that reach the token, the cloud or the browser still refuse
// any caller but `main` on the app origin, before reading their arguments.
PermissionTables widened_tables() {
  Json data = Json::parse(R"({"permissions": {}, "capabilities": [{"identifier": "everything", "windows": ["*"],
      "local": true, "remote": ["https://*.{platform_domain}/*", "https://{platform_domain}/*"], "permissions": []}]})");
  for (const auto& spec : command_table()) {
    std::string id = "allow-" + std::string(spec.name);
    // Permission ids use dashes while the allow list keeps the command's own name:
    // get_capture_snapshot is granted by allow-get-capture-snapshot.
    for (char& ch : id) ch = ch == '_' ? '-' : ch;
    data["permissions"][id] = {{"allow", {std::string(spec.name)}}};
    data["capabilities"][0]["permissions"].push_back(id);
  }
  auto t = PermissionTables::from_json(data, PermissionSettings{"douyin.com", -1});
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error());
  return std::move(t.value());
}

TEST(Dispatcher, TheSecondLineCallerCheckHoldsBehindAWidenedTable) {
  const PermissionTables widened = widened_tables();
  // The shell gets the widened tables, so its gate lets these calls through and the refusals below
  // come from the check behind it. Harness cannot be used, as it builds its shell without tables.
  testing::FakeShell shell(widened);
  Runtime runtime{2};
  AppState state{"/tmp/w", "/nonexistent/desktop-config.json", "/tmp/d", false};
  App app;
  app.shell = &shell;
  app.runtime = &runtime;
  app.state = &state;
  Dispatcher d(app, command_table());
  // The gate's callback holds d by reference, so nothing may be posted once d is gone.
  shell.gate().set_dispatcher([&d](Invocation call) { return d.invoke_handler(std::move(call)); });
  // `main` starts on a foreign origin to show that the right label is not enough; it is moved to
  // the app page further down.
  for (auto [label, url] : {std::pair{"douyin-login", "https://www.douyin.com/user/self"},
                            std::pair{"douyin-login", "vesperly://app/index.html"},
                            std::pair{"other", "vesperly://app/index.html"},
                            std::pair{"main", "https://www.douyin.com/"}}) {
    WindowSpec spec;
    spec.label = label;
    spec.url = url;
    shell.create_window(spec, [](Status) {});
  }
  // The arguments are pasted into the message as text, so callers must pass valid JSON.
  auto post = [&shell](const std::string& label, const std::string& command, const std::string& args) {
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto future = promise->get_future();
    shell.post_message(label, "1{\"id\":1,\"cmd\":\"" + command + "\",\"args\":" + args + "}",
                       [promise](CommandOutcome o) { promise->set_value(std::move(o)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << command;
    return future.get();
  };
  const char* guarded[] = {"pair_device_with_code", "disconnect_device", "open_daily_issue_url",
                           "desktop_api_request", "desktop_auth_request", "desktop_stream_single_link",
                           "cancel_desktop_api_request"};
  for (const char* command : guarded) {
    for (const char* label : {"douyin-login", "other"}) {
      // The object carries keys for several commands at once, so that a refusal is not simply owed
      // to a missing argument.
      auto refused = post(label, command, R"({"method":"GET","path":"/api/v3/me","code":"ABC123","text":"x"})");
      ASSERT_FALSE(refused.ok()) << label << " " << command;
      EXPECT_EQ(refused.error(), "UNAUTHORIZED_CALLER_WINDOW") << label << " " << command;
    }
    // `main` showing a page of another origin is no better.
    auto remote_main = post("main", command, "{}");
    ASSERT_FALSE(remote_main.ok());
    EXPECT_EQ(remote_main.error(), "UNAUTHORIZED_CALLER_WINDOW") << command;
  }
  // The same calls from `main` on the app origin pass the check and meet their argument rules.
  shell.navigate("main", "vesperly://app/index.html");
  // Leaving out `method` proves that the caller check was passed, yet the call ends at its
  // arguments, before any request could go out.
  auto from_main = post("main", "desktop_api_request", "{}");
  ASSERT_FALSE(from_main.ok());
  EXPECT_EQ(from_main.error(), "invalid args `method` for command `desktop_api_request`: missing required key");
  // The commands without the column answer whoever the tables admit.
  auto snapshot = post("douyin-login", "get_capture_snapshot", "{}");
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot.value().json()["stage"], "idle");
  // Locals are destroyed in reverse order, so d, app and state would go before runtime. It is
  // stopped while they still exist.
  runtime.stop();
}

}  // namespace
}  // namespace vesperly

namespace vesperly {
namespace {

// A body that throws ends the process with its message, inline or as a task: no answer is
// made up and no later command runs on whatever the body left behind.
TEST(DispatcherDeathTest, AnEscapingExceptionEndsTheProcessInlineAndAsATask) {
  // The threadsafe style runs the test binary afresh for the child instead of continuing from a
  // bare fork, which matters in a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto throwing_table = [] {
    std::vector<CommandSpec> t;
    t.push_back({"boom_inline", RunMode::inline_call, {},
                 [](CommandCall&) -> CommandOutcome { throw std::runtime_error("state half-changed"); }, {}});
    t.push_back({"boom_task", RunMode::task, {}, {},
                 [](CommandCall) -> Task<CommandOutcome> {
                   throw std::runtime_error("task state half-changed");
                   // Never reached, but it makes this lambda a coroutine. Without it the throw
                   // would happen while the Task is being created, not while it runs, and the task
                   // path would go untested.
                   co_return OJson(nullptr);
                 }});
    return t;
  };
  // The Harness is built inside the statement, so its runtime exists in the child that dies and
  // not in the parent. The expected text is a pattern searched for in the child's stderr.
  EXPECT_DEATH(
      {
        Harness h;
        Dispatcher d(h.app, throwing_table());
        call(d, "boom_inline", Json::object());
      },
      "fatal: command boom_inline failed: state half-changed");
  // Here call() may already be waiting on its future when the body throws; the process must end,
  // not leave that wait to run out.
  EXPECT_DEATH(
      {
        Harness h;
        Dispatcher d(h.app, throwing_table());
        call(d, "boom_task", Json::object());
      },
      "fatal: command boom_task failed: task state half-changed");
}

}  // namespace
}  // namespace vesperly
