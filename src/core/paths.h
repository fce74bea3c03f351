#pragma once
// The per-user data folder and the layout below it.
#include <filesystem>
#include <optional>

namespace vesperly {

struct DataLayout {
  std::filesystem::path data_dir;
  std::filesystem::path workspace_dir;     // DATA/workspace
  std::filesystem::path config_path;       // DATA/desktop-config.json
  std::filesystem::path webview_data_dir;  // DATA/douyin-webview
};

// $XDG_DATA_HOME/com.vesperly.desktop (default ~/.local/share/...). Nothing when neither
// XDG_DATA_HOME nor HOME is usable.
std::optional<std::filesystem::path> resolve_data_dir();
// The fallback is per user ($XDG_RUNTIME_DIR, else ~/.cache), never the shared temporary
// folder: douyin-webview holds the user's platform login.
std::filesystem::path fallback_data_dir();
DataLayout data_layout(const std::filesystem::path& data_dir);
// Creates the data folder, workspace and douyin-webview with mode 0700. Failures are ignored.
void create_data_folders(const DataLayout& layout);

}  // namespace vesperly
