/*
 * Builds a CapturedItem from one JSON object of a list page and finds stored items by id. Only a
 * bad id rejects an item; the other fields fall back to zero, empty text or an empty list. Lookups
 * accept a null pointer, so they can be chained through absent objects. Each media address passes
 * through url_list_of, which filters, rewrites and caps it before parse_aweme_item chooses among
 * the results.
 */
#include "capture/item_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "core/text.h"

namespace vesperly {
namespace {

// Host names of the platform's video delivery network: their addresses play without the
// extra redirect of the platform's own play endpoint.
constexpr std::array<std::string_view, 3> kDeliveryNetworkHosts = {"douyinvod.com", "douyincdn.com", "bytevcloudcdn.com"};
constexpr std::string_view kPlatformPlayEndpoint = "/aweme/v1/play";

// A member, only when the value is an object holding it.
const Json* member(const Json* v, std::string_view key) {
  // Null in gives null out, so member(member(&item, "author"), "nickname") needs no check in
  // between.
  if (!v || !v->is_object()) return nullptr;
  auto it = v->find(key);
  return it == v->end() ? nullptr : &*it;
}

std::optional<std::int64_t> as_i64(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    // A larger value would come out of the cast below as a negative number.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// The view points into the JSON value, so it must not outlive the tree.
std::string_view as_text(const Json* v) {
  if (!v || !v->is_string()) return {};
  return v->get_ref<const std::string&>();
}

// Takes the id as text or as an integer and holds both to 6 to 25 digits. The number 12345 is too
// short, and a negative one fails on its minus sign.
std::optional<std::string> read_id(const Json* v) {
  std::string id;
  if (v && v->is_string()) {
    id = std::string(trim_unicode(v->get_ref<const std::string&>()));
  } else if (auto n = as_i64(v)) {
    id = std::to_string(*n);
  } else {
    return std::nullopt;
  }
  if (id.size() < kMinAwemeIdBytes || id.size() > kMaxAwemeIdBytes || contains_non_digit(id)) return std::nullopt;
  return id;
}

// Every "/playwm/" becomes "/play/", until none is left. Two of them can share a slash
// ("/playwm/playwm/"), and the slash that ends one replacement then starts the next: one
// left-to-right pass would leave the second behind. Each replacement is two bytes shorter,
// so the loop ends.
std::string without_watermark(std::string url) {
  constexpr std::string_view kMarked = "/playwm/";
  constexpr std::string_view kPlain = "/play/";
  std::size_t pos = 0;
  while ((pos = url.find(kMarked, pos)) != std::string::npos) {
    url.replace(pos, kMarked.size(), kPlain);
    // For "/playwm/playwm/" the first pass gives "/play/playwm/" and moves to index 5, the shared
    // slash, where the second match starts.
    pos += kPlain.size() - 1;  // from the closing slash
  }
  return url;
}

}  // namespace

bool is_allowed_media_url(std::string_view url) {
  return url.starts_with("https://") && url.size() <= kMaxMediaUrlBytes;
}

int play_url_rank(std::string_view url) {
  // Delivery hosts are tested first, so an address that also contains the play endpoint still
  // ranks 0.
  for (auto host : kDeliveryNetworkHosts) {
    if (url.find(host) != std::string_view::npos) return 0;
  }
  return url.find(kPlatformPlayEndpoint) != std::string_view::npos ? 2 : 1;
}

// Empty text gives false, so a caller that needs digits must check the length as well.
bool contains_non_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; });
}

std::vector<std::string> url_list_of(const Json* value) {
  std::vector<std::string> out;
  if (!value) return out;
  const Json* list = member(value, "url_list");
  // Without a usable "url_list" array, the value itself serves as the list if it is an array.
  if (!list || !list->is_array()) list = value->is_array() ? value : nullptr;
  if (!list) return out;
  for (const auto& entry : *list) {
    if (!entry.is_string()) continue;
    const auto& url = entry.get_ref<const std::string&>();
    // The length is checked before the rewrite, which only shortens the address, so the limit
    // still holds afterwards.
    if (!is_allowed_media_url(url)) continue;
    out.push_back(without_watermark(url));
    // Only accepted addresses count towards the cap; skipped entries use up no place.
    if (out.size() == kMaxUrlsPerList) break;
  }
  return out;
}

