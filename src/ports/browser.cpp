#include "ports/browser.h"

namespace vesperly {

bool is_https_address(std::string_view url) { return url.starts_with("https://"); }

bool is_external_address(std::string_view url) {
  // A NUL would cut the address short on its way to another program.
  if (url.find('\0') != std::string_view::npos) return false;
  return is_https_address(url) || url.starts_with("webcal://");
}

bool DefaultBrowser::open_url(const std::string& url) {
  if (!is_external_address(url)) return false;
  return open_url_impl(url);
}

}  // namespace vesperly
