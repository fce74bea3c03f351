#pragma once
// The HTTP client on libcurl: one multi handle driven by a thread of its own, so a request in
// flight (a long event stream included) holds no worker of the task runtime. Completions and
// stream pieces are handed to the caller's callbacks from that thread.
//
// Settings: https only, no redirects, no cookies, no user agent, no headers of curl's own
// (`Accept` and `Expect` removed), the system's root certificates plus, in the test build
// only, the test CA named by the endpoints.
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "ports/http_client.h"

namespace vesperly {

// `extra_ca_file`: a PEM CA trusted in addition to the system store (empty: none).
Result<std::shared_ptr<HttpClient>> make_curl_http_client(HttpClientSettings settings, std::string extra_ca_file);
// Makes libcurl clients that trust the endpoints' extra CA (set only in the test build).
HttpClientFactory curl_http_client_factory();
// Loads the HTTP library on a thread of its own, so that the first request does not wait for it,
// then runs `then` on that thread (for example a client's prepare_for).
void preload_http_library(std::function<void()> then = {});

}  // namespace vesperly
