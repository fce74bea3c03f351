#pragma once
// A shell that records what the program asked of it; windows are plain records.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace vesperly::testing {

class FakeShell : public Shell {
 public:
  struct Event {
    std::string window, event, payload;
  };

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
    {
      std::lock_guard g(m_);
      windows_[spec.label] = spec;
    }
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
      g.unlock();
      done(make_error("window not found"));
      return;
    }
    std::string url = it->second.url;
    g.unlock();
    done(url);
  }
  void call_function(const std::string& label, std::string body, Json, std::function<void(Result<Json>)> done) override {
    record("call " + label + " " + body);
    done(Json(nullptr));
  }
  void cookies(const std::string&, const std::string&, std::function<void(Result<std::vector<Cookie>>)> done) override {
    done(std::vector<Cookie>{});
  }
  void set_window_event_handler(std::function<bool(const WindowEvent&)> h) override { handler_ = std::move(h); }
  void emit_event(const std::string& window, const std::string& event, std::string payload) override {
    std::lock_guard g(m_);
    calls_.push_back("emit " + window + " " + event);
    events_.push_back({window, event, std::move(payload)});
  }
  void show_window(const std::string& l) override { record("show " + l); }
  void hide_window(const std::string& l) override { record("hide " + l); }
  void unminimize_window(const std::string& l) override { record("unminimize " + l); }
  void focus_window(const std::string& l) override { record("focus " + l); }
  void close_window(const std::string& l) override {
    record("close " + l);
    std::lock_guard g(m_);
    windows_.erase(l);
  }
  Result<std::shared_ptr<PageChannel>> channel_from_arg(const CallerInfo&, const Json&) override {
    return make_error("no channels in the fake shell");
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
};

}  // namespace vesperly::testing
