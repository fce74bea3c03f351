#pragma once
// The command gate: every rule of the page protocol between a window's pages and the program,
// in front of the dispatcher, free of any webview. A backend hands it what it received (the
// window, the address and serial of the page that sent the message, the text, a way to
// answer) and tells it when windows open, pages commit and windows close; the gate frames and
// strictly reads the message, refuses frames other than the top frame, applies the window's
// size limit, checks the permission tables, answers the shell's own commands, keeps the event
// listeners of each page, turns channel arguments into channels tied to their page, and hands
// an admitted call to the dispatcher.
//
// Anything tied to a page (listeners, channels, answers) ends with the page: a message that a
// page sent just before it was replaced is still judged by that page's address and, when
// admitted, runs; only its answer is dropped.
//
// Threads: every member may be called from any thread (one mutex inside; the dispatcher and
// the responders are called without it).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_strict.h"
#include "core/result.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace vesperly {

// One message of a page as its window received it.
struct PageMessage {
  std::string label;          // the receiving window
  std::string committed_url;  // the address the sending page had committed
  std::uint64_t document = 0;  // the serial of that page
  // The relay's text: "1" (top frame) or "0" (any other frame), then the request's JSON
  // {"id": ..., "cmd": "...", "args": {...}}.
  std::string text;
};

// Where channel messages leave the gate: the backend delivers (label, page serial, channel id,
// sequence number, message) to that page, on its UI thread, after asking `is_current`.
using ChannelSink = std::function<void(const std::string& label, std::uint64_t document, double id, double seq,
                                       std::string json_message)>;

inline constexpr std::string_view kMalformedCommandMessage = "malformed command message";

class CommandGate {
 public:
  struct Settings {
    const PermissionTables* permissions = nullptr;  // lives as long as the gate
    std::string product_name;
    std::string version;
  };

  explicit CommandGate(Settings settings);
  CommandGate(const CommandGate&) = delete;
  CommandGate& operator=(const CommandGate&) = delete;

  // The dispatcher of the program's own commands: true when it took the call.
  void set_dispatcher(std::function<bool(Invocation)> dispatch);
  void set_channel_sink(ChannelSink sink);

  // The backend's news about its windows.
  void window_opened(const WindowSpec& spec, std::uint64_t document);
  void page_committed(const std::string& label, std::uint64_t document);
  void window_closed(const std::string& label);

  // Whether `document` is the page that the window shows now.
  bool is_current(const std::string& label, std::uint64_t document) const;

  // One message of a page; answered exactly once through `respond` (unless its page was
  // replaced by then, when the answer is dropped).
  void receive(PageMessage message, Responder respond);
  // A call as if the caller's page had made it from its top frame (past the framing).
  // `tied_to_page`: the answer is dropped once that page is replaced; false for callers that
  // are not the page itself (the test build's control), which always get their answer.
  void route(const CallerInfo& caller, const std::string& command, Json args, Responder respond,
             bool tied_to_page = true);

  // The listener ids of `event` that the window's current page registered.
  std::vector<double> listeners(const std::string& label, const std::string& event) const;

  // Turns the page's channel argument ("__CHANNEL__:" and a decimal id) into a channel to the
  // caller's page; its messages are numbered in order and dropped once that page is gone.
  Result<std::shared_ptr<PageChannel>> channel_from_arg(const CallerInfo& caller, const Json& arg);

 private:
  struct WindowRecord {
    std::uint64_t document = 0;
    std::size_t max_message_bytes = 0;
    std::string oversized_message_error;
    std::map<std::string, std::set<double>, std::less<>> listeners;  // of the current page
  };
  // Shared with the answers and channels that outlive a call.
  struct Registry {
    mutable std::mutex mutex;
    std::map<std::string, WindowRecord, std::less<>> windows;
    bool is_current(std::string_view label, std::uint64_t document) const;
  };

  CommandOutcome shell_command(const CallerInfo& caller, const std::string& command, const Json& args);

  Settings settings_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  std::function<bool(Invocation)> dispatch_;
  ChannelSink sink_;
};

}  // namespace vesperly
