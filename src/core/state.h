#pragma once
// AppState: the one shared state record of the process, behind one mutex.
//
// Rules for every holder of the lock: never hold it across a wait, a window call, an event,
// a network call or a D-Bus call. Build the snapshot under it, release, then emit.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/items.h"
#include "core/quote.h"

namespace vesperly {

inline constexpr std::size_t kMaxLogLines = 180;
inline constexpr std::size_t kLogReserve = 200;

inline constexpr std::string_view kInitialStageTitle = "把吃灰的收藏，编成每天清晨的私人纸刊";
inline constexpr std::string_view kInitialStageSubtitle =
    "只需扫码连接一次抖音，登录信息始终留在本机。同步前透明报价，绝不静默扣分。";

struct AppStateInner {
  std::filesystem::path workspace_dir;
  std::filesystem::path config_path;
  std::filesystem::path webview_data_dir;
  std::string trigger = "manual";
  std::string stage = "idle";
  std::string stage_title{kInitialStageTitle};
  std::string stage_subtitle{kInitialStageSubtitle};
  std::vector<std::string> item_order;
  std::vector<SampleArtifactResult> sample_results;
  PersistedConfig config;
  std::deque<std::string> logs;
  std::optional<std::string> last_risk_reason;
  std::optional<std::string> last_error;
  std::optional<SyncBatchQuote> pending_quote;
  std::optional<std::string> last_notification_note;
  std::uint64_t sync_generation = 0;
  std::uint64_t target_count = 30;
  CapturedItems items;
  std::uint64_t pages_captured = 0;
  std::uint64_t risk_events = 0;
  std::map<std::string, std::uint64_t> endpoint_counts;
  std::uint64_t uploaded_artifacts_count = 0;
  std::uint64_t queued_count = 0;
  std::set<std::string> fired_schedule_keys;
  std::int64_t last_issue_fetch_at = 0;
  bool sync_running = false;
  bool list_done = false;
  bool device_token_stored = false;
  std::optional<MockScenario> active_scenario;
  // Generation of the run whose login window is open (0: none). Hook messages count only
  // while it equals sync_generation, so a window left over from an older run is not heard.
  std::uint64_t login_window_generation = 0;
  // A run is closing the old login window or building its own: another run start waits, so
  // two windows with the same label are never asked for.
  bool login_window_building = false;
  // List pages the login window has reported (any outcome): a page request that is followed by
  // none is sent again, and the run ends when the page stays silent.
  std::uint64_t list_pages_seen = 0;

  // The configuration file existed but could not be read; the first save copies it aside.
  bool unreadable_config_pending_copy = false;
};

class AppState {
 public:
  // Loads desktop-config.json from config_path (never fails).
  AppState(std::filesystem::path workspace_dir, std::filesystem::path config_path,
           std::filesystem::path webview_data_dir, bool device_token_stored);

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The only way in: std::unique_lock holding the mutex, with access to the record.
  class Locked {
   public:
    explicit Locked(AppState& s) : lock_(s.mutex_), inner_(&s.inner_) {}
    AppStateInner* operator->() { return inner_; }
    AppStateInner& operator*() { return *inner_; }
    void unlock() { lock_.unlock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    AppStateInner* inner_;
  };
  Locked lock() { return Locked(*this); }

 private:
  std::mutex mutex_;
  AppStateInner inner_;
};

// Appends "[HH:MM:SS] message" (local time) to the log and to standard error; the log keeps
// the newest 180 lines.
void push_log(AppStateInner& state, std::string_view message);
void set_stage(AppStateInner& state, std::string_view stage, std::string_view title, std::string_view subtitle);
// Writes state.config to state.config_path (the indented form). Never fails.
void save_persisted_config(AppStateInner& state);

}  // namespace vesperly
