/*
 * Chooses the per-user data folder from environment variables, derives the fixed paths below it
 * and creates the folders. An unset, empty or relative variable counts as absent, so the search
 * moves on to the next candidate. Choosing and deriving touch no disk; only create_data_folders
 * does.
 */
#include "core/paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "core/constants.h"

namespace vesperly {
namespace {
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // the XDG rules ignore relative values
  return p;
}

// Missing parents are created too, but only p itself is set to 0700. The separate chmod also
// covers a folder that already existed and does not depend on the umask.
void make_private_dir(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  ::chmod(p.c_str(), 0700);
}
}  // namespace

std::optional<std::filesystem::path> resolve_data_dir() {
  if (auto x = absolute_env("XDG_DATA_HOME")) return *x / std::string(kAppIdentifier);
  if (auto h = absolute_env("HOME")) return *h / ".local" / "share" / std::string(kAppIdentifier);
  return std::nullopt;
}

std::optional<std::filesystem::path> fallback_data_dir() {
  if (auto r = absolute_env("XDG_RUNTIME_DIR")) return *r / std::string(kAppIdentifier);
  return std::nullopt;
}

Result<std::filesystem::path> data_dir_from_environment() {
  if (auto d = resolve_data_dir()) return *d;
  if (auto f = fallback_data_dir()) return *f;
  return make_error(std::string(kNoDataFolderText));
}

DataLayout data_layout(const std::filesystem::path& data_dir) {
  return DataLayout{data_dir, data_dir / "workspace", data_dir / "desktop-config.json", data_dir / "douyin-webview"};
}

void create_data_folders(const DataLayout& layout) {
  make_private_dir(layout.data_dir);
  make_private_dir(layout.workspace_dir);
  make_private_dir(layout.webview_data_dir);
}

}  // namespace vesperly
