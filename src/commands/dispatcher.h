#pragma once
// The command dispatcher: one table of the program's commands (name, inline or task, argument
// readers, body). The shell admits a call by its permission tables first, then hands it here.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/json_strict.h"
#include "core/result.h"
#include "core/runtime.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace vesperly {

enum class ArgKind {
  text,           // required text
  optional_text,  // missing or null is absent
  optional_bool,  // missing or null is absent
  record,         // required value checked by its record reader (for example a ScheduleConfig)
  channel,        // the page's channel, turned into a PageChannel by the shell
  window,         // injected: the calling window (fails for a caller that is not a webview window)
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  // For ArgKind::record: reads the value; its error is reported as the argument error.
  std::function<Status(const Json&)> check = {};
};

// The values read from the page, in the table's order.
class CommandArgs {
 public:
  const Json* get(std::string_view key) const;  // present and not null
  std::optional<std::string> text(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::shared_ptr<PageChannel> channel() const { return channel_; }

 private:
  friend class Dispatcher;
  std::map<std::string, Json, std::less<>> values_;
  std::shared_ptr<PageChannel> channel_;
};

struct CommandCall {
  App* app;
  CallerInfo caller;
  CommandArgs args;
};

enum class RunMode { inline_call, task };

// Who may call a command, checked by the dispatcher itself before the arguments and the body,
// independently of the permission tables: a widened table must not open the device's token,
// the cloud or the browser to another window or origin.
enum class CallerCheck {
  tables_only,    // the permission tables decide alone
  main_app_page,  // only the window `main` showing a page of the app origin
};

using InlineBody = std::function<CommandOutcome(CommandCall&)>;
using TaskBody = std::function<Task<CommandOutcome>(CommandCall)>;

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  std::vector<ArgSpec> args;
  InlineBody inline_body;  // for RunMode::inline_call
  TaskBody task_body;      // for RunMode::task
  CallerCheck caller_check = CallerCheck::tables_only;
};


// The one rule for an exception that escapes a command body, inline or task alike: it is a
// failure the program does not handle, so the message goes to standard error and the process
// ends at once, before any other command can find the shared state half-changed.
[[noreturn]] void end_on_escaped_failure(std::string_view command, std::exception_ptr failure);

class Dispatcher {
 public:
  Dispatcher(App& app, std::vector<CommandSpec> table) : app_(app), table_(std::move(table)) {}

  // True when the name is one of the table's (the call is then answered, inline or by its
  // task); false otherwise, and the call is dropped unanswered. Runs on the UI thread.
  bool invoke_handler(Invocation call);

  const std::vector<CommandSpec>& table() const { return table_; }

 private:
  Result<CommandArgs> read_args(const CommandSpec& spec, const Invocation& call);
  App& app_;
  std::vector<CommandSpec> table_;
};

}  // namespace vesperly
