#pragma once
// The platform-neutral face of the desktop shell: windows by label, events, channels, exit.
// The real backend (GTK 3 + WebKitGTK) lives in platform/linux; unit tests use a fake.
//
// Threads: every member may be called from any thread. The backend carries the work to the UI
// thread; fire-and-forget calls ignore failures, as their callers do.
#include <memory>
#include <string>

#include "core/json_strict.h"
#include "core/result.h"

namespace vesperly {

// Who called a command: the receiving window's label and the page's current address.
struct CallerInfo {
  std::string label;
  std::string url;
  bool is_webview_window = true;
};

// A channel from a command body to the page that passed it (messages arrive in order).
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual void send(std::string json_message) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  virtual void emit_event(const std::string& window_label, const std::string& event, std::string payload_json) = 0;
  virtual void show_window(const std::string& label) = 0;
  virtual void hide_window(const std::string& label) = 0;
  virtual void unminimize_window(const std::string& label) = 0;
  virtual void focus_window(const std::string& label) = 0;
  virtual void close_window(const std::string& label) = 0;
  // Turns the page's channel argument into a channel to that page.
  virtual Result<std::shared_ptr<PageChannel>> channel_from_arg(const CallerInfo& caller, const Json& arg) = 0;
  // Ends the process with the code once the UI thread gets to it.
  virtual void exit(int code) = 0;
};

}  // namespace vesperly
