// The permission check in front of the dispatcher, with the program's own tables, for any
// window label, any page address and any command key. Whatever the address: the main window
// is admitted only on the app origin, the login window only for the capture command and only
// from the app origin or an https page of the platform's registered domain (any subdomain) on
// the default port, other windows never; a refusal is the fixed text.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "capture/ingest.h"
#include "embedded/permissions_json.h"
#include "fuzz_check.h"
#include "shell/permissions.h"
#include "shell/url.h"

namespace {

using namespace vesperly;

const PermissionTables& tables() {
  static const PermissionTables t = [] {
    auto r = PermissionTables::from_text(permissions_json, PermissionSettings{"douyin.com", -1});
    FUZZ_CHECK(r.ok());
    return std::move(r.value());
  }();
  return t;
}

bool is_plain_host(const ParsedUrl& u) {
  for (char c : u.host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool is_platform_https_page(const std::string& url) {
  auto u = parse_url(url);
  if (!u || u->scheme != "https" || !u->has_authority || !u->userinfo.empty() || effective_port(*u) != 443) {
    return false;
  }
  const std::string& h = u->host;
  return h == "douyin.com" || (h.size() > 11 && h.ends_with(".douyin.com") && !h.starts_with("."));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kLabels[] = {"main", "douyin-login", "main2", "", "douyin-login*", "*"};
  static const char* const kCommands[] = {
      "get_capture_snapshot", "start_auto_sync",         "cancel_sync",          "ingest_xhr_capture",
      "stop_or_focus_login",  "update_schedule_config",  "toggle_schedule_paused", "desktop_api_request",
      "desktop_auth_request", "desktop_stream_single_link", "pair_device_with_code", "disconnect_device",
      "open_daily_issue_url", "test_morning_notification", "shell:event|listen",   "shell:app|name"};
  FuzzedDataProvider in(data, size);
  const std::uint8_t pick_label = in.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t pick_command = in.ConsumeIntegral<std::uint8_t>();
  const std::string label = pick_label < 240 ? kLabels[pick_label % 6] : in.ConsumeRandomLengthString(16);
  const std::string command = pick_command < 240 ? kCommands[pick_command % 16] : in.ConsumeRandomLengthString(32);
  const std::string url = in.ConsumeRemainingBytesAsString();

  const CallerInfo caller{label, url, true};
  const Status st = tables().check(command, caller);
  if (!st) {
    FUZZ_CHECK(st.error() == not_allowed_error(command));
    return 0;
  }
  FUZZ_CHECK(label == "main" || label == "douyin-login");
  if (label == "main") FUZZ_CHECK(is_app_origin_url(url));
  if (label == "douyin-login") {
    FUZZ_CHECK(command == "ingest_xhr_capture");
    FUZZ_CHECK(is_app_origin_url(url) || is_platform_https_page(url));
    // The capture command checks the address again with its own rule; the two must agree on
    // every address in the canonical form a browser reports (lower-case scheme, no user part,
    // a host of letters, digits, hyphens and dots), or a genuine message would be refused.
    const bool canonical =
        url.starts_with("https://") && url.find('@') == std::string::npos && is_plain_host(*parse_url(url));
    if (canonical) FUZZ_CHECK(is_platform_page_address(url));
  }
  return 0;
}
