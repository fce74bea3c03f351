/*
 * Checks how messages from the login window's page change a sync run: who may send them, what they
 * do to stage, items and counters, and which window, paging or registration step follows. Tests
 * that need the shell or the runtime send messages through ingest_xhr_capture on a fixture, after
 * start_run has put the state in mid-run. Tests of the state change alone call ingest_locked on a
 * bare AppStateInner and read the outcome it returns. A message is heard only while a run is on
 * and the window's generation equals the run's.
 */
#include "capture/ingest.h"

#include <gtest/gtest.h>

#include <future>

#include "capture/item_parser.h"
#include "capture/sync_run.h"
#include "capture_fixture.h"
#include "core/snapshot.h"

namespace vesperly {
namespace {

using testing::CaptureFixture;

constexpr const char* kLoginPage = "https://www.douyin.com/user/self?from_tab_name=main&showTab=favorite_collection";
constexpr const char* kListPath = "/aweme/v1/web/aweme/listcollection/";

CallerInfo login_caller(std::string url = kLoginPage) { return {"douyin-login", std::move(url), true}; }

HookPayload message(std::string kind, std::string path = "/user/self", std::string body = "") {
  // Braces evaluate left to right, so body.size() is read before body is moved from. Written as a
  // function call with parentheses, the order would be open and the size could come out as 0.
  return HookPayload{std::move(kind), "fetch", "GET", std::move(path), 200, body.size(), std::move(body)};
}

Json item_json(int n) {
  // Each n gives its own 19-digit id, such as 7000000000000000003 for 3, so tests control which
  // items are new and which are already known.
  return Json{{"aweme_id", std::to_string(7000000000000000000LL + n)},
              {"desc", "item " + std::to_string(n)},
              {"video", {{"play_addr", {{"url_list", {"https://v.douyinvod.com/" + std::to_string(n)}}}}}}};
}

// Builds a page with items first to first + count - 1. A discarded Json for has_more or cursor
// leaves the key out, whereas nullptr writes a null; the tests need to tell the two apart.
std::string list_page(int first, int count, Json has_more = true, Json cursor = "1700000000000") {
  Json page = {{"status_code", 0}, {"aweme_list", Json::array()}};
  for (int i = 0; i < count; ++i) page["aweme_list"].push_back(item_json(first + i));
  if (!has_more.is_discarded()) page["has_more"] = has_more;
  if (!cursor.is_discarded()) page["cursor"] = cursor;
  return page.dump();
}

HookPayload capture(std::string body, std::string path = kListPath) {
  return message("capture", std::move(path), std::move(body));
}

// A run in progress whose login window is open.
void start_run(CaptureFixture& f, std::string stage = "syncing_list", std::string trigger = "manual") {
  // The window is opened directly on the shell and no sync coroutine is started, so the changes a
  // test sees come from the messages it sends.
  f.shell.create_window({"douyin-login", "t", kLoginPage, 980, 740, false, {}, "", 0, ""}, [](Status) {});
  auto s = f.lock();
  s->sync_running = true;
  // The two generations must match or messages are dropped; NoRunOrAnOldWindowChangesNothing moves
  // one of them to show that.
  s->sync_generation = 4;
  s->login_window_generation = 4;
  s->stage = std::move(stage);
  s->trigger = std::move(trigger);
}

std::size_t count_calls(CaptureFixture& f, const std::string& call) {
  std::size_t n = 0;
  // Compares the whole recorded text, window label included, and adds 1 for each match.
  for (const auto& c : f.shell.calls()) n += c == call;
  return n;
}

TEST(Ingest, CallerAddressAndSizeChecks) {
  CaptureFixture f;
  start_run(f);
  struct Case {
    CallerInfo caller;
    std::size_t body_bytes;
    std::size_t path_bytes;
    std::optional<std::string> error;
  };
  const std::string too_large(kCapturePayloadTooLarge);
  const std::string refused(kUnauthorizedCallerWindow);
  // Both size limits are inclusive: 2097152 body bytes and 512 path bytes pass, and one more of
  // either is refused. The caller must be the login window, on https, at douyin.com or a subdomain
  // of it. The host is matched strictly, so a port, capitals, a trailing dot, a user part or a
  // name that merely ends in the same letters is refused.
  const std::vector<Case> cases = {
      {login_caller(), 2097152, 512, std::nullopt},
      {login_caller(), 2097153, 10, too_large},
      {login_caller(), 10, 513, too_large},
      {{"main", "vesperly://app/index.html", true}, 10, 10, refused},
      {{"main", kLoginPage, true}, 10, 10, refused},
      {{"main", "vesperly://app/", true}, 3000000, 10, refused},  // the caller is checked first
      {login_caller("https://creator.www.douyin.com/page"), 10, 10, std::nullopt},
      {login_caller("https://douyin.com/"), 10, 10, std::nullopt},
      {login_caller("http://www.douyin.com/"), 10, 10, refused},
      {login_caller("https://www.douyin.com.evil.example/"), 10, 10, refused},
      {login_caller("https://evildouyin.com/"), 10, 10, refused},
      {login_caller("https://douyin.com@evil.example/"), 10, 10, refused},
      {login_caller("https://www.douyin.com:8443/"), 10, 10, refused},
      {login_caller("https://WWW.DOUYIN.COM/"), 10, 10, refused},
      {login_caller("https://www.douyin.com./"), 10, 10, refused},
      {login_caller("vesperly://app/index.html"), 10, 10, refused},
      {login_caller(""), 10, 10, refused},
  };
  for (const auto& c : cases) {
    // A diag message asks for no change of stage, so the admitted cases do not influence each
    // other and differ only in the path that is counted.
    HookPayload p = message("diag", std::string(c.path_bytes, 'p'), std::string(c.body_bytes, 'b'));
    auto out = ingest_xhr_capture(f.app, c.caller, p);
    if (c.error) {
      ASSERT_FALSE(out) << c.caller.label << " " << c.caller.url;
      EXPECT_EQ(out.error(), *c.error) << c.caller.url;
    } else {
      ASSERT_TRUE(out) << c.caller.url << ": " << out.error();
      EXPECT_TRUE(out.value().json().is_null());
    }
  }
  // Only the admitted messages were counted.
  auto s = f.lock();
  std::uint64_t counted = 0;
  for (const auto& [path, n] : s->endpoint_counts) counted += n;
  // The path of 512 letters was admitted once and the path of 10 letters twice, which gives 1 + 2
  // = 3.
  EXPECT_EQ(counted, 3u);
}

TEST(Ingest, NoRunOrAnOldWindowChangesNothing) {
  CaptureFixture f;
  start_run(f);
  {
    auto s = f.lock();
    s->sync_running = false;
  }
  // Dropping is silent: each call still reports success, so the page cannot tell that no run was
  // listening.
  for (const auto& kind : {"auth", "risk", "risk_cleared", "diag", "capture"}) {
    ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), message(kind, kListPath, list_page(0, 5))));
  }
  {
    auto s = f.lock();
    s->sync_running = true;
    // The window generation stays at 4, so what this window sends belongs to the earlier run and
    // must not reach the new one.
    s->sync_generation = 5;  // a new run whose window is not built yet
  }
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(list_page(0, 5))));
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), message("risk")));
  // Checked once for both halves, since neither may leave a trace: no item, count, log line, event
  // or export file.
  auto s = f.lock();
  EXPECT_TRUE(s->items.empty());
  EXPECT_TRUE(s->endpoint_counts.empty());
  EXPECT_EQ(s->risk_events, 0u);
  EXPECT_TRUE(s->logs.empty());
  EXPECT_TRUE(f.shell.events().empty());
  EXPECT_FALSE(std::filesystem::exists(f.export_path()));
}

