#pragma once
// Recording fakes of the notifier and browser ports, a settable clock, a TZ switch, and a
// probe that tells whether the state lock is free at a given moment.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/state.h"
#include "ports/browser.h"
#include "ports/notifier.h"

namespace vesperly::testing {

class RecordingNotifier : public DesktopNotifier {
 public:
  struct Call {
    std::string id, title, subtitle, body;
  };
  Result<std::string> send_native_notification(const std::string& id, const std::string& title,
                                               const std::string& subtitle, const std::string& body) override {
    {
      std::lock_guard g(m_);
      calls_.push_back({id, title, subtitle, body});
    }
    if (during_call) during_call();
    if (error) return make_error(*error);
    return channel;
  }
  std::vector<Call> calls() {
    std::lock_guard g(m_);
    return calls_;
  }

  std::string channel = "fake-channel";
  std::optional<std::string> error;  // set: every call fails with this text
  std::function<void()> during_call;

 private:
  std::mutex m_;
  std::vector<Call> calls_;
};

// Records what reaches the backend, past the port's own scheme rule.
class RecordingBrowser : public DefaultBrowser {
 public:
  std::vector<std::string> urls() {
    std::lock_guard g(m_);
    return urls_;
  }

 private:
  bool open_url_impl(const std::string& url) override {
    std::lock_guard g(m_);
    urls_.push_back(url);
    return true;
  }
  std::mutex m_;
  std::vector<std::string> urls_;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(SystemTime t) : t_(t) {}
  SystemTime now() const override {
    std::lock_guard g(m_);
    return t_;
  }
  void set(SystemTime t) {
    std::lock_guard g(m_);
    t_ = t;
  }

 private:
  mutable std::mutex m_;
  SystemTime t_;
};

// Installs a fixed program clock for the scope.
class ScopedProgramClock {
 public:
  explicit ScopedProgramClock(SystemTime t) : clock_(t) { set_program_clock_for_tests(&clock_); }
  ~ScopedProgramClock() { set_program_clock_for_tests(nullptr); }
  FixedClock& clock() { return clock_; }

 private:
  FixedClock clock_;
};

// Sets TZ for the scope (the machine's local zone as the program sees it).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// An instant given as a UTC calendar time (fractions of a second allowed).
inline SystemTime utc(int y, unsigned mo, unsigned d, int h, int mi, double s = 0) {
  using namespace std::chrono;
  const sys_days date{year{y} / month{mo} / day{d}};
  return SystemTime(date) + hours(h) + minutes(mi) +
         duration_cast<system_clock::duration>(duration<double>(s));
}
// The same, given as a clock time at UTC+8.
inline SystemTime at_utc8(int y, unsigned mo, unsigned d, int h, int mi, double s = 0) {
  return utc(y, mo, d, h, mi, s) - std::chrono::hours(8);
}

// Whether another thread can take the state lock right now (waits up to two seconds). Called
// from inside a port, it tells whether the caller still holds the lock.
// A held lock makes it answer false, and the probe thread finishes once the lock is released.
inline bool state_lock_is_free(AppState& state) {
  auto done = std::make_shared<std::promise<void>>();
  auto ready = done->get_future();
  std::thread([&state, done] {
    { auto locked = state.lock(); }
    // Nothing of the state is touched after this: the caller may destroy it at once.
    done->set_value();
  }).detach();
  return ready.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
}

}  // namespace vesperly::testing
