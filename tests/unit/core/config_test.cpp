/*
 * Checks how the desktop configuration is read from and written to disk, using real files in
 * temporary folders. Most damaged inputs are the complete file below with one fragment swapped, so
 * that one known change decides the outcome. The read tests use the plain loader or its checked
 * form, which also reports whether an unreadable file was found. The write tests call
 * write_json_file directly, while the save tests go through AppState, because keeping a copy of an
 * unreadable file depends on what was found at loading.
 */
#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/constants.h"
#include "core/state.h"
#include "temp_dir.h"

namespace vesperly {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A complete file as the program writes it, with a pairing and a daily issue.
const char* kFullFile = R"({
  "schedule": {
    "enabled": false,
    "primary_time": " 07:05 ",
    "morning_time": "06:30",
    "timezone_mode": "local",
    "morning_bell_enabled": true,
    "morning_bell_time": "08:00"
  },
  "cloud": {
    "cloud_base_url": "https://elsewhere.example",
    "offline_mock_mode": true,
    "device_id": "sess-1",
    "account_label": "晓笺读者（书房）",
    "paired_at": "2025-03-01T23:00:05+08:00",
    "mock_scenario": "queued"
  },
  "dedupe": {
    "notified_issues": {
      "2025-03-01": "2025-03-01T00:00:00+00:00"
    }
  },
  "last_sync_display": "03-01 23:05",
  "last_new_count": 12,
  "last_free_hit_count": 3,
  "latest_daily_issue": {
    "issue_date": "2025-03-01",
    "issue_number": 7,
    "headline": "头条",
    "new_count": 12,
    "free_hit_count": 3,
    "web_url": "https://cloud.vesperly.app/issue",
    "summary": "今日刊已出刊，共新收 12 篇，其中免单 3 篇。"
  }
})";

// Swaps the first occurrence of from, working on its own copy of the text. A fragment that is not
// found is recorded as a test failure, so a case cannot drift away from kFullFile unnoticed. That
// check does not stop the test, hence the second one: passing npos on to std::string::replace
// would throw.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  const auto pos = s.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) s.replace(pos, from.size(), to);
  return s;
}

// The file differs from the defaults on purpose, for example enabled is false and last_new_count
// is 12 where the defaults have true and 0. A loader that fell back to the defaults would fail
// here.
TEST(ConfigRead, FullFileIsReadAndTheEndpointReset) {
  TempDir dir;
  write_file(dir.path() / "c.json", kFullFile);
  const auto c = load_persisted_config(dir.path() / "c.json");
  EXPECT_FALSE(c.schedule.enabled);
  // The spaces around the time come back as stored: loading does not trim the value.
  EXPECT_EQ(c.schedule.primary_time, " 07:05 ");
  EXPECT_EQ(c.schedule.timezone_mode, TimezoneMode::local);
  EXPECT_EQ(c.cloud.device_id.value(), "sess-1");
  EXPECT_EQ(c.cloud.mock_scenario, MockScenario::queued);
  // Carried values are reset on every load.
  EXPECT_EQ(c.cloud.cloud_base_url, endpoints().cloud_base_url);
  // The file says true, so false can only come from the reset.
  EXPECT_FALSE(c.cloud.offline_mock_mode);
  EXPECT_EQ(c.dedupe.notified_issues.size(), 1u);
  EXPECT_EQ(c.last_new_count, 12u);
  ASSERT_TRUE(c.latest_daily_issue.has_value());
  EXPECT_EQ(c.latest_daily_issue->issue_number, 7u);
}

