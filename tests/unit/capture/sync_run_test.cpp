/*
 * Runs the sync flow against the fixture's fake shell and checks the resulting state, the recorded
 * window calls and the cursors of the page requests. spawn_sync_flow starts a run on the fixture's
 * runtime, and messages from the page are imitated by calling ingest_xhr_capture. That work goes
 * on beside the test's thread, so a test first waits with wait_for or eventually and compares
 * afterwards. The shared AppStateInner is reached through f.lock(), and the guard must be gone
 * before a test waits for further progress. sync_generation numbers the runs, which lets a delayed
 * task notice that its run has been replaced.
 */
#include "capture/sync_run.h"

#include <gtest/gtest.h>

#include <future>

#include "capture/ingest.h"
#include "capture_fixture.h"
#include "embedded/page_hook_js.h"

namespace vesperly {
namespace {

using testing::CaptureFixture;

constexpr const char* kListPath = "/aweme/v1/web/aweme/listcollection/";
// Handed in with each imitated message, so that it appears to come from the login window while
// that shows the favourites page.
const CallerInfo kLoginCaller{"douyin-login", "https://www.douyin.com/user/self?showTab=favorite_collection", true};

// Compares whole entries and counts since the fixture was made, so a test that expects a second
// call looks for 2, not for one more since its last check.
std::size_t count_calls(CaptureFixture& f, const std::string& call) {
  std::size_t n = 0;
  for (const auto& c : f.shell.calls()) n += c == call;
  return n;
}

// Ids are 5000000 plus the index: page(0, 5, ...) holds 5000000 to 5000004. They have seven
// digits, enough for a valid id, and ranges that do not overlap give distinct items, so page(0,
// 10) and page(10, 20) add up to 30.
std::string page(int first, int count, bool has_more, std::string cursor) {
  Json p = {{"status_code", 0}, {"has_more", has_more}, {"cursor", cursor}, {"aweme_list", Json::array()}};
  for (int i = first; i < first + count; ++i) p["aweme_list"].push_back(Json{{"aweme_id", std::to_string(5000000 + i)}});
  return p.dump();
}

HookPayload capture(std::string body) { return {"capture", "fetch", "GET", kListPath, 200, body.size(), body}; }

// Counts lines that contain the text, so a line holding it twice counts once. It takes the state
// rather than the fixture because callers already hold the lock.
std::size_t log_count(const AppStateInner& s, std::string_view text) {
  std::size_t n = 0;
  for (const auto& l : s.logs) n += l.find(text) != std::string::npos;
  return n;
}

TEST(SyncRun, StoredLoginNeverShowsTheWindowAndAsksForTheFirstPage) {
  CaptureFixture f;
  f.shell.logged_in = true;
  spawn_sync_flow(f.app, "manual");
  // The page request is the last step of the login phase, so once it is seen the window calls,
  // texts and log lines checked below are in place.
  ASSERT_TRUE(CaptureFixture::eventually([&] { return !f.shell.page_requests().empty(); }));

  const WindowSpec spec = f.shell.last_spec();
  EXPECT_EQ(spec.label, "douyin-login");
  EXPECT_EQ(spec.title, "晓笺 · 抖音安全连接（登录成功自动收起）");
  EXPECT_EQ(spec.url, "https://www.douyin.com/user/self?from_tab_name=main&showTab=favorite_collection");
  EXPECT_EQ(spec.width, 980);
  EXPECT_EQ(spec.height, 740);
  EXPECT_FALSE(spec.visible);
  EXPECT_EQ(spec.init_script, std::string(page_hook_js));
  // Equality alone would also hold if the embedded script were empty; looking for the marker
  // inside it rules that out.
  EXPECT_NE(spec.init_script.find("__vesperlyHookInstalled"), std::string::npos);
  {
    auto s = f.lock();
    EXPECT_EQ(spec.website_data_dir, s->webview_data_dir);
    EXPECT_EQ(s->stage, "syncing_list");
    EXPECT_EQ(s->stage_title, "已连接抖音，正在安静同步最近 30 条收藏…");
    EXPECT_EQ(s->stage_subtitle, "登录窗口已自动收起，正在后台整理你的收藏清单，完成后先报价再精读。");
    EXPECT_EQ(log_count(*s, "开始同步任务（来源：manual）。"), 1u);
    EXPECT_EQ(log_count(*s, "检测到已登录态（来源：manual），窗口保持隐藏。"), 1u);
    EXPECT_TRUE(s->sync_running);
    EXPECT_EQ(s->sync_generation, 1u);
  }
  EXPECT_EQ(f.shell.page_requests(), std::vector<std::string>{"0"});
  EXPECT_EQ(f.shell.script_calls().back().args["count"], 20);
  EXPECT_EQ(count_calls(f, "show douyin-login"), 0u);
  // The window is built invisible and still hidden once, while the main window is brought up.
  EXPECT_EQ(count_calls(f, "hide douyin-login"), 1u);
  EXPECT_EQ(count_calls(f, "show main"), 1u);
  EXPECT_EQ(f.shell.cookie_uris().front(), "https://www.douyin.com/");
  // The first publish carried the checking texts.
  ASSERT_FALSE(f.shell.events().empty());
  // The first event is searched because the state itself has already moved on to the syncing
  // texts.
  EXPECT_NE(f.shell.events().front().payload.find("正在静默确认抖音连接…"), std::string::npos);
}

TEST(SyncRun, ManualRunWithoutLoginShowsTheQrWindowOnceThenProceeds) {
  CaptureFixture f;
  spawn_sync_flow(f.app, "tray_manual");
  ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.stage == "waiting_login"; }));
  // Five cookie reads mean that the login poll has gone round several times, so the single "show"
  // below proves that the window is not raised again on each round.
  ASSERT_TRUE(CaptureFixture::eventually([&] { return f.shell.cookie_uris().size() >= 5; }));
  {
    auto s = f.lock();
    EXPECT_EQ(s->stage_title, "请用手机抖音扫码，成功后自动收起");
    EXPECT_EQ(log_count(*s, "未检测到本机登录态，已打开独立扫码窗。"), 1u);
  }
  EXPECT_EQ(count_calls(f, "show douyin-login"), 1u);
  EXPECT_EQ(count_calls(f, "focus douyin-login"), 1u);

  // A second start while the QR window waits brings it forward; a scheduled one does not.
  spawn_sync_flow(f.app, "manual");
  ASSERT_TRUE(CaptureFixture::eventually([&] { return count_calls(f, "show douyin-login") == 2; }));
  // Checked at the end of the test: the show count is still 2, so this start did not raise the
  // window.
  spawn_sync_flow(f.app, "scheduled");

  // The address changes before the login does. The other way round, a poll could see the login
  // while the old address was still in place and skip the navigation.
  f.shell.set_url_override("https://www.douyin.com/?recommend=1");
  f.shell.logged_in = true;
  ASSERT_TRUE(CaptureFixture::eventually([&] { return !f.shell.page_requests().empty(); }));
  auto calls = f.shell.script_calls();
  ASSERT_GE(calls.size(), 2u);
  // Not on the favourites page: navigate first, the address passed as a value.
  EXPECT_NE(calls[calls.size() - 2].body.find("window.location.href = url"), std::string::npos);
  // The page request is the last script call, so the navigation is the one before it.
  EXPECT_EQ(calls[calls.size() - 2].args["url"],
            "https://www.douyin.com/user/self?from_tab_name=main&showTab=favorite_collection");
  auto s = f.lock();
  EXPECT_EQ(s->stage, "syncing_list");
  // Three starts led to one run: one generation, one start line in the log and one window built.
  EXPECT_EQ(s->sync_generation, 1u);
  EXPECT_EQ(log_count(*s, "未检测到本机登录态，已打开独立扫码窗。"), 1u);
  EXPECT_EQ(log_count(*s, "开始同步任务"), 1u);
  EXPECT_EQ(count_calls(f, "show douyin-login"), 2u);
  EXPECT_EQ(f.shell.builds, 1);
}

