#include "capture/capture_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "capture/item_parser.h"
#include "core/clock.h"

namespace vesperly {

DesensitizedExport build_capture_export(const AppStateInner& state) {
  DesensitizedExport e;
  for (const auto& [id, item] : state.items) (item.is_multi_image ? e.multi_image_count : e.video_count) += 1;
  e.items.reserve(state.item_order.size());
  for (const auto& id : state.item_order) {
    if (const CapturedItem* item = lookup_captured_item(state, id)) e.items.push_back(to_item_summary(*item));
  }
  e.exported_at = rfc3339_local(program_clock().now());
  e.stage = state.stage;
  e.last_risk_reason = state.last_risk_reason;
  e.endpoint_counts = state.endpoint_counts;
  e.sample_results = state.sample_results;
  e.total_unique = state.items.size();
  e.pages_captured = state.pages_captured;
  e.risk_events = state.risk_events;
  return e;
}

OJson to_json(const SampleArtifactResult& r) {
  OJson j = OJson::object();
  j["aweme_id"] = r.aweme_id;
  j["media_kind"] = std::string(to_text(r.media_kind));
  j["title"] = r.title;
  j["ok"] = r.ok;
  j["http_status"] = r.http_status ? OJson(*r.http_status) : OJson(nullptr);
  j["downloaded_bytes"] = r.downloaded_bytes;
  j["download_ms"] = r.download_ms;
  j["extract_engine"] = r.extract_engine;
  j["extract_ok"] = r.extract_ok;
  j["extract_ms"] = r.extract_ms;
  j["audio_bytes"] = r.audio_bytes;
  j["keyframes_count"] = r.keyframes_count;
  j["images_saved"] = r.images_saved;
  j["error"] = r.error ? OJson(*r.error) : OJson(nullptr);
  return j;
}

OJson to_json(const DesensitizedExport& e) {
  OJson j = OJson::object();
  j["exported_at"] = e.exported_at;
  j["stage"] = e.stage;
  j["total_unique"] = e.total_unique;
  j["video_count"] = e.video_count;
  j["multi_image_count"] = e.multi_image_count;
  j["pages_captured"] = e.pages_captured;
  j["risk_events"] = e.risk_events;
  j["last_risk_reason"] = e.last_risk_reason ? OJson(*e.last_risk_reason) : OJson(nullptr);
  OJson counts = OJson::object();
  for (const auto& [path, n] : e.endpoint_counts) counts[path] = n;  // std::map: ascending byte order
  j["endpoint_counts"] = std::move(counts);
  OJson items = OJson::array();
  for (const auto& s : e.items) items.push_back(to_json(s));
  j["items"] = std::move(items);
  OJson samples = OJson::array();
  for (const auto& r : e.sample_results) samples.push_back(to_json(r));
  j["sample_results"] = std::move(samples);
  return j;
}

namespace {

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void write_capture_export(const AppStateInner& state) {
  std::string buffer;
  try {
    buffer = dump_pretty(to_json(build_capture_export(state)));
  } catch (const std::exception&) {
    return;
  }
  // Written beside the file and renamed over it, so a reader never sees half a file.
  const std::filesystem::path path = state.workspace_dir / kCaptureExportFileName;
  const std::filesystem::path temp = state.workspace_dir / (std::string(kCaptureExportFileName) + ".tmp");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = write_all(fd, buffer);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace vesperly
