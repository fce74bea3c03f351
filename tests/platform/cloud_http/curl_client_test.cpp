// The libcurl clients against the stand-in cloud over real HTTPS on 127.0.0.1.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "cloud/cloud_fixture.h"
#include "cloud/event_stream.h"
#include "cloud/sync_client.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/constants.h"
#include "platform/linux/http_curl.h"
#include "stand_in_cloud.h"

namespace vesperly::testing {
namespace {

using namespace std::chrono_literals;

// The promises are shared with the callback: set_value may still be running on the client's
// thread when get() returns here.
HttpOutcome send_sync(HttpClient& c, HttpRequest r) {
  auto p = std::make_shared<std::promise<HttpOutcome>>();
  auto f = p->get_future();
  c.send(std::move(r), [p](HttpOutcome o) { p->set_value(std::move(o)); });
  return f.get();
}

StreamPiece next_sync(HttpStream& s) {
  auto p = std::make_shared<std::promise<StreamPiece>>();
  auto f = p->get_future();
  s.next([p](StreamPiece x) { p->set_value(std::move(x)); });
  return f.get();
}

std::vector<std::string> header_names(const Json& logged) {
  std::vector<std::string> out;
  for (const auto& h : logged["headers"]) out.push_back(h[0].get<std::string>());
  return out;
}

std::string logged_header(const Json& logged, std::string_view name) {
  for (const auto& h : logged["headers"]) {
    if (h[0].get<std::string>() == name) return h[1].get<std::string>();
  }
  return "<absent>";
}

class CurlClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cloud_ = new StandInCloud();
    Endpoints e;
    e.cloud_base_url = cloud_->base();
    e.extra_ca_file = cloud_->ca_file();
    replace_endpoints_for_tests(e);
  }
  static void TearDownTestSuite() {
    delete cloud_;
    cloud_ = nullptr;
    replace_endpoints_for_tests(Endpoints{});
  }
  void SetUp() override {
    cloud_->reset();
    auto c = build_sync_client_state(curl_http_client_factory(), store);
    ASSERT_TRUE(c.ok()) << c.error();
    client = *c;
  }
  static bool cloud_log_count(std::size_t n) { return cloud_->log().size() >= n; }
  static StandInCloud* cloud_;
  std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<SyncClientState> client;
};
StandInCloud* CurlClient::cloud_ = nullptr;

