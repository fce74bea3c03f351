#pragma once
// A stand-in notification service for tests: owns org.freedesktop.Notifications on the
// session bus (its own connection, its own thread and main context) and records every Notify.
#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesperly::testing {

class StandInNotificationService {
 public:
  struct Notification {
    std::string app_name;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::map<std::string, std::string> string_hints;
    int expire_timeout = 0;
  };

  explicit StandInNotificationService(std::vector<std::string> capabilities);
  // Also calls `on_notify` for every notification (on the service's thread), and ends the
  // process when the bus goes away (a bus-activated service).
  StandInNotificationService(std::vector<std::string> capabilities, std::function<void(const Notification&)> on_notify,
                             bool exit_with_bus);
  ~StandInNotificationService();

  // Whether the service owns the name (set once it started).
  bool owns_name() const { return owns_name_; }
  std::vector<Notification> notifications();
  // Forgets the notifications received so far and answers GetCapabilities with `capabilities`.
  void reset(std::vector<std::string> capabilities);

 private:
  void run();
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  std::vector<std::string> capabilities_;
  std::function<void(const Notification&)> on_notify_;
  bool exit_with_bus_ = false;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex m_;
  std::condition_variable started_cv_;
  bool started_ = false;
  bool owns_name_ = false;
  std::vector<Notification> notifications_;
};

}  // namespace vesperly::testing
