#pragma once
// The scripts the shell puts into pages. They are fixed texts (the .js files beside this one,
// embedded at build time): data reaches pages only as arguments of
// webkit_web_view_call_async_javascript_function, never spliced into source.
#include "embedded/bridge_internals_js.h"
#include "embedded/bridge_public_js.h"
#include "embedded/bridge_relay_js.h"

namespace vesperly::page_scripts {

// The name of the isolated script world that holds the message handler and its relay, and
// of the handler itself. Page scripts (main world) and iframes cannot reach either.
inline constexpr const char* kBridgeWorld = "vesperly-bridge";
inline constexpr const char* kInvokeHandler = "vesperlyInvoke";

// The embedded texts end with a NUL, so their data can go to WebKit as they are.
inline const char* const kRelay = bridge_relay_js.data();
inline const char* const kInternals = bridge_internals_js.data();
inline const char* const kPublicInterface = bridge_public_js.data();

// Bodies called with call_async_javascript_function (arguments are bound by name).
inline constexpr const char* kDeliverEvent =
    "window.__VESPERLY_INTERNALS__.__event(JSON.parse(ids), event, JSON.parse(payload)); return null;";
inline constexpr const char* kDeliverChannelMessage =
    "window.__VESPERLY_INTERNALS__.__channel(id, seq, JSON.parse(message)); return null;";

}  // namespace vesperly::page_scripts
