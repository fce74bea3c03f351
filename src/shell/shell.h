#pragma once
// The platform-neutral face of the desktop shell: windows by label, events, channels, exit.
// The real backend (GTK 3 + WebKitGTK) lives in platform/linux; unit tests use a fake.
//
// Threads: every member may be called from any thread. The backend carries the work to the UI
// thread; fire-and-forget calls ignore failures, as their callers do.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json_strict.h"
#include "core/result.h"

namespace vesperly {

// Who called a command: the receiving window's label, the address that the sending page had
// committed and that page's serial (every committed load of every window gets a new one).
struct CallerInfo {
  std::string label;
  std::string url;
  bool is_webview_window = true;
  std::uint64_t document = 0;
};

// A command's result: a JSON value (null when the command gives nothing), or that value already
// written as compact JSON text. A result that is written as text in the first place (the
// snapshot, the request proxy's answer with a whole cloud reply in it) reaches the page as it
// is, instead of being read back into a value and written out again on every call.
class CommandValue {
 public:
  CommandValue(OJson value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  // `json` is compact JSON text, as dump_compact or CompactJsonWriter write it.
  static CommandValue compact_text(std::string json) {
    CommandValue v{OJson()};
    v.value_.reset();
    v.text_ = std::move(json);
    return v;
  }
  // The compact JSON text that goes to the page.
  std::string text() const& { return value_ ? dump_compact(*value_) : text_; }
  std::string text() && { return value_ ? dump_compact(*value_) : std::move(text_); }
  // The value, read from the text when it was made as text.
  OJson json() const { return value_ ? *value_ : OJson::parse(text_); }

 private:
  std::optional<OJson> value_;
  std::string text_;
};

// A command's result, or one error text.
class CommandOutcome : public Result<CommandValue> {
 public:
  using Result<CommandValue>::Result;
  CommandOutcome(OJson value) : Result<CommandValue>(CommandValue(std::move(value))) {}  // NOLINT
  CommandOutcome(Result<OJson> r)  // NOLINT(google-explicit-constructor)
      : Result<CommandValue>(r ? Result<CommandValue>(CommandValue(std::move(r.value())))
                               : Result<CommandValue>(Error{r.error()})) {}
};
// Sends the answer; called exactly once, from any thread.
using Responder = std::function<void(CommandOutcome)>;

struct Invocation {
  std::string command;
  std::optional<Json> args;  // nullopt: the call carried raw bytes instead of an object
  CallerInfo caller;
  Responder respond;
};

// A channel from a command body to the page that passed it (messages arrive in order).
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual void send(std::string json_message) = 0;
};

// What the shell needs to build a window. `main` comes from the application configuration;
// the login window is built by the capture run.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;
  int width = 800;
  int height = 600;
  bool visible = true;
  // Own website data (cookies stored persistently in SQLite) under this folder; empty means
  // the shell's default context.
  std::filesystem::path website_data_dir;
  // Runs at document start in the top frame only, before any page script.
  std::string init_script;
  // The largest page message the window's pages may send, counted before it is read; a longer
  // one is refused with `oversized_message_error`. 0: no limit of the window's own.
  std::size_t max_message_bytes = 0;
  std::string oversized_message_error;
};

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool http_only = false;
  bool secure = false;
};

struct WindowEvent {
  enum class Kind { close_requested, destroyed };
  std::string label;
  Kind kind;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Creates a window; `done` runs once it exists (or failed), on the UI thread.
  virtual void create_window(WindowSpec spec, std::function<void(Status)> done) = 0;
  // Whether a window with that label exists, answered on the UI thread.
  virtual void window_exists(const std::string& label, std::function<void(bool)> done) = 0;
  virtual void current_url(const std::string& label, std::function<void(Result<std::string>)> done) = 0;
  // Calls `function_body` (the body of an async function; `await` allowed, `return` gives the
  // value) in the window's top frame with `args` bound as named arguments. Outside text only
  // ever travels in `args`, never in the body.
  virtual void call_function(const std::string& label, std::string function_body, Json args,
                             std::function<void(Result<Json>)> done) = 0;
  // The cookies the window's website data holds for an address, HttpOnly ones included.
  virtual void cookies(const std::string& label, const std::string& uri,
                       std::function<void(Result<std::vector<Cookie>>)> done) = 0;
  // The program's handler of window events (runs on the UI thread). For close_requested it
  // returns true to keep the window (prevent the close).
  virtual void set_window_event_handler(std::function<bool(const WindowEvent&)> handler) = 0;

  virtual void emit_event(const std::string& window_label, const std::string& event, std::string payload_json) = 0;
  virtual void show_window(const std::string& label) = 0;
  virtual void hide_window(const std::string& label) = 0;
  virtual void unminimize_window(const std::string& label) = 0;
  // Minimises the window to the task bar; a shell without that notion leaves it as it is.
  virtual void minimize_window(const std::string& label) { (void)label; }
  virtual void focus_window(const std::string& label) = 0;
  virtual void close_window(const std::string& label) = 0;
  // Turns the page's channel argument into a channel to that page.
  virtual Result<std::shared_ptr<PageChannel>> channel_from_arg(const CallerInfo& caller, const Json& arg) = 0;
  // Ends the process with the code once the UI thread gets to it.
  virtual void exit(int code) = 0;
};

}  // namespace vesperly