TEST_F(CurlClient, SendsOnlyTheCallsHeadersInOrder) {
  store->put_raw(" tok ");
  cloud_->script("PUT", "/api/v3/items", {{{"status", 200}, {"body", "ok"}}}, true);
  cloud_->script("GET", "/api/v3/items", {{{"status", 200}, {"body", "ok"}}});
  const std::string big(2 * 1024 * 1024, 'x');  // large enough for curl to want "Expect: 100-continue"
  ASSERT_TRUE(send_sync(*client->sync_http, api_proxy_request("PUT", "/api/v3/items?a=1", big, *store)).ok());
  ASSERT_TRUE(send_sync(*client->sync_http, api_proxy_request("PUT", "/api/v3/items", std::string(""), *store)).ok());
  ASSERT_TRUE(send_sync(*client->sync_http, api_proxy_request("GET", "/api/v3/items", std::nullopt, *store)).ok());
  auto log = cloud_->log();
  ASSERT_EQ(log.size(), 3u);
  const std::vector<std::string> with_body = {"Host", "x-vesperly-client", "x-vesperly-desktop-version", "x-vesperly-device",
                                              "Authorization", "Content-Type", "Content-Length"};
  EXPECT_EQ(header_names(log[0]), with_body);
  EXPECT_EQ(log[0]["path"], "/api/v3/items?a=1");
  EXPECT_EQ(log[0]["body"].get<std::string>().size(), big.size());
  EXPECT_EQ(logged_header(log[0], "Authorization"), "Bearer tok");
  EXPECT_EQ(logged_header(log[0], "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(header_names(log[1]), with_body) << "an empty body is still a body";
  EXPECT_EQ(logged_header(log[1], "Content-Length"), "0");
  EXPECT_EQ(header_names(log[2]), (std::vector<std::string>{"Host", "x-vesperly-client", "x-vesperly-desktop-version",
                                                            "x-vesperly-device", "Authorization"}));
  EXPECT_EQ(log[2]["method"], "GET");
}

// Getting ready reaches the cloud and shakes hands without sending anything; the first request
// still goes out, once, and is answered.
TEST_F(CurlClient, GettingReadyReachesTheCloudWithoutARequest) {
  cloud_->script("GET", "/api/v3/auth/me", {{{"status", 401}, {"body", R"({"error":"AUTH_REQUIRED"})"}}});
  client->sync_http->prepare_for(default_cloud_base_url());
  const auto bare_connection = [] {
    for (const auto& c : cloud_->connections()) {
      if (c["requests"] == 0 && c["controlRequests"] == 0) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!bare_connection() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(bare_connection()) << "no connection reached the cloud";
  EXPECT_TRUE(cloud_->log().empty()) << "getting ready sent a request";
  auto reply = send_sync(*client->sync_http, api_proxy_request("GET", "/api/v3/auth/me", std::nullopt, *store));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 401);
  EXPECT_EQ(cloud_->log().size(), 1u);
}

// A host that accepts and never answers holds back nothing: the client's other requests go on.
TEST_F(CurlClient, GettingReadyForASilentHostHoldsNothingBack) {
  cloud_->script("GET", "/api/v3/auth/me", {{{"status", 200}, {"body", "{}"}}});
  client->sync_http->prepare_for(cloud_->hang_base());
  auto reply = send_sync(*client->sync_http, api_proxy_request("GET", "/api/v3/auth/me", std::nullopt, *store));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
}

TEST_F(CurlClient, PathsGoOutExactlyAsGiven) {
  // Dot segments are refused by the request proxy's rule; the client never resolves them on
  // its own, so what the rule judged and what the cloud receives cannot differ.
  const std::vector<std::string> paths = {"/api/v3/./auth/redeem", "/api/v3/x/../auth/redeem", "/api/v3//x/.",
                                          "/api/v3/%2e%2E/x?y=./..", "/api/v3/x/.."};
  for (const auto& p : paths) {
    ASSERT_TRUE(send_sync(*client->sync_http, api_proxy_request("GET", p, std::nullopt, *store)).ok()) << p;
  }
  auto s = client->stream_http->open_stream(HttpRequest{"POST", cloud_->base() + "/api/v2/./pipeline/single-link", {}, std::string("{}"), std::nullopt, nullptr});
  while (true) {
    auto piece = next_sync(*s);
    if (piece.kind != StreamPiece::Kind::head && piece.kind != StreamPiece::Kind::data) break;
  }
  auto log = cloud_->log();
  ASSERT_EQ(log.size(), paths.size() + 1);
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(log[i]["path"], paths[i]);
  EXPECT_EQ(log[paths.size()]["path"], "/api/v2/./pipeline/single-link");
}

TEST_F(CurlClient, StreamRequestHeaders) {
  cloud_->script("POST", "/api/v2/pipeline/single-link", {{{"status", 200}, {"body", ""}}});
  auto s = client->stream_http->open_stream(single_link_request("hi", *store));
  while (true) {
    auto p = next_sync(*s);
    if (p.kind != StreamPiece::Kind::head && p.kind != StreamPiece::Kind::data) break;
  }
  auto log = cloud_->log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(header_names(log[0]), (std::vector<std::string>{"Host", "Accept", "Content-Type", "x-vesperly-client",
                                                            "x-vesperly-desktop-version", "x-vesperly-device",
                                                            "Content-Length"}));
  EXPECT_EQ(logged_header(log[0], "Accept"), "text/event-stream");
  EXPECT_EQ(log[0]["body"], R"({"text":"hi"})");
}

TEST_F(CurlClient, RepliesAreHandedOverAsTheyCame) {
  cloud_->script("GET", "/api/v3/moved", {{{"status", 302}, {"headers", {{"location", "/api/v3/elsewhere"}}}, {"body", "m"}}});
  cloud_->script("GET", "/api/v3/error", {{{"status", 500}, {"body", "boom"}}});
  cloud_->script("GET", "/api/v3/bytes", {{{"status", 200}, {"bodyBase64", "YWL/Yw=="}}});  // "ab\xffc"
  cloud_->script("GET", "/api/v3/cut", {{{"status", 200}, {"body", "{\"par"}, {"truncate", true}}});

  auto moved = send_sync(*client->sync_http, api_proxy_request("GET", "/api/v3/moved", std::nullopt, *store));
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->header("Location"), std::optional<std::string>("/api/v3/elsewhere"));
  auto error = send_sync(*client->sync_http, api_proxy_request("GET", "/api/v3/error", std::nullopt, *store));
  EXPECT_EQ(error->status, 500);
  EXPECT_EQ(error->body, "boom");
  auto bytes = send_sync(*client->sync_http, api_proxy_request("GET", "/api/v3/bytes", std::nullopt, *store));
  EXPECT_EQ(bytes->body, std::string("ab\xff" "c"));
  auto cut = send_sync(*client->sync_http, api_proxy_request("GET", "/api/v3/cut", std::nullopt, *store));
  ASSERT_TRUE(cut.ok()) << "the head arrived, so the status is there";
  EXPECT_EQ(cut->status, 200);
  EXPECT_TRUE(cut->body_error.has_value());
  EXPECT_EQ(cloud_->log().size(), 4u) << "the redirect was not followed";
}

TEST_F(CurlClient, SendFailuresNameNoHost) {
  struct Case {
    const char* name;
    std::string url;
    HttpClientSettings settings;
    std::string ca;
  };
  const Case cases[] = {
      {"closed port", cloud_->closed_base() + "/api/v3/x", sync_http_settings(), cloud_->ca_file()},
      // The real limit is 45 s; the same mechanism with a short one.
      {"never answers", cloud_->hang_base() + "/api/v3/x", {12s, std::chrono::milliseconds(1500)}, cloud_->ca_file()},
      {"plain http", "http://127.0.0.1:1/api/v3/x", sync_http_settings(), cloud_->ca_file()},
      {"untrusted certificate", cloud_->base() + "/api/v3/x", sync_http_settings(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto http = make_curl_http_client(c.settings, c.ca);
    ASSERT_TRUE(http.ok());
    HttpRequest r = api_proxy_request("GET", "/api/v3/x", std::nullopt, *store);
    r.url = c.url;
    auto out = send_sync(**http, r);
    ASSERT_FALSE(out.ok());
    EXPECT_FALSE(out.error().empty());
    EXPECT_EQ(out.error().find("127.0.0.1"), std::string::npos) << out.error();
  }
}

TEST_F(CurlClient, StreamPiecesArriveBeforeTheStreamEndsAndSilenceEndsIt) {
  cloud_->script("POST", "/api/v2/pipeline/single-link",
                 {{{"status", 200},
                   {"headers", {{"content-type", "text/event-stream"}}},
                   {"chunks", {{{"data", "data: first\n\n"}}}},
                   {"hangAfter", true}}});
  HttpRequest r = single_link_request("x", *store);
  r.idle_timeout = 400ms;
  auto s = client->stream_http->open_stream(r);
  auto head = next_sync(*s);
  ASSERT_EQ(head.kind, StreamPiece::Kind::head);
  EXPECT_EQ(head.status, 200);
  auto data = next_sync(*s);
  ASSERT_EQ(data.kind, StreamPiece::Kind::data) << "the first chunk comes while the reply is still open";
  EXPECT_EQ(data.bytes, "data: first\n\n");
  EXPECT_EQ(next_sync(*s).kind, StreamPiece::Kind::idle_timeout);
}

TEST_F(CurlClient, RelayOfAStreamFromTheStandIn) {
  store->put_raw(" tok ");
  Json chunks = Json::array();
  chunks.push_back({{"data", "event: progress\r"}});
  chunks.push_back({{"data", "\ndata: 4"}, {"delayMs", 30}});
  chunks.push_back({{"dataBase64", "MgoNCmRhdGE6IOWt"}, {"delayMs", 30}});  // "2\n\r\ndata: " + first two bytes of 字
  chunks.push_back({{"dataBase64", "l/8KCmRhdGE6IGxhc3Q="}, {"delayMs", 30}});  // last byte of 字, 0xFF, "\n\ndata: last"
  cloud_->script("POST", "/api/v2/pipeline/single-link",
                 {{{"status", 200}, {"headers", {{"content-type", "Text/Event-Stream; charset=utf-8"}}}, {"chunks", chunks}},
                  {{"status", 404}, {"headers", {{"content-type", "text/event-stream"}}}, {"body", "gone"}},
                  {{"status", 200}, {"headers", {{"content-type", "application/json"}}}, {"body", "{\"ok\":true}"}}});
  auto ch = std::make_shared<RecordingChannel>();
  auto r = run_task(relay_single_link(*client, "问题", ch));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(ch->messages(), (std::vector<std::string>{R"({"kind":"event","event":"progress","data":"42"})",
                                                      "{\"kind\":\"event\",\"event\":\"message\",\"data\":\"字\xef\xbf\xbd\"}",
                                                      R"({"kind":"event","event":"message","data":"last"})",
                                                      R"({"kind":"done","status":200})"}));
  auto log = cloud_->log();
  EXPECT_EQ(logged_header(log[0], "Authorization"), "Bearer tok");
  EXPECT_EQ(log[0]["body"], R"({"text":"问题"})");

  auto ch404 = std::make_shared<RecordingChannel>();
  auto r404 = run_task(relay_single_link(*client, "x", ch404));
  ASSERT_FALSE(r404.ok());
  EXPECT_EQ(r404.error(), "HTTP 404");
  EXPECT_EQ(ch404->messages(), (std::vector<std::string>{R"({"kind":"error","message":"gone","status":404})"}));

  auto plain = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(run_task(relay_single_link(*client, "x", plain)).ok());
  EXPECT_EQ(plain->messages(), (std::vector<std::string>{R"({"kind":"event","event":"result","data":"{\"ok\":true}"})",
                                                         R"({"kind":"done","status":200})"}));
}

// Streams in flight hold no worker: with one worker thread and three open streams, another
// request still completes while they are open.
TEST_F(CurlClient, OpenStreamsDoNotHoldTheRuntime) {
  cloud_->script("POST", "/api/v2/pipeline/single-link",
                 {{{"status", 200},
                   {"headers", {{"content-type", "text/event-stream"}}},
                   {"chunks", {{{"data", "data: a\n\n"}}, {{"data", "data: b\n\n"}, {"delayMs", 1500}}}}}},
                 true);
  cloud_->script("GET", "/api/v3/quick", {{{"status", 200}, {"body", "quick"}}});
  std::mutex m;
  std::vector<std::string> order;
  std::atomic<int> finished{0};
  Runtime runtime(1);  // declared last: joined before the rest goes
  auto note = [&](std::string what) {
    std::lock_guard g(m);
    order.push_back(std::move(what));
  };
  for (int i = 0; i < 3; ++i) {
    runtime.spawn([&, i]() -> Task<void> {
      auto ch = std::make_shared<RecordingChannel>();
      auto r = co_await relay_single_link(*client, "x", ch);
      note("stream " + std::to_string(i) + (r.ok() ? " done" : " failed"));
      ++finished;
    });
  }
  runtime.spawn([&]() -> Task<void> {
    // Let the streams get under way first.
    while (cloud_log_count(3) == false) co_await sleep_for(20ms);
    auto r = co_await fetch(*client->sync_http, api_proxy_request("GET", "/api/v3/quick", std::nullopt, *store));
    note(r.ok() ? "quick " + r->body : "quick failed");
    ++finished;
  });
  while (finished < 4) std::this_thread::sleep_for(20ms);
  runtime.stop();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], "quick quick");
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(order[i].ends_with(" done")) << order[i];
}

// The request proxy's calls as the page makes them through the dispatcher, with the page's own
// ids: a cancel by id ends that call at once and hangs up on the cloud before it has answered,
// and reaches no other call — not one of another id, not one of another page of the window.
class ProxyCancel : public CurlClient {
 protected:
  struct Pending {
    std::shared_ptr<std::promise<CommandOutcome>> promise = std::make_shared<std::promise<CommandOutcome>>();
    std::future<CommandOutcome> future = promise->get_future();
  };
  Pending call(const std::string& command, Json args, std::uint64_t document) {
    Pending p;
    const bool handled = dispatcher.invoke_handler(
        Invocation{command, std::move(args), CallerInfo{"main", "vesperly://app/index.html", true, document},
                   [promise = p.promise](CommandOutcome o) { promise->set_value(std::move(o)); }});
    EXPECT_TRUE(handled) << command;
    return p;
  }
  static CommandOutcome answer(Pending& p) {
    EXPECT_EQ(p.future.wait_for(20s), std::future_status::ready);
    return p.future.get();
  }
  // The stand-in's log entry of the request for that path, once it has arrived.
  static Json arrived(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : cloud_->log()) {
        if (e["path"] == path) return e;
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << path << " never reached the stand-in";
    return Json::object();
  }
  static bool hung_up(const std::string& path) {
    for (const auto& e : cloud_->log()) {
      if (e["path"] == path) return e.value("clientClosed", false);
    }
    return false;
  }
  Json ask(const std::string& path, std::optional<std::string> id) {
    Json args = {{"method", "POST"}, {"path", path}, {"body", "{}"}};
    if (id) args["requestId"] = *id;
    return args;
  }
  void release(const std::string& name) {
    HttpRequest r;
    r.method = "POST";
    r.url = cloud_->base() + "/__control/release";
    r.body = dump_compact(Json{{"name", name}});
    ASSERT_EQ(send_sync(*client->sync_http, r)->status, 200);
  }

  void SetUp() override {
    CurlClient::SetUp();
    app.shell = &shell;
    app.runtime = &runtime;
    app.state = &state;
    app.sync_client = client.get();
  }
  void TearDown() override { runtime.stop(); }

  TempDir dir;
  FakeShell shell;
  AppState state{dir.path() / "workspace", dir.path() / "desktop-config.json", dir.path() / "douyin-webview", false};
  App app;
  Dispatcher dispatcher{app, command_table()};
  Runtime runtime{2};
};

TEST_F(ProxyCancel, ACancelByIdEndsThatCallAndHangsUpBeforeTheCloudAnswers) {
  cloud_->script("POST", "/api/v3/held/a", {{{"status", 200}, {"json", {{"charged", true}}}, {"hold", "a"}}});
  cloud_->script("POST", "/api/v3/held/b", {{{"status", 200}, {"json", {{"charged", true}}}, {"hold", "b"}}});
  constexpr std::uint64_t page = 41;
  auto a = call("desktop_api_request", ask("/api/v3/held/a", "7"), page);
  auto b = call("desktop_api_request", ask("/api/v3/held/b", "8"), page);
  arrived("/api/v3/held/a");
  arrived("/api/v3/held/b");

  // The same id while its call is out is refused, and leaves that call as it is.
  auto twice = call("desktop_api_request", ask("/api/v3/held/b", "8"), page);
  EXPECT_EQ(answer(twice).error(), "REQUEST_ID_IN_USE");
  // Ids nobody gave, and the right id from another page of the window (a reload, a second
  // load), reach nothing.
  const std::vector<std::pair<std::string, std::uint64_t>> misses = {{"9", page}, {"7 ", page}, {"8", page + 1}, {"7", 0}};
  for (const auto& [id, document] : misses) {
    auto miss = call("cancel_desktop_api_request", {{"requestId", id}}, document);
    auto r = answer(miss);
    ASSERT_TRUE(r.ok()) << id << " " << r.error();
    EXPECT_EQ(r->json(), false) << id << " from page " << document;
  }

  auto cancel = call("cancel_desktop_api_request", {{"requestId", "7"}}, page);
  auto cancelled = answer(cancel);
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_EQ(cancelled->json(), true);
  // The call ends at once, before the cloud has answered (its reply is still held), and the
  // cloud sees the client hang up on it.
  auto ended = answer(a);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error(), "REQUEST_CANCELLED");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!hung_up("/api/v3/held/a") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(hung_up("/api/v3/held/a")) << "the cloud never saw the connection close";
  EXPECT_FALSE(hung_up("/api/v3/held/b"));

  // The other call goes on to its reply; nothing cancelled it.
  EXPECT_EQ(b.future.wait_for(0s), std::future_status::timeout);
  release("b");
  auto whole = answer(b);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->json(), (OJson{{"status", 200}, {"body", R"({"charged":true})"}}));
  EXPECT_FALSE(hung_up("/api/v3/held/b"));

  // Both have ended: their ids reach nothing now and may be given again.
  for (const char* id : {"7", "8"}) {
    auto late = call("cancel_desktop_api_request", {{"requestId", id}}, page);
    EXPECT_EQ(answer(late)->json(), false) << id;
  }
  EXPECT_EQ(client->proxy_requests->in_flight(), 0u);
  cloud_->script("POST", "/api/v3/held/a", {{{"status", 200}, {"body", "{}"}}});
  auto again = call("desktop_api_request", ask("/api/v3/held/a", "7"), page);
  auto again_r = answer(again);
  ASSERT_TRUE(again_r.ok()) << again_r.error();
  EXPECT_EQ(again_r->json()["status"], 200);
}

