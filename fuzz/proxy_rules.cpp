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
    FUZZ_CHECK(!equals_auth_path(p.substr(0, p.find('?'))));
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

  // The page never gets the token back, and a token is kept only from a successful reply.
  const AuthReplyRewrite r = rewrite_auth_reply(reply, status);
  if (r.token) {
    FUZZ_CHECK(status >= 200 && status <= 299);
    FUZZ_CHECK(!trim_unicode(*r.token).empty());
  }
  auto shown = Json::parse(r.body, nullptr, false);
  if (!shown.is_discarded() && shown.is_object()) FUZZ_CHECK(!shown.contains("token"));
  auto stripped = Json::parse(strip_token_key(reply), nullptr, false);
  if (!stripped.is_discarded() && stripped.is_object()) FUZZ_CHECK(!stripped.contains("token"));
  return 0;
}
