#include "cloud/proxies.h"

#include <array>

#include "cloud/pairing.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "core/text.h"
#include "shell/publish.h"

namespace vesperly {

namespace {

constexpr std::array<std::string_view, 7> kAuthPaths = {
    "/api/auth/redeem",       "/api/v3/auth/redeem",           "/api/auth/logout",         "/api/v3/auth/logout",
    "/api/v3/auth/claim",     "/api/v3/auth/email-otp/verify", "/api/v3/auth/pair-redeem",
};

bool equals_auth_path(std::string_view p) {
  for (auto a : kAuthPaths) {
    if (p == a) return true;
  }
  return false;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// "%2e", "%2f" or "%5c" in any case: an encoded dot, slash or backslash that the cloud may
// decode into a path the rule above has already let through.
bool has_encoded_separator(std::string_view s) {
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] != '%') continue;
    const char a = ascii_lower(s[i + 1]);
    const char b = ascii_lower(s[i + 2]);
    if ((a == '2' && (b == 'e' || b == 'f')) || (a == '5' && b == 'c')) return true;
  }
  return false;
}

bool is_method_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_sign_in_token_path(std::string_view trimmed_path) {
  const auto q = trimmed_path.find('?');
  const auto before = trimmed_path.substr(0, q);
  return before.starts_with("/api/auth/") || before.starts_with("/api/v3/auth/");
}

// has_device_token may wait on D-Bus (or on an unlock prompt): it is asked before the state
// lock is taken, and only its answer is stored under the lock.
void publish_token_flag(App& app, bool stored, bool clear_fields) {
  auto locked = app.state->lock();
  locked->device_token_stored = stored;
  if (clear_fields) {
    clear_pairing(*locked);
    save_persisted_config(*locked);
  }
  publish(app, locked);
}

OJson api_response(std::uint16_t status, std::string body) {
  OJson r = OJson::object();
  r["status"] = status;
  r["body"] = std::move(body);
  return r;
}

}  // namespace

bool is_auth_path(std::string_view path) { return equals_auth_path(trim_unicode(path)); }

bool is_logout_path(std::string_view p) { return p == "/api/auth/logout" || p == "/api/v3/auth/logout"; }

bool is_allowed_api_path(std::string_view path) {
  const std::string_view p = trim_unicode(path);
  for (auto bad : {"://", "..", "\\", "\r", "\n", "#"}) {
    if (p.find(bad) != std::string_view::npos) return false;
  }
  if (!(p.starts_with("/api/v3/") || p.starts_with("/api/v2/") || p.starts_with("/api/auth/"))) return false;
  const auto before_query = p.substr(0, p.find('?'));
  if (has_encoded_separator(before_query)) return false;
  return !equals_auth_path(before_query);
}

std::optional<std::string> allowed_api_method(std::string_view method) {
  const std::string_view m = trim_unicode(method);
  if (m.empty()) return std::nullopt;
  std::string up;
  for (char ch : m) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_method_token_char(c)) return std::nullopt;
    up.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : ch);
  }
  // Only the methods the interface uses: a TRACE would have the cloud echo the bearer back.
  for (auto allowed : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    if (up == allowed) return up;
  }
  return std::nullopt;
}

std::string auth_request_body(const std::optional<std::string>& body, bool is_logout) {
  Json object = Json::object();
  // A body nested deeper than the JSON bound counts as not an object: writing it back would
  // exhaust the stack.
  if (body && !trim_unicode(*body).empty() && json_nesting_depth(*body) <= kMaxJsonDepth) {
    Json parsed = Json::parse(*body, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) object = std::move(parsed);
  }
  if (!is_logout) {
    object["clientType"] = "desktop";
    object["returnToken"] = true;
    const auto label = object.find("deviceLabel");
    const bool keep = label != object.end() && label->is_string() && !trim_unicode(label->get_ref<const std::string&>()).empty();
    if (!keep) object["deviceLabel"] = std::string(kDefaultDeviceLabel);
  }
  return dump_compact(object);
}