// One bad field costs the whole file: the result must equal the defaults completely, with no
// readable part carried over, and the flag must be set.
TEST(ConfigRead, DefaultsForEveryUnreadableFile) {
  const PersistedConfig defaults = default_persisted_config();
  struct Case {
    const char* name;
    std::string text;
  };
  // Some texts are refused as JSON, such as the duplicate key or the trailing braces. Others are
  // well-formed but do not fit the record: 4294967296 is one more than the largest unsigned 32-bit
  // number, and "utc" is no known timezone mode.
  const Case cases[] = {
      {"missing required key", replace(kFullFile, "\"last_new_count\": 12,", "")},
      {"null for a required key", replace(kFullFile, "\"last_new_count\": 12", "\"last_new_count\": null")},
      {"negative count", replace(kFullFile, "\"last_new_count\": 12", "\"last_new_count\": -1")},
      {"fractional count", replace(kFullFile, "\"last_new_count\": 12", "\"last_new_count\": 1.5")},
      {"count as text", replace(kFullFile, "\"last_new_count\": 12", "\"last_new_count\": \"12\"")},
      {"byte-order mark", std::string("\xEF\xBB\xBF") + kFullFile},
      {"trailing text", std::string(kFullFile) + " {}"},
      {"duplicate key", replace(kFullFile, "\"last_new_count\": 12", "\"last_new_count\": 12, \"last_new_count\": 13")},
      {"bad nested record", replace(kFullFile, "\"timezone_mode\": \"local\"", "\"timezone_mode\": \"utc\"")},
      {"nested key missing", replace(kFullFile, "\"morning_bell_time\": \"08:00\"", "\"x\": 1")},
      {"unknown scenario", replace(kFullFile, "\"queued\"", "\"busy\"")},
      {"issue number above u32", replace(kFullFile, "\"issue_number\": 7", "\"issue_number\": 4294967296")},
      {"invalid UTF-8", replace(kFullFile, "头条", "\xFF")},
      {"not JSON", "schedule = 1"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps files of an earlier case from affecting the next.
    TempDir dir;
    write_file(dir.path() / "c.json", c.text);
    const auto loaded = load_persisted_config_checked(dir.path() / "c.json");
    EXPECT_EQ(loaded.config, defaults) << c.name;
    // The empty file counts as unreadable too, unlike a file that does not exist, which leaves the
    // flag false.
    EXPECT_TRUE(loaded.unreadable_file_present) << c.name;
  }
}

// Covers both ways an optional can be absent: last_sync_display loses its key, while device_id
// keeps the key with null. Neither may mark the file as unreadable.
TEST(ConfigRead, OptionalsMayBeNullOrMissingAndExtraKeysAreIgnored) {
  TempDir dir;
  // The fragment and its replacement both end in a comma, so the object stays well-formed and only
  // the unknown key is under test.
  std::string text = replace(kFullFile, "\"last_sync_display\": \"03-01 23:05\",", "\"extra\": [1, {\"a\": 2}],");
  text = replace(text, "\"device_id\": \"sess-1\"", "\"device_id\": null");
  write_file(dir.path() / "c.json", text);
  const auto c = load_persisted_config_checked(dir.path() / "c.json");
  EXPECT_FALSE(c.unreadable_file_present);
  EXPECT_FALSE(c.config.last_sync_display.has_value());
  EXPECT_FALSE(c.config.cloud.device_id.has_value());
}

// A record may also be an array that holds its values in field order without keys. The first text
// has the right seven outer values, so its refusal must come from inside: its schedule has two
// elements where six are needed.
TEST(ConfigRead, ArrayFormOfTheRecord) {
  TempDir dir;
  write_file(dir.path() / "c.json",
             R"([["enabled" , "x"], null, null, null, 0, 0, null])");  // wrong inner types
  EXPECT_TRUE(load_persisted_config_checked(dir.path() / "c.json").unreadable_file_present);
  write_file(dir.path() / "c.json",
             R"([[true,"23:00","06:30","asia_shanghai",true,"08:00"],)"
             R"(["https://x",false,null,null,null,"zero_hit"],{"notified_issues":{}},"昨天",5,1,null])");
  const auto c = load_persisted_config_checked(dir.path() / "c.json");
  EXPECT_FALSE(c.unreadable_file_present);
  // Position decides the field here: the fourth outer value is last_sync_display and the fifth, 5,
  // is last_new_count.
  EXPECT_EQ(c.config.last_sync_display.value(), "昨天");
  EXPECT_EQ(c.config.last_new_count, 5u);
  EXPECT_EQ(c.config.cloud.mock_scenario, MockScenario::zero_hit);
  EXPECT_EQ(c.config.cloud.cloud_base_url, endpoints().cloud_base_url);
}

// A missing file is no damaged file: the defaults come back with the flag unset. Reading must also
// leave the disk alone, which is why the absent parent folder is checked.
TEST(ConfigRead, MissingFileGivesDefaultsAndCreatesNothing) {
  TempDir dir;
  const auto path = dir.path() / "sub" / "desktop-config.json";
  const auto loaded = load_persisted_config_checked(path);
  EXPECT_EQ(loaded.config, default_persisted_config());
  EXPECT_FALSE(loaded.unreadable_file_present);
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

// Compares the saved text byte for byte: two spaces per level, fixed key order, null for absent
// optionals and {} for the empty map. Any change to the layout of the file shows up here.
TEST(ConfigWrite, ExactIndentedTextOfTheDefaults) {
  TempDir dir;
  const auto path = dir.path() / "new" / "desktop-config.json";  // the save creates the folder
  write_json_file(default_persisted_config(), path);
  // The literal is split around the address so that the expected text follows the constant.
  const std::string expected = std::string(R"({
  "schedule": {
    "enabled": true,
    "primary_time": "23:00",
    "morning_time": "06:30",
    "timezone_mode": "asia_shanghai",
    "morning_bell_enabled": true,
    "morning_bell_time": "08:00"
  },
  "cloud": {
    "cloud_base_url": ")") + endpoints().cloud_base_url + R"(",
    "offline_mock_mode": false,
    "device_id": null,
    "account_label": null,
    "paired_at": null,
    "mock_scenario": "high_hit"
  },
  "dedupe": {
    "notified_issues": {}
  },
  "last_sync_display": null,
  "last_new_count": 0,
  "last_free_hit_count": 0,
  "latest_daily_issue": null
})";
  EXPECT_EQ(read_file(path), expected);  // no newline after the final brace
}

TEST(ConfigWrite, RoundTripsAndLeavesNoTemporaryFile) {
  TempDir dir;
  write_file(dir.path() / "in.json", kFullFile);
  // Loading has already reset the address and the mock flag, so the reset during the reload below
  // changes nothing and the two configurations can be equal.
  auto c = load_persisted_config(dir.path() / "in.json");
  const auto out = dir.path() / "desktop-config.json";
  write_json_file(c, out);
  c.last_new_count = 99;
  write_json_file(c, out);  // two saves in a row: the second reflects the change
  EXPECT_EQ(load_persisted_config(out), c);
  std::size_t files = 0;
  // Counts everything in the folder, so a leftover is noticed whatever its name.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u) << "only in.json and desktop-config.json";
}

// Mode 0500 lets the owner list and enter the folder but not create files in it. The save must
// then return normally, without an exception, and leave no file.
TEST(ConfigWrite, FolderThatCannotBeWrittenIsIgnored) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  const auto locked = dir.path() / "locked";
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0500);
  write_json_file(default_persisted_config(), locked / "desktop-config.json");
  EXPECT_FALSE(std::filesystem::exists(locked / "desktop-config.json"));
}

