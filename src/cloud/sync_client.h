#pragma once
// SyncClientState: the one shared record behind every conversation with the cloud — the two
// HTTP clients and the device token store — and the request conventions all cloud calls
// share: the base URL, the identification headers, the bearer forms and the body forms.
//
// The record is built once by the program's start-up, never changed, and shared (by reference
// count) by the command tasks and the scheduler loop until the process ends.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/proxy_requests.h"
#include "core/json_strict.h"
#include "ports/http_client.h"
#include "ports/token_store.h"

namespace vesperly {

struct SyncClientState {
  std::shared_ptr<HttpClient> sync_http;    // every cloud call but the streaming one
  std::shared_ptr<HttpClient> stream_http;  // the streaming single-link call only
  std::shared_ptr<DeviceTokenStore> token_store;
  // The request proxy's calls that their pages may still stop.
  std::shared_ptr<ProxyRequests> proxy_requests = ProxyRequests::make();
};

// The record over one backend's clients: a sync client and a stream client with their settings.
// Errors: "failed to build sync HTTP client: ..." or "failed to build stream HTTP client: ...".
Result<std::shared_ptr<SyncClientState>> build_sync_client_state(const HttpClientFactory& make_client,
                                                                 std::shared_ptr<DeviceTokenStore> store);

// 12 s to connect, 45 s in all.
HttpClientSettings sync_http_settings();
// 15 s to connect, no total limit.
HttpClientSettings stream_http_settings();

// The built-in base URL ("https://" and the host, no trailing slash). Only the test build
// points it at a stand-in. The configuration's `cloud_base_url` never builds a request.
std::string default_cloud_base_url();
std::string cloud_url(std::string_view path);

inline constexpr std::string_view kClientHeader = "x-vesperly-client";
inline constexpr std::string_view kVersionHeader = "x-vesperly-desktop-version";
inline constexpr std::string_view kDeviceHeader = "x-vesperly-device";
inline constexpr std::string_view kDeviceHeaderValue = "Windows-Vesperly-Desktop";
inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kJsonTextContentType = "application/json; charset=utf-8";

// The "Authorization" header of the optional bearer form: "Bearer " and the trimmed token,
// or nothing when there is no token, it is blank, or the store fails (not reported).
std::optional<HttpHeader> optional_bearer(DeviceTokenStore& store);
// The required bearer form: "Bearer " and the token exactly as loaded.
HttpHeader required_bearer(std::string_view token_as_loaded);

// The calls of the cloud, with their headers in the order the cloud sees them.
HttpRequest pair_redeem_request(const OJson& pair_redeem_body);
HttpRequest api_proxy_request(std::string method, std::string_view path, std::optional<std::string> body,
                              DeviceTokenStore& store);
HttpRequest auth_proxy_request(std::string_view path, std::string body_text, DeviceTokenStore& store);
HttpRequest single_link_request(std::string_view text, DeviceTokenStore& store);
// Registration of a batch: the caller loads the token once and passes it for every batch.
HttpRequest sync_batch_request(std::string_view token_as_loaded, const OJson& batch_body);
// The daily issue: no device header, no body.
HttpRequest daily_issue_request(std::string_view token_as_loaded);

// The wording of a failure that reaches a page: a cause never names the host.
std::string network_error_text(std::string_view cause);

}  // namespace vesperly
