// desktop-config.json as a user or another program may have left it. A file that is read must
// write back to a file that reads to the same settings; one that is refused has an error text.
// The loader that the program runs at start-up must never fail, whatever the file holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <string>

#include "core/config.h"
#include "core/json_strict.h"
#include "core/schedule_clock.h"
#include "fuzz_check.h"

namespace {

using namespace vesperly;

// A folder of its own for the file on disk, removed when the fuzzer ends.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    // In memory when it can be: every saved file is synced to disk, which would dominate.
    std::string tmpl = std::filesystem::exists("/dev/shm") ? "/dev/shm/vesperly-fuzz-config-XXXXXX"
                                                           : "/tmp/vesperly-fuzz-config-XXXXXX";
    path = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& scratch_dir() {
  static const ScratchDir dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_persisted_config(text);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
  } else {
    const PersistedConfig& c = parsed.value();
    const std::string written = dump_pretty(to_json(c));
    auto again = parse_persisted_config(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.value() == c);
    // A hand-edited file may hold any time text; the readers of the schedule take it as is.
    const auto now = std::chrono::system_clock::now();
    (void)next_scheduled_run(c.schedule, now);
    (void)time_on_date(schedule_offset_seconds(c.schedule.timezone_mode, now), std::chrono::year_month_day{},
                       c.schedule.morning_bell_time);
  }

  // The start-up path: the file on disk, loaded with its fallbacks, on every fifth input so the
  // file system does not dominate the run.
  if (size % 5 == 0) {
    const auto path = scratch_dir() / "desktop-config.json";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    LoadedConfig loaded = load_persisted_config_checked(path);
    if (parsed) FUZZ_CHECK(!loaded.unreadable_file_present);
    FUZZ_CHECK(parse_persisted_config(dump_pretty(to_json(loaded.config))).ok());
  }
  return 0;
}
