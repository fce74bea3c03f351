#pragma once
// The default-browser port: hands an address to the system's handler without waiting for it.
#include <string>
#include <string_view>

namespace vesperly {

class DefaultBrowser {
 public:
  virtual ~DefaultBrowser() = default;

  // Starts the system's handler on the address and returns at once. Only https addresses and
  // calendar subscriptions (webcal) are ever handed over; anything else is refused here, before
  // any backend, without starting a process. Returns whether a start was attempted
  // successfully (callers ignore failures).
  bool open_url(const std::string& url);

 protected:
  // The backend's start; the address has passed the scheme rule.
  virtual bool open_url_impl(const std::string& url) = 0;
};

bool is_https_address(std::string_view url);
// The scheme rule of open_url: an https or webcal address, with no NUL inside.
bool is_external_address(std::string_view url);

}  // namespace vesperly
