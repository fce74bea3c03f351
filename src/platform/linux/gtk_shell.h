#pragma once
// The shell on GTK 3 + WebKitGTK 4.1: windows by label, the app scheme, the command channel,
// events and channels to pages.
//
// Threads: construct on the GTK main thread after gtk_init. The Shell members may be called
// from any thread; they post their work to the main loop and answer there. The members of
// the "test build" section run on the main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/app_context.h"
#include "shell/shell.h"

namespace vesperly {

struct GtkShellOptions {
  const AppContext* context = nullptr;  // lives as long as the shell
  // Persistent web storage of the main window (and of other windows without their own folder).
  std::filesystem::path main_web_data_dir;
  // A PEM server certificate the windows with their own website data accept for this host.
  std::string trusted_cert_file;
  std::string trusted_cert_host;
  // Hands an address that a page of main opens in a new window, or a calendar address it
  // navigates to, to the system's handler (the default-browser port, which decides which
  // addresses may go). Unset: such addresses go nowhere.
  std::function<void(const std::string& url)> open_external;
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // The dispatcher of the program's own commands (admitted calls only). Set before windows load.
  void set_command_handler(std::function<bool(Invocation)> handler);

  // Shell
  void create_window(WindowSpec spec, std::function<void(Status)> done) override;
  void window_exists(const std::string& label, std::function<void(bool)> done) override;
  void current_url(const std::string& label, std::function<void(Result<std::string>)> done) override;
  void call_function(const std::string& label, std::string function_body, Json args,
                     std::function<void(Result<Json>)> done) override;
  void cookies(const std::string& label, const std::string& uri,
               std::function<void(Result<std::vector<Cookie>>)> done) override;
  void set_window_event_handler(std::function<bool(const WindowEvent&)> handler) override;
  void emit_event(const std::string& window_label, const std::string& event, std::string payload_json) override;
  void show_window(const std::string& label) override;
  void hide_window(const std::string& label) override;
  void unminimize_window(const std::string& label) override;
  void minimize_window(const std::string& label) override;
  void focus_window(const std::string& label) override;
  void close_window(const std::string& label) override;
  Result<std::shared_ptr<PageChannel>> channel_from_arg(const CallerInfo& caller, const Json& arg) override;
  void exit(int code) override;

  // --- test build (main thread) ---
  // Sees every event sent to a window, whether or not the page listens.
  void set_event_observer(std::function<void(const std::string& label, const std::string& event,
                                             const std::string& payload_json)> observer);
  // The window's current page as a caller (label, address, page serial); the label alone when
  // there is no such window.
  CallerInfo page_caller(const std::string& label);
  // A command call as if the window's current page (top frame) had made it.
  void call_as_window(const std::string& label, const std::string& command, Json args, Responder respond);
  // {"label", "visible", "uri", "title"} of every window.
  Json describe_windows();
  void save_screenshot(const std::string& label, const std::string& path, std::function<void(Status)> done);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs `fn` on the GTK main thread (at once when already there).
void post_to_main_thread(std::function<void()> fn);

}  // namespace vesperly