std::optional<CapturedItem> parse_aweme_item(const Json& item, std::string_view source, std::string_view captured_at) {
  auto id = read_id(member(&item, "aweme_id"));
  if (!id) return std::nullopt;

  CapturedItem out;
  out.aweme_id = std::move(*id);
  out.aweme_type = as_i64(member(&item, "aweme_type")).value_or(0);
  out.title = truncate_chars(trim_unicode(as_text(member(&item, "desc"))), kMaxTitleChars);
  out.author_name = truncate_chars(trim_unicode(as_text(member(member(&item, "author"), "nickname"))), kMaxAuthorChars);
  out.create_time = as_i64(member(&item, "create_time")).value_or(0);

  if (const Json* images = member(&item, "images"); images && images->is_array()) {
    for (const auto& image : *images) {
      auto urls = url_list_of(&image);
      // One address per image, the first accepted. Images without one are left out, so image_count
      // can be lower than the length of "images".
      if (!urls.empty()) out.image_urls.push_back(std::move(urls.front()));
    }
  }
  // Types 2 and 68 set the flag even when no image address was accepted, so it can be true while
  // image_count is 0.
  out.is_multi_image = out.aweme_type == 2 || out.aweme_type == 68 || !out.image_urls.empty();

  const Json* video = member(&item, "video");
  // A video duration of 0 is still an integer and is kept; the item's own duration is read only
  // when this one is absent or not an integer.
  if (auto d = as_i64(member(video, "duration"))) {
    out.duration_ms = *d;
  } else {
    out.duration_ms = as_i64(member(&item, "duration")).value_or(0);
  }

  out.play_urls = url_list_of(member(video, "play_addr"));
  // The sources are tried in turn and the first non-empty list wins; lists are never merged.
  if (out.play_urls.empty()) out.play_urls = url_list_of(member(video, "play_addr_h264"));
  if (out.play_urls.empty()) {
    if (const Json* rates = member(video, "bit_rate"); rates && rates->is_array()) {
      for (const auto& rate : *rates) {
        out.play_urls = url_list_of(member(&rate, "play_addr"));
        if (!out.play_urls.empty()) break;
      }
    }
  }
  if (out.play_urls.size() >= 2) {
    // Lower ranks come first, and the stable sort keeps the given order within a rank: ranks 2, 1,
    // 0, 1 become 0, 1, 1, 2 with both 1s in their old order.
    std::stable_sort(out.play_urls.begin(), out.play_urls.end(),
                     [](const std::string& a, const std::string& b) { return play_url_rank(a) < play_url_rank(b); });
  }

  if (auto covers = url_list_of(member(video, "cover")); !covers.empty()) {
    out.cover_url = std::move(covers.front());
  } else if (!out.image_urls.empty()) {
    // Copied rather than moved, because image_urls keeps this address too.
    out.cover_url = out.image_urls.front();
  }
  out.music_urls = url_list_of(member(member(&item, "music"), "play_url"));
  out.image_count = out.image_urls.size();
  out.source_endpoint = std::string(source);
  out.captured_at = std::string(captured_at);
  return out;
}

// The pointer leads into state.items, so it must not be used once that entry is removed;
// clone_captured_item returns a copy that outlasts it.
const CapturedItem* lookup_captured_item(const AppStateInner& state, std::string_view aweme_id) {
  auto it = state.items.find(std::string(aweme_id));
  return it == state.items.end() ? nullptr : &it->second;
}

std::optional<CapturedItem> clone_captured_item(const AppStateInner& state, std::string_view aweme_id) {
  if (const CapturedItem* item = lookup_captured_item(state, aweme_id)) return *item;
  return std::nullopt;
}

}  // namespace vesperly
