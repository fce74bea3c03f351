#include "platform/linux/gtk_shell.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <set>

#include "platform/linux/app_icon.h"
#include "platform/linux/app_scheme.h"
#include "platform/linux/downloads.h"
#include "platform/linux/glib_handles.h"
#include "platform/linux/js_values.h"
#include "platform/linux/page_scripts.h"
#include "shell/command_gate.h"
#include "shell/permissions.h"

namespace vesperly {

namespace {
void report_callback_failure(const char* where, const std::exception* e) {
  std::fprintf(stderr, "shell: %s failed: %s\n", where, e ? e->what() : "unknown error");
}

// The size of the offscreen window that keeps a hidden window's page rendering.
constexpr int kOffscreenWidth = 980;
constexpr int kOffscreenHeight = 740;
}  // namespace

namespace {

void run_main_thread_task(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    report_callback_failure("a main-thread task", &e);
  } catch (...) {
    report_callback_failure("a main-thread task", nullptr);
  }
}

// Work posted from other threads, run on the main loop in arrival order. One source drains it
// a slice at a time: a burst (a thousand answered requests, say) would otherwise be dispatched
// in a single pass of the loop and hold back input, painting and timers until the last one.
class MainThreadQueue {
 public:
  void post(std::function<void()> fn) {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(fn));
      schedule = !scheduled_;
      scheduled_ = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain, this, nullptr);
  }

  // Main thread only. Runs `fn` at once when nothing queued waits before it and the work run
  // this way lately stays within a slice; otherwise queues it behind the rest. A page's single
  // call is then answered in the pass of the loop that brought it, without a second pass per
  // call, while a burst of calls still goes through the slices.
  void run_now_or_post(std::function<void()> fn) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= window_end_) {
      window_end_ = now + kWindow;
      spent_ = {};
    }
    bool waiting = false;
    {
      std::lock_guard lock(mutex_);
      waiting = !tasks_.empty();
    }
    if (waiting || spent_ >= kSlice) {
      post(std::move(fn));
      return;
    }
    run_main_thread_task(fn);
    spent_ += std::chrono::steady_clock::now() - now;
  }

 private:
  static constexpr auto kSlice = std::chrono::milliseconds(4);
  static constexpr auto kWindow = std::chrono::milliseconds(16);

  static gboolean drain(gpointer data) {
    auto* self = static_cast<MainThreadQueue*>(data);
    const auto deadline = std::chrono::steady_clock::now() + kSlice;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(self->mutex_);
        if (self->tasks_.empty()) {
          self->scheduled_ = false;
          return G_SOURCE_REMOVE;
        }
        task = std::move(self->tasks_.front());
        self->tasks_.pop_front();
      }
      run_main_thread_task(task);
      if (std::chrono::steady_clock::now() >= deadline) return G_SOURCE_CONTINUE;
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  // The work run at once (main thread only): how much within the current window.
  std::chrono::steady_clock::time_point window_end_{};
  std::chrono::steady_clock::duration spent_{};
};

MainThreadQueue& main_thread_queue() {
  static auto* queue = new MainThreadQueue;  // never destroyed: threads may post while the process exits
  return *queue;
}

}  // namespace

void post_to_main_thread(std::function<void()> fn) {
  GMainContext* context = g_main_context_default();
  // On the GTK thread the work runs at once, also before the loop runs (the main window is
  // created during start-up that way, so that its page loads while the set-up goes on).
  if (gettid() == getpid() && g_main_context_acquire(context)) {
    run_main_thread_task(fn);
    g_main_context_release(context);
    return;
  }
  main_thread_queue().post(std::move(fn));
}