TEST(Ingest, AuthRiskAndClearedMessages) {
  struct Case {
    std::string stage;
    std::string trigger;
    std::string kind;
    std::string stage_after;
    std::string title_after;
    std::vector<std::string> window_calls;
  };
  // Confirming the login moves checking_session, waiting_login and idle on to syncing_list, but
  // leaves a running or paused stage and its title alone, so it cannot end a pause. Hiding the
  // login window also brings the main window forward for manual and tray_manual runs; a scheduled
  // run must not disturb the user, so there the main window stays as it is.
  const std::vector<Case> cases = {
      {"checking_session", "manual", "auth", "syncing_list", "已连接抖音，正在安静同步最近 30 条收藏…",
       {"hide douyin-login", "show main", "unminimize main", "focus main"}},
      {"waiting_login", "scheduled", "auth", "syncing_list", "已连接抖音，正在安静同步最近 30 条收藏…", {"hide douyin-login"}},
      {"idle", "tray_manual", "auth", "syncing_list", "已连接抖音，正在安静同步最近 30 条收藏…",
       {"hide douyin-login", "show main", "unminimize main", "focus main"}},
      {"syncing_list", "manual", "auth", "syncing_list", "keep", {"hide douyin-login", "show main", "unminimize main", "focus main"}},
      {"scenario_risk_paused", "manual", "auth", "scenario_risk_paused", "keep",
       {"hide douyin-login", "show main", "unminimize main", "focus main"}},
      {"syncing_list", "scheduled", "risk", "scenario_risk_paused", "抖音需要安全滑块确认，已临时唤起窗口",
       {"show douyin-login", "focus douyin-login"}},
      {"scenario_risk_paused", "manual", "risk_cleared", "syncing_list", "确认已通过，继续安静同步（已收 0 条）",
       {"hide douyin-login", "show main", "unminimize main", "focus main"}},
  };
  for (const auto& c : cases) {
    CaptureFixture f;
    start_run(f, c.stage, c.trigger);
    {
      auto s = f.lock();
      // A marker title: if it is still there afterwards, the handler wrote none. The scenario is
      // set beforehand so that the risk_cleared case can show it being removed.
      s->stage_title = "keep";
      s->active_scenario = MockScenario::risk_paused;
    }
    // start_run has already made a shell call, so only those from this index on belong to the
    // message.
    const auto calls_before = f.shell.calls().size();
    ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), message(c.kind)));
    auto calls = f.shell.calls();
    std::vector<std::string> window_calls;
    for (auto i = calls_before; i < calls.size(); ++i) {
      // Leaves out events and script calls. The page request that follows risk_cleared comes from
      // the runtime at its own time and would make the list vary.
      if (!calls[i].starts_with("emit") && !calls[i].starts_with("call")) window_calls.push_back(calls[i]);
    }
    EXPECT_EQ(window_calls, c.window_calls) << c.kind << " in " << c.stage;
    ASSERT_FALSE(f.shell.events().empty());
    EXPECT_EQ(f.shell.events().back().event, "capture-updated");
    auto s = f.lock();
    EXPECT_EQ(s->stage, c.stage_after) << c.kind << " in " << c.stage;
    EXPECT_EQ(s->stage_title, c.title_after) << c.kind << " in " << c.stage;
    if (c.kind == "risk") {
      EXPECT_EQ(s->risk_events, 1u);
      EXPECT_EQ(s->last_risk_reason, "抖音弹出安全滑块，等待人工确认");
      // Skips the 11 bytes that stand before the text in a log line.
      EXPECT_EQ(s->logs.back().substr(11), "检测到抖音安全验证，已暂停并唤起确认窗口。");
    }
    if (c.kind == "risk_cleared") {
      EXPECT_FALSE(s->active_scenario.has_value());
      EXPECT_EQ(s->logs.back().substr(11), "验证已通过，窗口重新收起。");
    }
    if (c.kind == "auth") {
      EXPECT_EQ(s->logs.back().substr(11), "已确认抖音登录态，自动隐藏窗口。");
    }
  }
}

