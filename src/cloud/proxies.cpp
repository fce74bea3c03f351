#include "cloud/proxies.h"

#include <algorithm>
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

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ignoring_ascii_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_ignoring_ascii_case(s.substr(0, prefix.size()), prefix);
}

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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// "%61" and "a" name the same path (percent-encoded unreserved characters are equivalent), so
// the cloud may route either to the same handler: the path is judged in the decoded form.
std::string decode_unreserved(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0 && is_unreserved(static_cast<unsigned char>(hi * 16 + lo))) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// A "." or ".." segment, or an empty one ("//"), is resolved or merged away by the cloud's
// router (and by most HTTP stacks before it), so the path it serves would not be the path
// judged here. Only a trailing "/" is an ordinary path.
bool has_dot_or_empty_segment(std::string_view path) {
  std::size_t start = 1;  // after the leading "/"
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (segment == "." || segment == "..") return true;
    if (segment.empty() && !last) return true;
    start = end + 1;
  }
  return false;
}

bool is_auth_path_ignoring_case(std::string_view p) {
  for (auto a : kAuthPaths) {
    if (equals_ignoring_ascii_case(p, a)) return true;
  }
  return false;
}

// The page's JSON parser takes a lone surrogate escape ("\\ud800") as a string character; ours
// refuses the whole text. Read it as U+FFFD instead, so that a reply the page would read as an
// object is read as the same object here and its token can be taken out.
std::string replace_lone_surrogate_escapes(std::string_view text) {
  auto unit_at = [&](std::size_t i) -> int {  // the code unit of "\\uXXXX" at i, or -1
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const int h = hex_value(text[k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  };
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    const int unit = unit_at(i);
    if (unit < 0) {  // another escape: copied whole, so an escaped quote does not end the string
      out.push_back(c);
      out.push_back(text[++i]);
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = unit_at(i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {  // a proper pair
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
      out += "\\ufffd";
      i += 5;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    out.append(text.substr(i, 6));
    i += 5;
  }
  return out;
}

// Whether a text that our reader refused could still be read by the page's parser as an object
// holding a `token` key: it begins with "{" after JSON white space and one of its strings reads
// "token" once unescaped. Over-inclusive on purpose: such a reply is never handed over.
bool may_be_object_with_token(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t\n\r");
  if (i == std::string_view::npos || text[i] != '{') return false;
  for (; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    std::string decoded;
    bool plain = true;  // only ASCII so far
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] != '\\') {
        decoded.push_back(text[i]);
        continue;
      }
      if (i + 1 >= text.size()) break;
      const char e = text[++i];
      if (e == 'u' && i + 4 < text.size()) {
        int v = 0;
        for (std::size_t k = i + 1; k <= i + 4; ++k) v = v * 16 + std::max(hex_value(text[k]), 0);
        i += 4;
        if (v < 0x80) {
          decoded.push_back(static_cast<char>(v));
        } else {
          plain = false;
        }
      } else {
        decoded.push_back(e);  // "\\t", "\\n" and the like never make "token" anyway
      }
    }
    if (plain && decoded == "token") return true;
  }
  return false;
}

bool is_method_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Under a sign-in prefix in any letter case or encoding: a router that matches either way
// would answer with a token.
bool is_sign_in_token_path(std::string_view trimmed_path) {
  const std::string before = decode_unreserved(trimmed_path.substr(0, trimmed_path.find('?')));
  return starts_with_ignoring_ascii_case(before, "/api/auth/") || starts_with_ignoring_ascii_case(before, "/api/v3/auth/");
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

// Written straight as text: the body is a whole cloud reply (a library page is megabytes), and
// a value would copy it in and escape it out again.
CommandValue api_response(std::uint16_t status, std::string_view body) {
  CompactJsonWriter w;
  w.begin_object();
  w.key("status"), w.value(static_cast<std::uint64_t>(status));
  w.key("body"), w.value(body);
  w.end_object();
  return CommandValue::compact_text(w.take());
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
  // Judged as the cloud will read it: decoded, dot segments refused rather than resolved (the
  // path goes out exactly as given), sign-in paths in any letter case.
  const std::string decoded = decode_unreserved(before_query);
  if (has_dot_or_empty_segment(decoded)) return false;
  return !is_auth_path_ignoring_case(decoded);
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

Result<AuthReplyRewrite> rewrite_auth_reply(std::string_view reply_text, std::uint16_t status) {
  const std::string readable = replace_lone_surrogate_escapes(reply_text);
  // A reply nested too deeply to be written back safely is treated as unreadable (empty body).
  Json parsed = json_nesting_depth(readable) > kMaxJsonDepth ? Json(Json::value_t::discarded)
                                                              : Json::parse(readable, nullptr, false);
  if (parsed.is_discarded()) {
    if (may_be_object_with_token(reply_text)) return make_error(std::string(kUnreadableSignInReply));
    if (json_nesting_depth(readable) > kMaxJsonDepth) return AuthReplyRewrite{std::string(), std::nullopt};
    return AuthReplyRewrite{std::string(reply_text), std::nullopt};
  }
  if (!parsed.is_object()) return AuthReplyRewrite{dump_compact(parsed), std::nullopt};
  std::optional<std::string> token;
  if (auto it = parsed.find("token"); it != parsed.end()) {
    if (it->is_string() && is_2xx(status) && !trim_unicode(it->get_ref<const std::string&>()).empty()) {
      token = it->get<std::string>();
    }
    parsed.erase(it);
  }
  return AuthReplyRewrite{dump_compact(parsed), std::move(token)};
}

Result<std::string> strip_token_key(std::string_view reply_text) {
  const std::string readable = replace_lone_surrogate_escapes(reply_text);
  OJson parsed = json_nesting_depth(readable) > kMaxJsonDepth ? OJson(OJson::value_t::discarded)
                                                               : OJson::parse(readable, nullptr, false);
  if (parsed.is_discarded()) {
    if (may_be_object_with_token(reply_text)) return make_error(std::string(kUnreadableSignInReply));
    if (json_nesting_depth(readable) > kMaxJsonDepth) return std::string();
    return std::string(reply_text);
  }
  if (!parsed.is_object() || !parsed.contains("token")) return std::string(reply_text);
  parsed.erase("token");
  return dump_compact(parsed);
}

Task<CommandOutcome> desktop_api_request(App& app, SyncClientState& client, std::string method, std::string path,
                                         std::optional<std::string> body, std::shared_ptr<HttpCancel> cancel) {
  const std::string trimmed(trim_unicode(path));
  if (!is_allowed_api_path(trimmed)) co_return make_error(std::string(kInvalidApiPath));
  auto m = allowed_api_method(method);
  if (!m) co_return make_error(std::string(kInvalidHttpMethod));

  // Stopped before it began (the page's cancel came first): nothing goes to the cloud.
  if (cancel && cancel->cancelled()) co_return make_error(std::string(kRequestCancelled));
  HttpRequest request = api_proxy_request(*m, trimmed, std::move(body), *client.token_store);
  request.cancel = cancel;
  HttpOutcome reply = co_await fetch(*client.sync_http, std::move(request));
  if (cancel && cancel->cancelled() && (!reply || reply->body_error)) {
    co_return make_error(std::string(kRequestCancelled));
  }
  if (!reply) co_return make_error(network_error_text(reply.error()));
  if (reply->status == 401) {
    const bool stored = has_device_token(*client.token_store);
    publish_token_flag(app, stored, false);
  }
  // A body cut short is a failure, never an empty success.
  if (reply->body_error) co_return make_error(network_error_text(*reply->body_error));
  std::string text = sanitize_utf8(reply->body);
  if (is_sign_in_token_path(trimmed)) {
    auto stripped = strip_token_key(text);
    if (!stripped) co_return make_error(stripped.error());
    text = std::move(stripped.value());
  }
  co_return api_response(reply->status, text);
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
    auto rewrite = rewrite_auth_reply(sanitize_utf8(reply->body), reply->status);
    if (!rewrite) co_return make_error(rewrite.error());
    AuthReplyRewrite rewritten = std::move(rewrite.value());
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
