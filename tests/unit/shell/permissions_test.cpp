/*
 * Pins down which window, at which address, may call which command. Most tests load the embedded
 * permission text with a platform domain and port, then put a command and a caller to check, which
 * needs both the window label and the page's origin to fit a grant. Small hand-written tables
 * cover what the shipped ones do not show: a denial set against a grant, and texts that must be
 * refused at load. The label patterns that tie a capability to its windows are tested on their own
 * at the end.
 */
#include <gtest/gtest.h>

#include "embedded/permissions_json.h"
#include "shell/permissions.h"

namespace vesperly {
namespace {

// Loads the embedded tables with the platform origin filled in. With the default port of -1 an
// address may leave the port out or spell out 443, while 8443 is refused.
PermissionTables shipped_tables(std::string domain = "douyin.com", int port = -1) {
  auto t = PermissionTables::from_text(permissions_json, PermissionSettings{std::move(domain), port});
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error());
  return std::move(t.value());
}

struct Case {
  const char* command;
  const char* label;
  const char* url;
  bool admitted;
};

// Each row changes one thing about a call that is otherwise admitted, so a failing row points at
// the part of the rule that broke.
TEST(PermissionTables, ShippedTablesAdmitOnlyTheGrantedWindowsAndOrigins) {
  const auto t = shipped_tables();
  const Case cases[] = {
      // The interface on the app origin.
      {"get_capture_snapshot", "main", "vesperly://app/index.html", true},
      {"get_capture_snapshot", "main", "vesperly://app/index.html?x=1#/me", true},
      {"desktop_stream_single_link", "main", "vesperly://app/", true},
      {"shell:event|listen", "main", "vesperly://app/index.html", true},
      {"shell:app|version", "main", "vesperly://app/index.html", true},
      // Exact label: nothing for a local page in a window of another label.
      {"get_capture_snapshot", "main2", "vesperly://app/index.html", false},
      {"get_capture_snapshot", "Main", "vesperly://app/index.html", false},
      {"get_capture_snapshot", "other", "vesperly://app/index.html", false},
      {"shell:event|listen", "douyin-login", "vesperly://app/index.html", false},
      // Local only: the main window on any other origin.
      {"get_capture_snapshot", "main", "https://www.douyin.com/", false},
      {"get_capture_snapshot", "main", "vesperly://app:1/index.html", false},
      {"get_capture_snapshot", "main", "vesperly://evil/index.html", false},
      {"get_capture_snapshot", "main", "vesperly://x@app/index.html", false},
      {"get_capture_snapshot", "main", "about:blank", false},
      // The login window reaches ingest_xhr_capture and nothing else.
      {"ingest_xhr_capture", "main", "vesperly://app/index.html", false},
      {"ingest_xhr_capture", "douyin-login", "https://www.douyin.com/user/self?showTab=favorite_collection", true},
      {"ingest_xhr_capture", "douyin-login", "https://a.b.c.douyin.com/x#y", true},
      {"ingest_xhr_capture", "douyin-login", "https://douyin.com/", true},
      {"ingest_xhr_capture", "douyin-login", "https://douyin.com", true},
      {"get_capture_snapshot", "douyin-login", "https://www.douyin.com/", false},
      {"ingest_xhr_capture", "douyin-login", "http://www.douyin.com/", false},
      {"ingest_xhr_capture", "douyin-login", "https://douyin.com.evil/", false},
      {"ingest_xhr_capture", "douyin-login", "https://www.douyin.com.evil/", false},
      {"ingest_xhr_capture", "douyin-login", "https://evildouyin.com/", false},
      {"ingest_xhr_capture", "douyin-login", "https://douyin.com@evil/", false},
      {"ingest_xhr_capture", "douyin-login", "https://www.douyin.com@evil.com/", false},
      {"ingest_xhr_capture", "douyin-login", "https://WWW.DOUYIN.COM/", false},
      {"ingest_xhr_capture", "douyin-login", "https://www.douyin.com./", false},
      {"ingest_xhr_capture", "douyin-login", "https://.douyin.com/", false},
      {"ingest_xhr_capture", "douyin-login", "https://www.douyin.com:8443/", false},
      {"ingest_xhr_capture", "douyin-login", "https://www.douyin.com:443/", true},
      {"ingest_xhr_capture", "douyin-login", "wss://www.douyin.com/", false},
      {"ingest_xhr_capture", "douyin-login", "not a url", false},
      // Names nothing grants, and the shell's commands the interface does not use.
      {"simulate_onboarding_scenario", "main", "vesperly://app/index.html", false},
      {"shell:window|close", "main", "vesperly://app/index.html", false},
      {"shell:window|hide", "main", "vesperly://app/index.html", false},
      {"GET_CAPTURE_SNAPSHOT", "main", "vesperly://app/index.html", false},
  };
  for (const auto& c : cases) {
    const auto st = t.check(c.command, CallerInfo{c.label, c.url});
    EXPECT_EQ(st.ok(), c.admitted) << c.command << " from " << c.label << " at " << c.url;
    if (!st.ok()) {
      // The text is the same for a wrong label, a wrong origin and an unknown command, so a caller
      // cannot tell from it which condition failed.
      EXPECT_EQ(st.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

// A configured port replaces the default one instead of adding to it: with 8443 set, the same
// address without a port means 443 and is refused. The scheme must still be https.
TEST(PermissionTables, PlatformOriginWithItsOwnPortIsMatchedByThatPortOnly) {
  const auto t = shipped_tables("127.0.0.1", 8443);
  EXPECT_TRUE(t.check("ingest_xhr_capture", {"douyin-login", "https://127.0.0.1:8443/user/self"}).ok());
  EXPECT_FALSE(t.check("ingest_xhr_capture", {"douyin-login", "https://127.0.0.1/user/self"}).ok());
  EXPECT_FALSE(t.check("ingest_xhr_capture", {"douyin-login", "https://127.0.0.1:8444/user/self"}).ok());
  EXPECT_FALSE(t.check("ingest_xhr_capture", {"douyin-login", "http://127.0.0.1:8443/user/self"}).ok());
}

// Lists everything the main window is granted, so a command added to or dropped from the shipped
// tables fails here until the list is changed too.
TEST(PermissionTables, GrantsTheInterfaceItsCommandsAndNoWindowControl) {
  const auto t = shipped_tables();
  std::vector<std::string> main_keys;
  // A key is collected once for each grant whose first window pattern matches "main", so a command
  // granted twice would appear twice and break the comparison.
  for (const auto& [key, grants] : t.grants()) {
    for (const auto& g : grants) {
      if (label_matches(g.windows.front(), "main")) main_keys.push_back(key);
    }
  }
  // The comparison is by position, so this list has to follow the order of grants(), which is
  // alphabetical here.
  const std::vector<std::string> expected = {
      "cancel_desktop_api_request", "cancel_sync", "desktop_api_request", "desktop_auth_request",
      "desktop_stream_single_link", "disconnect_device", "get_capture_snapshot", "open_daily_issue_url", "pair_device_with_code",
      "shell:app|name", "shell:app|version", "shell:event|listen", "shell:event|unlisten",
      "start_auto_sync", "stop_or_focus_login", "test_morning_notification", "toggle_schedule_paused",
      "update_schedule_config"};
  EXPECT_EQ(main_keys, expected);
}

// Window w1 matches only the "w*" capability and is admitted. Window w2 matches both, and the
// denial decides although the grant is listed first and also fits.
TEST(PermissionTables, ADenialWinsOverAGrant) {
  const char* text = R"({
    "permissions": {"allow-a": {"allow": ["a"]}, "deny-a": {"deny": ["a"]}},
    "capabilities": [
      {"windows": ["w*"], "local": true, "permissions": ["allow-a"]},
      {"windows": ["w2"], "local": true, "permissions": ["deny-a"]}
    ]})";
  auto t = PermissionTables::from_text(text, {});
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_TRUE(t->check("a", {"w1", "vesperly://app/"}).ok());
  EXPECT_EQ(t->check("a", {"w2", "vesperly://app/"}).error(), "Command a not allowed by ACL");
}

// In order: no capabilities at all, a capability naming a permission that is not defined, a remote
// pattern with a bare wildcard as its host, and an allow entry that is a string instead of a list.
// Each must fail the whole load, so that no table is half applied.
TEST(PermissionTables, RefusesMalformedTables) {
  const char* bad[] = {
      R"({"permissions": {}})",
      R"({"permissions": {}, "capabilities": [{"windows": ["main"], "permissions": ["missing"]}]})",
      R"({"permissions": {"p": {"allow": ["a"]}}, "capabilities": [{"windows": ["main"], "remote": ["https://*/*"], "permissions": ["p"]}]})",
      R"({"permissions": {"p": {"allow": "a"}}, "capabilities": [{"windows": ["main"], "permissions": ["p"]}]})",
  };
  for (const char* text : bad) EXPECT_FALSE(PermissionTables::from_text(text, {}).ok()) << text;
}

// A pattern has to cover the label from its first character to its last, which is why "main" does
// not match "main-2".
TEST(LabelGlob, MatchesWholeLabels) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main-2"));
  // The star may stand for nothing at all, so "login-*" takes "login-" and "*" takes the empty
  // label.
  EXPECT_TRUE(label_matches("login-*", "login-"));
  EXPECT_TRUE(label_matches("*-login", "douyin-login"));
  // Text left over after the pattern's fixed ending is a mismatch.
  EXPECT_FALSE(label_matches("*-login", "douyin-login2"));
  EXPECT_TRUE(label_matches("*", ""));
}

}  // namespace
}  // namespace vesperly
