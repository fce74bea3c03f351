/*
 * Turns the capture state into the export's JSON, either as a DesensitizedExport record or as text
 * written straight from the state. build_capture_export and to_json serve callers that want
 * objects, while write_capture_export takes the direct path through capture_export_text and
 * replaces the file in the workspace folder. Both text forms share export_text and differ only in
 * how they write the items. The member names and their order are spelled out in the to_json
 * functions and again in the writers, so a change to one must be made in the other.
 */
#include "capture/capture_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "capture/item_parser.h"
#include "core/clock.h"

namespace vesperly {

namespace {

// The export record without its items.
DesensitizedExport export_head(const AppStateInner& state) {
  // items stays empty here: build_capture_export fills it, and the direct text path never needs
  // it.
  DesensitizedExport e;
  e.multi_image_count = state.items.multi_image_count();
  e.video_count = state.items.video_count();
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

}  // namespace

// Follows item_order, skipping an id whose item is not found. total_unique is taken from
// state.items instead, so it does not count the entries listed here.
DesensitizedExport build_capture_export(const AppStateInner& state) {
  DesensitizedExport e = export_head(state);
  e.items.reserve(state.item_order.size());
  for (const auto& id : state.item_order) {
    if (const CapturedItem* item = lookup_captured_item(state, id)) e.items.push_back(to_item_summary(*item));
  }
  return e;
}

OJson to_json(const SampleArtifactResult& r) {
  OJson j = OJson::object();
  j["aweme_id"] = r.aweme_id;
  j["media_kind"] = std::string(to_text(r.media_kind));
  j["title"] = r.title;
  j["ok"] = r.ok;
  // Both branches are wrapped in OJson because the conditional needs one common type; a missing
  // status becomes null and the key stays.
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

// The same text as write_json(w, to_item_summary(item)), read from the item itself: the
// export is rewritten after every page, and copying every item first cost more than writing.
void write_item(IndentedJsonWriter& w, const CapturedItem& item) {
  w.begin_object();
  w.key("aweme_id"), w.value(item.aweme_id);
  w.key("media_kind"), w.value(to_text(item.is_multi_image ? MediaKind::multi_image : MediaKind::video));
  w.key("aweme_type"), w.value(item.aweme_type);
  w.key("author_name"), w.value(item.author_name);
  w.key("title"), w.value(item.title);
  w.key("duration_ms"), w.value(item.duration_ms);
  w.key("image_count"), w.value(item.image_count);
  // Only the list that matches the item's kind counts: a video with two image URLs and no play URL
  // gets false.
  w.key("has_media_url"), w.value(item.is_multi_image ? !item.image_urls.empty() : !item.play_urls.empty());
  w.key("source_endpoint"), w.value(item.source_endpoint);
  w.end_object();
}

void write_sample(IndentedJsonWriter& w, const SampleArtifactResult& r) {
  w.begin_object();
  w.key("aweme_id"), w.value(r.aweme_id);
  w.key("media_kind"), w.value(to_text(r.media_kind));
  w.key("title"), w.value(r.title);
  w.key("ok"), w.value(r.ok);
  w.key("http_status");
  // The key is already written, so both branches must supply a value.
  if (r.http_status) {
    w.value(static_cast<std::uint64_t>(*r.http_status));
  } else {
    w.null();
  }
  w.key("downloaded_bytes"), w.value(r.downloaded_bytes);
  w.key("download_ms"), w.value(r.download_ms);
  w.key("extract_engine"), w.value(r.extract_engine);
  w.key("extract_ok"), w.value(r.extract_ok);
  w.key("extract_ms"), w.value(r.extract_ms);
  w.key("audio_bytes"), w.value(r.audio_bytes);
  w.key("keyframes_count"), w.value(r.keyframes_count);
  w.key("images_saved"), w.value(r.images_saved);
  w.key("error"), w.value(r.error);
  w.end_object();
}

}  // namespace

namespace {

// The members in the order of to_json(const DesensitizedExport&); `write_items` writes the
// elements of "items".
template <class WriteItems>
std::string export_text(const DesensitizedExport& e, std::string room, WriteItems write_items) {
  // room is moved in and comes back out through take(), so a buffer can travel through the call
  // instead of being allocated anew.
  IndentedJsonWriter w(std::move(room));
  w.begin_object();
  w.key("exported_at"), w.value(e.exported_at);
  w.key("stage"), w.value(e.stage);
  w.key("total_unique"), w.value(e.total_unique);
  w.key("video_count"), w.value(e.video_count);
  w.key("multi_image_count"), w.value(e.multi_image_count);
  w.key("pages_captured"), w.value(e.pages_captured);
  w.key("risk_events"), w.value(e.risk_events);
  w.key("last_risk_reason"), w.value(e.last_risk_reason);
  w.key("endpoint_counts");
  w.begin_object();
  for (const auto& [path, n] : e.endpoint_counts) w.key(path), w.value(n);  // std::map: ascending byte order
  w.end_object();
  w.key("items");
  w.begin_array();
  write_items(w);
  w.end_array();
  w.key("sample_results");
  w.begin_array();
  for (const auto& r : e.sample_results) write_sample(w, r);
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace

std::string capture_export_text(const DesensitizedExport& e, std::string room) {
  return export_text(e, std::move(room), [&e](IndentedJsonWriter& w) {
    for (const auto& s : e.items) write_json(w, s);
  });
}

std::string capture_export_text(const AppStateInner& state, std::string room) {
  // The head is a temporary that lives until export_text returns; the items are read from state
  // one by one, without a summary for each.
  return export_text(export_head(state), std::move(room), [&state](IndentedJsonWriter& w) {
    for (const auto& id : state.item_order) {
      if (const CapturedItem* item = lookup_captured_item(state, id)) write_item(w, *item);
    }
  });
}

namespace {

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so each round goes on from done: if 4096 of 10000
  // bytes are taken, the next call offers the remaining 5904. An empty string succeeds without a
  // call.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // run() ignores SIGXFSZ, so hitting the file-size limit also ends up here as a failed write.
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void write_capture_export(const AppStateInner& state) {
  // Rewritten after every page of a run, and it grows with the run: the text goes straight
  // into a buffer that keeps its room from one write to the next on the same thread.
  thread_local std::string room;
  std::string buffer;
  try {
    // If this throws, the previous export file is untouched, but the room moved into the call is
    // lost and a later write has to grow a new one.
    buffer = capture_export_text(state, std::move(room));
  } catch (const std::exception&) {
    return;
  }
  // Hands the buffer back to room on every way out from here on, including the early return when
  // the file cannot be opened.
  struct KeepRoom {
    std::string& buffer;
    ~KeepRoom() { room = std::move(buffer); }
  } keep{buffer};
  // Written beside the file and renamed over it, so a reader never sees half a file.
  const std::filesystem::path path = state.workspace_dir / kCaptureExportFileName;
  // In the same folder as the target, since rename cannot move a file across file systems.
  const std::filesystem::path temp = state.workspace_dir / (std::string(kCaptureExportFileName) + ".tmp");
  // O_TRUNC clears a temp file left by an interrupted write. The 0600 mode given at creation stays
  // with the file through the rename.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = write_all(fd, buffer);
  // Runs even after a failed write, so the descriptor is not leaked. close can report a delayed
  // write error, so its result counts too.
  const bool closed = ::close(fd) == 0;
  // The short circuit renames only a fully written and closed file. On any failure the temp file
  // is removed and the earlier export stays in place.
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace vesperly
