/*
 * Converts the persisted configuration between its structs and JSON, and loads and saves it as a
 * file. Loading checks the bytes for UTF-8, parses them strictly, then builds the structs through
 * one reader per nested record; a failure on the way leaves the defaults in place. Saving runs the
 * other way, through the to_json overloads to a temporary file that is renamed over the target.
 * Each record's key names appear in its reader and in its to_json, and the two must stay in step
 * or a saved file will not load back.
 */
#include "core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/constants.h"
#include "core/text.h"

namespace vesperly {


std::string_view to_text(TimezoneMode m) { return m == TimezoneMode::local ? "local" : "asia_shanghai"; }
// The default branch covers high_hit. These names must match the ones read_mock_scenario accepts,
// or a saved value could not be read again.
std::string_view to_text(MockScenario m) {
  switch (m) {
    case MockScenario::zero_hit: return "zero_hit";
    case MockScenario::queued: return "queued";
    case MockScenario::risk_paused: return "risk_paused";
    default: return "high_hit";
  }
}

Result<TimezoneMode> read_timezone_mode(const Json& v) {
  // The position in this list is cast straight to the enum, so the list must follow the
  // declaration order of TimezoneMode: "local" is at index 1, which is TimezoneMode::local.
  auto i = json_variant(v, {"asia_shanghai", "local"});
  if (!i) return Error{i.error()};
  return static_cast<TimezoneMode>(i.value());
}
Result<MockScenario> read_mock_scenario(const Json& v) {
  // Same rule as for the time zone: the order here is the order of MockScenario, so "queued" at
  // index 2 becomes MockScenario::queued. Add a new scenario at the same place in both.
  auto i = json_variant(v, {"high_hit", "zero_hit", "queued", "risk_paused"});
  if (!i) return Error{i.error()};
  return static_cast<MockScenario>(i.value());
}

// An absent value is written as null instead of leaving its key out; an empty string stays an
// empty string.
static OJson opt_json(const std::optional<std::string>& s) { return s ? OJson(*s) : OJson(nullptr); }

// --- ScheduleConfig ---------------------------------------------------------------------

ScheduleConfig default_schedule_config() { return ScheduleConfig{}; }

Result<ScheduleConfig> read_schedule_config(const Json& v) {
  auto rr = RecordReader::open(v, "struct ScheduleConfig",
                               {"enabled", "primary_time", "morning_time", "timezone_mode", "morning_bell_enabled",
                                "morning_bell_time"},
                               true);
  if (!rr) return Error{rr.error()};
  const auto& r = rr.value();
  ScheduleConfig s;
  VESPERLY_TRY_ASSIGN(s.enabled, r.boolean("enabled"));
  VESPERLY_TRY_ASSIGN(s.primary_time, r.text("primary_time"));
  VESPERLY_TRY_ASSIGN(s.morning_time, r.text("morning_time"));
  // Enum fields take two steps: fetch the raw value, then let the enum's own reader match it
  // against the known names.
  const Json* tz = nullptr;
  VESPERLY_TRY_ASSIGN(tz, r.required("timezone_mode", "variant identifier"));
  VESPERLY_TRY_ASSIGN(s.timezone_mode, read_timezone_mode(*tz));
  VESPERLY_TRY_ASSIGN(s.morning_bell_enabled, r.boolean("morning_bell_enabled"));
  VESPERLY_TRY_ASSIGN(s.morning_bell_time, r.text("morning_bell_time"));
  return s;
}

OJson to_json(const ScheduleConfig& s) {
  OJson j = OJson::object();
  j["enabled"] = s.enabled;
  j["primary_time"] = s.primary_time;
  j["morning_time"] = s.morning_time;
  j["timezone_mode"] = std::string(to_text(s.timezone_mode));
  j["morning_bell_enabled"] = s.morning_bell_enabled;
  j["morning_bell_time"] = s.morning_bell_time;
  return j;
}

// --- CloudSettings ----------------------------------------------------------------------

CloudSettings default_cloud_settings() {
  // A plain CloudSettings{} has an empty base URL, so defaults must come from here to hold a
  // usable endpoint.
  CloudSettings c;
  c.cloud_base_url = endpoints().cloud_base_url;
  return c;
}

Result<CloudSettings> read_cloud_settings(const Json& v) {
  auto rr = RecordReader::open(
      v, "struct CloudSettings",
      {"cloud_base_url", "offline_mock_mode", "device_id", "account_label", "paired_at", "mock_scenario"}, true);
  if (!rr) return Error{rr.error()};
  const auto& r = rr.value();
  CloudSettings c;
  // Both this URL and offline_mock_mode are read and checked like the other fields, yet a load
  // from disk then overwrites them in reset_cloud_endpoint.
  VESPERLY_TRY_ASSIGN(c.cloud_base_url, r.text("cloud_base_url"));
  VESPERLY_TRY_ASSIGN(c.offline_mock_mode, r.boolean("offline_mock_mode"));
  VESPERLY_TRY_ASSIGN(c.device_id, r.opt_text("device_id"));
  VESPERLY_TRY_ASSIGN(c.account_label, r.opt_text("account_label"));
  VESPERLY_TRY_ASSIGN(c.paired_at, r.opt_text("paired_at"));
  const Json* ms = nullptr;
  VESPERLY_TRY_ASSIGN(ms, r.required("mock_scenario", "variant identifier"));
  VESPERLY_TRY_ASSIGN(c.mock_scenario, read_mock_scenario(*ms));
  return c;
}

OJson to_json(const CloudSettings& c) {
  OJson j = OJson::object();
  j["cloud_base_url"] = c.cloud_base_url;
  j["offline_mock_mode"] = c.offline_mock_mode;
  j["device_id"] = opt_json(c.device_id);
  j["account_label"] = opt_json(c.account_label);
  j["paired_at"] = opt_json(c.paired_at);
  j["mock_scenario"] = std::string(to_text(c.mock_scenario));
  return j;
}

// --- NotificationDedupeStore ------------------------------------------------------------

Result<NotificationDedupeStore> read_dedupe_store(const Json& v) {
  auto rr = RecordReader::open(v, "struct NotificationDedupeStore", {"notified_issues"}, true);
  if (!rr) return Error{rr.error()};
  const Json* map = nullptr;
  VESPERLY_TRY_ASSIGN(map, rr.value().required("notified_issues", "a map"));
  // An array, text or number here is an error, while an empty object is valid and gives an empty
  // store.
  if (!map->is_object()) return invalid_type(*map, "a map");
  NotificationDedupeStore d;
  for (auto it = map->begin(); it != map->end(); ++it) {
    // One entry whose value is not text fails the whole store, and through read_persisted_config
    // the whole file; entries are not skipped singly.
    auto t = json_text(it.value());
    if (!t) return Error{t.error()};
    d.notified_issues.emplace(it.key(), std::move(t.value()));
  }
  return d;
}

OJson to_json(const NotificationDedupeStore& d) {
  OJson issues = OJson::object();
  for (const auto& [date, at] : d.notified_issues) issues[date] = at;  // std::map: ascending keys
  OJson j = OJson::object();
  j["notified_issues"] = std::move(issues);
  return j;
}

// --- DailyIssueBrief --------------------------------------------------------------------

Result<DailyIssueBrief> read_daily_issue_brief(const Json& v) {
  auto rr = RecordReader::open(
      v, "struct DailyIssueBrief",
      {"issue_date", "issue_number", "headline", "new_count", "free_hit_count", "web_url", "summary"}, true);
  if (!rr) return Error{rr.error()};
  const auto& r = rr.value();
  DailyIssueBrief b;
  VESPERLY_TRY_ASSIGN(b.issue_date, r.text("issue_date"));
  VESPERLY_TRY_ASSIGN(b.issue_number, r.u32("issue_number"));
  VESPERLY_TRY_ASSIGN(b.headline, r.text("headline"));
  VESPERLY_TRY_ASSIGN(b.new_count, r.u64("new_count"));
  VESPERLY_TRY_ASSIGN(b.free_hit_count, r.u64("free_hit_count"));
  VESPERLY_TRY_ASSIGN(b.web_url, r.text("web_url"));
  VESPERLY_TRY_ASSIGN(b.summary, r.text("summary"));
  return b;
}

OJson to_json(const DailyIssueBrief& b) {
  OJson j = OJson::object();
  j["issue_date"] = b.issue_date;
  j["issue_number"] = b.issue_number;
  j["headline"] = b.headline;
  j["new_count"] = b.new_count;
  j["free_hit_count"] = b.free_hit_count;
  j["web_url"] = b.web_url;
  j["summary"] = b.summary;
  return j;
}

// --- PersistedConfig --------------------------------------------------------------------

PersistedConfig default_persisted_config() {
  PersistedConfig c;
  // Needed because the member's own initialiser would leave the cloud URL empty.
  c.cloud = default_cloud_settings();
  return c;
}

Result<PersistedConfig> read_persisted_config(const Json& v) {
  auto rr = RecordReader::open(v, "struct PersistedConfig",
                               {"schedule", "cloud", "dedupe", "last_sync_display", "last_new_count",
                                "last_free_hit_count", "latest_daily_issue"},
                               true);
  if (!rr) return Error{rr.error()};
  const auto& r = rr.value();
  PersistedConfig c;
  // One pointer serves the three nested records in turn, so each must be read before the next
  // fetch replaces it.
  const Json* sub = nullptr;
  VESPERLY_TRY_ASSIGN(sub, r.required("schedule", "struct ScheduleConfig"));
  VESPERLY_TRY_ASSIGN(c.schedule, read_schedule_config(*sub));
  VESPERLY_TRY_ASSIGN(sub, r.required("cloud", "struct CloudSettings"));
  VESPERLY_TRY_ASSIGN(c.cloud, read_cloud_settings(*sub));
  VESPERLY_TRY_ASSIGN(sub, r.required("dedupe", "struct NotificationDedupeStore"));
  VESPERLY_TRY_ASSIGN(c.dedupe, read_dedupe_store(*sub));
  VESPERLY_TRY_ASSIGN(c.last_sync_display, r.opt_text("last_sync_display"));
  VESPERLY_TRY_ASSIGN(c.last_new_count, r.u64("last_new_count"));
  VESPERLY_TRY_ASSIGN(c.last_free_hit_count, r.u64("last_free_hit_count"));
  // The brief may be missing without an error, unlike the three records above; one that is found
  // must read correctly or the whole configuration is refused.
  if (const Json* brief = r.find("latest_daily_issue")) {
    VESPERLY_TRY_ASSIGN(c.latest_daily_issue, read_daily_issue_brief(*brief));
  }
  return c;
}

Result<PersistedConfig> parse_persisted_config(std::string_view text) {
  auto j = parse_strict_json(text);
  if (!j) return Error{j.error()};
  return read_persisted_config(j.value());
}

OJson to_json(const PersistedConfig& c) {
  OJson j = OJson::object();
  j["schedule"] = to_json(c.schedule);
  j["cloud"] = to_json(c.cloud);
  j["dedupe"] = to_json(c.dedupe);
  j["last_sync_display"] = opt_json(c.last_sync_display);
  j["last_new_count"] = c.last_new_count;
  j["last_free_hit_count"] = c.last_free_hit_count;
  j["latest_daily_issue"] = c.latest_daily_issue ? to_json(*c.latest_daily_issue) : OJson(nullptr);
  return j;
}

// --- load and save ----------------------------------------------------------------------

void reset_cloud_endpoint(CloudSettings& cloud) {
  // Only the endpoint and the mock switch are reset. The device id, account label, pairing time
  // and mock scenario keep their loaded values, so a pairing survives a restart.
  cloud.cloud_base_url = endpoints().cloud_base_url;
  cloud.offline_mock_mode = false;
}

LoadedConfig load_persisted_config_checked(const std::filesystem::path& path) {
  // Starts from the defaults and replaces them only after a complete parse, so a half-read
  // configuration is never returned. A missing file leaves the flag false, which keeps a first run
  // apart from a damaged file.
  LoadedConfig out{default_persisted_config(), false};
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    if (is_valid_utf8(text)) {
      auto parsed = parse_persisted_config(text);
      if (parsed) {
        out.config = std::move(parsed.value());
      } else {
        out.unreadable_file_present = true;
      }
    } else {
      out.unreadable_file_present = true;
    }
  }
  // Runs on every path, so a URL stored in the file does not take effect.
  reset_cloud_endpoint(out.config.cloud);
  return out;
}