TEST(SyncRun, ScheduledRunWithoutLoginEndsWithTheExpiredTexts) {
  CaptureFixture f;
  spawn_sync_flow(f.app, "scheduled");
  // The stage alone is not enough, since a manual run waiting for the scan has the same one;
  // sync_running being false shows that this run has ended.
  ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.stage == "waiting_login" && !s.sync_running; }));
  ASSERT_TRUE(CaptureFixture::eventually([&] { return count_calls(f, "close douyin-login") == 1; }));
  auto s = f.lock();
  EXPECT_EQ(s->stage_title, "抖音连接已过期，等待重新扫码");
  EXPECT_EQ(s->stage_subtitle, "定时同步检测到登录已失效，请点击主界面「同步抖音收藏」重新扫码一次。");
  EXPECT_EQ(s->logs.size(), 1u);  // only the run start
  // A run that ends by itself keeps its number, unlike a cancelled one, which moves it on.
  EXPECT_EQ(s->sync_generation, 1u);
  EXPECT_EQ(count_calls(f, "show douyin-login"), 0u);
  EXPECT_EQ(count_calls(f, "show main"), 0u);
}

TEST(SyncRun, RunStartResetsTheRunButKeepsTheCounters) {
  CaptureFixture f;
  {
    // Each field gets a value that differs from its fresh state, so that a reset and a kept value
    // can be told apart afterwards.
    auto s = f.lock();
    s->items.emplace("1234567", CapturedItem{});
    s->item_order.push_back("1234567");
    s->pages_captured = 3;
    s->risk_events = 2;
    s->endpoint_counts["/x"] = 1;
    s->last_risk_reason = "r";
    s->last_error = "e";
    s->active_scenario = MockScenario::risk_paused;
    s->list_done = true;
    s->sample_results.push_back({});
  }
  spawn_sync_flow(f.app, "someone's own trigger");
  // sync_running was false before, so seeing it true marks the new run. Without a stored login no
  // page is requested, and nothing refills the cleared lists.
  ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.sync_running; }));
  auto s = f.lock();
  EXPECT_TRUE(s->items.empty());
  EXPECT_TRUE(s->item_order.empty());
  EXPECT_TRUE(s->sample_results.empty());
  EXPECT_EQ(s->pages_captured, 0u);
  EXPECT_FALSE(s->list_done);
  EXPECT_FALSE(s->last_error);
  EXPECT_FALSE(s->active_scenario);
  // The trigger is kept as given, even when it is none of the known words.
  EXPECT_EQ(s->trigger, "someone's own trigger");
  // The risk count, the endpoint counts and the last risk reason outlive a run start; last_error
  // does not.
  EXPECT_EQ(s->risk_events, 2u);
  EXPECT_EQ(s->endpoint_counts.size(), 1u);
  EXPECT_EQ(s->last_risk_reason, "r");
}

