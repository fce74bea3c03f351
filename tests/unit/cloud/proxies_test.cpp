/*
 * Checks the two proxies through which the page reaches the cloud: one for general API requests
 * and one for sign-in and logout. Pure rules for paths, methods and request bodies are tested on
 * tables first; the fixtures then run whole requests against scripted replies and inspect what was
 * sent, returned, stored and published. The request proxy refuses the sign-in paths it recognises,
 * and the auth proxy accepts exact ones and is the one that stores or removes the token. Replies
 * to sign-in paths lose their top-level token before the page gets them.
 */
#include "cloud/proxies.h"

#include <gtest/gtest.h>

#include "cloud_fixture.h"
#include "core/text.h"

namespace vesperly::testing {
namespace {

TEST(PathRule, RequestProxy) {
  struct Case {
    const char* path;
    bool allowed;
  };
  // Outer whitespace is trimmed before judging. v2 and v3 paths and the session path pass, while
  // the exact sign-in paths are refused here with or without a query, because they belong to the
  // auth proxy.
  const Case cases[] = {
      {"/api/v3/library/items", true},
      {"  /api/v2/notes?x=1 \n", true},
      {"/api/auth/session", true},
      {"/api/v3/auth/redeem/", true},  // the trailing "/" is not an auth path
      {"/api/v3/auth/redeem", false},
      {"/api/v3/auth/redeem?next=1", false},
      {"/api/auth/logout", false},
      {"/api/v3/auth/pair-redeem", false},
      {"/api/v3/auth/email-otp/verify", false},
      {"/api/v1/items", false},
      {"/api/douyin/list", false},
      {"/data/x", false},
      {"api/v3/x", false},
      {"/api/v3/../auth/redeem", false},
      {"https://evil.example/api/v3/x", false},
      {"/api/v3/x\\y", false},
      {"/api/v3/x\r\nHost: a", false},
      // A fragment is dropped before sending: "/api/v3/auth/redeem#x" would reach the sign-in path.
      {"/api/v3/auth/redeem#x", false},
      {"/api/v3/x#y", false},
      // Encoded dots, slashes and backslashes before the query.
      {"/api/v3/%2e%2e/auth/redeem", false},
      {"/api/v3/%2E%2e/x", false},
      {"/api/v3/auth%2fredeem", false},
      {"/api/v3/auth%2Fredeem", false},
      {"/api/v3/x%5cy", false},
      {"/api/v3/x%5Cy", false},
      {"/api/v3/search?q=%2F%2e", true},  // in the query they are data
      {"/api/v3/search?q=a%20b", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_allowed_api_path(c.path), c.allowed);
  }
}

// The cloud resolves "." and ".." segments and merges empty ones before routing, so each of
// these would reach a sign-in path (or a path other than the one judged) if it were let through.
TEST(PathRule, DotAndEmptySegmentsAnywhereBeforeTheQuery) {
  struct Case {
    const char* path;
    bool allowed;
  };
  // Comparison with the sign-in paths works on decoded, case-folded text: %61 is "a" and %65 is
  // "e", so "%61uth/redeem" and "auth/rede%65m" both count as auth/redeem. Everything after "?" is
  // left out of the judgement.
  const Case cases[] = {
      // "." segments in every position.
      {"/api/v3/./auth/redeem", false},
      {"/api/./v3/auth/redeem", false},
      {"/./api/v3/auth/redeem", false},
      {"/api/v3/auth/./redeem", false},
      {"/api/v3/auth/redeem/.", false},
      {"/api/v3/notes/.", false},
      {"/api/v3/notes/./1", false},
      {"/api/auth/./logout?x=1", false},
      {"/api/v3/./x?y=1", false},
      // ".." segments in every position.
      {"/api/v3/x/../auth/redeem", false},
      {"/api/v3/notes/..", false},
      {"/../api/v3/x", false},
      // Encoded dots, alone and mixed with plain ones, in any case.
      {"/api/v3/%2e/auth/redeem", false},
      {"/api/v3/%2E/auth/redeem", false},
      {"/api/v3/.%2e/auth/redeem", false},
      {"/api/v3/%2e./auth/redeem", false},
      // Empty segments before the query.
      {"/api/v3//auth/redeem", false},
      {"//api/v3/auth/redeem", false},
      {"/api/v3/notes//1", false},
      {"/api/v3/auth//redeem", false},
      {"/api/v3/notes//", false},
      // Sign-in paths with other letter cases or with encoded letters.
      {"/api/v3/AUTH/redeem", false},
      {"/api/v3/Auth/Redeem", false},
      {"/api/auth/LOGOUT", false},
      {"/api/v3/auth/pair-REDEEM?x=1", false},
      {"/api/v3/%61uth/redeem", false},
      {"/api/v3/auth/rede%65m", false},
      {"/api/v3/auth/email%2Dotp/verify", false},
      // Ordinary paths stay allowed: dots inside names, a trailing "/", dots and slashes as data.
      {"/api/v3/notes/a.b", true},
      {"/api/v3/.well/x", true},
      {"/api/v3/notes/1/", true},
      {"/api/v3/auth/redeem.", true},  // not a dot segment; its reply is still stripped below
      {"/api/v3/notes/..x", false},    // any ".." is refused, as before
      {"/api/v3/search?q=./a//b", true},
      {"/api/v3/search?path=/a/./b", true},
      {"/api/v3/notes/%E6%96%87", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_allowed_api_path(c.path), c.allowed);
  }
}

// This test decides what the auth proxy accepts, so it is strict where the refusals above are
// broad: outer whitespace is trimmed, but a query, a trailing "/" or another letter case makes the
// answer false.
TEST(PathRule, AuthPathsAreExact) {
  for (const char* p : {"/api/auth/redeem", "/api/v3/auth/redeem", "/api/auth/logout", "/api/v3/auth/logout",
                        "/api/v3/auth/claim", "/api/v3/auth/email-otp/verify", "/api/v3/auth/pair-redeem",
                        " /api/v3/auth/claim\t"}) {
    EXPECT_TRUE(is_auth_path(p)) << p;
  }
  for (const char* p : {"/api/v3/auth/logout?x=1", "/api/v3/auth/claim/", "/API/v3/auth/claim", "/api/v3/auth"}) {
    EXPECT_FALSE(is_auth_path(p)) << p;
  }
}

TEST(MethodRule, OnlyTheInterfaceMethods) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // The method is trimmed and upper-cased, then looked up among five names. HEAD, OPTIONS and
  // TRACE are real HTTP methods and are refused all the same; whitespace inside a name is not
  // repaired.
  const Case cases[] = {
      {" get ", "GET"}, {"post", "POST"}, {"Put", "PUT"}, {"patch", "PATCH"}, {"DELETE", "DELETE"},
      {"", std::nullopt}, {"   ", std::nullopt}, {"GE T", std::nullopt}, {"TRACE", std::nullopt},
      {"trace", std::nullopt}, {"OPTIONS", std::nullopt}, {"HEAD", std::nullopt}, {"GET\r\n", "GET"},
      {"G(T", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(allowed_api_method(c.in), c.out);
  }
}

class ApiProxy : public ::testing::Test {
 protected:
  // Runs one proxied request to its end; a reply has to be queued first unless the request is
  // expected to be refused.
  CommandOutcome call(std::string method, std::string path, std::optional<std::string> body = std::nullopt) {
    return run_task(desktop_api_request(w.app, w.client, std::move(method), std::move(path), std::move(body)));
  }
  CloudWorld w;
};

TEST_F(ApiProxy, RefusalsSendNothingAndThePathIsTestedFirst) {
  struct Case {
    const char* method;
    const char* path;
    std::string_view error;
  };
  // The second row is wrong in both path and method and must report the path, which fixes the
  // order of the two checks.
  const Case cases[] = {
      {"GET", "/api/v3/auth/redeem", kInvalidApiPath},
      {"bad method", "/api/v3/auth/redeem", kInvalidApiPath},
      {"TRACE", "/api/v3/x", kInvalidHttpMethod},
      {"", "/api/v3/x", kInvalidHttpMethod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = call(c.method, c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  // The cases share one world, so this single check covers them all.
  EXPECT_TRUE(w.sync_http->requests().empty());
}

TEST_F(ApiProxy, SendsTrimmedPathUpperCaseMethodAndBodyAndReturnsAnyStatus) {
  w.store->put_raw(" tok ");
  // A server error with an invalid byte: the status must come back as data in a successful
  // outcome, with the byte replaced by U+FFFD.
  w.sync_http->push_reply(500, "oops \xff end");
  auto r = call(" patch ", "  /api/v3/items/1?x=2 ", std::string(""));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text(), "{\"status\":500,\"body\":\"oops \xef\xbf\xbd end\"}");
  auto req = w.sync_http->requests().at(0);
  EXPECT_EQ(req.method, "PATCH");
  // The trimmed path is appended to the base URL with its query intact.
  EXPECT_EQ(req.url, default_cloud_base_url() + "/api/v3/items/1?x=2");
  // An empty body is still a body and must not turn into an absent one.
  EXPECT_EQ(req.body, std::optional<std::string>(""));
  // Depends on the order in which headers are added: the authorization is the fourth.
  EXPECT_EQ(req.headers.at(3).value, "Bearer tok");
  EXPECT_TRUE(w.capture_events().empty()) << "only a 401 publishes";
}

// The answer is written as text straight from the reply; it must read exactly as the same
// record written by the JSON library would, whatever characters the cloud sent.
TEST_F(ApiProxy, TheAnswerIsTheRecordsOwnCompactJson) {
  // The explicit length 36 takes in the NUL character and the " nul" after it; without it the
  // string would end at the NUL. The last entry holds a cut-off two-byte character and an encoded
  // surrogate, neither of which is valid UTF-8.
  const std::string bodies[] = {
      "",
      R"({"items":[{"title":"a \"quoted\" \\ title","n":1}],"total":1})",
      std::string("controls \x01\x1f\x7f tab\t newline\n cr\r \0 nul", 36) + " \u2028 \u2029 </script>",
      "中文、emoji 😀 and a lone byte \xc3 and \xed\xa0\x80",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    w.sync_http->push_reply(200, body);
    auto r = call("GET", "/api/v3/library");
    ASSERT_TRUE(r.ok()) << r.error();
    // Keys go in as status, then body, because the comparison below is made on text.
    OJson record = OJson::object();
    record["status"] = 200;
    // The library gets repaired text, as the proxy also replaces invalid bytes before writing its
    // answer.
    record["body"] = sanitize_utf8(body);
    EXPECT_EQ(r->text(), dump_compact(record));
    EXPECT_EQ(r->json(), record);
  }
}

