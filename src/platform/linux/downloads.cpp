#include "platform/linux/downloads.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include "platform/linux/glib_handles.h"
#include "shell/permissions.h"

namespace vesperly {
namespace {

constexpr std::string_view kBlobPrefix = "blob:";

void report(const char* what, const std::exception* e) {
  std::fprintf(stderr, "shell: %s failed: %s\n", what, e ? e->what() : "unknown error");
}

// The page names the file; only its last element is kept, and a name that says nothing
// (empty, ".", "..", only dots or blanks) becomes "download".
std::string clean_file_name(std::string_view suggested) {
  std::string name(suggested);
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  std::string out;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    out.push_back(c);
  }
  if (out.find_first_not_of(". ") == std::string::npos) return "download";
  return out;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  try {
    const std::filesystem::path folder = download_folder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path target = free_download_path(folder, suggested ? suggested : "");
    // A file that appears under the chosen name meanwhile makes the download fail instead.
    webkit_download_set_allow_overwrite(download, FALSE);
    GCharPtr uri(g_filename_to_uri(target.c_str(), nullptr, nullptr));
    if (!uri) {
      webkit_download_cancel(download);
      return TRUE;
    }
    webkit_download_set_destination(download, uri.get());
  } catch (const std::exception& e) {
    report("choosing a download's file", &e);
    webkit_download_cancel(download);
  }
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* gate = static_cast<DownloadGate*>(data);
  try {
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view || !(*gate)(view)) {
      webkit_download_cancel(download);
      return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  } catch (const std::exception& e) {
    report("a download", &e);
    webkit_download_cancel(download);
  }
}

}  // namespace

void handle_downloads(WebKitWebContext* context, DownloadGate gate) {
  // The gate lives as long as the context.
  auto* owned = new DownloadGate(std::move(gate));
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started), owned,
      [](gpointer p, GClosure*) { delete static_cast<DownloadGate*>(p); }, GConnectFlags{});
}

std::filesystem::path download_folder() {
  if (const char* env = std::getenv("XDG_DOWNLOAD_DIR"); env && *env && std::filesystem::path(env).is_absolute()) {
    return env;
  }
  const std::filesystem::path home = g_get_home_dir();
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) {
    // Without a download entry some GLib versions answer the home folder itself.
    if (std::filesystem::path(dir) != home) return dir;
  }
  return home / "Downloads";
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view suggested) {
  const std::filesystem::path name(clean_file_name(suggested));
  std::error_code ec;
  std::filesystem::path candidate = folder / name;
  if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
  // "export.md" -> "export (1).md"; a name without an extension, or one that is only an
  // extension (".profile"), takes the number at its end.
  std::string stem = name.stem().string();
  std::string extension = name.extension().string();
  if (stem.empty()) {
    stem = name.string();
    extension.clear();
  }
  for (unsigned n = 1;; ++n) {
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
  }
}

bool is_app_origin_blob(std::string_view uri) {
  return uri.starts_with(kBlobPrefix) && is_app_origin_url(uri.substr(kBlobPrefix.size()));
}

}  // namespace vesperly
