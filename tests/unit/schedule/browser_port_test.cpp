// The default-browser port's own rule, which every backend and every caller (the daily issue,
// links and calendar addresses of the main window) goes through.
#include <gtest/gtest.h>

#include "fake_ports.h"
#include "ports/browser.h"

namespace vesperly {
namespace {

TEST(DefaultBrowserPort, HandsOverOnlyHttpsAndCalendarAddresses) {
  struct Case {
    std::string url;
    bool handed;
  };
  const Case cases[] = {
      {"https://cloud.example/issue?a=1#x", true},
      {"webcal://cloud.example/api/v3/push/calendar.ics?token=a%20b", true},
      {"http://cloud.example/issue", false},
      {"webcals://cloud.example/feed.ics", false},
      {"webcal:cloud.example/feed.ics", false},
      {"WEBCAL://cloud.example/feed.ics", false},
      {"HTTPS://cloud.example/", false},
      {"file:///etc/passwd", false},
      {"mailto:reader@example.com", false},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"vesperly://app/index.html", false},
      {" https://cloud.example/", false},
      {"-https://cloud.example/", false},
      {"", false},
      {std::string("https://cloud.example/\0x", 24), false},
      {std::string("webcal://cloud.example/\0x", 25), false},
  };
  testing::RecordingBrowser browser;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    EXPECT_EQ(browser.open_url(c.url), c.handed) << c.url;
    if (c.handed) expected.push_back(c.url);
  }
  EXPECT_EQ(browser.urls(), expected);
}

}  // namespace
}  // namespace vesperly
