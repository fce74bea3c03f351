/*
 * Checks pairing this device by a short code and undoing that pairing. A successful pairing sends
 * one request, stores the returned token, records the pairing in the state and on disk, adds a log
 * line and publishes a snapshot; the tests look at each of these places. The failure tests look at
 * the same places to show that nothing moved. Pairing is a coroutine driven by run_task, while
 * disconnecting is a plain call that needs no scripted reply.
 */
#include "cloud/pairing.h"

#include <gtest/gtest.h>

#include "cloud_fixture.h"
#include "core/clock.h"
#include "core/snapshot.h"

namespace vesperly::testing {
namespace {

class FixedClock final : public Clock {
 public:
  SystemTime now() const override { return t; }
  // Expected times are computed from this same value, so they match the recorded pairing time
  // exactly.
  SystemTime t = SystemTime(std::chrono::seconds(1740841205));
};

TEST(PairCode, Normalisation) {
  struct Case {
    const char* in;
    const char* normalized;
    bool valid;
  };
  // Whitespace, including the ideographic space U+3000, and "-" are dropped and letters are
  // upper-cased; what remains must be six ASCII letters or digits. "ab_2cd" has the right length
  // but fails on the underscore.
  const Case cases[] = {
      {"ab1-2 cd", "AB12CD", true},
      {" a\tb\u30001\n2-c-d ", "AB12CD", true},
      {"ZZ9ZZ9", "ZZ9ZZ9", true},
      {"ab12c", "AB12C", false},
      {"ab12cde", "AB12CDE", false},
      {"ab_2cd", "AB_2CD", false},
      {"ab12c\uff11", "AB12C\uff11", false},  // a full-width digit stays and is refused
      {"ab12c\u2010", "AB12C\u2010", false},  // only U+002D is dropped
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Normalising never refuses: it returns its result for bad codes too, and judging is left to
    // the validation below.
    EXPECT_EQ(normalize_pair_code(c.in), c.normalized);
    auto v = validate_pair_code(c.in);
    EXPECT_EQ(v.ok(), c.valid);
    if (v.ok()) {
      EXPECT_EQ(*v, c.normalized);
    } else {
      // Every refused code gets the same text, whether the length or a character was wrong.
      EXPECT_EQ(v.error(), kPairCodeInvalidText);
    }
  }
}

class Pairing : public ::testing::Test {
 protected:
  // The program clock is a pointer to a member of this fixture, so it is set for each test.
  void SetUp() override { set_program_clock_for_tests(&clock); }
  // Takes the pointer back before the fixture is destroyed; otherwise the program clock would
  // point at a dead object.
  void TearDown() override { set_program_clock_for_tests(nullptr); }
  CommandOutcome pair(std::string code, std::optional<std::string> name = std::nullopt) {
    return run_task(pair_device_with_code(w.app, w.client, std::move(code), std::move(name)));
  }
  FixedClock clock;
  CloudWorld w;
};

TEST_F(Pairing, SuccessStoresTheTokenRecordsThePairingAndPublishes) {
  // The reply says "ok":false and pairing still succeeds, so that field does not decide the
  // outcome. The token has spaces around it, which must be gone by the time it is stored.
  w.sync_http->push_reply(200, R"({"ok":false,"sessionId":"sess-9","clientType":"desktop","expiresAt":17,"token":"  dev-tok "})");
  auto r = pair("ab1-2 cd", std::string(" 书房 "));
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string at = rfc3339_local(clock.t);
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(r->text(), R"({"device_id":"sess-9","account_label":"晓笺读者（ 书房 ）","paired_at":")" + at +
                                  R"(","stored_in_keychain":true})");

  auto reqs = w.sync_http->requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The code is sent in its normalised form, whereas the device label keeps its outer spaces.
  EXPECT_EQ(reqs[0].body, std::optional<std::string>(
                              R"({"code":"AB12CD","deviceLabel":" 书房 ","clientType":"desktop","returnToken":true})"));
  EXPECT_EQ(w.store->raw(), std::optional<std::string>("dev-tok"));

