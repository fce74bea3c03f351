// One item object of the platform's favourites list (bytes read as strict JSON first). An
// accepted item must keep the item rules whatever the page sent: a numeric id of bounded
// length, bounded https media lists, bounded texts, and a batch record that serialises.
#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/item_parser.h"
#include "cloud/registration.h"
#include "core/items.h"
#include "core/json_strict.h"
#include "core/text.h"
#include "fuzz_check.h"

namespace {

using namespace vesperly;

void check_urls(const std::vector<std::string>& urls, std::size_t most) {
  FUZZ_CHECK(urls.size() <= most);
  for (const auto& u : urls) {
    FUZZ_CHECK(u.starts_with("https://"));
    FUZZ_CHECK(u.size() <= kMaxMediaUrlBytes);
    FUZZ_CHECK(u.find("/playwm/") == std::string::npos);
  }
}

std::size_t chars_of(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_strict_json(text);
  if (!parsed) return 0;
  auto item = parse_aweme_item(parsed.value(), "/aweme/v1/web/aweme/listcollection/", "2026-01-01T00:00:00+08:00");
  (void)url_list_of(&parsed.value());
  if (!item) return 0;

  FUZZ_CHECK(item->aweme_id.size() >= kMinAwemeIdBytes && item->aweme_id.size() <= kMaxAwemeIdBytes);
  FUZZ_CHECK(!contains_non_digit(item->aweme_id));
  FUZZ_CHECK(chars_of(item->title) <= kMaxTitleChars);
  FUZZ_CHECK(chars_of(item->author_name) <= kMaxAuthorChars);
  check_urls(item->play_urls, kMaxUrlsPerList);
  check_urls(item->music_urls, kMaxUrlsPerList);
  check_urls(item->image_urls, static_cast<std::size_t>(-1));
  if (item->cover_url) check_urls({*item->cover_url}, 1);
  FUZZ_CHECK(item->image_count == item->image_urls.size());

  const std::string summary = dump_compact(to_json(to_item_summary(*item)));
  FUZZ_CHECK(is_valid_utf8(summary));
  FUZZ_CHECK(parse_strict_json(summary).ok());
  const std::string batch = dump_compact(to_json(to_batch_item(*item)));
  FUZZ_CHECK(parse_strict_json(batch).ok());
  return 0;
}
