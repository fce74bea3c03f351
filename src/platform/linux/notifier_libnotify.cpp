#include "platform/linux/notifier_libnotify.h"

#include <libnotify/notify.h>

#include <mutex>
#include <optional>

#include "core/constants.h"
#include "core/text.h"
#include "platform/linux/glib_handles.h"

namespace vesperly {
namespace {

class LibnotifyNotifier final : public DesktopNotifier {
 public:
  Result<std::string> send_native_notification(const std::string& id, const std::string& title,
                                               const std::string& subtitle, const std::string& body) override {
    std::lock_guard guard(mutex_);
    if (!notify_is_initted() && !notify_init(std::string(kProductName).c_str())) {
      return make_error("无法弹出桌面通知：通知库初始化失败");
    }
    // The protocol has a summary and a body: the subtitle leads the body on a line of its own.
    std::string text = sanitize_utf8(subtitle);
    if (!text.empty()) text += "\n";
    text += sanitize_utf8(body);
    if (server_renders_markup()) text = escape_markup(text);

    GObjectPtr<NotifyNotification> n(notify_notification_new(sanitize_utf8(title).c_str(), text.c_str(), nullptr));
    notify_notification_set_hint(n.get(), std::string(kNotificationIdHint).c_str(),
                                 g_variant_new_string(sanitize_utf8(id).c_str()));
    notify_notification_set_hint(n.get(), "desktop-entry",
                                 g_variant_new_string(std::string(kAppIdentifier).c_str()));
    GError* raw_error = nullptr;
    const bool shown = notify_notification_show(n.get(), &raw_error);
    GErrorPtr error(raw_error);
    if (!shown) return make_error("无法弹出桌面通知：" + error_text(error.get(), "没有可用的通知服务"));
    // libnotify listens for the notification's close signal on the main context; let the
    // object go there, so that no signal can reach it while it is being finalised here.
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          g_object_unref(p);
          return G_SOURCE_REMOVE;
        },
        n.release());
    return std::string(kLibnotifyChannel);
  }

 private:
  // Servers that render markup in the body would swallow "<" and "&" of a headline.
  bool server_renders_markup() {
    if (!renders_markup_) {
      bool found = false;
      GList* caps = notify_get_server_caps();
      for (GList* c = caps; c; c = c->next) {
        if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) found = true;
      }
      g_list_free_full(caps, g_free);
      // An empty answer may mean the service is not up yet: ask again next time.
      if (!caps) return false;
      renders_markup_ = found;
    }
    return *renders_markup_;
  }

  static std::string escape_markup(const std::string& s) {
    GCharPtr escaped(g_markup_escape_text(s.c_str(), static_cast<gssize>(s.size())));
    return escaped ? std::string(escaped.get()) : s;
  }

  std::mutex mutex_;
  std::optional<bool> renders_markup_;
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_libnotify_notifier() { return std::make_unique<LibnotifyNotifier>(); }

}  // namespace vesperly