  {
    // The block ends before logs() is called, because logs() takes the same lock.
    auto l = w.state.lock();
    EXPECT_EQ(l->config.cloud.device_id, std::optional<std::string>("sess-9"));
    EXPECT_EQ(l->config.cloud.account_label, std::optional<std::string>("晓笺读者（ 书房 ）"));
    EXPECT_EQ(l->config.cloud.paired_at, std::optional<std::string>(at));
    EXPECT_TRUE(l->device_token_stored);
  }
  auto logs = w.logs();
  ASSERT_EQ(logs.size(), 1u);
  // Searched for inside the line, so other text around it does not matter.
  EXPECT_NE(logs[0].find(kPairedLogLine), std::string::npos);
  // Reads the file back, since a change held only in memory would be lost at the next start.
  auto saved = load_persisted_config(w.dir.path() / "desktop-config.json");
  EXPECT_EQ(saved.cloud.device_id, std::optional<std::string>("sess-9"));
  auto events = w.capture_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].payload.find(R"("device_token_stored":true)"), std::string::npos);
}

TEST_F(Pairing, BlankDeviceNameGivesTheDefaultLabel) {
  // A missing name and one made of whitespace must lead to the same default.
  for (std::optional<std::string> name : {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
    CloudWorld fresh;
    fresh.sync_http->push_reply(200, R"({"ok":true,"sessionId":"s","clientType":"desktop","expiresAt":1,"token":"t"})");
    auto r = run_task(pair_device_with_code(fresh.app, fresh.client, "123456", name));
    ASSERT_TRUE(r.ok()) << r.error();
    // The account label wraps the default device label in full-width brackets, while the request
    // below carries the label bare.
    EXPECT_EQ(r->json()["account_label"], "晓笺读者（Linux · 晓笺桌面端）");
    EXPECT_NE(fresh.sync_http->requests()[0].body->find(R"("deviceLabel":"Linux · 晓笺桌面端")"), std::string::npos);
  }
}

TEST_F(Pairing, FailuresChangeNothing) {
  // Leaves out expiresAt and token, so that each case can add them missing, null or of the wrong
  // type.
  const std::string ok_head = R"("ok":true,"sessionId":"s","clientType":"desktop")";
  struct Case {
    const char* name;
    std::optional<HttpOutcome> reply;  // none: nothing may be sent
    std::string code;
    std::string error_prefix;
    // False where the message ends in a cause whose wording the test does not fix.
    bool exact;
  };
  auto reply = [](std::uint16_t status, std::string body) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    return std::optional<HttpOutcome>(HttpOutcome(std::move(r)));
  };
  // A reply whose status arrived but whose body broke off. The transfer error must be reported,
  // not the JSON error that the half body would also cause.
  HttpReply cut;
  cut.status = 200;
  cut.body = "{\"ok\":tr";
  cut.body_error = "Transferred a partial file";
  // The status is judged before the body, so the token in the 401 reply is ignored. A null or
  // absent token has its own message, a numeric one counts as an unreadable reply, and an empty
  // string is refused as an empty credential. expiresAt must be present and be a number.
  const Case cases[] = {
      {"bad code", std::nullopt, "12345", "请输入 6 位设备互授权短码", true},
      {"no connection", std::optional<HttpOutcome>(make_error("Couldn't connect to server")), "123456",
       "无法连接云端完成互授权：Couldn't connect to server", true},
      {"401", reply(401, R"({"token":"t"})"), "123456", "互授权短码校验未通过（状态 401），请确认短码在 5 分钟有效期内", true},
      {"302", reply(302, ""), "123456", "互授权短码校验未通过（状态 302），请确认短码在 5 分钟有效期内", true},
      {"not JSON", reply(200, "<html>"), "123456", "云端响应解析失败：", false},
      {"body cut short", std::optional<HttpOutcome>(HttpOutcome(cut)), "123456",
       "云端响应解析失败：Transferred a partial file", true},
      {"no expiresAt", reply(200, "{" + ok_head + R"(,"token":"t"})"), "123456", "云端响应解析失败：", false},
      {"expiresAt text", reply(200, "{" + ok_head + R"(,"expiresAt":"1","token":"t"})"), "123456", "云端响应解析失败：",
       false},
      {"expiresAt null", reply(200, "{" + ok_head + R"(,"expiresAt":null,"token":"t"})"), "123456", "云端响应解析失败：",
       false},
      {"token a number", reply(200, "{" + ok_head + R"(,"expiresAt":1,"token":5})"), "123456", "云端响应解析失败：",
       false},
      {"token null", reply(200, "{" + ok_head + R"(,"expiresAt":1,"token":null})"), "123456", "云端未返回设备授权凭据",
       true},
      {"no token", reply(200, "{" + ok_head + R"(,"expiresAt":1})"), "123456", "云端未返回设备授权凭据", true},
      {"empty token", reply(200, "{" + ok_head + R"(,"expiresAt":1,"token":""})"), "123456", "设备凭据不能为空", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloudWorld fresh;
    // An older token is planted so that an overwrite or a removal would show.
    fresh.store->put_raw("previous");
    if (c.reply) fresh.sync_http->push_reply(*c.reply);
    auto r = run_task(pair_device_with_code(fresh.app, fresh.client, c.code, std::nullopt));
    ASSERT_FALSE(r.ok());
    if (c.exact) {
      EXPECT_EQ(r.error(), c.error_prefix);
    } else {
      EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << r.error();
      EXPECT_GT(r.error().size(), c.error_prefix.size()) << "the cause follows";
    }
    EXPECT_EQ(fresh.sync_http->requests().size(), c.reply ? 1u : 0u);
    EXPECT_EQ(fresh.store->raw(), std::optional<std::string>("previous"));
    EXPECT_TRUE(fresh.logs().empty());
    EXPECT_TRUE(fresh.capture_events().empty());
    // Taken after logs(), which needs the lock for itself.
    auto l = fresh.state.lock();
    EXPECT_FALSE(l->config.cloud.device_id.has_value());
    EXPECT_FALSE(std::filesystem::exists(fresh.dir.path() / "desktop-config.json"));
  }
}

// Here the cloud accepts the code and the failure comes afterwards, from saving the token.
TEST_F(Pairing, StoreRefusalIsReturnedUnchanged) {
  w.store->fail_save("系统凭据库写入失败 (boom)");
  w.sync_http->push_reply(200, R"({"ok":true,"sessionId":"s","clientType":"desktop","expiresAt":1,"token":"t"})");
  auto r = pair("123456");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "系统凭据库写入失败 (boom)");
  EXPECT_TRUE(w.capture_events().empty());
}

