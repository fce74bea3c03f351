#pragma once
// Downloads that pages start (the interface's export and poster: `<a download>` with a blob
// address). Only the main window, while it shows the interface from the app origin, saves
// files, into the user's download folder and never over an existing file; every other
// download is cancelled before it writes anything.
//
// Threads: the GTK main thread only.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string_view>

namespace vesperly {

// Whether this view may save a download now.
using DownloadGate = std::function<bool(WebKitWebView* view)>;

// Handles every download of the context's views by the gate.
void handle_downloads(WebKitWebContext* context, DownloadGate gate);

// $XDG_DOWNLOAD_DIR, else the folder of the user's XDG user dirs, else ~/Downloads.
std::filesystem::path download_folder();

// A path in the folder for the suggested name that names no existing file: the name itself,
// else "name (1).ext", "name (2).ext" and so on. The name is cut to its last path element.
std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view suggested);

// A blob address whose object the app origin made (blob:vesperly://app/...).
bool is_app_origin_blob(std::string_view uri);

}  // namespace vesperly
