#pragma once
// favorites-capture.json: what the current run holds, without any media address.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/items.h"
#include "core/json_strict.h"
#include "core/state.h"

namespace vesperly {

inline constexpr std::string_view kCaptureExportFileName = "favorites-capture.json";

struct DesensitizedExport {
  std::string exported_at;
  std::string stage;
  std::uint64_t total_unique = 0;
  std::uint64_t video_count = 0;
  std::uint64_t multi_image_count = 0;
  std::uint64_t pages_captured = 0;
  std::uint64_t risk_events = 0;
  std::optional<std::string> last_risk_reason;
  std::map<std::string, std::uint64_t> endpoint_counts;
  std::vector<CapturedItemSummary> items;
  std::vector<SampleArtifactResult> sample_results;
};

// Call with the state lock held.
DesensitizedExport build_capture_export(const AppStateInner& state);
OJson to_json(const DesensitizedExport& e);
OJson to_json(const SampleArtifactResult& r);
// The file's text: `e` as indented JSON, the same bytes as dump_pretty(to_json(e)), written
// into `room` (whose contents are dropped).
std::string capture_export_text(const DesensitizedExport& e, std::string room = {});
// The same as capture_export_text(build_capture_export(state), room), without copying the
// items first. Call with the state lock held.
std::string capture_export_text(const AppStateInner& state, std::string room = {});
// Call with the state lock held, so the file always shows one state. Failures are ignored:
// the next write tries again. The folder is not created here.
void write_capture_export(const AppStateInner& state);

}  // namespace vesperly