struct Window {
  GtkShell::Impl* impl = nullptr;
  std::string label;
  GtkWidget* toplevel = nullptr;
  GtkWidget* offscreen = nullptr;
  WebKitWebView* view = nullptr;  // our own reference, whichever window holds it
  WebKitUserContentManager* content = nullptr;
  bool main_interface = false;
  bool keep_rendering_hidden = false;
  std::string own_context_key;  // the key in own_contexts of its web context, empty for the main one
  bool visible = false;
  std::uint64_t document = 0;  // changes with every committed page load (and per window)
  std::string committed_uri;   // the address of that page, as it committed
};

namespace {
std::uint64_t next_document_serial() {
  static std::uint64_t serial = 0;  // UI thread only
  return ++serial;
}
}  // namespace

class GtkShell::Impl {
 public:
  explicit Impl(GtkShellOptions o)
      : opt(std::move(o)),
        gate(CommandGate::Settings{&opt.context->permissions, opt.context->product_name, opt.context->version}) {
    gate.set_channel_sink([this](const std::string& label, std::uint64_t document, double id, double seq,
                                 std::string message) {
      post_to_main_thread([this, label, document, id, seq, message = std::move(message)] {
        deliver_channel_message(label, document, id, seq, message);
      });
    });
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", opt.main_web_data_dir.c_str(), "base-cache-directory",
        (opt.main_web_data_dir / "cache").c_str(), nullptr));
    main_context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    register_app_scheme(main_context.get(), opt.context);
    // Only the interface in `main` saves downloads (its export and poster); other windows of
    // this context, and every window with its own context, save nothing.
    handle_downloads(main_context.get(), [this](WebKitWebView* view) {
      const Window* main = find(opt.context->main_window.spec.label);
      const char* uri = main && main->view == view ? webkit_web_view_get_uri(view) : nullptr;
      return uri && is_app_origin_url(uri);
    });
    if (!opt.trusted_cert_file.empty()) {
      GError* raw = nullptr;
      trusted_cert.reset(g_tls_certificate_new_from_file(opt.trusted_cert_file.c_str(), &raw));
      GErrorPtr err(raw);
      if (!trusted_cert) std::fprintf(stderr, "shell: --trust-cert: %s\n", error_text(err.get()).c_str());
    }
    if (!opt.open_external) opt.open_external = [](const std::string&) {};
    set_default_icons();
  }

  GtkShellOptions opt;
  GObjectPtr<WebKitWebContext> main_context;
  std::map<std::string, GObjectPtr<WebKitWebContext>> own_contexts;
  GObjectPtr<GTlsCertificate> trusted_cert;
  std::map<std::string, std::unique_ptr<Window>> windows;
  CommandGate gate;
  std::function<bool(const WindowEvent&)> event_handler;
  std::function<void(const std::string&, const std::string&, const std::string&)> observer;

  Window* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  WebKitWebContext* own_context(const std::filesystem::path& dir) {
    auto& slot = own_contexts[dir.string()];
    if (slot) return slot.get();
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", dir.c_str(), "base-cache-directory", (dir / "cache").c_str(), nullptr));
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data.get());
    // Without this the login survives only as long as the process.
    webkit_cookie_manager_set_persistent_storage(cookies, (dir / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    slot.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    handle_downloads(slot.get(), [](WebKitWebView*) { return false; });
    if (trusted_cert && !opt.trusted_cert_host.empty()) {
      webkit_web_context_allow_tls_certificate_for_host(slot.get(), trusted_cert.get(), opt.trusted_cert_host.c_str());
    }
    return slot.get();
  }

  Status create(WindowSpec spec);
  void show(Window* w);
  void hide(Window* w);
  void request_close(Window* w);
  void destroy(Window* w);
  void call_js(Window* w, const char* body, GVariant* args, std::function<void(Result<Json>)> done);
  void emit(const std::string& label, const std::string& event, const std::string& payload);
  void deliver_channel_message(const std::string& label, std::uint64_t document, double id, double seq,
                               const std::string& message);

 private:
  void set_default_icons() {
    GList* icons = nullptr;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icons = g_list_append(icons, paint_app_icon(size));
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }
};

