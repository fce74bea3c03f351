// The call table: every cloud call's method, address, headers in order, and body.
#include <gtest/gtest.h>

#include "cloud/scripted_http_client.h"
#include "cloud/sync_client.h"
#include "cloud_fixture.h"

namespace vesperly::testing {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The expected headers are compared as an ordered list of pairs, so a change in order, in letter
// case or in one value fails the table.
const std::pair<std::string, std::string> kClient{"x-vesperly-client", "desktop"};
const std::pair<std::string, std::string> kVersion{"x-vesperly-desktop-version", "0.5.0"};
const std::pair<std::string, std::string> kDevice{"x-vesperly-device", "Windows-Vesperly-Desktop"};
const std::pair<std::string, std::string> kJson{"Content-Type", "application/json"};
// Two spellings of the JSON type are in use: pairing and batch send the bare one, while the two
// proxies and streaming add the charset. They are not interchangeable here.
const std::pair<std::string, std::string> kJsonText{"Content-Type", "application/json; charset=utf-8"};

TEST(CallTable, HeadersInOrderWithAStoredTokenThatHasBlanks) {
  MemoryTokenStore store;
  // put_raw keeps the blanks, whereas save would store "tok" and the trimming done while a request
  // is built would go untested.
  store.put_raw(" tok \t");
  const std::string base = default_cloud_base_url();
  struct Case {
    const char* name;
    HttpRequest request;
    std::string method, path;
    Headers headers;
    std::optional<std::string> body;
  };
  const std::pair<std::string, std::string> trimmed{"Authorization", "Bearer tok"};
  // Batch and daily issue receive the token as an argument and put it behind "Bearer " unchanged,
  // so " tok \t" gives two spaces and a trailing tab. The requests that read the store send the
  // trimmed form.
  const std::pair<std::string, std::string> exact{"Authorization", "Bearer  tok \t"};
  OJson pair_body = OJson::object();
  pair_body["code"] = "AB12CD";
  OJson batch = OJson::object();
  batch["items"] = OJson::array();
  // An empty body differs from no body: std::string("") still brings a Content-Type header, while
  // std::nullopt leaves out both header and body.
  const Case cases[] = {
      {"pairing", pair_redeem_request(pair_body), "POST", "/api/v3/auth/pair-redeem",
       {kClient, kVersion, kDevice, kJson}, R"({"code":"AB12CD"})"},
      {"request proxy with body", api_proxy_request("PUT", "/api/v3/x?y=1", std::string(""), store), "PUT",
       "/api/v3/x?y=1", {kClient, kVersion, kDevice, trimmed, kJsonText}, ""},
      {"request proxy without body", api_proxy_request("GET", "/api/v2/a", std::nullopt, store), "GET", "/api/v2/a",
       {kClient, kVersion, kDevice, trimmed}, std::nullopt},
      {"sign-in proxy", auth_proxy_request("/api/v3/auth/claim", "{}", store), "POST", "/api/v3/auth/claim",
       {kClient, kVersion, kDevice, kJsonText, trimmed}, "{}"},
      {"streaming", single_link_request(" a \"b\" ", store), "POST", "/api/v2/pipeline/single-link",
       {{"Accept", "text/event-stream"}, kJsonText, kClient, kVersion, kDevice, trimmed}, R"({"text":" a \"b\" "})"},
      {"batch", sync_batch_request(" tok \t", batch), "POST", "/api/v3/sync/batch",
       {exact, kClient, kVersion, kDevice, kJson}, R"({"items":[]})"},
      {"daily issue", daily_issue_request(" tok \t"), "GET", "/api/v3/issues/today", {exact, kClient, kVersion},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.method, c.method);
    EXPECT_EQ(c.request.url, base + c.path);
    EXPECT_EQ(header_pairs(c.request), c.headers);
    EXPECT_EQ(c.request.body, c.body);
  }
}

TEST(CallTable, OptionalBearerIsLeftOutWithoutAUsableToken) {
  struct Case {
    const char* name;
    std::optional<std::string> raw;
    std::optional<std::string> load_error;
  };
  // The third row has a good token behind a failing load, so the failure alone must drop the
  // header. In the last row, the byte 0xff can never occur in UTF-8.
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt},
      {"blank token", std::string(" \t "), std::nullopt},
      {"store fails", std::string("tok"), std::string("locked")},
      {"not UTF-8", std::string("\xff"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTokenStore store;
    store.put_raw(c.raw);
    store.fail_load(c.load_error);
    EXPECT_FALSE(optional_bearer(store).has_value());
    // Having no token does not stop the request from being built: the Authorization header is
    // missing altogether, not sent empty, and the other headers keep their order.
    EXPECT_EQ(header_pairs(api_proxy_request("GET", "/api/v3/a", std::nullopt, store)),
              (Headers{kClient, kVersion, kDevice}));
    EXPECT_EQ(header_pairs(single_link_request("x", store)),
              (Headers{{"Accept", "text/event-stream"}, kJsonText, kClient, kVersion, kDevice}));
  }
}

TEST(CallTable, TheTokenIsReadAtEveryRequestNeverCached) {
  MemoryTokenStore store;
  store.put_raw("one");
  EXPECT_EQ(optional_bearer(store)->value, "Bearer one");
  store.put_raw("two");
  EXPECT_EQ(optional_bearer(store)->value, "Bearer two");
  // Two optional_bearer calls must cost exactly two loads: one would mean a cached token, three or
  // more a repeated read.
  EXPECT_EQ(store.load_calls(), 2);
}

TEST(HttpPort, HeaderValuesWithLineBreaksOrNulAreRefusedBeforeSending) {
  // The NUL case passes its length, since the constructor without one would stop at the NUL and
  // yield a harmless "a".
  for (const std::string& bad : {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\rb"),
                                std::string("a\0b", 3)}) {
    ScriptedHttpClient client;
    // A good reply is waiting, so a request that did get out would not fail merely for want of an
    // answer.
    client.push_reply(200, "{}");
    MemoryTokenStore store;
    store.put_raw(bad);
    HttpRequest r = api_proxy_request("GET", "/api/v3/a", std::nullopt, store);
    // The optional bearer trims only white space at the ends: a break inside stays.
    ASSERT_TRUE(optional_bearer(store).has_value());
    auto out = run_task(fetch(client, r));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().find(bad), std::string::npos) << "the refused value is never repeated";
    EXPECT_TRUE(client.requests().empty()) << "nothing reached the backend";
    // The streaming path reports the refusal as a failed piece, not as an error result. The
    // temporary from open_stream lasts to the end of this full expression, after run_task has
    // returned.
    auto piece = run_task(next_piece(*client.open_stream(r)));
    EXPECT_EQ(piece.kind, StreamPiece::Kind::failed);
    EXPECT_TRUE(client.requests().empty());
  }
  // A value in the result means refusal. An empty header value is accepted, but a blank inside a
  // header name is not.
  EXPECT_FALSE(check_request_headers({{"Authorization", "Bearer abc"}, {"X-A", ""}}).has_value());
  EXPECT_TRUE(check_request_headers({{"Bad Name", "v"}}).has_value());
}

}  // namespace
}  // namespace vesperly::testing
