// The floor of the shell's benchmarks: a bare WebKitGTK window that loads one static page from
// a custom scheme and answers a script message with a reply, nothing else. It prints one JSON
// line: the wall-clock time of the page's first contentful paint (ms since the epoch) and the
// mean of `rounds` page -> C++ -> page round trips (ms), then exits. With "hold" it stays up
// after that line until its standard input closes, so that its processes can be measured.
// With "relay" the echo goes through the program's own page bridge instead (its relay in an
// isolated world and its internal bridge object, the handler registered in that world), still
// answered at once: the part of a command's round trip that the page side costs.
//
//   bench_webkit_floor [rounds] [reply-bytes] [hold] [relay]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "embedded/bridge_internals_js.h"
#include "embedded/bridge_relay_js.h"

namespace {

const char* kPage =
    "<!doctype html><html lang=zh-CN><head><meta charset=UTF-8><title>floor</title></head>"
    "<body><div id=root><h1>晓笺</h1><p>把吃灰的收藏，编成每天清晨的私人纸刊</p></div></body></html>";

// Waits for the first contentful paint, then times the round trips.
const char* kMeasure = R"JS(
  const fcp = await new Promise((resolve) => {
    const poll = () => {
      const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
      if (e) resolve(performance.timeOrigin + e.startTime); else setTimeout(poll, 5);
    };
    poll();
  });
  const nav = performance.getEntriesByType('navigation')[0];
  const at = (ms) => (ms === undefined ? null : performance.timeOrigin + ms);
  // The page's clock is coarse (1 ms): time the whole series and divide.
  const t0 = performance.now();
  const bridge = window.__VESPERLY_INTERNALS__;
  for (let i = 0; i < rounds; i++) {
    if (bridge) await bridge.invoke('get_capture_snapshot');
    else JSON.parse(await window.webkit.messageHandlers.echo.postMessage('get_capture_snapshot'));
  }
  return JSON.stringify({ fcp_epoch_ms: fcp, round_trip_mean_ms: (performance.now() - t0) / rounds,
                          time_origin_epoch_ms: performance.timeOrigin,
                          response_start_epoch_ms: at(nav && nav.responseStart),
                          dom_interactive_epoch_ms: at(nav && nav.domInteractive) });
)JS";

std::string g_reply;
int g_rounds = 200;
bool g_hold = false;

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), g_reply.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_measured(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!v) {
    std::fprintf(stderr, "floor: %s\n", error ? error->message : "failed");
    std::exit(1);
  }
  char* text = jsc_value_to_string(v);
  std::printf("%s\n", text);
  std::fflush(stdout);
  if (!g_hold) std::_Exit(0);
  // Held: the window stays as it is until the caller closes our standard input.
  std::thread([] {
    char buf[256];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    std::_Exit(0);
  }).detach();
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "rounds", g_variant_new_double(g_rounds));
  webkit_web_view_call_async_javascript_function(view, kMeasure, -1, g_variant_builder_end(&b), nullptr, nullptr,
                                                 nullptr, on_measured, nullptr);
}

// The program's relay and internal bridge object, speaking to a handler of this name.
std::string with_handler_name(std::string_view script) {
  std::string out(script);
  const std::string from = "vesperlyInvoke";
  for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at)) out.replace(at, from.size(), "echo");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_rounds = std::atoi(argv[1]);
  const int reply_bytes = argc > 2 ? std::atoi(argv[2]) : 1500;
  bool relay = false;
  for (int i = 3; i < argc; ++i) {
    g_hold = g_hold || std::string(argv[i]) == "hold";
    relay = relay || std::string(argv[i]) == "relay";
  }
  // A JSON text of about the snapshot's size, so both sides parse the same amount.
  g_reply = "{\"pad\":\"" + std::string(reply_bytes > 12 ? reply_bytes - 12 : 0, 'x') + "\"}";

  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* world = relay ? "floor-bridge" : nullptr;
  if (relay) {
    const std::string relay_script = with_handler_name(bridge_relay_js);
    WebKitUserScript* scripts[] = {
        webkit_user_script_new_for_world(relay_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr),
        webkit_user_script_new(bridge_internals_js.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)};
    for (WebKitUserScript* script : scripts) {
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", world);
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 860);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://app/index.html");
  gtk_main();
  return 0;
}