// The call's task starts on the pool while its cancel is answered at once, so a page that
// stops a call straight away can overtake it: the call then never reaches the cloud.
TEST_F(ProxyCancel, ACancelThatOvertakesItsCallKeepsTheCallFromTheCloud) {
  cloud_->script("POST", "/api/v3/paid/early", {{{"status", 200}, {"json", {{"charged", true}}}}});
  cloud_->script("POST", "/api/v3/paid/next", {{{"status", 200}, {"json", {{"charged", true}}}}});
  constexpr std::uint64_t page = 43;
  auto cancel = call("cancel_desktop_api_request", {{"requestId", "11"}}, page);
  EXPECT_EQ(answer(cancel)->json(), false) << "nothing was out yet";
  auto early = call("desktop_api_request", ask("/api/v3/paid/early", "11"), page);
  auto ended = answer(early);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error(), "REQUEST_CANCELLED");
  // The page's next call goes through, and it is the only one the cloud saw.
  auto next = call("desktop_api_request", ask("/api/v3/paid/next", "12"), page);
  auto whole = answer(next);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->json()["status"], 200);
  for (const auto& e : cloud_->log()) EXPECT_NE(e["path"], "/api/v3/paid/early");
}

// A call without an id runs as it always has; a bad id is refused before anything is sent.
TEST_F(ProxyCancel, IdsAreOptionalAndBounded) {
  cloud_->script("POST", "/api/v3/plain", {{{"status", 200}, {"body", "{}"}}});
  auto plain = call("desktop_api_request", ask("/api/v3/plain", std::nullopt), 1);
  auto r = answer(plain);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->json()["status"], 200);
  for (const std::string& bad : {std::string(), std::string(kMaxProxyRequestIdLength + 1, 'x')}) {
    auto refused = call("desktop_api_request", ask("/api/v3/plain", bad), 1);
    EXPECT_EQ(answer(refused).error(), "INVALID_REQUEST_ID");
    auto cancel = call("cancel_desktop_api_request", {{"requestId", bad}}, 1);
    EXPECT_EQ(answer(cancel).error(), "INVALID_REQUEST_ID");
  }
  EXPECT_EQ(cloud_->log().size(), 1u);
  // Only the app page of the main window may cancel, as only it may send.
  Pending other;
  dispatcher.invoke_handler(Invocation{"cancel_desktop_api_request", Json{{"requestId", "1"}},
                                       CallerInfo{"douyin-login", "https://www.douyin.com/", true, 1},
                                       [p = other.promise](CommandOutcome o) { p->set_value(std::move(o)); }});
  EXPECT_EQ(answer(other).error(), "UNAUTHORIZED_CALLER_WINDOW");
}

}  // namespace
}  // namespace vesperly::testing
