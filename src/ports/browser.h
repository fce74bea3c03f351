#pragma once
// The default-browser port: opens an address in the user's browser without waiting for it.
#include <string>

namespace vesperly {

class DefaultBrowser {
 public:
  virtual ~DefaultBrowser() = default;
  // Starts the browser on the address and returns at once. Only https addresses are ever
  // handed over; anything else is refused without starting a process. Returns whether a
  // start was attempted successfully (callers ignore failures).
  virtual bool open_url(const std::string& url) = 0;
};

// The one rule every caller shares before a backend sees the address.
bool is_https_address(std::string_view url);

}  // namespace vesperly
