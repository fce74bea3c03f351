#pragma once
// A captured favourite and its address-free summary.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json_strict.h"

namespace vesperly {

enum class MediaKind { video, multi_image };
std::string_view to_text(MediaKind k);

struct CapturedItem {
  std::string aweme_id;
  std::string author_name;
  std::string title;
  std::vector<std::string> play_urls;
  std::vector<std::string> image_urls;
  std::vector<std::string> music_urls;
  std::string source_endpoint;
  std::string captured_at;
  std::optional<std::string> cover_url;
  std::int64_t aweme_type = 0;
  std::int64_t duration_ms = 0;
  std::uint64_t image_count = 0;
  std::int64_t create_time = 0;
  bool is_multi_image = false;
  bool operator==(const CapturedItem&) const = default;
};

struct CapturedItemSummary {
  std::string aweme_id;
  MediaKind media_kind = MediaKind::video;
  std::int64_t aweme_type = 0;
  std::string author_name;
  std::string title;
  std::int64_t duration_ms = 0;
  std::uint64_t image_count = 0;
  bool has_media_url = false;
  std::string source_endpoint;
  bool operator==(const CapturedItemSummary&) const = default;
};

CapturedItemSummary to_item_summary(const CapturedItem& item);
OJson to_json(const CapturedItemSummary& s);
// The same record straight into compact text (the snapshot's hot path); must match to_json.
void write_json(JsonTextWriter& w, const CapturedItemSummary& s);

// The captured items by id, with the number of picture posts among them. Every snapshot and
// every export shows that count, several times per page of a run; walking a few hundred
// scattered map nodes for it each time cost more than the rest of a snapshot. Items are only
// changed through the members below, so the count always matches the map.
class CapturedItems {
 public:
  using Map = std::map<std::string, CapturedItem>;
  using const_iterator = Map::const_iterator;

  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }
  const_iterator find(const std::string& id) const { return map_.find(id); }
  const CapturedItem& at(const std::string& id) const { return map_.at(id); }
  std::size_t count(const std::string& id) const { return map_.count(id); }
  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }

  // Adds the item unless its id is already there (then nothing changes); true when added.
  bool emplace(std::string id, CapturedItem item);
  void insert_or_assign(std::string id, CapturedItem item);
  std::size_t erase(const std::string& id);
  void clear();

  std::uint64_t multi_image_count() const { return multi_image_; }
  std::uint64_t video_count() const { return map_.size() - multi_image_; }

 private:
  Map map_;
  std::uint64_t multi_image_ = 0;
};

// Not written anywhere by the program; kept so the snapshot's sample counters have a source.
struct SampleArtifactResult {
  bool ok = false;
  // The remaining fields of the record as the capture export writes it (in its key order).
  std::string aweme_id;
  MediaKind media_kind = MediaKind::video;
  std::string title;
  std::optional<std::uint16_t> http_status;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t download_ms = 0;
  std::string extract_engine;
  bool extract_ok = false;
  std::uint64_t extract_ms = 0;
  std::uint64_t audio_bytes = 0;
  std::uint64_t keyframes_count = 0;
  std::uint64_t images_saved = 0;
  std::optional<std::string> error;
};

}  // namespace vesperly
