#pragma once
// The application context: the fixed configuration of the program (names, version, the main
// window, the security policy, the permission tables) and the embedded interface, built once
// at start-up from texts embedded at build time and read-only from then on.
#include <string>

#include "core/result.h"
#include "shell/assets.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace vesperly {

struct MainWindowConfig {
  WindowSpec spec;  // label, title, start page (an address of the app origin), size, visible
  int min_width = 0;
  int min_height = 0;
  bool focus = true;
  bool zoom_hotkeys = false;
};

struct AppContextSettings {
  std::string cloud_base_url;
  std::string platform_domain;
  int platform_port = -1;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  MainWindowConfig main_window;
  std::string policy_text;  // origins filled in
  PermissionTables permissions;
  AssetSource assets;
};

// The origin ("https://host[:port]") of an https base address; empty when it is not one.
std::string https_origin_of(std::string_view base_url);
// Fills the policy text's {app_scheme}, {app_origin} and {cloud_origin}.
std::string fill_policy_text(std::string_view text, std::string_view cloud_origin);

Result<AppContext> generated_context(EmbeddedAssetTable assets, const AppContextSettings& settings);

}  // namespace vesperly