TEST(SyncRun, SecondStartDuringPagingDoesNothing) {
  CaptureFixture f;
  f.shell.logged_in = true;
  spawn_sync_flow(f.app, "manual");
  ASSERT_TRUE(CaptureFixture::eventually([&] { return !f.shell.page_requests().empty(); }));
  // Taken once paging has begun. A refused start must not publish either, so the number of events
  // has to stay the same.
  const auto events = f.shell.events().size();
  for (const auto& trigger : {"manual", "tray_manual", "scheduled"}) {
    f.runtime.spawn(sync_flow_task(f.app, trigger));
  }
  // There is no event to wait for when nothing should happen, so the test gives the three tasks a
  // fixed time to do something wrong.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(f.shell.events().size(), events);
  EXPECT_EQ(f.shell.builds, 1);
  EXPECT_EQ(count_calls(f, "show douyin-login"), 0u);
}

TEST(SyncRun, BuildFailureEndsTheRun) {
  CaptureFixture f;
  f.shell.fail_build = true;
  spawn_sync_flow(f.app, "manual");
  ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.stage == "error"; }));
  auto s = f.lock();
  // A flag left set here would have every later start treated as a second one and refused.
  EXPECT_FALSE(s->sync_running);
  EXPECT_EQ(s->stage_title, "无法打开抖音连接窗口");
  EXPECT_EQ(s->stage_subtitle, "no display");
  // The subtitle carries the bare reason, while last_error joins the title and the reason.
  EXPECT_EQ(s->last_error, "无法打开抖音连接窗口：no display");
}

