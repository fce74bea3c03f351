#pragma once
// The web interface's own cloud calls go through these two proxies, so that the page never
// holds the cloud's address or the device token: the request proxy for ordinary API calls and
// the sign-in proxy for the calls whose replies issue or revoke the token.
#include <optional>
#include <string>
#include <string_view>

#include "cloud/sync_client.h"
#include "core/app.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace vesperly {

inline constexpr std::string_view kInvalidApiPath = "INVALID_API_PATH";
inline constexpr std::string_view kInvalidHttpMethod = "INVALID_HTTP_METHOD";
inline constexpr std::string_view kInvalidAuthPath = "INVALID_AUTH_PATH";
// A sign-in reply that cannot be read here but that the page could read as an object with a
// token: the page gets this text instead of the reply.
inline constexpr std::string_view kUnreadableSignInReply = "UNREADABLE_SIGN_IN_REPLY";

// A request proxy call that its page stopped before the reply was whole.
inline constexpr std::string_view kRequestCancelled = "REQUEST_CANCELLED";
// The page's request id is not a text of 1 to kMaxProxyRequestIdLength characters.
inline constexpr std::string_view kInvalidRequestId = "INVALID_REQUEST_ID";
// The page already has a call in flight under that id.
inline constexpr std::string_view kRequestIdInUse = "REQUEST_ID_IN_USE";

// One of the seven sign-in paths exactly, after trimming.
bool is_auth_path(std::string_view path);
bool is_logout_path(std::string_view trimmed_path);
// The path rule of the request proxy (on the trimmed path).
bool is_allowed_api_path(std::string_view path);
// The upper-cased method when the request proxy sends it; none otherwise.
std::optional<std::string> allowed_api_method(std::string_view method);

// The request object the sign-in proxy sends, as compact JSON with its keys in ascending order.
std::string auth_request_body(const std::optional<std::string>& body, bool is_logout);

struct AuthReplyRewrite {
  std::string body;                  // the reply for the page, without `token`
  std::optional<std::string> token;  // a token to store (2xx, a text, not blank)
};
// Takes `token` out of a sign-in reply. Lone surrogate escapes read as U+FFFD; a reply that
// still cannot be read but may hold a token is refused (kUnreadableSignInReply).
Result<AuthReplyRewrite> rewrite_auth_reply(std::string_view reply_text, std::uint16_t status);
// Takes a top-level `token` out of a JSON object reply; anything else is returned unchanged,
// with the same reading and refusal as rewrite_auth_reply.
Result<std::string> strip_token_key(std::string_view reply_text);

// With `cancel`, a cancel before the reply is whole ends the call with kRequestCancelled; a
// reply that had come whole is answered as usual.
Task<CommandOutcome> desktop_api_request(App& app, SyncClientState& client, std::string method, std::string path,
                                         std::optional<std::string> body, std::shared_ptr<HttpCancel> cancel = nullptr);
Task<CommandOutcome> desktop_auth_request(App& app, SyncClientState& client, std::string path,
                                          std::optional<std::string> body);

}  // namespace vesperly
