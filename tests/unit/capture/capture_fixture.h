/*
 * Lets the capture tests run the app on a real runtime while each window, cookie, address and
 * script call below ends in a shell that the test controls. The shell answers from values set
 * beforehand and keeps copies of what it was asked, under one mutex, so the test thread can read
 * them while workers write. The fixture ties shell, runtime and state together in App by raw
 * pointer and keeps short timings in force for its lifetime. Registration is not carried out; its
 * trigger and generation are noted for the test to compare. Waiting is polling with a deadline.
 */
#pragma once
// A state in a temporary data folder, a recording shell whose login cookies and window build
// the test chooses, and a real runtime.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "capture/sync_timings.h"
#include "core/app.h"
#include "core/runtime.h"
#include "core/state.h"
#include "fake_shell.h"

namespace vesperly::testing {

class CaptureShell : public FakeShell {
 public:
  std::atomic<bool> logged_in{false};
  std::atomic<bool> fail_build{false};
  std::atomic<int> builds{0};
  // Runs on the thread that builds the window, after a successful build and before its answer. No
  // lock guards it, so set it before a run starts.
  std::function<void()> on_built;
  std::string login_url = "https://www.douyin.com/user/self?from_tab_name=main&showTab=favorite_collection";

  void create_window(WindowSpec spec, std::function<void(Status)> done) override {
    // Counted before the failure check, so a build refused through fail_build counts too.
    builds += 1;
    {
      std::lock_guard g(spec_m_);
      last_spec_ = spec;
    }
    if (fail_build) {
      done(make_error("no display"));
      return;
    }
    // The base class gets an empty callback because done must be called once, and after on_built.
    // The spec can be moved here since last_spec_ already has its copy.
    FakeShell::create_window(std::move(spec), [](Status) {});
    // A fast page reports before the build's answer is back.
    if (on_built) on_built();
    done(ok_status());
  }
  void cookies(const std::string&, const std::string& uri, std::function<void(Result<std::vector<Cookie>>)> done) override {
    {
      std::lock_guard g(spec_m_);
      cookie_uris_.push_back(uri);
    }
    // ttwid and sessionid are handed out in both cases, so their mere presence is no sign of a
    // login; sid_guard is the one entry that logging in adds.
    std::vector<Cookie> out{{"ttwid", "x", "douyin.com", "/", true, true}, {"sessionid", "", "douyin.com", "/", true, true}};
    if (logged_in) out.push_back({"sid_guard", "abc", "douyin.com", "/", true, true});
    done(out);
  }
  // What the login window's address reads; empty: the address it was built with.
  std::string url_override;
  void current_url(const std::string& label, std::function<void(Result<std::string>)> done) override {
    std::string url;
    {
      std::lock_guard g(spec_m_);
      // Copied so that the lock is gone before done runs: done may call back into this shell, and
      // std::mutex cannot be taken twice by one thread.
      url = url_override;
    }
    if (url.empty()) return FakeShell::current_url(label, std::move(done));
    done(url);
  }
  void set_url_override(std::string url) {
    std::lock_guard g(spec_m_);
    url_override = std::move(url);
  }

  // Called with the cursor of each page request, before the request is answered: a page handed
  // in here reaches the run before the run can start waiting for it, however slow the machine.
  std::function<void(const std::string& cursor)> on_page_request;

  void call_function(const std::string& label, std::string body, Json args,
                     std::function<void(Result<Json>)> done) override {
    {
      std::lock_guard g(spec_m_);
      // Recorded before the hook below runs and with the lock released again, so a hook that calls
      // page_requests() already finds its own request there.
      script_calls_.push_back({label, body, args});
    }
    if (on_page_request && body.find("__vesperlyFetchNextCursor") != std::string::npos) {
      on_page_request(args.value("cursor", "?"));
    }
    FakeShell::call_function(label, std::move(body), std::move(args), std::move(done));
  }
  struct ScriptCall {
    std::string label, body;
    Json args;
  };
  std::vector<ScriptCall> script_calls() {
    std::lock_guard g(spec_m_);
    return script_calls_;
  }
  // The page requests (the cursor of each __vesperlyFetchNextCursor call), in order.
  std::vector<std::string> page_requests() {
    std::vector<std::string> out;
    // script_calls() takes the lock itself and returns a copy; holding spec_m_ here as well would
    // deadlock.
    for (const auto& c : script_calls()) {
      if (c.body.find("__vesperlyFetchNextCursor") != std::string::npos) out.push_back(c.args.value("cursor", "?"));
    }
    return out;
  }
  WindowSpec last_spec() {
    std::lock_guard g(spec_m_);
    return last_spec_;
  }
  std::vector<std::string> cookie_uris() {
    std::lock_guard g(spec_m_);
    return cookie_uris_;
  }