TEST(ConfigWrite, PathThatIsAFolderLeavesItAndFailsQuietly) {
  // Works for root too: a folder where the file should be cannot be replaced by a rename.
  TempDir dir;
  const auto path = dir.path() / "desktop-config.json";
  std::filesystem::create_directory(path);
  write_json_file(default_persisted_config(), path);
  EXPECT_TRUE(std::filesystem::is_directory(path));
  // This check says something only while the name matches the one write_json_file gives its
  // temporary file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "desktop-config.json.tmp"));
}

// The copy must hold the original text even after two saves. If the second save copied again, the
// output of the first would replace "{ broken" and the user's text would be lost.
TEST(ConfigSave, UnreadableFileIsCopiedAsideOnceBeforeTheFirstSave) {
  TempDir dir;
  const auto path = dir.path() / "desktop-config.json";
  write_file(path, "{ broken");
  // The broken file has to be on disk before the state is built, because the state already holds
  // the loaded configuration when it is first locked.
  AppState state(dir.path() / "workspace", path, dir.path() / "douyin-webview", false);
  {
    // The inner block ends the lock before the results are read back from disk.
    auto s = state.lock();
    EXPECT_EQ(s->config, default_persisted_config());
    EXPECT_EQ(read_file(path), "{ broken");  // loading never touches the file
    s->config.schedule.enabled = false;
    save_persisted_config(*s);
    s->config.schedule.enabled = true;
    save_persisted_config(*s);
  }
  EXPECT_EQ(read_file(dir.path() / "desktop-config.json.bad"), "{ broken");
  EXPECT_TRUE(load_persisted_config(path).schedule.enabled);
}

// Counterpart of the test above: a file that loaded well is simply overwritten, and no .bad copy
// appears.
TEST(ConfigSave, ReadableFileIsNotCopied) {
  TempDir dir;
  const auto path = dir.path() / "desktop-config.json";
  write_json_file(default_persisted_config(), path);
  AppState state(dir.path() / "workspace", path, dir.path() / "douyin-webview", false);
  // The temporary lock handle lives until the end of the whole statement, so the lock is held
  // throughout the save.
  save_persisted_config(*state.lock());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "desktop-config.json.bad"));
}

}  // namespace
}  // namespace vesperly
