// The request proxy's rules for what the page asks it to send (method, path, sign-in body) and
// for the sign-in replies the cloud sends back. The last byte picks how deeply the body and the
// reply are nested inside arrays (up to half a million levels); the method, the path, the
// page's body and the cloud's reply come from the front.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "cloud/proxies.h"
#include "core/json_strict.h"
#include "core/text.h"
#include "fuzz_check.h"

namespace {

using namespace vesperly;

constexpr std::string_view kAuthPaths[] = {
    "/api/auth/redeem",   "/api/v3/auth/redeem",           "/api/auth/logout",        "/api/v3/auth/logout",
    "/api/v3/auth/claim", "/api/v3/auth/email-otp/verify", "/api/v3/auth/pair-redeem"};

bool equals_auth_path(std::string_view p) {
  for (auto a : kAuthPaths) {
    if (p == a) return true;
  }
  return false;
}

// The oracle for the request proxy's path rule, written from RFC 3986 and not from the rule:
// what a server that decodes percent-encodings (section 2.1) and removes dot segments
// (section 5.2.4) routes. An accepted path must resolve to itself, so that the path judged,
// the path sent and the path served are one, and must not resolve into a sign-in path in
// any letter case.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// RFC 3986, section 5.2.4, step by step on the input and output buffers.
std::string remove_dot_segments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      in.replace(0, 3, "/");
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.replace(0, 4, "/");
      const auto cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "/..") {
      in = "/";
      const auto cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      const std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      const std::size_t n = next == std::string::npos ? in.size() : next;
      out += in.substr(0, n);
      in.erase(0, n);
    }
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string nest(const std::string& text, std::size_t levels) {
  std::string out(levels, '[');
  out += text;
  out.append(levels, ']');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::uint8_t depth_pick = in.ConsumeIntegral<std::uint8_t>();
  std::size_t levels = 0;
  if (depth_pick >= 240) {
    levels = std::size_t{1} << (depth_pick - 236);  // 16 to 524288 levels
  } else if (depth_pick >= 200) {
    levels = 250 + (depth_pick - 200);  // around the bound
  }
  const std::string method = in.ConsumeRandomLengthString(24);
  const std::string path = in.ConsumeRandomLengthString(300);
  const std::string body = nest(in.ConsumeRandomLengthString(600), levels);
  const auto status = in.ConsumeIntegral<std::uint16_t>();
  const std::string reply = nest(in.ConsumeRemainingBytesAsString(), levels);

  const std::string_view p = trim_unicode(path);
  if (is_allowed_api_path(path)) {
    for (auto bad : {"://", "..", "\\", "\r", "\n"}) FUZZ_CHECK(p.find(bad) == std::string_view::npos);
    FUZZ_CHECK(p.starts_with("/api/v3/") || p.starts_with("/api/v2/") || p.starts_with("/api/auth/"));
    const std::string served = percent_decode(p.substr(0, p.find('?')));
    const std::string resolved = remove_dot_segments(served);
    FUZZ_CHECK(resolved == served);
    // A server that merges "//" must not see another path either.
    FUZZ_CHECK(served.find("//") == std::string::npos);
    FUZZ_CHECK(!equals_auth_path(lower(resolved)));
  }
  FUZZ_CHECK(is_auth_path(path) == equals_auth_path(p));
  if (is_auth_path(path)) FUZZ_CHECK(!is_allowed_api_path(path));

  if (auto m = allowed_api_method(method)) {
    FUZZ_CHECK(*m == "GET" || *m == "POST" || *m == "PUT" || *m == "PATCH" || *m == "DELETE");
    const std::string_view t = trim_unicode(method);
    FUZZ_CHECK(t.size() == m->size());
  }

  // What goes to the cloud is always one JSON object with the desktop's own fields.
  for (bool logout : {false, true}) {
    const std::string sent = auth_request_body(body, logout);
    auto parsed = parse_strict_json(sent);
    FUZZ_CHECK(parsed.ok() && parsed->is_object());
    if (!logout) {
      FUZZ_CHECK((*parsed)["clientType"] == "desktop");
      FUZZ_CHECK((*parsed)["returnToken"] == true);
      FUZZ_CHECK((*parsed)["deviceLabel"].is_string());
    }
  }

  // The page never gets the token back, and a token is kept only from a successful reply. A
  // reply is refused only when our reader could not read it.
  const bool readable =
      json_nesting_depth(reply) <= kMaxJsonDepth && !Json::parse(reply, nullptr, false).is_discarded();
  const auto r = rewrite_auth_reply(reply, status);
  if (!r) {
    FUZZ_CHECK(r.error() == kUnreadableSignInReply);
    FUZZ_CHECK(!readable);
  } else {
    if (r->token) {
      FUZZ_CHECK(status >= 200 && status <= 299);
      FUZZ_CHECK(!trim_unicode(*r->token).empty());
    }
    auto shown = Json::parse(r->body, nullptr, false);
    if (!shown.is_discarded() && shown.is_object()) FUZZ_CHECK(!shown.contains("token"));
  }
  const auto stripped_text = strip_token_key(reply);
  FUZZ_CHECK(stripped_text.ok() == r.ok());
  if (stripped_text) {
    auto stripped = Json::parse(*stripped_text, nullptr, false);
    if (!stripped.is_discarded() && stripped.is_object()) FUZZ_CHECK(!stripped.contains("token"));
  }
  return 0;
}
