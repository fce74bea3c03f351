#include "app/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include "capture/sync_run.h"
#include "cloud/registration.h"
#include "cloud/sync_client.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/constants.h"
#include "core/runtime.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "platform/linux/browser_xdg_open.h"
#include "platform/linux/font_aliases.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/http_curl.h"
#include "platform/linux/notifier_libnotify.h"
#include "platform/linux/secret_token_store.h"
#include "platform/linux/tray_linux.h"
#include "schedule/scheduler.h"
#include "shell/app_context.h"
#include "shell/assets.h"
#include "shell/url.h"
#include "tray/tray.h"

namespace vesperly {
namespace {

constexpr int kContextBuildExitCode = 101;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// The context is built once on a thread with an 8 MiB stack, as the configuration parsing
// it does may recurse deeply; start-up waits for it.
AppContext build_context_on_big_stack(const AppContextSettings& settings) {
  struct Job {
    const AppContextSettings* settings;
    std::optional<Result<AppContext>> result;
  } job{&settings, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        pthread_setname_np(pthread_self(), "app-context");
        j->result.emplace(generated_context(embedded_asset_table(), *j->settings));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    // The one start-up failure with an exit code of its own, so that whoever started the
    // program can tell a broken build of its configuration from a crash.
    const std::string text =
        "error while building Vesperly Desktop: " + (job.result ? job.result->error() : std::string("no context"));
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(kContextBuildExitCode);
  }
  return std::move(job.result->value());
}

AppContextSettings context_settings() {
  const Endpoints& e = endpoints();
  AppContextSettings s{e.cloud_base_url, e.platform_domain, -1};
  if (auto u = parse_url(e.platform_origin); u && u->port) s.platform_port = *u->port;
  return s;
}

}  // namespace

Status setup_hook(App& app, const DataLayout& layout, bool device_token_stored) {
  create_data_folders(layout);
  static AppState* state = nullptr;  // lives until the process ends
  state = new AppState(layout.workspace_dir, layout.config_path, layout.webview_data_dir, device_token_stored);
  auto locked = state->lock();
  const CaptureSnapshot first = build_capture_snapshot(*locked);
  locked.unlock();
  app.state = state;

  // A run whose list is complete registers its items with the cloud, detached.
  app.start_registration = [&app](std::string trigger, std::uint64_t generation) {
    app.runtime->spawn(cloud_register_task(app, std::move(trigger), generation));
  };
  // The tray's sync item starts a run as the interface's sync button does.
  app.spawn_sync_flow = [&app](std::string trigger) { spawn_sync_flow(app, std::move(trigger)); };
  // The tray: the menu from `first`, the drawn bell, the start-up tooltip. A desktop without
  // any notification area is ordinary on Linux, so a tray that cannot be made is reported once
  // and the program goes on (the main window then minimises instead of hiding).
  if (auto tray = install_tray(app, first, linux_tray_factory()); !tray) {
    std::fprintf(stderr, "no tray icon: %s\n", tray.error().c_str());
  }

  // The scheduler loop: spawned on the runtime, detached, for the life of the process.
  app.runtime->spawn(scheduler_loop(app, scheduler_ports(app)));

  return ok_status();
}

void run(RunOptions options) {
  // A file-size limit (or a full quota) must fail the write that meets it, which every save
  // handles, instead of ending the process with SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  // The data folder is settled first: without a per-user place the program does not start at
  // all, before it touches D-Bus, the display or any file.
  std::filesystem::path data_dir;
  if (options.data_dir) {
    data_dir = *options.data_dir;
  } else {
    auto resolved = data_dir_from_environment();
    if (!resolved) fatal(resolved.error());
    data_dir = std::move(resolved.value());
  }
  // Before any thread reads the environment and before the toolkit or a web process reads
  // fontconfig. Without it the pages look the same, only their first layouts are slower.
  if (std::string why; !install_font_aliases(data_dir, &why)) {
    std::fprintf(stderr, "font aliases not used: %s\n", why.c_str());
  }
  // The cloud client is built once, before the shell.
  static const std::shared_ptr<SyncClientState> sync_client = [] {
    auto built = build_sync_client_state(curl_http_client_factory(), make_secret_service_token_store());
    if (!built) fatal(built.error());
    return std::move(built.value());
  }();

  // The token store is asked once for the initial flag, with no lock held: on Linux it is a
  // D-Bus round trip to the keyring, asked on a thread of its own so that it overlaps the
  // toolkit's start and the main window's creation instead of holding the window's first page
  // requests back. The answer is read before the setup hook, which nothing precedes.
  std::future<bool> device_token_stored =
      std::async(std::launch::async, [] { return has_device_token(*sync_client->token_store); });

  keep_freed_memory_for_asset_buffers();
  gtk_init(nullptr, nullptr);
  static const AppContext context = build_context_on_big_stack(context_settings());

  const DataLayout layout = data_layout(data_dir);
  create_data_folders(layout);

  static Runtime runtime;
  static App app;
  app.runtime = &runtime;
  app.sync_client = sync_client.get();
  // The desktop notifier and the default browser: D-Bus and a spawned xdg-open, never run
  // with the state lock held.
  static const std::unique_ptr<DesktopNotifier> notifier = make_libnotify_notifier();
  static const std::unique_ptr<DefaultBrowser> browser = make_xdg_open_browser();
  app.notifier = notifier.get();
  app.browser = browser.get();
  app.fast = options.fast;

  GtkShellOptions shell_options;
  shell_options.context = &context;
  shell_options.main_web_data_dir = layout.data_dir / "main-webview";
  shell_options.trusted_cert_file = endpoints().trusted_cert_file;
  if (auto u = parse_url(endpoints().platform_origin)) shell_options.trusted_cert_host = u->host;
  shell_options.open_external = [](const std::string& url) { app.browser->open_url(url); };
  static GtkShell shell(std::move(shell_options));
  app.shell = &shell;

  static Dispatcher dispatcher(app, command_table());
  shell.set_command_handler([](Invocation call) { return dispatcher.invoke_handler(std::move(call)); });
  shell.set_window_event_handler([](const WindowEvent& e) { return on_main_window_event(app, e); });

  // The main window first, then the setup hook, both before the loop runs: a page that loads
  // early has its first command handled only once AppState exists.
  WindowSpec main_spec = context.main_window.spec;
  shell.create_window(main_spec, [](Status st) {
    if (!st) fatal("cannot create the main window: " + st.error());
  });
  if (auto st = setup_hook(app, layout, device_token_stored.get()); !st) fatal("setup failed: " + st.error());
  // Nothing needed the HTTP library to show the window; the first cloud request will, and the
  // interface sends its sign-in check as soon as its page runs. Meanwhile, off this thread, the
  // library is loaded and the cloud client reads its trust store and reaches the cloud.
  preload_http_library([] { sync_client->sync_http->prepare_for(default_cloud_base_url()); });

  if (options.start_test_control) {
    options.start_test_control(app, shell);
    // Tests end the program with SIGTERM; leave as the tray's quit does, storage flushed.
    g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
      shell.exit(143);
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
  gtk_main();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace vesperly