TEST_F(ApiProxy, NetworkFailuresAndBodiesCutShort) {
  w.sync_http->push_reply(make_error("Timeout was reached"));
  auto r = call("GET", "/api/v3/x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "NETWORK_ERROR: Timeout was reached");

  // The status arrived but the body did not finish. The proxy must report a failure, since half a
  // JSON text handed on with status 200 would look like a complete answer.
  HttpReply cut;
  cut.status = 200;
  cut.body = "{\"items\":[";
  cut.body_error = "Transferred a partial file";
  w.sync_http->push_reply(HttpOutcome(cut));
  r = call("GET", "/api/v3/x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "NETWORK_ERROR: Transferred a partial file");
}

TEST_F(ApiProxy, A401RereadsTheStoreKeepsTheTokenAndPublishes) {
  // The store and the flag are made to disagree, so the test can tell whether the flag is read
  // afresh or just left alone.
  w.store->put_raw("tok");
  {
    auto l = w.state.lock();
    l->device_token_stored = false;  // stale: the store has a token
  }
  w.sync_http->push_reply(401, R"({"error":"UNAUTHORIZED"})");
  auto r = call("GET", "/api/v3/me");
  // A 401 is still a successful outcome for the caller, who finds the status in the record.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->json()["status"], 401);
  // The token stays: an unauthorised reply to one request does not sign the device out.
  EXPECT_EQ(w.store->raw(), std::optional<std::string>("tok"));
  ASSERT_EQ(w.capture_events().size(), 1u);
  EXPECT_TRUE(w.state.lock()->device_token_stored);
  EXPECT_TRUE(w.logs().empty());
  // Re-reading the flag changes no setting, so no config file is written.
  EXPECT_FALSE(std::filesystem::exists(w.dir.path() / "desktop-config.json"));

  // A second 401 with the store now failing: the flag follows the store, and a snapshot is
  // published even though nothing else changed.
  w.store->fail_load("locked");
  w.sync_http->push_reply(401, "");
  ASSERT_TRUE(call("GET", "/api/v3/me").ok());
  // The count includes the event from the first 401.
  EXPECT_EQ(w.capture_events().size(), 2u);
  // A store that cannot be read counts as holding no token.
  EXPECT_FALSE(w.state.lock()->device_token_stored);
}

TEST_F(ApiProxy, ATokenInASignInReplyNeverReachesThePage) {
  struct Case {
    const char* path;
    std::string reply;
    std::string body;
  };
  // Only a token at the top level of an object is taken out: the one inside "user" stays, and so
  // does the array element "token". A query, a trailing "/" or odd spelling of the path does not
  // prevent the removal, while an ordinary path such as /api/v3/notes keeps its body as it came.
  const Case cases[] = {
      {"/api/v3/auth/redeem/", R"({"user":{"token":"inner"},"token":"secret","ok":true})",
       R"({"user":{"token":"inner"},"ok":true})"},
      {"/api/auth/session?x=1", R"({"token":"secret"})", "{}"},
      {"/api/v3/auth/session", R"(["token"])", R"(["token"])"},
      {"/api/v3/notes", R"({"token":"kept: not a sign-in path"})", R"({"token":"kept: not a sign-in path"})"},
      // A router that ignores letter case or decodes letters would still answer these with a token.
      {"/api/v3/AUTH/session", R"({"token":"secret","a":1})", R"({"a":1})"},
      {"/api/v3/Auth/redeem/", R"({"token":"secret"})", "{}"},
      {"/api/v3/%61uth/session", R"({"token":"secret"})", "{}"},
      {"/api/v3/auth/redeem.", R"({"token":"secret"})", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    w.sync_http->push_reply(200, c.reply);
    auto r = call("POST", c.path, std::string("{}"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->json()["body"], c.body);
  }
  EXPECT_FALSE(w.store->raw().has_value()) << "the request proxy never stores a token";
}

class AuthProxy : public ::testing::Test {
 protected:
  // Has no method argument, unlike the request proxy's helper: the caller chooses a path and a
  // body.
  CommandOutcome call(std::string path, std::optional<std::string> body = std::nullopt) {
    return run_task(desktop_auth_request(w.app, w.client, std::move(path), std::move(body)));
  }
  CloudWorld w;
};

TEST(AuthRequestBody, RewriteOfTheInterfaceBody) {
  struct Case {
    const char* name;
    std::optional<std::string> body;
    bool logout;
    std::string sent;
  };
  // What is sent when the page gives no usable object. The keys are in alphabetical order, which
  // is also the order in which rewritten bodies come out.
  const std::string defaults = R"({"clientType":"desktop","deviceLabel":"Linux · 晓笺桌面端","returnToken":true})";
  // The client type and returnToken are overwritten whatever the page sent, its other fields are
  // kept, and a label survives only as a non-blank string. Logout adds none of these fields:
  // without a body it sends {}, and {"b":1,"a":2} comes out with its keys sorted.
  const Case cases[] = {
      {"absent", std::nullopt, false, defaults},
      {"blank", std::string("  "), false, defaults},
      {"not JSON", std::string("code=1"), false, defaults},
      {"array", std::string("[1,2]"), false, defaults},
      {"client type from the page is replaced", std::string(R"({"clientType":"web","returnToken":false,"code":"x"})"),
       false, R"({"clientType":"desktop","code":"x","deviceLabel":"Linux · 晓笺桌面端","returnToken":true})"},
      {"label kept", std::string(R"({"deviceLabel":" 书房 "})"), false,
       R"({"clientType":"desktop","deviceLabel":" 书房 ","returnToken":true})"},
      {"blank label", std::string(R"({"deviceLabel":" "})"), false, defaults},
      {"number label", std::string(R"({"deviceLabel":3})"), false, defaults},
      {"logout absent", std::nullopt, true, "{}"},
      {"logout keeps the object", std::string(R"({"b":1,"a":2})"), true, R"({"a":2,"b":1})"},
      {"nested past the JSON bound", "{\"a\":" + std::string(300000, '[') + std::string(300000, ']') + "}", false,
       defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auth_request_body(c.body, c.logout), c.sent);
  }
}

TEST_F(AuthProxy, SignInReplies) {
  struct Case {
    const char* name;
    std::uint16_t status;
    std::string reply;
    std::string body;
    bool stored;
  };
  // The token is removed at any status but stored only from a successful reply that holds it as a
  // non-blank string. A readable reply is written again, so "[1, 2]" becomes "[1,2]"; one that is
  // not JSON passes through unchanged. In the last row 1e400 is too large for a double, and as no
  // token is present the text keeps even its leading space.
  const Case cases[] = {
      {"200 with token", 200, R"({"user":"u","token":" new-tok ","b":1})", R"({"b":1,"user":"u"})", true},
      {"400 with token", 400, R"({"token":"t","error":"BAD"})", R"({"error":"BAD"})", false},
      {"token a number", 200, R"({"token":5})", "{}", false},
      {"blank token", 200, R"({"token":"  "})", "{}", false},
      {"not JSON", 200, "plain text", "plain text", false},
      {"JSON not an object", 200, "[1, 2]", "[1,2]", false},
      // Too deep to be written back safely: unreadable, shown as an empty body.
      {"nested past the JSON bound", 200, R"({"x":)" + std::string(300000, '[') + std::string(300000, ']') + "}", "",
       false},
      // The page's parser reads a lone surrogate escape as a character: so do we (U+FFFD), and
      // the token is taken out and stored.
      {"lone high surrogate", 200, R"({"token":"new-tok","name":"\ud800"})", R"({"name":"�"})", true},
      {"lone low surrogate beside a pair", 200, R"({"name":"\udc00-\ud83d\ude00","token":"new-tok"})",
       "{\"name\":\"\xef\xbf\xbd-\xf0\x9f\x98\x80\"}", true},
      {"lone surrogate with status 400", 400, R"({"token":"new-tok","e":"\uDBFFx"})", R"({"e":"�x"})", false},
      // An escaped backslash before "ud800" is plain text, not an escape.
      {"escaped backslash", 200, R"({"a":"\\ud800"})", R"({"a":"\\ud800"})", false},
      {"unreadable without a token", 200, R"( {"a":1e400})", R"( {"a":1e400})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The store must start empty, or a token from an earlier case would make the stored check
    // pass.
    CloudWorld fresh;
    fresh.sync_http->push_reply(c.status, c.reply);
    // No body is given, and the spaces around the path must not reach the URL checked below.
    auto r = run_task(desktop_auth_request(fresh.app, fresh.client, " /api/v3/auth/redeem ", std::nullopt));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->json()["status"], c.status);
    EXPECT_EQ(r->json()["body"], c.body);
    EXPECT_EQ(r->json()["token_stored"], c.stored);
    // Stays false for a sign-in, even when no token was stored.
    EXPECT_EQ(r->json()["token_cleared"], false);
    EXPECT_EQ(fresh.store->raw().has_value(), c.stored);
    if (c.stored) {
      // Both " new-tok " and "new-tok" must end up as this value.
      EXPECT_EQ(*fresh.store->raw(), "new-tok");
    }
    // A snapshot is published only when the stored token changes; a refused sign-in stays silent.
    EXPECT_EQ(fresh.capture_events().size(), c.stored ? 1u : 0u);
    EXPECT_EQ(fresh.state.lock()->device_token_stored, c.stored);
    EXPECT_EQ(fresh.sync_http->requests().at(0).url, default_cloud_base_url() + "/api/v3/auth/redeem");
  }
}

// Replies our reader refuses but the page's parser reads as an object with a token: the page
// gets an error text instead, and nothing is stored.
TEST_F(AuthProxy, UnreadableRepliesThatMayHoldATokenNeverReachThePage) {
  const std::string cases[] = {
      R"({"token":"tok","n":1e400})",
      R"({"\u0074oken":"tok","n":-1e400})",
      " \r\n" R"({"tok\u0065n":"tok","n":1E999})",
      R"({"token":"t","x":)" + std::string(300000, '[') + std::string(300000, ']') + "}",
  };
  for (const auto& reply : cases) {
    // Shows only the start of the reply, since the deeply nested one is over 600000 characters
    // long.
    SCOPED_TRACE(reply.substr(0, 40));
    CloudWorld fresh;
    fresh.sync_http->push_reply(200, reply);
    auto r = run_task(desktop_auth_request(fresh.app, fresh.client, "/api/v3/auth/redeem", std::nullopt));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kUnreadableSignInReply);
    EXPECT_FALSE(fresh.store->raw().has_value());
    EXPECT_TRUE(fresh.capture_events().empty());

    // The same reply to a sign-in path of the request proxy.
    fresh.sync_http->push_reply(200, reply);
    // The session path is open to the request proxy, so the same refusal has to work there as
    // well.
    auto a = run_task(desktop_api_request(fresh.app, fresh.client, "GET", "/api/v3/auth/session", std::nullopt));
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), kUnreadableSignInReply);
  }
  // On the request proxy a lone surrogate is read too, and the token goes.
  CloudWorld fresh;
  // Contrast to the cases above: a reply that can be read loses its token and is passed on, not
  // refused.
  fresh.sync_http->push_reply(200, R"({"token":"tok","s":"\ud800"})");
  auto a = run_task(desktop_api_request(fresh.app, fresh.client, "GET", "/api/v3/auth/session", std::nullopt));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->json()["body"], R"({"s":"�"})");
}