TEST(Ingest, RiskCountsEveryMessageAndClearedAsksForTheNextPage) {
  CaptureFixture f;
  start_run(f);
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), message("risk")));
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), message("risk")));
  {
    // Scoped so that the state lock is released before the next message, whose handling needs it.
    auto s = f.lock();
    EXPECT_EQ(s->risk_events, 2u);
    EXPECT_EQ(s->active_scenario, MockScenario::risk_paused);
  }
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), message("risk_cleared")));
  // The run goes on by itself: the next page is requested with the run's generation.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The request is sent from the runtime after a short delay, so the test polls for it, for at
  // most five seconds.
  while (f.shell.page_requests().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Exactly one request, and no page has been accepted yet whose cursor it could carry.
  EXPECT_EQ(f.shell.page_requests(), std::vector<std::string>{""});
}

struct RefusalCase {
  std::string body;
  std::optional<std::string> reason;  // nothing: accepted
};

TEST(Ingest, RefusedPagesAndTheirReasons) {
  // Blank text counts as empty, the wide space U+3000 included. Text that is not JSON is refused
  // for check markers, so "plain text" passes. In a JSON object a message about checks or too many
  // requests, or the mere presence of verify_check, gives DOUYIN_RISK_GATE even at status 0, and
  // wins over the plain status reason. Otherwise a nonzero integer status gives DOUYIN_STATUS_n. A
  // status that is a string, a fraction or above the signed 64-bit range is not taken as a
  // refusal.
  const std::vector<RefusalCase> cases = {
      {"", "EMPTY_RESPONSE_BODY"},
      {" \n\t\u3000 ", "EMPTY_RESPONSE_BODY"},
      {"<html>captcha</html>", "NON_JSON_OR_VERIFY_RESPONSE"},
      {"  <!doctype html>", "NON_JSON_OR_VERIFY_RESPONSE"},
      {"please verify yourself", "NON_JSON_OR_VERIFY_RESPONSE"},
      {"captcha required", "NON_JSON_OR_VERIFY_RESPONSE"},
      {"plain text", std::nullopt},
      {R"({"status_code":0,"status_msg":"请求太频繁","aweme_list":[]})", "DOUYIN_RISK_GATE: 请求太频繁"},
      {R"({"status_code":0,"status_msg":"需要验证"})", "DOUYIN_RISK_GATE: 需要验证"},
      {R"({"status_code":8,"status_msg":"用户未登录"})", "DOUYIN_STATUS_8: 用户未登录"},
      {R"({"status_code":-2})", "DOUYIN_STATUS_-2: "},
      {R"({"status_code":2154,"status_msg":"操作频繁"})", "DOUYIN_RISK_GATE: 操作频繁"},
      {R"({"status_code":0,"verify_check":null})", "DOUYIN_RISK_GATE: "},
      {R"({"status_code":"8","status_msg":"x","has_more":false})", std::nullopt},
      {R"({"status_code":1.5,"has_more":false})", std::nullopt},
      {R"({"status_code":9223372036854775808,"has_more":false})", std::nullopt},
      {R"({"status_code":0,"status_msg":7,"has_more":false})", std::nullopt},
      {R"([{"status_code":8}])", std::nullopt},
      {R"({"a":1,"a":2,"has_more":false})", std::nullopt},
      {"\xEF\xBB\xBF{\"has_more\":false}", std::nullopt},  // a byte-order mark: not JSON, no check marker
      {"\xEF\xBB\xBF<html>", std::nullopt},
      {std::string(100000, '[') + std::string(100000, ']'), std::nullopt},  // deep nesting is harmless
      {"[" + std::string(10, ' ') + "] captcha", "NON_JSON_OR_VERIFY_RESPONSE"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each body, because a pause left by one case would change how the next
    // body is treated.
    CaptureFixture f;
    start_run(f);
    ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(c.body)));
    auto s = f.lock();
    if (c.reason) {
      EXPECT_EQ(s->stage, "scenario_risk_paused") << c.body;
      EXPECT_EQ(s->stage_title, "抖音需要安全确认，已为你自动暂停");
      EXPECT_EQ(s->last_risk_reason, c.reason) << c.body;
      EXPECT_EQ(s->risk_events, 1u);
      EXPECT_EQ(s->active_scenario, MockScenario::risk_paused);
      // Unlike a risk message, a refused page adds no line to the log; the reason is kept in
      // last_risk_reason alone.
      EXPECT_TRUE(s->logs.empty());
      EXPECT_FALSE(std::filesystem::exists(f.export_path())) << c.body;
      EXPECT_EQ(count_calls(f, "show douyin-login"), 1u);
    } else {
      EXPECT_EQ(s->stage, "syncing_list") << c.body;
      EXPECT_EQ(s->stage_title, "正在后台同步收藏（0 / 30）") << c.body;
      EXPECT_EQ(s->risk_events, 0u) << c.body;
      // A page that is accepted but brings no items still writes the export.
      EXPECT_TRUE(std::filesystem::exists(f.export_path())) << c.body;
    }
    // The path is counted whether the body was accepted or refused.
    EXPECT_EQ(s->endpoint_counts.at(kListPath), 1u);
  }
}