namespace {

std::string view_uri(WebKitWebView* view) {
  const char* u = webkit_web_view_get_uri(view);
  return u ? u : "";
}

// The page's answer: the reply object of the message, returned on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    auto* r = reply;
    auto* c = js;
    post_to_main_thread([r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};

Responder reply_responder(WebKitScriptMessageReply* reply, JSCContext* js) {
  auto pending = std::make_shared<PendingReply>(reply, js);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [pending, answered](CommandOutcome outcome) {
    if (answered->exchange(true)) return;
    std::string text = outcome ? std::move(outcome.value()).text() : outcome.error();
    const bool ok = outcome.ok();
    post_to_main_thread([pending, ok, text = std::move(text)] {
      if (ok) {
        GObjectPtr<JSCValue> v(jsc_value_new_string(pending->js, text.c_str()));
        webkit_script_message_reply_return_value(pending->reply, v.get());
      } else {
        webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
      }
    });
  };
}

gboolean on_invoke_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* w = static_cast<Window*>(data);
  try {
    Responder respond = reply_responder(reply, jsc_value_get_context(value));
    GCharPtr raw(jsc_value_to_string(value));
    std::string text = raw ? raw.get() : "";
    raw.reset();
    // WebKit hands over everything a page sent since the last pass in one batch (a page can
    // send hundreds of calls at once): beyond a short slice, reading and routing them waits for
    // the queue's slices so that the batch itself stays short. Messages keep their order. The
    // sender is the page that was committed when the message arrived, whatever the view has
    // started loading since.
    PageMessage message{w->label, w->committed_uri, w->document, std::move(text)};
    main_thread_queue().run_now_or_post(
        [impl = w->impl, message = std::move(message), respond = std::move(respond)]() mutable {
          impl->gate.receive(std::move(message), std::move(respond));
        });
  } catch (const std::exception& e) {
    report_callback_failure("a command message", &e);
    webkit_script_message_reply_return_error_message(reply, "internal error");
  }
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<Window*>(data);
  try {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // A link that opens a new window: the system's handler when the port takes the address
      // (https, calendars), else nowhere.
      w->impl->opt.open_external(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (is_app_origin_url(uri) || uri == "about:blank" || uri == "about:srcdoc") return FALSE;
    // The interface's own objects (`<a download>` with a blob address) are saved, never shown
    // in place of the interface.
    if (is_app_origin_blob(uri)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // A calendar subscription cannot load in a window: the page navigates to it so that the
    // system's calendar subscribes.
    if (uri.starts_with("webcal:")) w->impl->opt.open_external(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  } catch (const std::exception& e) {
    report_callback_failure("the navigation policy", &e);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

// window.open() asks for a new view straight away, without a new-window policy decision.
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* w = static_cast<Window*>(data);
  try {
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    w->impl->opt.open_external(uri);
  } catch (const std::exception& e) {
    report_callback_failure("a new-window request", &e);
  }
  return nullptr;  // never a second view: the address went to the default browser or nowhere
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has none of the old one's listeners.
  if (event == WEBKIT_LOAD_COMMITTED) {
    auto* w = static_cast<Window*>(data);
    w->document = next_document_serial();
    w->committed_uri = view_uri(w->view);
    w->impl->gate.page_committed(w->label, w->document);
  }
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  try {
    w->impl->request_close(w);
  } catch (const std::exception& e) {
    report_callback_failure("a close request", &e);
  }
  return TRUE;  // request_close destroys the window itself when nobody keeps it
}

void add_script(WebKitUserContentManager* m, const char* source, WebKitUserContentInjectedFrames frames,
                const char* world) {
  WebKitUserScript* s = world ? webkit_user_script_new_for_world(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                 world, nullptr, nullptr)
                              : webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                       nullptr, nullptr);
  webkit_user_content_manager_add_script(m, s);
  webkit_user_script_unref(s);
}

}  // namespace

Status GtkShell::Impl::create(WindowSpec spec) {
  if (find(spec.label)) return make_error("a window labelled " + spec.label + " exists already");
  auto w = std::make_unique<Window>();
  w->impl = this;
  w->label = spec.label;
  w->document = next_document_serial();
  w->main_interface = spec.label == opt.context->main_window.spec.label;
  // Pages of other windows (the login window's infinite lists) must go on rendering while
  // hidden, which only a shown window does.
  w->keep_rendering_hidden = !w->main_interface;

  if (!spec.website_data_dir.empty()) w->own_context_key = spec.website_data_dir.string();
  WebKitWebContext* web_context = spec.website_data_dir.empty() ? main_context.get() : own_context(spec.website_data_dir);
  w->content = webkit_user_content_manager_new();
  add_script(w->content, page_scripts::kRelay, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, page_scripts::kBridgeWorld);
  add_script(w->content, page_scripts::kInternals, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
  if (w->main_interface) add_script(w->content, page_scripts::kPublicInterface, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
  if (!spec.init_script.empty()) add_script(w->content, spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, page_scripts::kInvokeHandler,
                                                                         page_scripts::kBridgeWorld);
  g_signal_connect(w->content, "script-message-with-reply-received::vesperlyInvoke", G_CALLBACK(on_invoke_message),
                   w.get());

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  if (w->main_interface) {
    // The interface is a flat document whose only motion is small (a blinking status dot, short
    // fades). Composited rendering redraws and hands over the whole window for every frame of
    // them, which without a GPU (software GL on a plain X server) keeps the X server busy and
    // the main loop waiting on it for tens of milliseconds at a time; painting only what
    // changed costs a fraction, and the page starts sooner without a GL compositor to set up.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                         w->content, "settings", settings.get(), nullptr));
  g_object_ref_sink(w->view);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());

  w->toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->toplevel), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->toplevel), spec.width, spec.height);
  g_signal_connect(w->toplevel, "delete-event", G_CALLBACK(on_delete_event), w.get());
  if (w->main_interface) {
    const auto& cfg = opt.context->main_window;
    GdkGeometry geometry{};
    geometry.min_width = cfg.min_width;
    geometry.min_height = cfg.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->toplevel), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
    g_signal_connect(w->view, "create", G_CALLBACK(on_create_view), w.get());
    // Zoom keys stay off without a handler: WebKitGTK has no zoom keys of its own, so Ctrl
    // with plus, minus, 0 or the wheel reaches the page as ordinary input and zooms nothing.
  }

  if (spec.visible) {
    gtk_container_add(GTK_CONTAINER(w->toplevel), GTK_WIDGET(w->view));
    gtk_widget_show_all(w->toplevel);
    w->visible = true;
  } else if (w->keep_rendering_hidden) {
    w->offscreen = gtk_offscreen_window_new();
    gtk_widget_set_size_request(w->offscreen, kOffscreenWidth, kOffscreenHeight);
    gtk_container_add(GTK_CONTAINER(w->offscreen), GTK_WIDGET(w->view));
    gtk_widget_show_all(w->offscreen);
  } else {
    gtk_container_add(GTK_CONTAINER(w->toplevel), GTK_WIDGET(w->view));
  }
  gate.window_opened(spec, w->document);
  webkit_web_view_load_uri(w->view, spec.url.c_str());
  windows.emplace(spec.label, std::move(w));
  return ok_status();
}

void GtkShell::Impl::show(Window* w) {
  GtkWidget* view = GTK_WIDGET(w->view);
  if (gtk_widget_get_parent(view) != w->toplevel) {
    if (GtkWidget* parent = gtk_widget_get_parent(view)) gtk_container_remove(GTK_CONTAINER(parent), view);
    gtk_container_add(GTK_CONTAINER(w->toplevel), view);
  }
  gtk_widget_show_all(w->toplevel);
  if (w->offscreen) gtk_widget_hide(w->offscreen);
  w->visible = true;
}

void GtkShell::Impl::hide(Window* w) {
  gtk_widget_hide(w->toplevel);
  w->visible = false;
  if (!w->keep_rendering_hidden) return;
  if (!w->offscreen) {
    w->offscreen = gtk_offscreen_window_new();
    gtk_widget_set_size_request(w->offscreen, kOffscreenWidth, kOffscreenHeight);
  }
  GtkWidget* view = GTK_WIDGET(w->view);
  if (GtkWidget* parent = gtk_widget_get_parent(view); parent != w->offscreen) {
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), view);
    gtk_container_add(GTK_CONTAINER(w->offscreen), view);
  }
  gtk_widget_show_all(w->offscreen);
}