TEST(SyncRun, OldWindowIsClosedBeforeTheNewOneIsBuilt) {
  CaptureFixture f;
  // A window with the same label is left over from before the run. Its build is recorded too,
  // which is why the wait below looks for two "create" entries.
  f.shell.create_window({"douyin-login", "old", "https://www.douyin.com/", 1, 1, false, {}, "", 0, ""}, [](Status) {});
  f.shell.logged_in = true;
  spawn_sync_flow(f.app, "manual");
  // Wait for the recorded call, not the build counter: the fake counts a build before it
  // records the call.
  ASSERT_TRUE(CaptureFixture::eventually([&] {
    const auto c = f.shell.calls();
    return std::count(c.begin(), c.end(), "create douyin-login") == 2;
  }));
  auto calls = f.shell.calls();
  auto close = std::find(calls.begin(), calls.end(), "close douyin-login");
  // The search runs backwards to find the run's own build, not the leftover one. For create,
  // close, create it stops at the last entry; rend() - build - 1 turns that into the forward index
  // 2, which is greater than the 1 of the close.
  auto build = std::find(calls.rbegin(), calls.rend(), "create douyin-login");
  ASSERT_NE(close, calls.end());
  EXPECT_LT(close - calls.begin(), calls.rend() - build - 1);
}

TEST(SyncRun, CancelDuringThePageDelayThenANewRunLeavesTheOldTaskIdle) {
  auto timings = CaptureFixture::quick_timings();
  // Equal bounds make the delay exact. It must be long enough for both the cancel and the new run
  // to fall inside it.
  timings.page_delay_min = timings.page_delay_max = std::chrono::milliseconds(150);
  CaptureFixture f(timings);
  f.shell.logged_in = true;
  spawn_sync_flow(f.app, "manual");
  ASSERT_TRUE(CaptureFixture::eventually([&] { return !f.shell.page_requests().empty(); }));
  // The page says that more follow, so the first run now has a task waiting to request
  // "old-cursor".
  ASSERT_TRUE(ingest_xhr_capture(f.app, kLoginCaller, capture(page(0, 5, true, "old-cursor"))));

  // cancel_sync is a coroutine and has to run on the runtime; the promise carries its snapshot
  // back to this thread, which blocks in get().
  std::promise<OJson> cancelled;
  f.runtime.spawn([&]() -> Task<void> { cancelled.set_value(co_await cancel_sync(f.app)); });
  const OJson snap = cancelled.get_future().get();
  EXPECT_EQ(snap["stage"], "idle");
  EXPECT_EQ(snap["stage_title"], "已取消本次同步");
  EXPECT_EQ(snap["total_unique"], 5);  // the cancelled run's items stay visible
  {
    auto s = f.lock();
    EXPECT_FALSE(s->sync_running);
    // Cancelling moves the number from 1 to 2 and the next start to 3, so the waiting task of run
    // 1 no longer matches.
    EXPECT_EQ(s->sync_generation, 2u);
    EXPECT_EQ(log_count(*s, "用户已取消当前同步任务。"), 1u);
  }
  spawn_sync_flow(f.app, "manual");
  ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.sync_generation == 3 && s.stage == "syncing_list"; }));
  ASSERT_TRUE(CaptureFixture::eventually([&] { return f.shell.page_requests().size() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // past the old task's delay
  // One first-page request for each run. A task that had not noticed the change would have added
  // "old-cursor".
  EXPECT_EQ(f.shell.page_requests(), (std::vector<std::string>{"0", "0"}));
  auto s = f.lock();
  EXPECT_TRUE(s->items.empty());
  EXPECT_TRUE(s->sync_running);
}

TEST(SyncRun, CancelDuringTheFirstWaitEndsTheLoginWait) {
  auto timings = CaptureFixture::quick_timings();
  // Long enough that the cancel comes within it on a busy machine (a sanitizer run under load
  // took over 100 ms from the window's build to the cancel).
  timings.first_login_check = std::chrono::milliseconds(1000);
  CaptureFixture f(timings);
  f.shell.logged_in = true;
  spawn_sync_flow(f.app, "manual");
  ASSERT_TRUE(CaptureFixture::eventually([&] { return f.shell.builds == 1; }));
  std::promise<OJson> cancelled;
  f.runtime.spawn([&]() -> Task<void> { cancelled.set_value(co_await cancel_sync(f.app)); });
  cancelled.get_future().get();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // past the end of the wait
  // The login was available all along, so a check made after the wait would have read the cookies
  // and gone on to request a page.
  EXPECT_TRUE(f.shell.cookie_uris().empty());
  EXPECT_TRUE(f.shell.page_requests().empty());
  auto s = f.lock();
  EXPECT_EQ(s->stage, "idle");
}

TEST(SyncRun, LoginWaitAfterTheHookWasFaster) {
  // "before" holds the messages handed in ahead of the first login check; first_page says whether
  // the login wait still has to request the first page itself.
  struct Case {
    std::string name;
    std::vector<HookPayload> before;
    std::string stage_after;
    bool first_page;
  };
  // After a login or risk message no items are there yet, so the first page is still requested,
  // and the paused stage is left as it is. When a page has already arrived, asking for the first
  // one again would be pointless.
  const std::vector<Case> cases = {
      {"auth first", {{"auth", "fetch", "AUTH", kListPath, 200, 0, "LOGGED_IN"}}, "syncing_list", true},
      {"risk first", {{"risk", "dom", "DOM", "/user/self", 429, 0, "CAPTCHA_OR_VERIFY_MODAL_DETECTED"}}, "scenario_risk_paused", true},
      {"items first", {capture(page(0, 3, true, "c"))}, "syncing_list", false},
  };
  for (const auto& c : cases) {
    auto timings = CaptureFixture::quick_timings();
    timings.first_login_check = std::chrono::milliseconds(100);
    timings.page_delay_min = timings.page_delay_max = std::chrono::milliseconds(2000);  // keep paging out of the way
    CaptureFixture f(timings);
    f.shell.logged_in = true;
    spawn_sync_flow(f.app, "manual");
    // The window now belongs to run 1, but the 100 ms before the first login check are still
    // running; the messages have to land in that gap.
    ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.login_window_generation == 1; }));
    for (const auto& m : c.before) ASSERT_TRUE(ingest_xhr_capture(f.app, kLoginCaller, m));
    // Taken after the messages, whose own log lines are thereby left out of the comparison at the
    // end.
    const auto logs_before = f.lock()->logs.size();
    // The login message accounts for one "show main" of its own, so that case waits for the
    // second.
    ASSERT_TRUE(CaptureFixture::eventually([&] { return count_calls(f, "show main") >= (c.name == "auth first" ? 2u : 1u); }))
        << c.name;
    if (c.first_page) {
      // asked for after the window was shown; on a busy machine that can take a while
      EXPECT_TRUE(CaptureFixture::eventually([&] { return !f.shell.page_requests().empty(); })) << c.name;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a page would have been asked for by now
    }
    EXPECT_EQ(f.shell.page_requests().size(), c.first_page ? 1u : 0u) << c.name;
    auto s = f.lock();
    EXPECT_EQ(s->stage, c.stage_after) << c.name;
    EXPECT_EQ(s->logs.size(), logs_before) << c.name;  // the login wait wrote nothing
  }
}