TEST(Ingest, RiskReasonFromPlatformTextIsCut) {
  CaptureFixture f;
  start_run(f);
  std::string msg;
  // 600 characters of three bytes each, 1800 bytes in all, well over the limit.
  for (int i = 0; i < 300; ++i) msg += "验证";
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(Json{{"status_code", 1}, {"status_msg", msg}}.dump())));
  auto s = f.lock();
  ASSERT_TRUE(s->last_risk_reason);
  // The limit is 512 characters, not bytes, and includes the 18 of "DOUYIN_RISK_GATE: ". That
  // leaves 494 characters of the message, or 1482 bytes, and no character is cut in half.
  EXPECT_EQ(*s->last_risk_reason, "DOUYIN_RISK_GATE: " + msg.substr(0, (512 - 18) * 3));
}

TEST(Ingest, CapturesOffTheListAreDropped) {
  CaptureFixture f;
  start_run(f);
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(list_page(0, 5), "/aweme/v1/web/collects/list/")));
  // The path check comes before the counter, so a capture from another endpoint is not even
  // counted, though the call succeeds.
  auto s = f.lock();
  EXPECT_TRUE(s->items.empty());
  EXPECT_TRUE(s->endpoint_counts.empty());
  EXPECT_TRUE(f.shell.events().empty());
}

