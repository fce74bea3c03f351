#pragma once
// Turns one item object of the platform's favourites list into a CapturedItem.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/items.h"
#include "core/json_strict.h"
#include "core/state.h"

namespace vesperly {

inline constexpr std::size_t kMaxUrlsPerList = 6;
inline constexpr std::size_t kMaxMediaUrlBytes = 2048;
inline constexpr std::size_t kMinAwemeIdBytes = 6;
inline constexpr std::size_t kMaxAwemeIdBytes = 25;
inline constexpr std::size_t kMaxTitleChars = 300;
inline constexpr std::size_t kMaxAuthorChars = 100;

// Nothing only when the id is missing or not valid; every other defect gives a default.
std::optional<CapturedItem> parse_aweme_item(const Json& item, std::string_view source, std::string_view captured_at);

// At most six accepted https addresses, "/playwm/" turned into "/play/". `value` may be an
// object with an array `url_list` or such an array itself.
std::vector<std::string> url_list_of(const Json* value);
bool is_allowed_media_url(std::string_view url);
// 0 for the delivery network, 2 for the platform's own play endpoint, 1 for anything else.
int play_url_rank(std::string_view url);
bool contains_non_digit(std::string_view text);

const CapturedItem* lookup_captured_item(const AppStateInner& state, std::string_view aweme_id);
std::optional<CapturedItem> clone_captured_item(const AppStateInner& state, std::string_view aweme_id);

}  // namespace vesperly
