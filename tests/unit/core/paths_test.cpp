/*
 * Checks where the data folder is placed and that the folders in it are private. The first test
 * resolves the location under a table of environment values, each set for one case and then
 * undone; the second creates folders below a temporary one and reads their permission bits. Both
 * change state of the whole process, the environment and the umask, so they must not run beside
 * other threads that depend on it.
 */
#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "temp_dir.h"

namespace vesperly::testing {
namespace {

// Sets the three variables the data folder comes from for one case and puts the old values
// back afterwards.
class Environment {
 public:
  // An empty optional removes the variable, which is a different case from setting it to an empty
  // string.
  explicit Environment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      // The old value is copied before the change, because the pointer from getenv may no longer
      // be valid after setenv.
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // Also runs when a fatal assertion leaves the test early, so a failing case does not leak its
  // values into later tests. Variables that were not set before are removed again.
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The order is XDG_DATA_HOME, then .local/share below HOME, then XDG_RUNTIME_DIR, and a value that
// is not an absolute path is passed over. With "relative", "relative-home" and "/run/user/1" the
// first two drop out and the third is used. If none is left, the result is an error.
TEST(DataFolder, ResolutionOrderNeverEndsInTheSharedTemporaryFolder) {
  const std::optional<std::string> unset;
  struct Case {
    std::optional<std::string> xdg_data_home, home, runtime_dir;
    std::optional<std::string> expected;  // none: start-up is refused
  } cases[] = {
      {"/x/data", "/home/u", "/run/user/1", "/x/data/com.vesperly.desktop"},
      {unset, "/home/u", "/run/user/1", "/home/u/.local/share/com.vesperly.desktop"},
      // The XDG rules ignore an empty or relative value.
      {"", "/home/u", unset, "/home/u/.local/share/com.vesperly.desktop"},
      {"relative/data", "/home/u", unset, "/home/u/.local/share/com.vesperly.desktop"},
      {unset, unset, "/run/user/1", "/run/user/1/com.vesperly.desktop"},
      {unset, "", "/run/user/1", "/run/user/1/com.vesperly.desktop"},
      {"relative", "relative-home", "/run/user/1", "/run/user/1/com.vesperly.desktop"},
      {"/x/data", unset, unset, "/x/data/com.vesperly.desktop"},
      {unset, unset, unset, unset},
      {unset, "", "", unset},
      {"rel", "rel", "rel", unset},
  };
  for (const auto& c : cases) {
    // Must be a named variable: an unnamed temporary would restore the old values before the
    // lookup below.
    Environment env({{"XDG_DATA_HOME", c.xdg_data_home}, {"HOME", c.home}, {"XDG_RUNTIME_DIR", c.runtime_dir}});
    auto got = data_dir_from_environment();
    const std::string label = c.xdg_data_home.value_or("<unset>") + " | " + c.home.value_or("<unset>") + " | " +
                              c.runtime_dir.value_or("<unset>");
    if (c.expected) {
      ASSERT_TRUE(got.ok()) << label << ": " << got.error();
      EXPECT_EQ(got->string(), *c.expected) << label;
    } else {
      // The message is built only if the assertion fails, which is exactly when got holds a path
      // to print.
      ASSERT_FALSE(got.ok()) << label << " resolved to " << got->string();
      EXPECT_EQ(got.error(), kNoDataFolderText) << label;
    }
  }
}

// Returns 0 when the path cannot be read, so a missing folder fails the comparison with 0700.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(DataFolder, FoldersAreMadePrivateAlsoWhenTheyExistedOpen) {
  TempDir tmp;
  // A fixed mask of 022 makes the test meaningful: folders made without an explicit mode would
  // come out as 0755 and fail, while a strict mask on the machine could hide that.
  const mode_t old_mask = ::umask(022);
  const DataLayout fresh = data_layout(tmp.path() / "a" / "com.vesperly.desktop");
  create_data_folders(fresh);
  // A folder left readable by everyone (an older run, a copy) is closed on the next start.
  const DataLayout open = data_layout(tmp.path() / "b");
  std::filesystem::create_directories(open.webview_data_dir);
  ::chmod(open.data_dir.c_str(), 0755);
  ::chmod(open.webview_data_dir.c_str(), 0777);
  // The existing folders were opened to 0755 and 0777, so skipping folders that are already there
  // would not be enough.
  create_data_folders(open);
  ::umask(old_mask);

  for (const DataLayout* l : {&fresh, &open}) {
    for (const auto& dir : {l->data_dir, l->workspace_dir, l->webview_data_dir}) {
      EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
      EXPECT_EQ(mode_of(dir), 0700u) << dir;
    }
    EXPECT_FALSE(std::filesystem::exists(l->config_path)) << "the first save writes the configuration";
  }
}

}  // namespace
}  // namespace vesperly::testing
