#pragma once
// The desktop notifier port. On Linux the backend is libnotify (a D-Bus call to the
// session's notification service), so callers never hold the state lock around it.
#include <string>

#include "core/result.h"

namespace vesperly {

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Hands one notification to the system. Gives the name of the channel that took it, or an
  // error text (for example when no notification service is running).
  virtual Result<std::string> send_native_notification(const std::string& id, const std::string& title,
                                                       const std::string& subtitle, const std::string& body) = 0;
};

// What a system without a desktop notifier answers, whatever it is asked to show.
inline constexpr std::string_view kNotifierUnavailableText =
    "当前系统暂未启用原生桌面弹窗通知，请使用邮件晨报或日历订阅";

class UnavailableNotifier final : public DesktopNotifier {
 public:
  Result<std::string> send_native_notification(const std::string&, const std::string&, const std::string&,
                                               const std::string&) override {
    return make_error(std::string(kNotifierUnavailableText));
  }
};

}  // namespace vesperly
