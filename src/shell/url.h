#pragma once
// A strict parser of absolute addresses, for comparing callers by scheme, host and port.
// It never "repairs" an address: whatever a browser would have to normalise first (upper-case
// host, trailing dot, stray characters) is kept as written, so comparisons stay exact.
#include <optional>
#include <string>
#include <string_view>

namespace vesperly {

struct ParsedUrl {
  std::string scheme;    // lower case
  bool has_authority = false;
  std::string userinfo;  // as written, without the "@"
  std::string host;      // as written
  std::optional<int> port;
  std::string path;
  std::string query;     // without "?"
  std::string fragment;  // without "#"
};

std::optional<ParsedUrl> parse_url(std::string_view text);

// The port in effect: the explicit one, else 443 for https, 80 for http, -1 otherwise.
int effective_port(const ParsedUrl& url);

// Percent-decodes; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_utf8(std::string_view text);

}  // namespace vesperly
