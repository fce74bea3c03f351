#include "capture/sync_run.h"

#include <memory>

#include "capture/ingest.h"
#include "capture/sync_timings.h"
#include "core/constants.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "embedded/page_hook_js.h"
#include "shell/await.h"
#include "shell/publish.h"
#include "shell/shell.h"

namespace vesperly {
namespace {

// The test build's --fast option shortens every wait of a run (benchmarks only).
SyncTimings timings_for(const App& app) { return app.fast ? fast_sync_timings() : sync_timings(); }

const std::string& login_label() {
  static const std::string label(kLoginWindowLabel);
  return label;
}

// The page functions are called with their values as named arguments; nothing from outside
// is ever spliced into the script text.
constexpr const char* kFetchNextCursorCall =
    "if (typeof window.__vesperlyFetchNextCursor === 'function') window.__vesperlyFetchNextCursor(cursor, count);\n"
    "return null;";
constexpr const char* kNavigateCall = "window.location.href = url;\nreturn null;";

// The lambdas hold the shell itself, never a reference to a coroutine's parameter.
Task<bool> login_window_exists(App& app) {
  Shell* shell = app.shell;
  auto start = [shell](auto done) { shell->window_exists(login_label(), std::move(done)); };
  co_return co_await await_callback<bool>(std::move(start));
}

Task<Result<std::string>> login_window_url(App& app) {
  Shell* shell = app.shell;
  auto start = [shell](auto done) { shell->current_url(login_label(), std::move(done)); };
  co_return co_await await_callback<Result<std::string>>(std::move(start));
}

// g++ 12 destroys non-trivial temporaries inside a co_await expression twice, so the
// callers below keep every such value in a named local.
Task<void> call_in_login_window(App& app, const char* body, Json args) {
  // Evaluation results and errors are of no interest; waiting keeps the calls in order.
  auto shared_args = std::make_shared<Json>(std::move(args));
  Shell* shell = app.shell;
  auto start = [shell, body, shared_args](auto done) {
    shell->call_function(login_label(), body, *shared_args, std::move(done));
  };
  co_await await_callback<Result<Json>>(std::move(start));
}

// Built outside the coroutines: g++ 12 miscompiles braced JSON initialisers inside them.
Json page_call_args(std::string cursor, int count) {
  Json args = Json::object();
  args["cursor"] = std::move(cursor);
  args["count"] = count;
  return args;
}

Json navigate_args() {
  Json args = Json::object();
  args["url"] = favourites_page_url();
  return args;
}

Task<void> request_page(App& app, std::string cursor, int count) {
  Json args = page_call_args(std::move(cursor), count);
  co_await call_in_login_window(app, kFetchNextCursorCall, std::move(args));
}

// A scroll nudge that lands while the page is still drawing its last page loads nothing, and
// the platform page does not try again by itself: every request is watched.
Task<void> request_page_watched(App& app_ref, std::string cursor, int count, std::uint64_t generation) {
  App& app = *&app_ref;
  std::uint64_t seen = 0;
  {
    auto locked = app.state->lock();
    seen = locked->list_pages_seen;
  }
  std::string sent = cursor;
  co_await request_page(app, std::move(sent), count);
  app.runtime->spawn(page_request_watch_task(app, std::move(cursor), count, generation, seen));
}

Task<bool> has_login_cookie(App& app) {
  Shell* shell = app.shell;
  auto start = [shell](auto done) { shell->cookies(login_label(), login_check_url(), std::move(done)); };
  auto cookies = co_await await_callback<Result<std::vector<Cookie>>>(std::move(start));
  if (!cookies) co_return false;
  for (const auto& c : cookies.value()) {
    if (c.value.empty()) continue;
    for (auto name : kLoginCookieNames) {
      if (c.name == name) co_return true;
    }
  }
  co_return false;
}

void show_and_focus_login(App& app) {
  app.shell->show_window(login_label());
  app.shell->focus_window(login_label());
}

bool is_one_of(const std::string& v, std::initializer_list<std::string_view> set) {
  for (auto s : set) {
    if (v == s) return true;
  }
  return false;
}

// Closes a login window left over from an earlier run and waits until it is gone.
// g++ 12 loses a reference parameter when a coroutine opens with `if (co_await ...)`: the
// coroutines here copy their handle into a local first.
Task<void> close_old_login_window(App& app_ref, SyncTimings timings) {
  App& app = *&app_ref;
  const bool exists = co_await login_window_exists(app);
  if (!exists) co_return;
  app.shell->close_window(login_label());
  auto waited = std::chrono::milliseconds(0);
  while (waited < timings.old_window_limit && co_await login_window_exists(app)) {
    co_await sleep_for(timings.window_poll);
    waited += timings.window_poll;
  }
}

// Ends the run when the user closes its login window while no task is looking (for
// example while a security check is shown).
Task<void> login_window_watch_task(App& app, std::uint64_t generation) {
  const SyncTimings timings = timings_for(app);
  for (;;) {
    co_await sleep_for(timings.window_watch_period);
    {
      auto locked = app.state->lock();
      if (locked->sync_generation != generation || !locked->sync_running || locked->list_done ||
          locked->login_window_generation != generation) {
        co_return;
      }
    }
    if (!co_await login_window_exists(app)) {
      on_login_window_gone(app, generation);
      co_return;
    }
  }
}

}  // namespace

std::string favourites_page_url() { return endpoints().platform_origin + std::string(kFavouritesPagePath); }
std::string login_check_url() { return endpoints().platform_origin + "/"; }
std::string_view page_hook_script() { return page_hook_js; }

void spawn_sync_flow(App& app, std::string trigger) { app.runtime->spawn(sync_flow_task(app, std::move(trigger))); }

Task<void> sync_flow_task(App& app, std::string trigger) {
  const SyncTimings timings = timings_for(app);
  std::uint64_t generation = 0;
  std::filesystem::path data_dir;
  {
    auto locked = app.state->lock();
    if (locked->sync_running) {
      const bool bring_forward =
          trigger != "scheduled" && is_one_of(locked->stage, {"waiting_login", "scenario_risk_paused"});
      locked.unlock();
      if (bring_forward && co_await login_window_exists(app)) show_and_focus_login(app);
      co_return;
    }
    AppStateInner& s = *locked;
    s.sync_running = true;
    generation = ++s.sync_generation;
    s.trigger = trigger;
    s.list_done = false;
    s.items.clear();
    s.item_order.clear();
    s.sample_results.clear();
    s.pages_captured = 0;
    s.active_scenario.reset();
    s.last_error.reset();
    s.pending_quote.reset();
    set_stage(s, "checking_session", sync_texts::kCheckingTitle, sync_texts::kCheckingSubtitle);
    push_log(s, "开始同步任务（来源：" + trigger + "）。");
    data_dir = s.webview_data_dir;
    publish(app, locked);
  }

  for (;;) {
    {
      auto locked = app.state->lock();
      if (!locked->login_window_building) {
        locked->login_window_building = true;
        break;
      }
    }
    co_await sleep_for(timings.window_poll);
  }
  co_await close_old_login_window(app, timings);
  {
    // The new window's page may report before the build's answer comes back here, so its
    // messages count from now on. A run cancelled meanwhile builds nothing.
    auto locked = app.state->lock();
    if (locked->sync_generation != generation || !locked->sync_running) {
      locked->login_window_building = false;
      co_return;
    }
    locked->login_window_generation = generation;
  }
  WindowSpec spec;
  spec.label = login_label();
  spec.title = std::string(kLoginWindowTitle);
  spec.url = favourites_page_url();
  spec.width = kLoginWindowWidth;
  spec.height = kLoginWindowHeight;
  spec.visible = false;
  spec.website_data_dir = data_dir;
  spec.init_script = std::string(page_hook_script());
  // The platform's pages are remote: a message far beyond any list page is refused unread.
  spec.max_message_bytes = kMaxRawIngestMessageBytes;
  spec.oversized_message_error = std::string(kCapturePayloadTooLarge);
  auto shared_spec = std::make_shared<WindowSpec>(std::move(spec));
  Shell* shell = app.shell;
  auto start_build = [shell, shared_spec](auto done) { shell->create_window(*shared_spec, std::move(done)); };
  Status built = co_await await_callback<Status>(std::move(start_build));
  auto locked = app.state->lock();
  locked->login_window_building = false;
  const bool current = locked->sync_generation == generation && locked->sync_running;
  if (!built || !current) {
    if (locked->login_window_generation == generation) locked->login_window_generation = 0;
  }
  if (!built) {
    if (!current) co_return;  // a failure of a run that was cancelled meanwhile changes nothing
    locked->sync_running = false;
    locked->last_error = std::string(sync_texts::kBuildFailedErrorPrefix) + built.error();
    set_stage(*locked, "error", sync_texts::kBuildFailedTitle, built.error());
    publish(app, locked);
    co_return;
  }
  if (!current) {
    locked.unlock();
    app.shell->close_window(login_label());
    co_return;
  }
  locked.unlock();
  spawn_login_wait(app, generation, trigger);
  app.runtime->spawn(login_window_watch_task(app, generation));
}

void spawn_login_wait(App& app, std::uint64_t generation, std::string trigger) {
  app.runtime->spawn(login_wait_task(app, generation, std::move(trigger)));
}

Task<void> login_wait_task(App& app, std::uint64_t generation, std::string trigger) {
  const SyncTimings timings = timings_for(app);
  bool shown = false;
  const bool scheduled = trigger == "scheduled";
  co_await sleep_for(timings.first_login_check);
  for (;;) {
    {
      auto locked = app.state->lock();
      if (locked->sync_generation != generation || !locked->sync_running) co_return;
    }
    if (!co_await login_window_exists(app)) {
      on_login_window_gone(app, generation);
      co_return;
    }
    bool ahead = false;
    {
      auto locked = app.state->lock();
      ahead = is_one_of(locked->stage, {"syncing_list", "registering_cloud", "awaiting_confirm", "completed"}) ||
              !locked->items.empty();
    }
    const bool logged_in = !ahead && co_await has_login_cookie(app);
    if (ahead || logged_in) break;

    if (!shown) {
      if (scheduled) {
        auto locked = app.state->lock();
        if (locked->sync_generation != generation || !locked->sync_running) co_return;
        locked->sync_running = false;
        set_stage(*locked, "waiting_login", sync_texts::kExpiredTitle, sync_texts::kExpiredSubtitle);
        publish(app, locked);
        app.shell->close_window(login_label());
        co_return;
      }
      shown = true;
      show_and_focus_login(app);
      auto locked = app.state->lock();
      set_stage(*locked, "waiting_login", sync_texts::kQrTitle, sync_texts::kQrSubtitle);
      push_log(*locked, sync_texts::kQrLog);
      publish(app, locked);
    }
    co_await sleep_for(timings.login_check_period);
  }

  hide_window_then_show_main(app, login_label(), !scheduled);
  bool proceed = false;
  {
    auto locked = app.state->lock();
    if (locked->sync_generation != generation) co_return;
    if (is_one_of(locked->stage, {"checking_session", "waiting_login"})) {
      set_stage(*locked, "syncing_list", sync_texts::kSyncingTitle, sync_texts::kLoginFoundSubtitle);
      push_log(*locked, "检测到已登录态（来源：" + trigger + "），窗口保持隐藏。");
    }
    // Pages already arriving, or a list already complete: the first page is not asked for.
    proceed = locked->items.empty() && !locked->list_done;
    publish(app, locked);
  }
  if (!proceed) co_return;

  auto url = co_await login_window_url(app);
  if (url && url.value().find(kFavouritesPageMarker) == std::string::npos) {
    Json args = navigate_args();
    co_await call_in_login_window(app, kNavigateCall, std::move(args));
    co_await sleep_for(timings.after_navigation);
  }
  std::string first_cursor = "0";
  co_await request_page_watched(app, std::move(first_cursor), kFirstPageCount, generation);
}

Task<void> fetch_next_page_task(App& app_ref, std::string cursor, std::uint64_t generation) {
  App& app = *&app_ref;
  const auto delay = draw_page_delay(timings_for(app));
  co_await sleep_for(delay);
  {
    auto locked = app.state->lock();
    if (locked->sync_generation != generation || locked->list_done || locked->stage != "syncing_list") co_return;
  }
  if (!co_await login_window_exists(app)) {
    on_login_window_gone(app, generation);
    co_return;
  }
  co_await request_page_watched(app, std::move(cursor), kFurtherPageCount, generation);
}

Task<void> page_request_watch_task(App& app_ref, std::string cursor, int count, std::uint64_t generation,
                                   std::uint64_t seen) {
  App& app = *&app_ref;
  const SyncTimings timings = timings_for(app);
  for (int repeats = 0;; ++repeats) {
    co_await sleep_for(timings.page_request_retry);
    {
      auto locked = app.state->lock();
      AppStateInner& s = *locked;
      // A page came (its own handling asks for the next one), or the run moved on: a paused
      // run waits for the user, and a finished or cancelled one needs nothing more.
      if (s.sync_generation != generation || !s.sync_running || s.list_done || s.list_pages_seen != seen ||
          s.stage != "syncing_list") {
        co_return;
      }
      if (repeats == kPageRequestRetries) {
        // Checked and ended under one lock, so a page cannot slip in between. The items stay.
        s.sync_running = false;
        s.login_window_generation = 0;
        s.last_error = std::string(sync_texts::kStalledErrorPrefix) + std::to_string(s.items.size()) + " 条收藏";
        set_stage(s, "error", sync_texts::kStalledTitle, sync_texts::kStalledSubtitle);
        push_log(s, sync_texts::kStalledLog);
        publish(app, locked);
        app.shell->close_window(login_label());
        co_return;
      }
    }
    if (!co_await login_window_exists(app)) {
      on_login_window_gone(app, generation);
      co_return;
    }
    std::string again = cursor;
    co_await request_page(app, std::move(again), count);
  }
}

void on_login_window_gone(App& app, std::uint64_t window_generation) {
  auto locked = app.state->lock();
  AppStateInner& s = *locked;
  if (window_generation == 0 || !s.sync_running || s.list_done || s.sync_generation != window_generation ||
      s.login_window_generation != window_generation) {
    return;
  }
  s.sync_running = false;
  s.login_window_generation = 0;
  set_stage(s, "error", sync_texts::kWindowClosedTitle, sync_texts::kWindowClosedSubtitle);
  push_log(s, sync_texts::kWindowClosedLog);
  publish(app, locked);
}

Task<void> start_auto_sync(App& app, std::string trigger) {
  spawn_sync_flow(app, std::move(trigger));
  co_return;
}

Task<OJson> cancel_sync(App& app) {
  {
    // The window about to close is no longer the run's: its going is not the user's doing.
    auto locked = app.state->lock();
    locked->login_window_generation = 0;
  }
  if (co_await login_window_exists(app)) app.shell->close_window(login_label());
  auto locked = app.state->lock();
  locked->sync_running = false;
  locked->list_done = false;
  locked->sync_generation += 1;
  set_stage(*locked, "idle", sync_texts::kCancelTitle, sync_texts::kCancelSubtitle);
  push_log(*locked, sync_texts::kCancelLog);
  co_return to_json(publish(app, locked));
}

Task<void> stop_or_focus_login(App& app) {
  App* handle = &app;
  const bool exists = co_await login_window_exists(*handle);
  if (exists) {
    show_and_focus_login(*handle);
    co_return;
  }
  spawn_sync_flow(*handle, "manual");
}

}  // namespace vesperly