// A pause from an empty body or a status code has no dialog, so no "risk_cleared" ever ends
// it: a page the platform serves again does, and paging goes on from it.
TEST(Ingest, AnAcceptedPageWhilePausedEndsThePause) {
  for (const std::string& refusal : {std::string(""), std::string(R"({"status_code":2154,"status_msg":"x"})")}) {
    SCOPED_TRACE(refusal);
    CaptureFixture f;
    start_run(f);
    ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(refusal)));
    {
      auto s = f.lock();
      ASSERT_EQ(s->stage, "scenario_risk_paused");
      EXPECT_EQ(s->risk_events, 1u);
    }
    // A second refusal while paused changes nothing.
    ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(refusal)));
    EXPECT_EQ(f.lock()->risk_events, 1u);
    // Taken after both refusals, so the check further down covers the accepted page alone: ending
    // the pause and showing the progress must go out as one event.
    const std::size_t events_before = f.shell.events().size();

    ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(list_page(0, 10, true, "1700000000010"))));
    {
      auto s = f.lock();
      EXPECT_EQ(s->stage, "syncing_list");
      EXPECT_EQ(s->stage_title, "正在后台同步收藏（10 / 30）");
      EXPECT_FALSE(s->active_scenario.has_value());
      EXPECT_EQ(s->items.size(), 10u);
      EXPECT_EQ(s->pages_captured, 1u);
      EXPECT_TRUE(s->sync_running);
      EXPECT_NE(s->logs.back().find("验证已通过，窗口重新收起。"), std::string::npos);
    }
    EXPECT_EQ(f.shell.events().size(), events_before + 1);
    EXPECT_EQ(count_calls(f, "hide douyin-login"), 1u);
    ASSERT_TRUE(CaptureFixture::eventually([&] { return !f.shell.page_requests().empty(); }));
    // Paging continues from the cursor of the page that ended the pause, and asks for it once.
    EXPECT_EQ(f.shell.page_requests(), std::vector<std::string>{"1700000000010"});
  }
}

