/*
 * Runs fetch_today_issue against a scripted HTTP client and an in-memory token store, so nothing
 * reaches the network. A test stores a token and queues a reply first, then calls run(), which
 * drives the coroutine to its end, and last reads the outcome and the recorded requests. The
 * outcome has three forms: an issue, an empty value when there is none, and an error text.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "cloud/scripted_http_client.h"
#include "cloud/sync_client.h"
#include "ports/token_store.h"
#include "schedule/daily_issue.h"

namespace vesperly {
namespace {

struct FetchHarness {
  std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
  // The second scripted client is a separate instance, so a request sent through it would not show
  // up in http->requests().
  SyncClientState client{http, std::make_shared<ScriptedHttpClient>(), tokens};

  IssueFetch run() {
    asio::io_context io;
    std::optional<IssueFetch> out;
    // The closure is a named local because the coroutine reaches its captures through it; a
    // temporary would be gone before io.run() resumes the body.
    auto body = [&]() -> Task<void> { out.emplace(co_await fetch_today_issue(client)); };
    asio::co_spawn(io, body(), [](std::exception_ptr e) {
      // Rethrowing here lets an exception leave through io.run(), before the empty optional below
      // could be dereferenced.
      if (e) std::rethrow_exception(e);
    });
    io.run();
    return std::move(*out);
  }
};

TEST(FetchTodayIssue, SendsTheDailyIssueRequestWithTheTokenAsLoaded) {
  FetchHarness h;
  h.tokens->put_raw(" tok-123 ");
  h.http->push_reply(200, R"({"issue":{"issueDate":"2025-03-01","issueNumber":2,"headline":"H","newCount":3}})");
  auto r = h.run();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r.value().has_value());
  EXPECT_EQ(r.value()->issue_number, 2u);
  EXPECT_EQ(r.value()->web_url, default_cloud_base_url() + "/issue");

  const auto requests = h.http->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].url, default_cloud_base_url() + "/api/v3/issues/today");
  // Two spaces follow Bearer: one is the separator, the other belongs to the token, which is sent
  // untrimmed.
  EXPECT_EQ(requests[0].headers, (std::vector<HttpHeader>{{"Authorization", "Bearer  tok-123 "},
                                                          {"x-vesperly-client", "desktop"},
                                                          {"x-vesperly-desktop-version", "0.5.0"}}));
  EXPECT_FALSE(requests[0].body.has_value());
}

TEST(FetchTodayIssue, NoTokenOrAFailingStoreSendsNothing) {
  {
    FetchHarness h;
    auto r = h.run();
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().has_value());
    EXPECT_TRUE(h.http->requests().empty());
  }
  {
    FetchHarness h;
    h.tokens->put_raw("tok");
    // A token is present, so the error can only come from the failing load.
    h.tokens->fail_load("系统凭据库已锁定");
    auto r = h.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "系统凭据库已锁定");
    EXPECT_TRUE(h.http->requests().empty());
  }
}

TEST(FetchTodayIssue, SendAndReadingFailuresAreWorded) {
  {
    FetchHarness h;
    h.tokens->put_raw("tok");
    h.http->push_reply(HttpOutcome(make_error("Connection refused")));
    auto r = h.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "拉取今日刊失败：Connection refused");
  }
  {
    FetchHarness h;
    h.tokens->put_raw("tok");
    HttpReply reply;
    reply.status = 200;
    // This is complete JSON on purpose: the body error must win even when the partial text would
    // parse.
    reply.body = R"({"issue":{"issueDate":"2025-03-01"}})";  // what arrived before the cut
    reply.body_error = "Operation timed out";
    h.http->push_reply(HttpOutcome(reply));
    auto r = h.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "今日刊数据解析失败：Operation timed out");
  }
  {
    FetchHarness h;
    h.tokens->put_raw("tok");
    // A 404 means there is no issue today, which is a success with an empty value.
    h.http->push_reply(404, "");
    auto r = h.run();
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().has_value());
  }
}

}  // namespace
}  // namespace vesperly