void GtkShell::Impl::request_close(Window* w) {
  const bool keep = event_handler && event_handler(WindowEvent{w->label, WindowEvent::Kind::close_requested});
  if (!keep) destroy(w);
}

void GtkShell::Impl::destroy(Window* w) {
  auto it = windows.find(w->label);
  if (it == windows.end()) return;
  std::unique_ptr<Window> owned = std::move(it->second);
  windows.erase(it);
  gate.window_closed(owned->label);
  g_signal_handlers_disconnect_by_data(owned->content, owned.get());
  g_signal_handlers_disconnect_by_data(owned->view, owned.get());
  g_signal_handlers_disconnect_by_data(owned->toplevel, owned.get());
  gtk_widget_destroy(owned->toplevel);
  if (owned->offscreen) gtk_widget_destroy(owned->offscreen);
  g_object_unref(owned->view);
  g_object_unref(owned->content);
  // A context of its own keeps a network process of its own for as long as it lives. The
  // windows that use one (the login window) come and go with each synchronisation run, and
  // what they keep between runs (cookies, storage) is on disk: the last one to go takes its
  // context, and that process, with it.
  if (!owned->own_context_key.empty() &&
      std::none_of(windows.begin(), windows.end(),
                   [&](const auto& other) { return other.second->own_context_key == owned->own_context_key; })) {
    own_contexts.erase(owned->own_context_key);
  }
  if (event_handler) event_handler(WindowEvent{owned->label, WindowEvent::Kind::destroyed});
}

