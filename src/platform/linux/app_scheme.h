#pragma once
#include <webkit2/webkit2.h>

#include "shell/app_context.h"

namespace vesperly {

// Serves the embedded interface under vesperly://app/ in `web_context`, as a secure,
// CORS-enabled scheme. `context` must outlive the web context.
void register_app_scheme(WebKitWebContext* web_context, const AppContext* context);

// "scheme://host[:port]" of an address, or "" when it has none.
std::string origin_of(const std::string& url);

}  // namespace vesperly