TEST(Disconnect, ClearsThePairingTheIssueAndTheQuote) {
  CloudWorld w;
  w.store->put_raw("tok");
  {
    // Everything that disconnecting should clear is filled in first, or the checks below would
    // pass without any work done.
    auto l = w.state.lock();
    l->config.cloud.device_id = "s";
    l->config.cloud.account_label = "a";
    l->config.cloud.paired_at = "p";
    l->config.latest_daily_issue = DailyIssueBrief{};
    l->pending_quote = SyncBatchQuote{};
    l->device_token_stored = true;
  }
  auto r = disconnect_device(w.app, w.client);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(w.store->raw().has_value());
  {
    auto l = w.state.lock();
    // The base URL is copied from the current state, so this comparison says nothing about it; the
    // remaining fields must hold the values listed.
    EXPECT_EQ(l->config.cloud, (CloudSettings{l->config.cloud.cloud_base_url, false, {}, {}, {}, MockScenario::high_hit}));
    EXPECT_FALSE(l->config.latest_daily_issue.has_value());
    EXPECT_FALSE(l->pending_quote.has_value());
    EXPECT_FALSE(l->device_token_stored);
  }
  EXPECT_EQ(r->json()["device_token_stored"], false);
  ASSERT_EQ(w.logs().size(), 1u);
  EXPECT_NE(w.logs()[0].find(kDisconnectedLogLine), std::string::npos);
  ASSERT_EQ(w.capture_events().size(), 1u);
  // The published snapshot and the returned one are the same text, so the page sees one state by
  // either way.
  EXPECT_EQ(w.capture_events()[0].payload, r->text());
  // With nothing stored it still succeeds.
  EXPECT_TRUE(disconnect_device(w.app, w.client).ok());
}

TEST(Disconnect, StoreFailureLeavesEverythingAsItWas) {
  CloudWorld w;
  // The token is deleted before the state is touched, so a refusal here must leave the pairing and
  // the flag in place.
  w.store->fail_delete("系统凭据库删除失败 (locked)");
  {
    auto l = w.state.lock();
    l->config.cloud.device_id = "s";
    l->device_token_stored = true;
  }
  auto r = disconnect_device(w.app, w.client);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "系统凭据库删除失败 (locked)");
  auto l = w.state.lock();
  EXPECT_TRUE(l->device_token_stored);
  EXPECT_EQ(l->config.cloud.device_id, std::optional<std::string>("s"));
  // Reads the log directly because the lock is already held; logs() would try to take it again.
  EXPECT_TRUE(l->logs.empty());
}

}  // namespace
}  // namespace vesperly::testing