TEST(Ingest, APageWhileTheCheckDialogIsShownIsDropped) {
  CaptureFixture f;
  start_run(f);
  // This pause comes from a dialog on the page, not from a refused response, so a good page must
  // not end it or hide the window the user needs; risk_cleared does that.
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), message("risk")));
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(list_page(0, 10))));
  auto s = f.lock();
  EXPECT_EQ(s->stage, "scenario_risk_paused");
  EXPECT_TRUE(s->items.empty());
  EXPECT_EQ(count_calls(f, "hide douyin-login"), 0u);
}

TEST(Ingest, CancelWhilePausedStillEndsTheRun) {
  CaptureFixture f;
  start_run(f);
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture("")));
  ASSERT_EQ(f.lock()->stage, "scenario_risk_paused");
  std::promise<OJson> cancelled;
  // cancel_sync is a coroutine and has to run on the runtime; the promise carries its snapshot
  // back to the test thread, which blocks until it is there.
  f.runtime.spawn([&]() -> Task<void> { cancelled.set_value(co_await cancel_sync(f.app)); });
  const OJson snap = cancelled.get_future().get();
  EXPECT_EQ(snap["stage"], "idle");
  // The page the platform serves after the cancel is not heard.
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(list_page(0, 10))));
  auto s = f.lock();
  EXPECT_EQ(s->stage, "idle");
  EXPECT_TRUE(s->items.empty());
  EXPECT_FALSE(s->sync_running);
}

TEST(Ingest, AcceptedPagesAddItemsAndDecideTheNextStep) {
  struct Case {
    std::string name;
    std::size_t held_before;
    std::string body;
    std::size_t total_after;
    std::uint64_t pages_after;
    bool registration;
    std::optional<std::string> next_cursor;
  };
  // Thirty items are the target and sixty the most one run keeps, so 70 become 60, and 25 + 10 =
  // 35 finishes although has_more is true. Below the target, true or 1 asks for the next page and
  // false or 0 ends the list. Other values, 1.0 and "true" among them, do neither: no registration
  // starts and no cursor is returned.
  const std::vector<Case> cases = {
      {"70 new items keep 60 and finish", 0, list_page(0, 70), 60, 1, true, std::nullopt},
      {"ten on 25 reach 35", 25, list_page(100, 10), 35, 2, true, std::nullopt},
      {"has_more true with a text cursor", 0, list_page(0, 10, true, "1700000000123"), 10, 1, false, "1700000000123"},
      {"has_more 1 with a numeric cursor", 0, list_page(0, 10, 1, 1700000000456LL), 10, 1, false, "1700000000456"},
      {"has_more true and an empty cursor", 0, list_page(0, 10, true, ""), 10, 1, false, ""},
      {"has_more true without a cursor", 0, list_page(0, 10, true, Json(Json::value_t::discarded)), 10, 1, false, ""},
      {"has_more false ends the list", 0, list_page(0, 10, false), 10, 1, true, std::nullopt},
      {"has_more 0 ends the list", 0, list_page(0, 10, 0), 10, 1, true, std::nullopt},
      {"has_more \"true\" stalls", 0, list_page(0, 10, "true"), 10, 1, false, std::nullopt},
      {"has_more missing stalls", 0, list_page(0, 10, Json(Json::value_t::discarded)), 10, 1, false, std::nullopt},
      {"has_more null stalls", 0, list_page(0, 10, nullptr), 10, 1, false, std::nullopt},
      {"has_more 1.0 stalls", 0, list_page(0, 10, 1.0), 10, 1, false, std::nullopt},
      {"all known items add nothing", 5, list_page(0, 5, false), 5, 1, true, std::nullopt},
      {"an empty list", 0, list_page(0, 0, true, "9"), 0, 0, false, "9"},
  };
  for (const auto& c : cases) {
    AppStateInner s;
    // No test creates this folder, so these cases say nothing about the export; they look at the
    // state and the outcome.
    s.workspace_dir = "/nonexistent-vesperly-test";
    s.sync_running = true;
    s.stage = "syncing_list";
    for (std::size_t i = 0; i < c.held_before; ++i) {
      auto item = parse_aweme_item(item_json(static_cast<int>(i)), "/p", "t");
      // item_order holds the ids in sequence and items the data by id. Both must be filled
      // together, or the size checks below would not agree.
      s.item_order.push_back(item->aweme_id);
      s.items.emplace(item->aweme_id, *item);
    }
    // Stands for the page that brought the held items. A page that adds nothing is not counted:
    // the case of known items stays at 1 and the empty list at 0.
    s.pages_captured = c.held_before > 0 ? 1 : 0;
    auto out = ingest_locked(s, capture(c.body), "2026-12-16T20:00:00+08:00");
    // Holds for the cases that add nothing as well, because the title is set again each time.
    EXPECT_TRUE(out.publish) << c.name;
    EXPECT_EQ(s.items.size(), c.total_after) << c.name;
    EXPECT_EQ(s.item_order.size(), c.total_after) << c.name;
    EXPECT_EQ(s.pages_captured, c.pages_after) << c.name;
    EXPECT_EQ(out.start_registration, c.registration) << c.name;
    // Registration and list_done go together, so a page that comes later cannot start registration
    // a second time.
    EXPECT_EQ(s.list_done, c.registration) << c.name;
    EXPECT_EQ(out.next_cursor, c.next_cursor) << c.name;
    EXPECT_EQ(s.stage_title, "正在后台同步收藏（" + std::to_string(c.total_after) + " / 30）") << c.name;
    EXPECT_EQ(out.window, IngestOutcome::WindowAction::none);
  }
}

