/*
 * Reduces captured items to summaries, writes those as JSON, and maintains the keyed collection of
 * items. The collection keeps a running count of multi-image entries beside its map, so each
 * method that changes the map must adjust the count in the same call.
 */
#include "core/items.h"

namespace vesperly {

std::string_view to_text(MediaKind k) { return k == MediaKind::multi_image ? "multi_image" : "video"; }

CapturedItemSummary to_item_summary(const CapturedItem& item) {
  CapturedItemSummary s;
  s.aweme_id = item.aweme_id;
  s.media_kind = item.is_multi_image ? MediaKind::multi_image : MediaKind::video;
  s.aweme_type = item.aweme_type;
  s.author_name = item.author_name;
  s.title = item.title;
  s.duration_ms = item.duration_ms;
  s.image_count = item.image_count;
  // Looks only at the list that fits the item's kind: a multi-image item with play URLs but no
  // image URLs gives false.
  s.has_media_url = item.is_multi_image ? !item.image_urls.empty() : !item.play_urls.empty();
  s.source_endpoint = item.source_endpoint;
  return s;
}

OJson to_json(const CapturedItemSummary& s) {
  OJson j = OJson::object();
  j["aweme_id"] = s.aweme_id;
  j["media_kind"] = std::string(to_text(s.media_kind));
  j["aweme_type"] = s.aweme_type;
  j["author_name"] = s.author_name;
  j["title"] = s.title;
  j["duration_ms"] = s.duration_ms;
  j["image_count"] = s.image_count;
  j["has_media_url"] = s.has_media_url;
  j["source_endpoint"] = s.source_endpoint;
  return j;
}

// Writes the same keys in the same order as to_json, without building a JSON tree first; a field
// added to one belongs in the other.
void write_json(JsonTextWriter& w, const CapturedItemSummary& s) {
  w.begin_object();
  w.key("aweme_id"), w.value(s.aweme_id);
  w.key("media_kind"), w.value(to_text(s.media_kind));
  w.key("aweme_type"), w.value(s.aweme_type);
  w.key("author_name"), w.value(s.author_name);
  w.key("title"), w.value(s.title);
  w.key("duration_ms"), w.value(s.duration_ms);
  w.key("image_count"), w.value(s.image_count);
  w.key("has_media_url"), w.value(s.has_media_url);
  w.key("source_endpoint"), w.value(s.source_endpoint);
  w.end_object();
}

bool CapturedItems::emplace(std::string id, CapturedItem item) {
  // Read before the item is moved away. A duplicate id returns false and leaves the stored item
  // and the count alone.
  const bool multi = item.is_multi_image;
  if (!map_.emplace(std::move(id), std::move(item)).second) return false;
  multi_image_ += multi ? 1 : 0;
  return true;
}

void CapturedItems::insert_or_assign(std::string id, CapturedItem item) {
  if (auto it = map_.find(id); it != map_.end()) {
    // The old flag must be taken off before the assignment overwrites it: with a count of 3,
    // replacing a multi-image item by a video gives 3 - 1 + 0 = 2.
    multi_image_ -= it->second.is_multi_image ? 1 : 0;
    multi_image_ += item.is_multi_image ? 1 : 0;
    it->second = std::move(item);
    return;
  }
  emplace(std::move(id), std::move(item));
}

std::size_t CapturedItems::erase(const std::string& id) {
  auto it = map_.find(id);
  if (it == map_.end()) return 0;
  // Must come before the erase, which invalidates the iterator.
  multi_image_ -= it->second.is_multi_image ? 1 : 0;
  map_.erase(it);
  return 1;
}

void CapturedItems::clear() {
  map_.clear();
  multi_image_ = 0;
}

}  // namespace vesperly