TEST_F(AuthProxy, RefusedPathsAndFailures) {
  // One path has a query, one is no sign-in path and one ends in "/"; the request proxy lets the
  // last two through.
  for (const char* p : {"/api/v3/auth/logout?x=1", "/api/v3/me", "/api/v3/auth/redeem/"}) {
    auto r = call(p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kInvalidAuthPath);
  }
  EXPECT_TRUE(w.sync_http->requests().empty());

  // Planted so that the failed logout below has something it could wrongly remove.
  w.store->put_raw("tok");
  w.sync_http->push_reply(make_error("Couldn't connect to server"));
  auto r = call("/api/v3/auth/logout");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "NETWORK_ERROR: Couldn't connect to server");
  EXPECT_EQ(w.store->raw(), std::optional<std::string>("tok")) << "a logout that cannot connect removes nothing";

  w.store->fail_save("系统凭据库写入失败 (x)");
  // The cloud accepted the sign-in, but the token cannot be saved: the call must fail with the
  // store's own text and publish nothing.
  w.sync_http->push_reply(200, R"({"token":"t2"})");
  r = call("/api/v3/auth/claim");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "系统凭据库写入失败 (x)");
  EXPECT_TRUE(w.capture_events().empty());
}

TEST_F(AuthProxy, LogoutRemovesTheTokenWhateverTheStatusAndForgetsThePairing) {
  w.store->put_raw("tok");
  {
    // Fills every field that a logout has to forget, so that the checks below prove something.
    auto l = w.state.lock();
    l->config.cloud.device_id = "s";
    l->config.cloud.account_label = "a";
    l->config.cloud.paired_at = "p";
    l->config.latest_daily_issue = DailyIssueBrief{};
    l->pending_quote = SyncBatchQuote{};
    l->device_token_stored = true;
  }
  // A 500 on purpose: the local token goes even though the cloud reports a failure. The reply body
  // is passed on as it is, token field included.
  w.sync_http->push_reply(500, R"({"token":"not stripped on logout"})");
  auto r = call("/api/auth/logout", std::string(R"({"x":1})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text(),
            R"({"status":500,"body":"{\"token\":\"not stripped on logout\"}","token_stored":false,"token_cleared":true})");
  // The page's object is sent without the client type or label that a sign-in would add.
  EXPECT_EQ(w.sync_http->requests().at(0).body, std::optional<std::string>(R"({"x":1})"));
  EXPECT_FALSE(w.store->raw().has_value());
  {
    auto l = w.state.lock();
    EXPECT_FALSE(l->device_token_stored);
    // The three optionals are joined with "or", so a single one left set fails the check.
    EXPECT_FALSE(l->config.cloud.device_id || l->config.cloud.account_label || l->config.cloud.paired_at);
    EXPECT_FALSE(l->config.latest_daily_issue.has_value());
    EXPECT_FALSE(l->pending_quote.has_value());
    // A logout writes no log line, unlike disconnect_device, which adds one.
    EXPECT_TRUE(l->logs.empty());
  }
  // The file must forget the pairing too, or the next start would bring it back.
  EXPECT_FALSE(load_persisted_config(w.dir.path() / "desktop-config.json").cloud.device_id.has_value());
  EXPECT_EQ(w.capture_events().size(), 1u);

  // The request itself succeeds this time, so the error can only come from deleting the token.
  w.store->fail_delete("系统凭据库删除失败 (y)");
  w.sync_http->push_reply(200, "{}");
  r = call("/api/v3/auth/logout");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "系统凭据库删除失败 (y)");
}

}  // namespace
}  // namespace vesperly::testing
