#pragma once
// The default browser on Linux: `xdg-open` with the address as its one argument, started
// without a shell and not waited for.
#include <memory>

#include "ports/browser.h"

namespace vesperly {

std::unique_ptr<DefaultBrowser> make_xdg_open_browser();

}  // namespace vesperly