void GtkShell::Impl::call_js(Window* w, const char* body, GVariant* args, std::function<void(Result<Json>)> done) {
  auto* heap = new std::function<void(Result<Json>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      w->view, body, -1, args, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<Json>)>> cb(static_cast<std::function<void(Result<Json>)>*>(data));
        try {
          GError* raw = nullptr;
          GObjectPtr<JSCValue> value(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw));
          GErrorPtr err(raw);
          if (!value) {
            (*cb)(make_error(error_text(err.get(), "the script failed")));
            return;
          }
          (*cb)(jsc_value_to_json_value(value.get()));
        } catch (const std::exception& e) {
          report_callback_failure("a script call", &e);
        }
      },
      heap);
}

void GtkShell::Impl::emit(const std::string& label, const std::string& event, const std::string& payload) {
  if (observer) observer(label, event, payload);
  Window* w = find(label);
  if (!w) return;
  const std::vector<double> listening = gate.listeners(label, event);
  if (listening.empty()) return;
  Json ids = Json::array();
  for (double id : listening) ids.push_back(id);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "ids", g_variant_new_string(dump_compact(ids).c_str()));
  g_variant_builder_add(&b, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  call_js(w, page_scripts::kDeliverEvent, g_variant_builder_end(&b), [](Result<Json>) {});
}

void GtkShell::Impl::deliver_channel_message(const std::string& label, std::uint64_t document, double id,
                                             double seq, const std::string& message) {
  Window* w = find(label);
  // Checked again here, on the thread that calls into the page: the page may have been
  // replaced since the message was sent.
  if (!w || !gate.is_current(label, document)) return;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "id", g_variant_new_double(id));
  g_variant_builder_add(&b, "{sv}", "seq", g_variant_new_double(seq));
  g_variant_builder_add(&b, "{sv}", "message", g_variant_new_string(message.c_str()));
  call_js(w, page_scripts::kDeliverChannelMessage, g_variant_builder_end(&b), [](Result<Json>) {});
}

