#pragma once
// The per-user data folder and the layout below it.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace vesperly {

struct DataLayout {
  std::filesystem::path data_dir;
  std::filesystem::path workspace_dir;     // DATA/workspace
  std::filesystem::path config_path;       // DATA/desktop-config.json
  std::filesystem::path webview_data_dir;  // DATA/douyin-webview
};

inline constexpr std::string_view kNoDataFolderText =
    "cannot start: no per-user folder for the application data (HOME and XDG_RUNTIME_DIR are both unset); "
    "the login window's profile is never kept in the shared temporary folder";

// $XDG_DATA_HOME/com.vesperly.desktop (default ~/.local/share/...). Nothing when neither
// XDG_DATA_HOME nor HOME is usable.
std::optional<std::filesystem::path> resolve_data_dir();
// The fallback is per user ($XDG_RUNTIME_DIR), never the shared temporary folder:
// douyin-webview holds the user's platform login. Nothing when there is no such folder.
std::optional<std::filesystem::path> fallback_data_dir();
// The data folder in order: $XDG_DATA_HOME, ~/.local/share, $XDG_RUNTIME_DIR; an error
// (kNoDataFolderText) when the environment names no per-user place at all.
Result<std::filesystem::path> data_dir_from_environment();
DataLayout data_layout(const std::filesystem::path& data_dir);
// Creates the data folder, workspace and douyin-webview with mode 0700. Failures are ignored.
void create_data_folders(const DataLayout& layout);

}  // namespace vesperly