TEST(SyncRun, FurtherPagesStopWhenTheRunMovedOn) {
  struct Case {
    std::string name;
    std::function<void(AppStateInner&)> change;
  };
  // Each case changes one condition that the task has to look at again after its delay, not just
  // when it is started.
  const std::vector<Case> cases = {
      {"list done", [](AppStateInner& s) { s.list_done = true; }},
      {"paused", [](AppStateInner& s) { s.stage = "scenario_risk_paused"; }},
      {"replaced", [](AppStateInner& s) { s.sync_generation += 1; }},
  };
  for (const auto& c : cases) {
    auto timings = CaptureFixture::quick_timings();
    timings.page_delay_min = timings.page_delay_max = std::chrono::milliseconds(60);
    CaptureFixture f(timings);
    // The window has to exist; without one, the absence of a request would prove nothing.
    f.shell.create_window({"douyin-login", "t", "https://www.douyin.com/", 1, 1, false, {}, "", 0, ""}, [](Status) {});
    {
      auto s = f.lock();
      s->sync_running = true;
      s->sync_generation = 1;
      s->stage = "syncing_list";
    }
    // The last argument is the run the task belongs to, matching the generation set by hand above.
    f.runtime.spawn(fetch_next_page_task(f.app, "c", 1));
    // The guard is a temporary that lives to the end of this statement, so the change is made
    // under the lock and the task can go on afterwards. It falls within the 60 ms delay.
    c.change(*f.lock());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(f.shell.page_requests().empty()) << c.name;
  }
  // The counterpart: the same setup without a change does request "c", so the silence above comes
  // from the changes.
  CaptureFixture f;
  f.shell.create_window({"douyin-login", "t", "https://www.douyin.com/", 1, 1, false, {}, "", 0, ""}, [](Status) {});
  {
    auto s = f.lock();
    s->sync_running = true;
    s->sync_generation = 1;
    s->stage = "syncing_list";
  }
  f.runtime.spawn(fetch_next_page_task(f.app, "c", 1));
  ASSERT_TRUE(CaptureFixture::eventually([&] { return f.shell.page_requests() == std::vector<std::string>{"c"}; }));
}

