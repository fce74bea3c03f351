#include "platform/linux/browser_xdg_open.h"

#include <glib.h>

#include <cstdio>

#include "platform/linux/font_aliases.h"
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
    // The browser gets the environment the program was started with, not the interface's fonts.
    GStrv env = environment_for_programs_opened();
    const bool started = g_spawn_async(nullptr, argv, env,
                                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                                       nullptr, nullptr, nullptr, &raw_error);
    g_strfreev(env);
    GErrorPtr error(raw_error);
    if (!started) std::fprintf(stderr, "xdg-open could not be started: %s\n", error_text(error.get()).c_str());
    return started;
  }
};

}  // namespace

std::unique_ptr<DefaultBrowser> make_xdg_open_browser() { return std::make_unique<XdgOpenBrowser>(); }

}  // namespace vesperly
