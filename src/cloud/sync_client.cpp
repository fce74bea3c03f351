/*
 * Builds the shared client record and the requests that go to the cloud; nothing is sent from
 * here. A request builder joins its path to the base URL, lists its headers and, where there is a
 * body, fills it in. The proxy and single-link builders read the token from the store as they run
 * and leave out the Authorization header if none is usable. The batch and daily issue builders
 * take a token that the caller has already loaded.
 */
#include "cloud/sync_client.h"

#include "core/constants.h"
#include "core/text.h"

namespace vesperly {

Result<std::shared_ptr<SyncClientState>> build_sync_client_state(const HttpClientFactory& make_client,
                                                                 std::shared_ptr<DeviceTokenStore> store) {
  // The first failure ends the build, so the caller gets either a record with both clients or an
  // error that says which one failed.
  auto sync = make_client(sync_http_settings());
  if (!sync) return make_error("failed to build sync HTTP client: " + sync.error());
  auto stream = make_client(stream_http_settings());
  if (!stream) return make_error("failed to build stream HTTP client: " + stream.error());
  // Three initialisers for four members: proxy_requests takes its default, a ProxyRequests made
  // for this record.
  return std::make_shared<SyncClientState>(SyncClientState{*sync, *stream, std::move(store)});
}

using namespace std::chrono_literals;

HttpClientSettings sync_http_settings() { return HttpClientSettings{12s, std::chrono::milliseconds(45s)}; }
// A stream may rightly run past any fixed total, so nullopt leaves that limit off and 15 s bounds
// the connecting.
HttpClientSettings stream_http_settings() { return HttpClientSettings{15s, std::nullopt}; }

std::string default_cloud_base_url() { return endpoints().cloud_base_url; }

// Plain joining: the base has no trailing slash, so the path must begin with one, as
// "/api/v3/sync/batch" does.
std::string cloud_url(std::string_view path) { return default_cloud_base_url() + std::string(path); }

namespace {

HttpHeader client_header() { return {std::string(kClientHeader), "desktop"}; }
HttpHeader version_header() { return {std::string(kVersionHeader), std::string(kAppVersion)}; }
HttpHeader device_header() { return {std::string(kDeviceHeader), std::string(kDeviceHeaderValue)}; }
HttpHeader content_type(std::string_view v) { return {"Content-Type", std::string(v)}; }

}  // namespace

std::optional<HttpHeader> optional_bearer(DeviceTokenStore& store) {
  auto token = store.load();
  // Two layers: the outer test catches a store that failed, the inner one a store that holds no
  // token. Either way the request can still go out, without the header.
  if (!token || !token->has_value()) return std::nullopt;
  // The view points into the string held by token, so token must outlive it. " abc " gives "Bearer
  // abc", and a token of blanks trims to nothing.
  const std::string_view trimmed = trim_unicode(**token);
  if (trimmed.empty()) return std::nullopt;
  return HttpHeader{"Authorization", "Bearer " + std::string(trimmed)};
}

HttpHeader required_bearer(std::string_view token_as_loaded) {
  // There is no test for an empty token here, so the caller must settle beforehand whether it has
  // one to send.
  return HttpHeader{"Authorization", "Bearer " + std::string(token_as_loaded)};
}

HttpRequest pair_redeem_request(const OJson& pair_redeem_body) {
  HttpRequest r;
  r.method = "POST";
  r.url = cloud_url("/api/v3/auth/pair-redeem");
  r.headers = {client_header(), version_header(), device_header(), content_type(kJsonContentType)};
  r.body = dump_compact(pair_redeem_body);
  return r;
}

HttpRequest api_proxy_request(std::string method, std::string_view path, std::optional<std::string> body,
                              DeviceTokenStore& store) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = cloud_url(path);
  r.headers = {client_header(), version_header(), device_header()};
  if (auto bearer = optional_bearer(store)) r.headers.push_back(std::move(*bearer));
  // An absent body adds neither content nor Content-Type. An empty string counts as present and
  // gets both the header and an empty body.
  if (body) {
    r.headers.push_back(content_type(kJsonTextContentType));
    r.body = std::move(body);
  }
  return r;
}

HttpRequest auth_proxy_request(std::string_view path, std::string body_text, DeviceTokenStore& store) {
  HttpRequest r;
  r.method = "POST";
  r.url = cloud_url(path);
  r.headers = {client_header(), version_header(), device_header(), content_type(kJsonTextContentType)};
  if (auto bearer = optional_bearer(store)) r.headers.push_back(std::move(*bearer));
  r.body = std::move(body_text);
  return r;
}

HttpRequest single_link_request(std::string_view text, DeviceTokenStore& store) {
  HttpRequest r;
  r.method = "POST";
  r.url = cloud_url("/api/v2/pipeline/single-link");
  r.headers = {{"Accept", "text/event-stream"}, content_type(kJsonTextContentType), client_header(), version_header(),
               device_header()};
  if (auto bearer = optional_bearer(store)) r.headers.push_back(std::move(*bearer));
  // Going through a JSON object escapes quotes and line breaks in the text, which joining strings
  // would not.
  OJson body = OJson::object();
  body["text"] = std::string(text);
  r.body = dump_compact(body);
  return r;
}

HttpRequest sync_batch_request(std::string_view token_as_loaded, const OJson& batch_body) {
  HttpRequest r;
  r.method = "POST";
  r.url = cloud_url("/api/v3/sync/batch");
  r.headers = {required_bearer(token_as_loaded), client_header(), version_header(), device_header(),
               content_type(kJsonContentType)};
  r.body = dump_compact(batch_body);
  return r;
}

HttpRequest daily_issue_request(std::string_view token_as_loaded) {
  HttpRequest r;
  r.method = "GET";
  r.url = cloud_url("/api/v3/issues/today");
  r.headers = {required_bearer(token_as_loaded), client_header(), version_header()};
  return r;
}

std::string network_error_text(std::string_view cause) { return "NETWORK_ERROR: " + std::string(cause); }

}  // namespace vesperly