TEST(Ingest, ItemsKeepPageOrderAndSkipBadIds) {
  AppStateInner s;
  s.workspace_dir = "/nonexistent-vesperly-test";
  s.sync_running = true;
  s.stage = "syncing_list";
  // A mix of good and bad entries: an id with letters, an id of three digits, a repeated item and
  // a bare number. Each bad one is skipped without losing the rest of the page.
  Json page = {{"has_more", true},
               {"cursor", "5"},
               {"aweme_list",
                {item_json(3), {{"aweme_id", "12ab567"}}, item_json(1), {{"aweme_id", "123"}}, item_json(3), item_json(2), 7}}};
  ingest_locked(s, capture(page.dump()), "t");
  // Order of first appearance, 3, 1, 2, and not order by id; the second 3 adds nothing.
  EXPECT_EQ(s.item_order, (std::vector<std::string>{item_json(3)["aweme_id"], item_json(1)["aweme_id"], item_json(2)["aweme_id"]}));
  EXPECT_EQ(s.items.at(item_json(1)["aweme_id"]).source_endpoint, kListPath);

  // aweme_detail is read only when aweme_list is not an array.
  AppStateInner d;
  d.workspace_dir = "/nonexistent-vesperly-test";
  d.stage = "syncing_list";
  ingest_locked(d, capture(Json{{"aweme_list", nullptr}, {"aweme_detail", item_json(9)}}.dump()), "t");
  EXPECT_EQ(d.items.size(), 1u);
  AppStateInner e;
  e.workspace_dir = "/nonexistent-vesperly-test";
  e.stage = "syncing_list";
  // An empty array is still an array, so the detail item is ignored here, while the null above let
  // it through.
  ingest_locked(e, capture(Json{{"aweme_list", Json::array()}, {"aweme_detail", item_json(9)}}.dump()), "t");
  EXPECT_TRUE(e.items.empty());
}

TEST(Ingest, ListDoneKeepsTheStageButStillRewritesTheExport) {
  CaptureFixture f;
  start_run(f);
  {
    auto s = f.lock();
    // A page that arrives after the list was finished: its items are kept and exported, but the
    // stage must not fall back to syncing, nor may registration start again.
    s->list_done = true;
    s->stage = "registering_cloud";
  }
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(list_page(0, 3))));
  auto s = f.lock();
  EXPECT_EQ(s->stage, "registering_cloud");
  EXPECT_EQ(s->items.size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(f.export_path()));
  EXPECT_TRUE(f.registrations().empty());
}

