#pragma once
// The desktop notifier on Linux: libnotify, which asks the session's notification service
// (org.freedesktop.Notifications) over D-Bus. With no service on the bus it reports an error
// text; it never waits for the user.
//
// Threads: callable from any thread; calls are serialised, as libnotify keeps one global
// connection. Each call is a synchronous D-Bus round trip: never call it with the state lock held.
#include <memory>

#include "ports/notifier.h"

namespace vesperly {

inline constexpr std::string_view kLibnotifyChannel = "libnotify";
// The hint that carries the program's own id of a notification.
inline constexpr std::string_view kNotificationIdHint = "x-vesperly-id";

std::unique_ptr<DesktopNotifier> make_libnotify_notifier();

}  // namespace vesperly
