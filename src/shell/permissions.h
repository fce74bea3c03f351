#pragma once
// The command permission tables and the check in front of the dispatcher.
//
// The tables are data (configuration/permissions.json, embedded at build time): permissions
// name the commands they allow or deny, capabilities give permissions to windows for local
// pages (the app origin) and for remote pages matching address patterns. A call is admitted
// when no denial matches it and one grant does. The caller is the receiving window's label
// and the page's current address, compared by scheme, host and port, never by prefix.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_strict.h"
#include "core/result.h"
#include "shell/shell.h"

namespace vesperly {

// The app's own origin: pages served from the embedded assets.
inline constexpr std::string_view kAppScheme = "vesperly";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "vesperly://app";

// "https://*.example.com/*" or "https://example.com:8443/*": scheme, host (optionally any
// subdomain at any depth, never the bare domain), port (the scheme's default when not given)
// and a path that is either "/*" (any) or an exact path. Query and fragment are not compared.
struct AddressPattern {
  std::string scheme;
  std::string host;
  bool any_subdomain = false;
  int port = -1;
  std::string path;  // "/*" for any

  static Result<AddressPattern> parse(std::string_view text);
  bool matches(std::string_view url) const;
};

struct CommandGrant {
  bool local = false;
  std::vector<AddressPattern> remote;
  std::vector<std::string> windows;  // glob patterns ("*" matches any run of characters)
};

// Values the tables' placeholders take: {platform_domain} becomes the platform's registered
// domain, followed by ":port" when the platform origin names a port of its own.
struct PermissionSettings {
  std::string platform_domain;
  int platform_port = -1;  // -1: the scheme's default
};

bool is_app_origin_url(std::string_view url);

// The refusal of a command body that checks its caller itself, behind the tables.
inline constexpr std::string_view kUnauthorizedCallerWindow = "UNAUTHORIZED_CALLER_WINDOW";
bool label_matches(std::string_view pattern, std::string_view label);

std::string not_allowed_error(std::string_view command);
std::string not_found_error(std::string_view command);
std::string argument_error(std::string_view command, std::string_view key, std::string_view detail);
std::string not_a_webview_window_error(std::string_view command);

class PermissionTables {
 public:
  static Result<PermissionTables> from_json(const Json& data, const PermissionSettings& settings);
  static Result<PermissionTables> from_text(std::string_view json_text, const PermissionSettings& settings);

  // Ok when a call of `command` (its key as the page called it) from `caller` is admitted;
  // otherwise "Command {command} not allowed by ACL".
  Status check(std::string_view command, const CallerInfo& caller) const;

  const std::map<std::string, std::vector<CommandGrant>, std::less<>>& grants() const { return grants_; }

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> grants_;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denials_;
};

}  // namespace vesperly
