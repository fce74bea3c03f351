/*
 * Fills the shared record at start and holds the small operations on it: logging, changing the
 * stage and saving. The free functions take the inner record and lock nothing themselves, so the
 * caller must already hold the lock.
 */
#include "core/state.h"

#include <unistd.h>

#include "core/clock.h"
#include "core/text.h"

namespace vesperly {

AppState::AppState(std::filesystem::path workspace_dir, std::filesystem::path config_path,
                   std::filesystem::path webview_data_dir, bool device_token_stored) {
  // Must come before the moves below, which take the path away.
  auto loaded = load_persisted_config_checked(config_path);
  inner_.workspace_dir = std::move(workspace_dir);
  inner_.config_path = std::move(config_path);
  inner_.webview_data_dir = std::move(webview_data_dir);
  inner_.config = std::move(loaded.config);
  inner_.unreadable_config_pending_copy = loaded.unreadable_file_present;
  inner_.device_token_stored = device_token_stored;
}

void push_log(AppStateInner& state, std::string_view message) {
  std::string line = "[" + local_hms(program_clock().now()) + "] ";
  line += message;
  // Best effort: a closed or failing standard error changes nothing else.
  const std::string out = sanitize_utf8(line) + "\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, out.data(), out.size());
  // Dropping the oldest line before adding keeps the log at 180 lines or fewer.
  if (state.logs.size() >= kMaxLogLines) state.logs.pop_front();
  state.logs.push_back(std::move(line));
}

void set_stage(AppStateInner& state, std::string_view stage, std::string_view title, std::string_view subtitle) {
  state.stage = std::string(stage);
  state.stage_title = std::string(title);
  state.stage_subtitle = std::string(subtitle);
}

void save_persisted_config(AppStateInner& state) {
  // The copy has to precede the write, which replaces the file. Clearing the flag keeps later
  // saves from copying again.
  if (state.unreadable_config_pending_copy) {
    keep_unreadable_config_copy(state.config_path);
    state.unreadable_config_pending_copy = false;
  }
  write_json_file(state.config, state.config_path);
}

}  // namespace vesperly