// A page request that no list page follows (the nudge landed while the page was still
// drawing) is sent again a bounded number of times; then the run ends and keeps its items.
TEST(SyncRun, UnansweredPageRequestsAreRepeatedThenTheRunEnds) {
  SyncTimings timings = CaptureFixture::quick_timings();
  timings.page_request_retry = std::chrono::milliseconds(30);
  CaptureFixture f(timings);
  f.shell.logged_in = true;
  // The first page answers its request at once: handed in from the test's thread instead, it
  // could come after the short repeat interval on a loaded machine and be asked for twice.
  std::atomic<bool> first_taken{false};
  f.shell.on_page_request = [&](const std::string& cursor) {
    if (cursor == "0") first_taken = static_cast<bool>(ingest_xhr_capture(f.app, kLoginCaller, capture(page(0, 5, true, "c1"))));
  };
  spawn_sync_flow(f.app, "manual");
  ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.stage == "error"; }));
  // If the first page had been refused, the run could also have ended in an error, but for another
  // reason.
  EXPECT_TRUE(first_taken);

  // One first request, answered; then one request for "c1" and three repeats, none answered.
  EXPECT_EQ(f.shell.page_requests(), (std::vector<std::string>{"0", "c1", "c1", "c1", "c1"}));
  {
    auto s = f.lock();
    EXPECT_FALSE(s->sync_running);
    EXPECT_EQ(s->stage_title, "抖音收藏页没有继续加载，本次同步已结束");
    EXPECT_EQ(s->stage_subtitle, "已收到的收藏仍然保留；随时可以再次点击同步抖音收藏。");
    // The message names the number of items kept, here the five of the first page.
    EXPECT_EQ(s->last_error, std::optional<std::string>("抖音收藏页多次翻页没有回应，已保留收到的 5 条收藏"));
    EXPECT_EQ(s->items.size(), 5u);
    EXPECT_EQ(log_count(*s, "翻页请求多次没有回应，已结束本次同步并保留已收到的收藏。"), 1u);
  }
  EXPECT_TRUE(CaptureFixture::eventually([&] { return count_calls(f, "close douyin-login") == 1; }));
  // The kept items also reach the export file, not just the state in memory.
  EXPECT_NE(f.read_export().find("\"total_unique\": 5"), std::string::npos);
}

TEST(SyncRun, APageAfterARepeatedRequestKeepsTheRunGoing) {
  SyncTimings timings = CaptureFixture::quick_timings();
  timings.page_request_retry = std::chrono::milliseconds(300);
  CaptureFixture f(timings);
  f.shell.logged_in = true;
  // The first request goes unanswered once; the page comes with the repeat, and the next page
  // with its own request. Handed in from the test's thread, a page could come only after a
  // further repeat on a loaded machine.
  std::atomic<int> first_requests{0};
  std::atomic<int> taken{0};
  f.shell.on_page_request = [&](const std::string& cursor) {
    // The counter goes up only for cursor "0", because && stops early for others. The first such
    // request is ignored and the second brings ten items.
    if (cursor == "0" && ++first_requests == 2) taken += static_cast<bool>(ingest_xhr_capture(f.app, kLoginCaller, capture(page(0, 10, true, "c1"))));
    // Twenty more items with has_more false end the list at 30, so "c2" is not meant to be
    // requested.
    if (cursor == "c1") taken += static_cast<bool>(ingest_xhr_capture(f.app, kLoginCaller, capture(page(10, 20, false, "c2"))));
  };
  spawn_sync_flow(f.app, "manual");
  // The last page's registration can start before its hand-in has returned to count it: wait
  // for both (leaving earlier would also let the hand-in write to a counter already gone).
  ASSERT_TRUE(CaptureFixture::eventually([&] { return !f.registrations().empty() && taken == 2; })) << "pages taken: " << taken.load();
  auto s = f.lock();
  EXPECT_EQ(s->stage, "syncing_list");
  // An answered repeat does not count against the run: it is still going after the list is
  // complete.
  EXPECT_TRUE(s->sync_running);
  EXPECT_EQ(s->items.size(), 30u);
  EXPECT_EQ(f.shell.page_requests()[0], "0");
  EXPECT_EQ(f.shell.page_requests()[1], "0");
  EXPECT_EQ(f.shell.page_requests()[2], "c1");
}