PersistedConfig load_persisted_config(const std::filesystem::path& path) {
  return load_persisted_config_checked(path).config;
}

void keep_unreadable_config_copy(const std::filesystem::path& path) {
  std::error_code ec;
  auto bad = path;
  // Appends to the full name, giving "desktop-config.json.bad". An earlier copy is overwritten, so
  // just the latest one is kept, and the error code takes up a failed copy without throwing.
  bad += ".bad";
  std::filesystem::copy_file(path, bad, std::filesystem::copy_options::overwrite_existing, ec);
}

void write_json_file(const PersistedConfig& config, const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    // An error here needs no check of its own: without the folder, the open below fails and the
    // function returns.
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  std::string buffer;
  buffer.reserve(128);
  try {
    // Serialised before any file is opened, so an exception leaves both the old configuration and
    // the folder untouched.
    buffer = dump_pretty(to_json(config));
  } catch (const std::exception&) {
    return;
  }
  // Kept beside the target so that the rename stays within one file system, where it replaces the
  // old file in a single step.
  auto tmp = path;
  tmp += ".tmp";
  // O_TRUNC clears what an interrupted save may have left. Mode 0600 lets only the owner read a
  // newly created file, and the rename carries that mode to the target.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t written = 0;
  // write() may take fewer bytes than asked: with 1000 to write and 600 taken, the next round
  // sends the remaining 400 from offset 600.
  while (written < buffer.size()) {
    const auto n = ::write(fd, buffer.data() + written, buffer.size() - written);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return;
    }
    written += static_cast<std::size_t>(n);
  }
  // The rename must not reach the disk before the data does.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return;
  }
  // If the rename fails, the previous configuration stays as it was and only the temporary file is
  // removed.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
  }
}

}  // namespace vesperly