TEST(Ingest, EndpointCountsStopAt32Paths) {
  AppStateInner s;
  s.workspace_dir = "/nonexistent-vesperly-test";
  s.stage = "syncing_list";
  // Fills 31 paths, /p0 to /p30. The repeat of /p0 raises its count to 2 without using a new
  // place, and /last takes the 32nd.
  for (int i = 0; i < 31; ++i) ingest_locked(s, message("diag", "/p" + std::to_string(i)), "t");
  ingest_locked(s, message("diag", "/p0"), "t");
  EXPECT_EQ(s.endpoint_counts.at("/p0"), 2u);
  ingest_locked(s, message("diag", "/last"), "t");
  ASSERT_EQ(s.endpoint_counts.size(), 32u);
  // Once 32 paths are held, counting stops for known paths as well, so /p0 stays at 2.
  ingest_locked(s, message("diag", "/p0"), "t");
  ingest_locked(s, message("diag", "/new"), "t");
  // A capture is held to the same limit as a diag message and adds no 33rd path.
  ingest_locked(s, capture(list_page(0, 1), "/new/listcollection"), "t");
  EXPECT_EQ(s.endpoint_counts.size(), 32u);
  EXPECT_EQ(s.endpoint_counts.at("/p0"), 2u);
  EXPECT_EQ(s.endpoint_counts.count("/new"), 0u);
}

TEST(Ingest, ReachingTheTargetClosesTheWindowAndStartsRegistration) {
  CaptureFixture f;
  start_run(f, "syncing_list", "scheduled");
  // The first page brings 20 items, short of 30, so the run goes on; the second makes it 40 and
  // finishes, although its has_more is true.
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(list_page(0, 20, true, "c1"))));
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(list_page(20, 20, true, "c2"))));
  // One registration only, carrying the trigger and the generation that start_run set.
  EXPECT_EQ(f.registrations(), (std::vector<std::pair<std::string, std::uint64_t>>{{"scheduled", 4}}));
  EXPECT_EQ(count_calls(f, "close douyin-login"), 1u);
  bool marked = false;
  // The page must also be told that the list is done, through a script call, besides its window
  // being closed.
  for (const auto& c : f.shell.script_calls()) marked |= c.body.find("__vesperlyMarkDone()") != std::string::npos;
  EXPECT_TRUE(marked);
  auto s = f.lock();
  EXPECT_TRUE(s->list_done);
  EXPECT_EQ(s->items.size(), 40u);
  EXPECT_EQ(s->pages_captured, 2u);
  // The snapshot carried the progress.
  auto events = f.shell.events();
  // One event for each page, in order, the last with the final total.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].payload.find("正在后台同步收藏（20 / 30）"), std::string::npos);
  EXPECT_NE(events[1].payload.find("\"total_unique\":40"), std::string::npos);
}

TEST(Ingest, NextPageIsRequestedWithTheCursorAsAValue) {
  CaptureFixture f;
  start_run(f);
  // Quotes, brackets and a backslash that would end a string literal and add code if the cursor
  // were pasted into the script text.
  const std::string cursor = "17'); alert(1); ('\"\\";
  ASSERT_TRUE(ingest_xhr_capture(f.app, login_caller(), capture(list_page(0, 10, true, cursor))));
  // Used for its bounded polling; the predicate ignores the state.
  ASSERT_TRUE(f.wait_for([&](const AppStateInner&) { return !f.shell.page_requests().empty(); }));
  EXPECT_EQ(f.shell.page_requests(), std::vector<std::string>{cursor});
  // The cursor may travel in the arguments only, so none of its text may show up in a script body.
  for (const auto& c : f.shell.script_calls()) EXPECT_EQ(c.body.find("alert"), std::string::npos);
  EXPECT_EQ(f.shell.script_calls().back().args["count"], 18);
}

}  // namespace
}  // namespace vesperly
