#pragma once
// The persisted configuration (desktop-config.json) and the records nested in it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/json_strict.h"

namespace vesperly {

enum class TimezoneMode { asia_shanghai, local };
enum class MockScenario { high_hit, zero_hit, queued, risk_paused };

std::string_view to_text(TimezoneMode m);
std::string_view to_text(MockScenario m);
Result<TimezoneMode> read_timezone_mode(const Json& v);
Result<MockScenario> read_mock_scenario(const Json& v);

struct ScheduleConfig {
  bool enabled = true;
  std::string primary_time = "23:00";
  std::string morning_time = "06:30";
  TimezoneMode timezone_mode = TimezoneMode::asia_shanghai;
  bool morning_bell_enabled = true;
  std::string morning_bell_time = "08:00";
  bool operator==(const ScheduleConfig&) const = default;
};
ScheduleConfig default_schedule_config();
Result<ScheduleConfig> read_schedule_config(const Json& v);
OJson to_json(const ScheduleConfig& s);

struct CloudSettings {
  std::string cloud_base_url;
  bool offline_mock_mode = false;
  std::optional<std::string> device_id;
  std::optional<std::string> account_label;
  std::optional<std::string> paired_at;
  MockScenario mock_scenario = MockScenario::high_hit;
  bool operator==(const CloudSettings&) const = default;
};
CloudSettings default_cloud_settings();
Result<CloudSettings> read_cloud_settings(const Json& v);
OJson to_json(const CloudSettings& c);

struct NotificationDedupeStore {
  std::map<std::string, std::string> notified_issues;  // issue date -> RFC 3339 UTC time
  bool operator==(const NotificationDedupeStore&) const = default;
};
Result<NotificationDedupeStore> read_dedupe_store(const Json& v);
OJson to_json(const NotificationDedupeStore& d);

struct DailyIssueBrief {
  std::string issue_date;
  std::uint32_t issue_number = 0;
  std::string headline;
  std::uint64_t new_count = 0;
  std::uint64_t free_hit_count = 0;
  std::string web_url;
  std::string summary;
  bool operator==(const DailyIssueBrief&) const = default;
};
Result<DailyIssueBrief> read_daily_issue_brief(const Json& v);
OJson to_json(const DailyIssueBrief& b);

struct PersistedConfig {
  ScheduleConfig schedule;
  CloudSettings cloud;
  NotificationDedupeStore dedupe;
  std::optional<std::string> last_sync_display;
  std::uint64_t last_new_count = 0;
  std::uint64_t last_free_hit_count = 0;
  std::optional<DailyIssueBrief> latest_daily_issue;
  bool operator==(const PersistedConfig&) const = default;
};
PersistedConfig default_persisted_config();
Result<PersistedConfig> read_persisted_config(const Json& v);
// Parses the whole file text with the strict rules.
Result<PersistedConfig> parse_persisted_config(std::string_view text);
OJson to_json(const PersistedConfig& c);

void reset_cloud_endpoint(CloudSettings& cloud);
// Never fails: anything unreadable gives the defaults. The cloud endpoint is reset either way.
PersistedConfig load_persisted_config(const std::filesystem::path& path);
struct LoadedConfig {
  PersistedConfig config;
  // The file exists but could not be used: the first save keeps a copy of it first.
  bool unreadable_file_present = false;
};
LoadedConfig load_persisted_config_checked(const std::filesystem::path& path);
// Copies an unreadable configuration aside (".bad" beside it) so that the user's settings are
// never destroyed without a trace. Best effort.
void keep_unreadable_config_copy(const std::filesystem::path& path);
// Writes the indented form through a temporary file in the same folder and a rename, so a
// crash never leaves a partial file. Failures are ignored (the caller keeps its values).
void write_json_file(const PersistedConfig& config, const std::filesystem::path& path);

}  // namespace vesperly
