/*
 * Stands in for the real shell in tests: it keeps windows in a map, logs calls as text and answers
 * callbacks before returning. Opening a window or navigating it gives the page a fresh document
 * number and reports it to the command gate, and messages posted for a page enter that gate with
 * the stored URL and number. What the gate sends to channels comes back through a sink and is kept
 * for the test. One mutex guards the records, and it is released before the gate or a callback
 * runs.
 */
#pragma once
// A shell that records what the program asked of it; windows are plain records. Page messages
// and channels go through the same command gate as in the real shell, over the shipped
// permission tables unless a test hands others.
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "embedded/permissions_json.h"
#include "shell/command_gate.h"
#include "shell/shell.h"

namespace vesperly::testing {

// The shipped tables with the platform's domain "douyin.com".
inline const PermissionTables& shipped_permission_tables() {
  // Built on first use and shared from then on. Tables that can't be read throw here, so no shell
  // is built over them.
  static const PermissionTables tables = [] {
    auto t = PermissionTables::from_text(permissions_json, PermissionSettings{"douyin.com", -1});
    if (!t) throw std::runtime_error(t.error());
    return std::move(t.value());
  }();
  return tables;
}

class FakeShell : public Shell {
 public:
  struct Event {
    std::string window, event, payload;
  };
  struct ChannelMessage {
    std::string label;
    std::uint64_t document;
    double id, seq;
    std::string message;
  };

  // The gate is handed the address of the tables, so a test that passes its own must keep them
  // alive as long as the shell.
  explicit FakeShell(const PermissionTables& tables = shipped_permission_tables())
      : gate_(CommandGate::Settings{&tables, "Vesperly Desktop", "0.5.0"}) {
    gate_.set_channel_sink([this](const std::string& label, std::uint64_t document, double id, double seq,
                                  std::string message) {
      // The sink takes the mutex itself, so code that enters the gate must not hold it; one thread
      // can't lock a std::mutex twice.
      std::lock_guard g(m_);
      channel_messages_.push_back({label, document, id, seq, std::move(message)});
    });
  }

  CommandGate& gate() { return gate_; }
  std::vector<ChannelMessage> channel_messages() {
    std::lock_guard g(m_);
    return channel_messages_;
  }
  // The window's page commits a new document at `url` (a navigation or a reload).
  std::uint64_t navigate(const std::string& label, const std::string& url) {
    std::uint64_t document = 0;
    {
      std::lock_guard g(m_);
      auto it = windows_.find(label);
      if (it == windows_.end()) return 0;
      it->second.url = url;
      // One counter serves all windows, so even a reload of the same URL gets a number not used
      // before.
      document = documents_[label] = ++next_document_;
    }
    gate_.page_committed(label, document);
    return document;
  }
  std::uint64_t document(const std::string& label) {
    std::lock_guard g(m_);
    auto it = documents_.find(label);
    return it == documents_.end() ? 0 : it->second;
  }
  // A message as the window's current page sends it through the relay.
  void post_message(const std::string& label, std::string text, Responder respond) {
    std::string url;
    std::uint64_t document = 0;
    {
      std::lock_guard g(m_);
      auto it = windows_.find(label);
      if (it != windows_.end()) url = it->second.url;
      // For a label with no window this yields document 0 and the URL stays empty, yet the message
      // still goes to the gate.
      document = documents_[label];
    }
    gate_.receive(PageMessage{label, url, document, std::move(text)}, std::move(respond));
  }

  std::vector<Event> events() {
    std::lock_guard g(m_);
    return events_;
  }
  std::vector<std::string> calls() {
    std::lock_guard g(m_);
    return calls_;
  }

  void create_window(WindowSpec spec, std::function<void(Status)> done) override {
    record("create " + spec.label);
    std::uint64_t document = 0;
    {
      std::lock_guard g(m_);
      windows_[spec.label] = spec;
      document = documents_[spec.label] = ++next_document_;
    }
    // The gate learns of the window before done runs, so the callback can already post messages
    // for it.
    gate_.window_opened(spec, document);
    done(ok_status());
  }
  void window_exists(const std::string& label, std::function<void(bool)> done) override {
    bool found;
    {
      std::lock_guard g(m_);
      found = windows_.count(label) > 0;
    }
    done(found);
  }
  void current_url(const std::string& label, std::function<void(Result<std::string>)> done) override {
    std::unique_lock g(m_);
    auto it = windows_.find(label);
    if (it == windows_.end()) {
      // Unlocking first lets the callback call back into the shell without blocking on the mutex.
      g.unlock();
      done(make_error("window not found"));
      return;
    }
    std::string url = it->second.url;
    g.unlock();
    done(url);
  }
  void call_function(const std::string& label, std::string body, Json, std::function<void(Result<Json>)> done) override {
    // The argument value isn't logged, and the answer is null even when no such window exists.
    record("call " + label + " " + body);
    done(Json(nullptr));
  }
  void cookies(const std::string&, const std::string&, std::function<void(Result<std::vector<Cookie>>)> done) override {
    done(std::vector<Cookie>{});
  }
  void set_window_event_handler(std::function<bool(const WindowEvent&)> h) override { handler_ = std::move(h); }
  void emit_event(const std::string& window, const std::string& event, std::string payload) override {
    std::lock_guard g(m_);
    // Pushed directly, since record() would lock the mutex that is already held.
    calls_.push_back("emit " + window + " " + event);
    events_.push_back({window, event, std::move(payload)});
  }
  void show_window(const std::string& l) override { record("show " + l); }
  void hide_window(const std::string& l) override { record("hide " + l); }
  void unminimize_window(const std::string& l) override { record("unminimize " + l); }
  void focus_window(const std::string& l) override { record("focus " + l); }
  void close_window(const std::string& l) override {
    record("close " + l);
    {
      std::lock_guard g(m_);
      windows_.erase(l);
      // The counter isn't reset, so a window reopened under this label gets a new number.
      documents_.erase(l);
    }
    gate_.window_closed(l);
  }
  Result<std::shared_ptr<PageChannel>> channel_from_arg(const CallerInfo& caller, const Json& arg) override {
    return gate_.channel_from_arg(caller, arg);
  }
  void exit(int code) override { record("exit " + std::to_string(code)); }

  std::function<bool(const WindowEvent&)> handler_;

 private:
  void record(std::string c) {
    std::lock_guard g(m_);
    calls_.push_back(std::move(c));
  }
  std::mutex m_;
  std::vector<Event> events_;
  std::vector<std::string> calls_;
  std::map<std::string, WindowSpec> windows_;
  std::map<std::string, std::uint64_t> documents_;
  std::uint64_t next_document_ = 0;
  std::vector<ChannelMessage> channel_messages_;
  CommandGate gate_;
};

}  // namespace vesperly::testing