AuthReplyRewrite rewrite_auth_reply(std::string_view reply_text, std::uint16_t status) {
  // A reply nested too deeply to be written back safely is treated as unreadable (empty body):
  // handing it over unchanged could give the page a token.
  if (json_nesting_depth(reply_text) > kMaxJsonDepth) return {std::string(), std::nullopt};
  Json parsed = Json::parse(reply_text, nullptr, false);
  if (parsed.is_discarded()) return {std::string(reply_text), std::nullopt};
  if (!parsed.is_object()) return {dump_compact(parsed), std::nullopt};
  std::optional<std::string> token;
  if (auto it = parsed.find("token"); it != parsed.end()) {
    if (it->is_string() && is_2xx(status) && !trim_unicode(it->get_ref<const std::string&>()).empty()) {
      token = it->get<std::string>();
    }
    parsed.erase(it);
  }
  return {dump_compact(parsed), std::move(token)};
}

std::string strip_token_key(std::string_view reply_text) {
  if (json_nesting_depth(reply_text) > kMaxJsonDepth) return std::string();
  OJson parsed = OJson::parse(reply_text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("token")) return std::string(reply_text);
  parsed.erase("token");
  return dump_compact(parsed);
}

Task<CommandOutcome> desktop_api_request(App& app, SyncClientState& client, std::string method, std::string path,
                                         std::optional<std::string> body) {
  const std::string trimmed(trim_unicode(path));
  if (!is_allowed_api_path(trimmed)) co_return make_error(std::string(kInvalidApiPath));
  auto m = allowed_api_method(method);
  if (!m) co_return make_error(std::string(kInvalidHttpMethod));

  HttpRequest request = api_proxy_request(*m, trimmed, std::move(body), *client.token_store);
  HttpOutcome reply = co_await fetch(*client.sync_http, std::move(request));
  if (!reply) co_return make_error(network_error_text(reply.error()));
  if (reply->status == 401) {
    const bool stored = has_device_token(*client.token_store);
    publish_token_flag(app, stored, false);
  }
  // A body cut short is a failure, never an empty success.
  if (reply->body_error) co_return make_error(network_error_text(*reply->body_error));
  std::string text = sanitize_utf8(reply->body);
  if (is_sign_in_token_path(trimmed)) text = strip_token_key(text);
  co_return api_response(reply->status, std::move(text));
}

Task<CommandOutcome> desktop_auth_request(App& app, SyncClientState& client, std::string path,
                                          std::optional<std::string> body) {
  const std::string trimmed(trim_unicode(path));
  if (!is_auth_path(trimmed)) co_return make_error(std::string(kInvalidAuthPath));
  const bool logout = is_logout_path(trimmed);

  HttpRequest request = auth_proxy_request(trimmed, auth_request_body(body, logout), *client.token_store);
  HttpOutcome reply = co_await fetch(*client.sync_http, std::move(request));
  if (!reply) co_return make_error(network_error_text(reply.error()));

  bool token_stored = false;
  bool token_cleared = false;
  std::string page_body;
  if (logout) {
    // Logging out forgets the token whatever the cloud answered, once it was reached.
    if (auto deleted = client.token_store->delete_token(); !deleted) co_return make_error(deleted.error());
    token_cleared = true;
    page_body = sanitize_utf8(reply->body);
  } else {
    if (reply->body_error) co_return make_error(network_error_text(*reply->body_error));
    AuthReplyRewrite rewritten = rewrite_auth_reply(sanitize_utf8(reply->body), reply->status);
    if (rewritten.token) {
      if (auto saved = client.token_store->save(*rewritten.token); !saved) co_return make_error(saved.error());
      token_stored = true;
    }
    page_body = std::move(rewritten.body);
  }

  if (token_stored || token_cleared) {
    const bool stored = has_device_token(*client.token_store);
    publish_token_flag(app, stored, token_cleared);
  }
  // A logout whose reply was cut short has still removed the token (above); the page learns
  // that the reply itself was lost.
  if (reply->body_error) co_return make_error(network_error_text(*reply->body_error));

  OJson r = OJson::object();
  r["status"] = reply->status;
  r["body"] = std::move(page_body);
  r["token_stored"] = token_stored;
  r["token_cleared"] = token_cleared;
  co_return r;
}

}  // namespace vesperly