GtkShell::GtkShell(GtkShellOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
GtkShell::~GtkShell() = default;

void GtkShell::set_command_handler(std::function<bool(Invocation)> handler) {
  impl_->gate.set_dispatcher(std::move(handler));
}

void GtkShell::create_window(WindowSpec spec, std::function<void(Status)> done) {
  post_to_main_thread([this, spec = std::move(spec), done = std::move(done)]() mutable {
    Status st = impl_->create(std::move(spec));
    if (done) done(std::move(st));
  });
}

void GtkShell::window_exists(const std::string& label, std::function<void(bool)> done) {
  post_to_main_thread([this, label, done = std::move(done)] { done(impl_->find(label) != nullptr); });
}

void GtkShell::current_url(const std::string& label, std::function<void(Result<std::string>)> done) {
  post_to_main_thread([this, label, done = std::move(done)] {
    Window* w = impl_->find(label);
    if (!w) return done(make_error("no window labelled " + label));
    done(view_uri(w->view));
  });
}

void GtkShell::call_function(const std::string& label, std::string function_body, Json args,
                             std::function<void(Result<Json>)> done) {
  post_to_main_thread([this, label, body = std::move(function_body), args = std::move(args), done = std::move(done)] {
    Window* w = impl_->find(label);
    if (!w) return done(make_error("no window labelled " + label));
    impl_->call_js(w, body.c_str(), json_to_call_arguments(args), done);
  });
}

void GtkShell::cookies(const std::string& label, const std::string& uri,
                       std::function<void(Result<std::vector<Cookie>>)> done) {
  post_to_main_thread([this, label, uri, done = std::move(done)] {
    Window* w = impl_->find(label);
    if (!w) return done(make_error("no window labelled " + label));
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(w->view));
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(data);
    auto* heap = new std::function<void(Result<std::vector<Cookie>>)>(done);
    webkit_cookie_manager_get_cookies(
        manager, uri.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
          std::unique_ptr<std::function<void(Result<std::vector<Cookie>>)>> cb(
              static_cast<std::function<void(Result<std::vector<Cookie>>)>*>(p));
          GError* raw = nullptr;
          GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw);
          GErrorPtr err(raw);
          if (err) return (*cb)(make_error(error_text(err.get())));
          std::vector<Cookie> out;
          for (GList* l = list; l; l = l->next) {
            auto* c = static_cast<SoupCookie*>(l->data);
            const char* domain = soup_cookie_get_domain(c);
            const char* path = soup_cookie_get_path(c);
            out.push_back(Cookie{soup_cookie_get_name(c), soup_cookie_get_value(c), domain ? domain : "",
                                 path ? path : "", soup_cookie_get_http_only(c) != FALSE,
                                 soup_cookie_get_secure(c) != FALSE});
          }
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          (*cb)(std::move(out));
        },
        heap);
  });
}

void GtkShell::set_window_event_handler(std::function<bool(const WindowEvent&)> handler) {
  impl_->event_handler = std::move(handler);
}

void GtkShell::emit_event(const std::string& window_label, const std::string& event, std::string payload_json) {
  post_to_main_thread([this, window_label, event, payload = std::move(payload_json)] {
    impl_->emit(window_label, event, payload);
  });
}

void GtkShell::show_window(const std::string& label) {
  post_to_main_thread([this, label] {
    if (Window* w = impl_->find(label)) impl_->show(w);
  });
}

void GtkShell::hide_window(const std::string& label) {
  post_to_main_thread([this, label] {
    if (Window* w = impl_->find(label)) impl_->hide(w);
  });
}

void GtkShell::unminimize_window(const std::string& label) {
  post_to_main_thread([this, label] {
    if (Window* w = impl_->find(label)) gtk_window_deiconify(GTK_WINDOW(w->toplevel));
  });
}