 private:
  // Guards the three records below and url_override, but not the two std::function hooks.
  std::mutex spec_m_;
  WindowSpec last_spec_;
  std::vector<std::string> cookie_uris_;
  std::vector<ScriptCall> script_calls_;
};

class CaptureFixture {
 public:
  explicit CaptureFixture(SyncTimings timings = quick_timings()) {
    char tmpl[] = "/tmp/vesperly-capture-XXXXXX";
    // mkdtemp replaces the X characters in tmpl in place and returns tmpl; the path keeps its own
    // copy, so it outlives the local array.
    dir_ = ::mkdtemp(tmpl);
    std::filesystem::create_directories(dir_ / "workspace");
    std::filesystem::create_directories(dir_ / "douyin-webview");
    state_ = std::make_unique<AppState>(dir_ / "workspace", dir_ / "desktop-config.json", dir_ / "douyin-webview", false);
    set_sync_timings(timings);
    app.shell = &shell;
    app.runtime = &runtime;
    app.state = state_.get();
    // Stands in for the real registration and returns at once; calls may come from a worker, hence
    // the lock.
    app.start_registration = [this](std::string trigger, std::uint64_t generation) {
      std::lock_guard g(reg_m_);
      registrations_.push_back({std::move(trigger), generation});
    };
  }
  ~CaptureFixture() {
    // Workers must be finished before anything else goes. Members are destroyed in reverse order,
    // so state_ would die before runtime, and a task still running would use freed state.
    runtime.stop();
    runtime.join();
    set_sync_timings(SyncTimings{});
    // With an error code a failed removal is ignored; the throwing form would end the process from
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static SyncTimings quick_timings() {
    using std::chrono::milliseconds;
    // Starts from the defaults, so a timing not set below keeps its normal length.
    SyncTimings t;
    t.first_login_check = milliseconds(20);
    t.login_check_period = milliseconds(10);
    t.after_navigation = milliseconds(5);
    t.page_delay_min = milliseconds(1);
    t.page_delay_max = milliseconds(3);
    t.window_poll = milliseconds(2);
    t.window_watch_period = milliseconds(10);
    t.old_window_limit = milliseconds(500);
    return t;
  }

  AppState::Locked lock() { return state_->lock(); }
  std::filesystem::path workspace() const { return dir_ / "workspace"; }
  std::filesystem::path export_path() const { return dir_ / "workspace" / "favorites-capture.json"; }
  // A file that is absent reads as an empty string, the same as an empty file; check that it
  // exists where the difference matters.
  std::string read_export() const {
    std::ifstream in(export_path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::pair<std::string, std::uint64_t>> registrations() {
    std::lock_guard g(reg_m_);
    return registrations_;
  }

  // Waits (polling, bounded) until the condition holds.
  template <class Cond>
  static bool eventually(Cond cond, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last try after the deadline, so a thread that slept past it still sees a condition that
    // has come true.
    return cond();
  }

  // Waits (polling, bounded) until the predicate over the locked state holds.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      {
        // The lock lasts for the predicate alone. Held through the sleep, it would keep the
        // workers from making the very change being waited for.
        auto locked = lock();
        if (pred(*locked)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  CaptureShell shell;
  Runtime runtime{2};
  App app;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<AppState> state_;
  std::mutex reg_m_;
  std::vector<std::pair<std::string, std::uint64_t>> registrations_;
};

}  // namespace vesperly::testing
