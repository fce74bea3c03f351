#include "ports/browser.h"

namespace vesperly {

bool is_https_address(std::string_view url) { return url.starts_with("https://"); }

}  // namespace vesperly