void GtkShell::minimize_window(const std::string& label) {
  post_to_main_thread([this, label] {
    if (Window* w = impl_->find(label)) gtk_window_iconify(GTK_WINDOW(w->toplevel));
  });
}

void GtkShell::focus_window(const std::string& label) {
  post_to_main_thread([this, label] {
    Window* w = impl_->find(label);
    if (w && w->visible) gtk_window_present(GTK_WINDOW(w->toplevel));
  });
}

void GtkShell::close_window(const std::string& label) {
  post_to_main_thread([this, label] {
    Window* w = impl_->find(label);
    if (!w) return;
    // A mapped window gets the same delete event as from its close button.
    if (gtk_widget_get_realized(w->toplevel) && w->visible) {
      gtk_window_close(GTK_WINDOW(w->toplevel));
    } else {
      impl_->request_close(w);
    }
  });
}

Result<std::shared_ptr<PageChannel>> GtkShell::channel_from_arg(const CallerInfo& caller, const Json& arg) {
  return impl_->gate.channel_from_arg(caller, arg);
}

void GtkShell::exit(int code) {
  post_to_main_thread([this, code] {
    // Destroying the views first lets WebKit hand the pages' storage to disk; then the
    // process ends without running destructors under live worker threads.
    std::vector<Window*> all;
    for (auto& [label, w] : impl_->windows) all.push_back(w.get());
    impl_->event_handler = nullptr;  // nobody keeps a window from now on
    for (Window* w : all) impl_->destroy(w);
    std::fflush(nullptr);
    g_timeout_add(
        300,
        [](gpointer c) -> gboolean {
          std::fflush(nullptr);
          ::_exit(GPOINTER_TO_INT(c));
        },
        GINT_TO_POINTER(code));
  });
}

void GtkShell::set_event_observer(
    std::function<void(const std::string&, const std::string&, const std::string&)> observer) {
  impl_->observer = std::move(observer);
}

CallerInfo GtkShell::page_caller(const std::string& label) {
  Window* w = impl_->find(label);
  if (!w) return CallerInfo{label, ""};
  return CallerInfo{label, view_uri(w->view), true, w->document};
}

void GtkShell::call_as_window(const std::string& label, const std::string& command, Json args, Responder respond) {
  Window* w = impl_->find(label);
  if (!w) return respond(make_error("no window labelled " + label));
  // The test build's control stands in for the page: the window's address as the view has it
  // (also before the first page commits), and the answer goes to the control whatever loads.
  impl_->gate.route(CallerInfo{label, view_uri(w->view), true, w->document}, command, std::move(args),
                    std::move(respond), false);
}

Json GtkShell::describe_windows() {
  Json out = Json::array();
  for (const auto& [label, w] : impl_->windows) {
    const char* title = gtk_window_get_title(GTK_WINDOW(w->toplevel));
    out.push_back({{"label", label}, {"visible", w->visible}, {"uri", view_uri(w->view)}, {"title", title ? title : ""}});
  }
  return out;
}

void GtkShell::save_screenshot(const std::string& label, const std::string& path, std::function<void(Status)> done) {
  Window* w = impl_->find(label);
  if (!w) return done(make_error("no window labelled " + label));
  struct Pending {
    std::string path;
    std::function<void(Status)> done;
  };
  webkit_web_view_get_snapshot(
      w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
        GError* raw = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw);
        GErrorPtr err(raw);
        if (!surface) return pending->done(make_error(error_text(err.get(), "no snapshot")));
        const cairo_status_t st = cairo_surface_write_to_png(surface, pending->path.c_str());
        cairo_surface_destroy(surface);
        if (st != CAIRO_STATUS_SUCCESS) return pending->done(make_error(cairo_status_to_string(st)));
        pending->done(ok_status());
      },
      new Pending{path, std::move(done)});
}

}  // namespace vesperly
