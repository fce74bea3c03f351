// The xdg-open browser backend with a stand-in `xdg-open` first on PATH that records its
// arguments (one file per start, NUL-separated) and then lingers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/browser_xdg_open.h"
#include "platform/linux/font_aliases.h"
#include "temp_dir.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test runs with its own bin and out directories and a changed PATH. The environment belongs
// to the whole process, so tests of this fixture can't run side by side in one process.
class XdgOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_.path() / "bin";
    out_ = dir_.path() / "out";
    fs::create_directories(bin_);
    fs::create_directories(out_);
    const fs::path script = bin_ / "xdg-open";
    // The record is named after the script's process id, so two starts don't share a file. It is
    // written as .tmp and then renamed, which keeps a half-written list from being read as a
    // finished one. The fonts file is written before that rename, so once a record is visible,
    // fonts is complete too. "unset" stands for a missing variable, while an empty one stays
    // empty.
    testing::write_file(script,
                        "#!/bin/sh\n"
                        "f=\"$XDG_OPEN_RECORD_DIR/$$\"\n"
                        "printf '%s' \"${FONTCONFIG_FILE-unset}\" > \"$XDG_OPEN_RECORD_DIR/fonts\"\n"
                        "printf '%s\\0' \"$@\" > \"$f.tmp\" && mv \"$f.tmp\" \"$f\"\n"
                        "sleep \"${XDG_OPEN_LINGER:-0}\"\n");
    // Without the execute bit the PATH lookup would not start this script.
    fs::permissions(script, fs::perms::owner_all);
    // The old PATH stays behind bin_, because the script itself needs mv and sleep from there.
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
    ::setenv("XDG_OPEN_RECORD_DIR", out_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("XDG_OPEN_LINGER");
  }

  // The argument lists of the starts recorded so far, waiting up to `wait` for `count` of them.
  std::vector<std::vector<std::string>> starts(std::size_t count, std::chrono::milliseconds wait = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + wait;
    std::vector<std::vector<std::string>> out;
    for (;;) {
      // Every round reads the whole directory again, so records from the round before must go or
      // they would count twice.
      out.clear();
      for (const auto& e : fs::directory_iterator(out_)) {
        if (e.path().extension() == ".tmp" || e.path().filename() == "fonts") continue;
        const std::string raw = testing::read_file(e.path());
        std::vector<std::string> args;
        std::size_t start = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
          // Each NUL closes one argument: "a\0bc\0" gives "a" at i = 1, moves start to 2, and
          // gives "bc" at i = 4. Empty arguments are kept.
          if (raw[i] == '\0') {
            args.push_back(raw.substr(start, i - start));
            start = i + 1;
          }
        }
        out.push_back(std::move(args));
      }
      // At the deadline this returns whatever was found, so callers check the size themselves. The
      // test comes after the scan, so a wait of 0 ms still reads the directory once. More than
      // `count` lists can come back, in no fixed order.
      if (out.size() >= count || std::chrono::steady_clock::now() > until) return out;
      std::this_thread::sleep_for(20ms);
    }
  }

  testing::TempDir dir_;
  fs::path bin_, out_;
  std::string old_path_;
};

TEST_F(XdgOpen, HandsTheAddressOverAsItsOneArgumentWithoutAShell) {
  auto browser = make_xdg_open_browser();
  const fs::path marker = dir_.path() / "pwned";
  // If a shell read this address, one of the touch commands would create the marker, and the
  // spaces and quotes would split it into several arguments. The exact match with a one-element
  // list rules out the splitting.
  const std::string url = "https://cloud.example/issue?a=1&b=2;touch " + marker.string() + " $(touch " +
                          marker.string() + ") `id` 'q' \"d\" | x > y";
  EXPECT_TRUE(browser->open_url(url));
  const auto got = starts(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::vector<std::string>{url});
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(XdgOpen, OnlyHttpsAndCalendarAddressesStartAnything) {
  auto browser = make_xdg_open_browser();
  for (const std::string& url : {std::string("http://cloud.example/issue"), std::string("file:///etc/passwd"),
                                 std::string(""), std::string("HTTPS://cloud.example/"),
                                 std::string("-https://x"), std::string("https://x/\0y", 12),
                                 std::string("webcals://cloud.example/feed.ics"), std::string("mailto:a@b")}) {
    EXPECT_FALSE(browser->open_url(url)) << url;
  }
  // Good starts afterwards show that the refused ones started nothing.
  EXPECT_TRUE(browser->open_url("https://cloud.example/issue"));
  ASSERT_EQ(starts(1).size(), 1u);
  EXPECT_TRUE(browser->open_url("webcal://cloud.example/feed.ics?t=a%20b"));
  ASSERT_EQ(starts(2).size(), 2u);
  std::this_thread::sleep_for(200ms);  // a start of a refused address would show by now
  auto got = starts(2, 0ms);
  // Directory order is unspecified, so the lists are sorted before the comparison.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"https://cloud.example/issue"},
                                                        {"webcal://cloud.example/feed.ics?t=a%20b"}}));
}

TEST_F(XdgOpen, DoesNotWaitForTheBrowser) {
  ::setenv("XDG_OPEN_LINGER", "5", 1);
  auto browser = make_xdg_open_browser();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(browser->open_url("https://cloud.example/issue"));
  // The script sleeps for 5 s, so a call that waited for it would overrun the 2 s limit. The
  // record is written before the sleep, which lets the next check see the start early.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_EQ(starts(1).size(), 1u);
}

// The interface's own fontconfig file is for its windows: the browser gets the setting the
// program was started with.
TEST_F(XdgOpen, TheBrowserGetsTheFontSettingTheProgramFound) {
  ::setenv("FONTCONFIG_FILE", "/home/reader/.my-fonts.conf", 1);
  std::string error;
  ASSERT_TRUE(install_font_aliases(dir_.path() / "data", &error)) << error;
  // Makes sure the process's own setting really was replaced; otherwise the last check would pass
  // without the backend restoring anything.
  ASSERT_STREQ(std::getenv("FONTCONFIG_FILE"), (dir_.path() / "data" / "fonts.conf").c_str());
  auto browser = make_xdg_open_browser();
  EXPECT_TRUE(browser->open_url("https://cloud.example/issue"));
  ASSERT_EQ(starts(1).size(), 1u);
  EXPECT_EQ(testing::read_file(out_ / "fonts"), "/home/reader/.my-fonts.conf");
}

// The "empty" directory is never created, so the lookup on PATH finds no xdg-open at all.
TEST_F(XdgOpen, AMissingXdgOpenIsReportedNotThrown) {
  ::setenv("PATH", (dir_.path() / "empty").c_str(), 1);
  auto browser = make_xdg_open_browser();
  EXPECT_FALSE(browser->open_url("https://cloud.example/issue"));
}

}  // namespace
}  // namespace vesperly