TEST(SyncRun, PageDelayStaysWithinItsBounds) {
  // Uses the default timings, not the quick ones of the fixture, so the real bounds are tested.
  const SyncTimings t;
  bool saw_low = false, saw_high = false;
  // Both ends belong to the range. It has 1001 whole milliseconds, so with an even spread each end
  // should turn up about 20 times in 20000 draws.
  for (int i = 0; i < 20000; ++i) {
    const auto d = draw_page_delay(t).count();
    ASSERT_GE(d, 1600);
    ASSERT_LE(d, 2600);
    saw_low |= d == 1600;
    saw_high |= d == 2600;
  }
  EXPECT_TRUE(saw_low);
  EXPECT_TRUE(saw_high);
}

TEST(SyncRun, LoginWindowClosedByHandEndsTheRun) {
  struct Case {
    std::string name;
    bool logged_in;
  };
  // Without a login the run stops at the QR window; with one it goes on to paging. Closing the
  // window has to end both.
  for (const auto& c : std::vector<Case>{{"while the QR window waits", false}, {"while paging", true}}) {
    CaptureFixture f;
    f.shell.logged_in = c.logged_in;
    spawn_sync_flow(f.app, "manual");
    ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.stage == "waiting_login" || s.stage == "syncing_list"; }));
    // The qualified name calls FakeShell's own version directly, bypassing any override in a
    // derived class.
    f.shell.FakeShell::close_window("douyin-login");
    ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return !s.sync_running; })) << c.name;
    {
      auto s = f.lock();
      EXPECT_EQ(s->stage, "error") << c.name;
      EXPECT_EQ(s->stage_title, "抖音连接窗口已关闭，本次同步已结束");
      EXPECT_EQ(log_count(*s, "抖音连接窗口被手动关闭，已结束本次同步。"), 1u);
    }
    // And the next start is not refused.
    spawn_sync_flow(f.app, "manual");
    // Closing by hand did not move the number on, so the next run is 2; after a cancel it would
    // have been 3.
    ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.sync_running && s.sync_generation == 2; })) << c.name;
  }
}

TEST(SyncRun, MessagesOfTheNewWindowCountBeforeItsBuildIsAnswered) {
  CaptureFixture f;
  f.shell.logged_in = true;
  // Runs while the flow is still waiting to hear that its window was built. The page must be
  // accepted already, otherwise the first items of a fast page would be lost.
  f.shell.on_built = [&f] { ASSERT_TRUE(ingest_xhr_capture(f.app, kLoginCaller, capture(page(0, 5, true, "c1")))); };
  spawn_sync_flow(f.app, "manual");
  ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.items.size() == 5; }));
  // The login wait sees the items and leaves the paging to the page.
  ASSERT_TRUE(CaptureFixture::eventually([&] { return count_calls(f, "show main") == 1; }));
  // The whole list is compared: "0" is absent because the first page came unasked, and the next
  // request uses that page's cursor.
  ASSERT_TRUE(CaptureFixture::eventually([&] { return f.shell.page_requests() == std::vector<std::string>{"c1"}; }));
}

// With no run active the call starts one under the "manual" trigger; with one active it shows the
// login window again.
TEST(SyncRun, StopOrFocusLoginShowsTheWindowOrStartsARun) {
  CaptureFixture f;
  f.runtime.spawn(stop_or_focus_login(f.app));
  ASSERT_TRUE(f.wait_for([](const AppStateInner& s) { return s.sync_running; }));
  {
    auto s = f.lock();
    EXPECT_EQ(s->trigger, "manual");
  }
  ASSERT_TRUE(CaptureFixture::eventually([&] { return f.shell.builds == 1; }));
  const auto shows = count_calls(f, "show douyin-login");
  f.runtime.spawn(stop_or_focus_login(f.app));
  ASSERT_TRUE(CaptureFixture::eventually([&] { return count_calls(f, "show douyin-login") == shows + 1; }));
  // Still a single build, so the second call used the existing window and did not start another
  // run.
  EXPECT_EQ(f.shell.builds, 1);
}

}  // namespace
}  // namespace vesperly
