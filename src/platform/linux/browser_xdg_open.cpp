#include "platform/linux/browser_xdg_open.h"

#include <glib.h>

#include <cstdio>

#include "platform/linux/glib_handles.h"

namespace vesperly {
namespace {

class XdgOpenBrowser final : public DefaultBrowser {
 protected:
  bool open_url_impl(const std::string& url) override {
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    GError* raw_error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts it through an intermediate child, so it
    // is reaped without anyone waiting for it.
    const bool started = g_spawn_async(nullptr, argv, nullptr,
                                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                                       nullptr, nullptr, nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (!started) std::fprintf(stderr, "xdg-open could not be started: %s\n", error_text(error.get()).c_str());
    return started;
  }
};

}  // namespace

std::unique_ptr<DefaultBrowser> make_xdg_open_browser() { return std::make_unique<XdgOpenBrowser>(); }

}  // namespace vesperly
