/*
 * Checks how the JSON of one post becomes a CapturedItem, and how lists of media addresses are
 * filtered, rewritten, limited and ranked. Many cases take the same path: text goes through
 * item_from, which parses it and calls parse_aweme_item, and the optional result is compared field
 * by field. An unusable id yields no item at all, while the wrongly typed values tried in other
 * fields fall back to an empty text or zero. url_list_of, play_url_rank and the lookup functions
 * are also called directly, with hand-built JSON or a local state object, so no fixture or running
 * program is needed.
 */
#include "capture/item_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesperly {
namespace {

Json parse(const std::string& text) { return Json::parse(text); }

// The source path and capture time are fixed here; a test that checks those two fields calls
// parse_aweme_item itself with values of its own.
std::optional<CapturedItem> item_from(const std::string& text) {
  return parse_aweme_item(parse(text), "/aweme/v1/web/aweme/listcollection/", "2026-12-16T20:00:00+08:00");
}

// n counts units, not bytes: 400 times "好" is 400 characters but 1200 bytes in UTF-8, which is
// what tells a cut by characters from a cut by bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// An id must come down to 6 to 25 ASCII digits after trimming, given as text or as a JSON integer.
// Both edges are tried from both sides: 5 digits fail and 6 pass, 25 pass and 26 fail.
TEST(ItemParser, IdForms) {
  struct Case {
    const char* id_json;
    std::optional<std::string> expected;
  };
  // 12345678.0 has a whole value but is a floating-point number, so it is refused.
  // 18446744073709551615 has 20 digits, within the length limit, so only its number range can rule
  // it out.
  const std::vector<Case> cases = {
      {R"("7301234567890123456")", "7301234567890123456"},
      {"7301234567890123456", "7301234567890123456"},  // 19 digits as a JSON integer
      {R"("  123456 ")", "123456"},
      {R"("123456")", "123456"},
      {R"("1234567890123456789012345")", "1234567890123456789012345"},
      {R"("12345")", std::nullopt},
      {R"("12345678901234567890123456")", std::nullopt},
      {R"("12345a7890")", std::nullopt},
      {"-1234567", std::nullopt},
      {"12345678.0", std::nullopt},
      {"18446744073709551615", std::nullopt},  // does not fit a signed 64-bit number
      {"null", std::nullopt},
      {R"(["1234567"])", std::nullopt},
      {R"("１２３４５６７")", std::nullopt},  // full-width digits are not ASCII
  };
  for (const auto& c : cases) {
    // id_json is pasted in as raw JSON, so a row decides its own type: quotes inside the row make
    // a string, and without them it is a number, null or array.
    auto item = item_from(std::string(R"({"aweme_id": )") + c.id_json + "}");
    if (!c.expected) {
      EXPECT_FALSE(item.has_value()) << c.id_json;
    } else {
      ASSERT_TRUE(item.has_value()) << c.id_json;
      EXPECT_EQ(item->aweme_id, *c.expected);
    }
  }
  // A missing id and a root that is not an object both give an empty optional instead of an
  // exception.
  EXPECT_FALSE(item_from(R"({"desc": "no id"})"));
  EXPECT_FALSE(parse_aweme_item(parse("[1,2]"), "/p", "t"));
}

TEST(ItemParser, TextsAreTrimmedThenCutByCharacters) {
  const std::string desc = repeat("好", 400);
  // The three leading spaces show the order of the steps: trimming first leaves 100 characters of
  // the name, while cutting first would leave only 97.
  const std::string nick = "   " + repeat("名", 120);
  Json item = {{"aweme_id", "1234567"}, {"desc", "\t" + desc + " "}, {"author", {{"nickname", nick}}}};
  auto parsed = parse_aweme_item(item, "/src", "when");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->title, repeat("好", 300));
  EXPECT_EQ(parsed->author_name, repeat("名", 100));
  EXPECT_EQ(parsed->source_endpoint, "/src");
  EXPECT_EQ(parsed->captured_at, "when");

  // Nothing is converted: the text "2" does not become type 2, and 1.5 is not rounded to 1.
  auto wrong_types = item_from(R"({"aweme_id":"1234567","desc":5,"author":"x","aweme_type":"2","create_time":1.5})");
  ASSERT_TRUE(wrong_types);
  EXPECT_EQ(wrong_types->title, "");
  EXPECT_EQ(wrong_types->author_name, "");
  EXPECT_EQ(wrong_types->aweme_type, 0);
  EXPECT_EQ(wrong_types->create_time, 0);
}

TEST(ItemParser, PicturePosts) {
  struct Case {
    const char* json;
    bool multi;
    std::uint64_t images;
    bool has_media;
  };
  // Types 68 and 2 count as multi-image even without pictures; the other types shown need at least
  // one usable address. In the row with four entries the http address, the empty list and the 7
  // drop out, and the nested array gives one picture, so the count is 1.
  const std::vector<Case> cases = {
      {R"({"aweme_id":"1234567","aweme_type":68})", true, 0, false},
      {R"({"aweme_id":"1234567","aweme_type":2})", true, 0, false},
      {R"({"aweme_id":"1234567","aweme_type":0,"images":[{"url_list":["https://p/1.jpg"]}]})", true, 1, true},
      {R"({"aweme_id":"1234567","aweme_type":4,"images":[{"url_list":["http://p/1.jpg"]},["https://p/2.jpg","https://p/3.jpg"],{"url_list":[]},7]})",
       true, 1, true},
      {R"({"aweme_id":"1234567","aweme_type":4,"images":[{"url_list":["http://p/1.jpg"]}]})", false, 0, false},
      {R"({"aweme_id":"1234567","aweme_type":4,"video":{"play_addr":{"url_list":["https://v/1.mp4"]}}})", false, 0, true},
  };
  for (const auto& c : cases) {
    auto item = item_from(c.json);
    ASSERT_TRUE(item) << c.json;
    EXPECT_EQ(item->is_multi_image, c.multi) << c.json;
    EXPECT_EQ(item->image_count, c.images) << c.json;
    // The count follows the addresses that were kept, not the length of the "images" array.
    EXPECT_EQ(item->image_count, item->image_urls.size());
    EXPECT_EQ(to_item_summary(*item).has_media_url, c.has_media) << c.json;
    EXPECT_EQ(to_item_summary(*item).media_kind, c.multi ? MediaKind::multi_image : MediaKind::video);
  }
  // Addresses inside one entry are alternatives for the same picture: 2.jpg is taken and 3.jpg
  // ignored, then the second entry adds 4.jpg. The order of entries is kept.
  auto two = item_from(R"({"aweme_id":"1234567","images":[["https://p/2.jpg","https://p/3.jpg"],{"url_list":["https://p/4.jpg"]}]})");
  EXPECT_EQ(two->image_urls, (std::vector<std::string>{"https://p/2.jpg", "https://p/4.jpg"}));
}

TEST(ItemParser, UrlListRules) {
  std::vector<std::string> eight;
  Json list = Json::array();
  // Eight good addresses, numbered 0 to 7, are cut to the first six, so the last one kept is
  // number 5.
  for (int i = 0; i < 8; ++i) list.push_back("https://a/" + std::to_string(i));
  auto six = url_list_of(&list);
  ASSERT_EQ(six.size(), 6u);
  EXPECT_EQ(six.back(), "https://a/5");

  // The limit applies after filtering. Nine entries lose two http ones, seven remain and six are
  // kept, ending at 7; limiting first would have left just 1, 3, 4 and 5.
  Json with_http = {{"url_list", {"http://a/0", "https://a/1", "http://a/2", "https://a/3", "https://a/4", "https://a/5",
                                  "https://a/6", "https://a/7", "https://a/8"}}};
  auto kept = url_list_of(&with_http);
  EXPECT_EQ(kept, (std::vector<std::string>{"https://a/1", "https://a/3", "https://a/4", "https://a/5", "https://a/6",
                                            "https://a/7"}));

  Json mixed = {{"url_list", {1, nullptr, "HTTPS://upper/x", "https://x/playwm/a/playwm/b", "ftp://x"}}};
  EXPECT_EQ(url_list_of(&mixed), (std::vector<std::string>{"https://x/play/a/play/b"}));
  // Marks that share a slash: a single left-to-right pass left "/playwm/" in the address.
  Json chained = {{"url_list", {"https://x/abc/playwm/playwm/playwm//play/", "https://x/playwm/playwm"}}};
  // The final "/playwm" of the second address stays because no slash follows it.
  EXPECT_EQ(url_list_of(&chained),
            (std::vector<std::string>{"https://x/abc/play/play/play//play/", "https://x/play/playwm"}));

  const std::string at_limit = "https://h/" + std::string(kMaxMediaUrlBytes - 10, 'a');
  const std::string over_limit = at_limit + "a";
  // The overlong address comes first to show that it is skipped, neither shortened nor ending the
  // scan.
  Json sizes = Json::array({over_limit, at_limit});
  EXPECT_EQ(url_list_of(&sizes), std::vector<std::string>{at_limit});
  EXPECT_TRUE(is_allowed_media_url(at_limit));
  EXPECT_FALSE(is_allowed_media_url(over_limit));

  Json not_a_list = {{"url_list", "https://a/0"}};
  EXPECT_TRUE(url_list_of(&not_a_list).empty());
  EXPECT_TRUE(url_list_of(nullptr).empty());
  Json text = "https://a/0";
  EXPECT_TRUE(url_list_of(&text).empty());
}

// Sources are tried in order: play_addr, play_addr_h264, then the entries of bit_rate. The first
// one with a usable address supplies the whole list and nothing is merged, so c/3 is left out once
// c/1 and c/2 are found.
TEST(ItemParser, PlayAddressesFallBackAndSortByRank) {
  struct Case {
    const char* video;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {R"({"play_addr":{"url_list":["https://a/1"]},"play_addr_h264":{"url_list":["https://b/1"]}})", {"https://a/1"}},
      {R"({"play_addr":{"url_list":[]},"play_addr_h264":["https://b/1"]})", {"https://b/1"}},
      {R"({"play_addr":{"url_list":["http://a/1"]},"bit_rate":[{"play_addr":{"url_list":["http://c/0"]}},{"play_addr":{"url_list":["https://c/1","https://c/2"]}},{"play_addr":{"url_list":["https://c/3"]}}]})",
       {"https://c/1", "https://c/2"}},
      {R"({"bit_rate":{"play_addr":{"url_list":["https://c/1"]}}})", {}},
      {R"({"play_addr":{"url_list":["https://www.douyin.com/aweme/v1/play/?id=1","https://other.example/v.mp4","https://v3.douyinvod.com/x.mp4"]}})",
       {"https://v3.douyinvod.com/x.mp4", "https://other.example/v.mp4", "https://www.douyin.com/aweme/v1/play/?id=1"}},
      // Equal ranks keep their order.
      {R"({"play_addr":["https://o/2","https://www.douyin.com/aweme/v1/play/a","https://o/1","https://x.douyincdn.com/1"]})",
       {"https://x.douyincdn.com/1", "https://o/2", "https://o/1", "https://www.douyin.com/aweme/v1/play/a"}},
      {R"({"play_addr":{"url_list":["https://cdn/playwm/1.mp4"]}})", {"https://cdn/play/1.mp4"}},
  };
  for (const auto& c : cases) {
    auto item = item_from(std::string(R"({"aweme_id":"1234567","video":)") + c.video + "}");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->play_urls, c.expected) << c.video;
  }
  // Lower ranks come first. The host "h" gets 2 with the play path and 1 without it, so the path
  // alone is enough to move an address to the end.
  EXPECT_EQ(play_url_rank("https://x.bytevcloudcdn.com/v"), 0);
  EXPECT_EQ(play_url_rank("https://h/aweme/v1/play/?x"), 2);
  EXPECT_EQ(play_url_rank("https://h/v"), 1);
}

TEST(ItemParser, DurationCoverAndMusic) {
  // The duration inside "video" wins over the outer one, but only as an integer: "9000" in quotes
  // is passed over and 15000 is used.
  auto string_duration = item_from(R"({"aweme_id":"1234567","duration":15000,"video":{"duration":"9000"}})");
  EXPECT_EQ(string_duration->duration_ms, 15000);
  auto video_duration = item_from(R"({"aweme_id":"1234567","duration":15000,"video":{"duration":9000}})");
  EXPECT_EQ(video_duration->duration_ms, 9000);
  auto no_duration = item_from(R"({"aweme_id":"1234567","duration":1.5})");
  EXPECT_EQ(no_duration->duration_ms, 0);

  auto video_cover = item_from(
      R"({"aweme_id":"1234567","video":{"cover":{"url_list":["https://c/cover.jpg"]}},"images":[{"url_list":["https://p/1.jpg"]}]})");
  EXPECT_EQ(video_cover->cover_url, "https://c/cover.jpg");
  // The http cover fails the address filter, so the first picture takes its place. With neither,
  // cover_url stays unset, which differs from an empty text.
  auto image_cover = item_from(R"({"aweme_id":"1234567","video":{"cover":{"url_list":["http://c/x"]}},"images":[["https://p/1.jpg"]]})");
  EXPECT_EQ(image_cover->cover_url, "https://p/1.jpg");
  auto no_cover = item_from(R"({"aweme_id":"1234567"})");
  EXPECT_FALSE(no_cover->cover_url.has_value());

  auto music = item_from(R"({"aweme_id":"1234567","music":{"play_url":{"url_list":["https://m/1.mp3","http://m/2.mp3"]}},"create_time":1700000000,"aweme_type":68})");
  EXPECT_EQ(music->music_urls, std::vector<std::string>{"https://m/1.mp3"});
  EXPECT_EQ(music->create_time, 1700000000);
  EXPECT_EQ(music->aweme_type, 68);
}

TEST(ItemParser, Lookups) {
  AppStateInner state;
  auto item = item_from(R"({"aweme_id":"1234567","desc":"a"})");
  state.items.emplace(item->aweme_id, *item);
  ASSERT_NE(lookup_captured_item(state, "1234567"), nullptr);
  EXPECT_EQ(lookup_captured_item(state, "1234567")->title, "a");
  EXPECT_EQ(lookup_captured_item(state, "7654321"), nullptr);
  EXPECT_EQ(clone_captured_item(state, "1234567"), item);
  // A well-formed id that was not stored gives an empty optional, just as the pointer lookup gives
  // null.
  EXPECT_FALSE(clone_captured_item(state, "0000000"));
  EXPECT_TRUE(contains_non_digit("12a"));
  // No trimming happens here: a leading space already counts as a non-digit.
  EXPECT_TRUE(contains_non_digit(" 1"));
  EXPECT_FALSE(contains_non_digit("0123456789"));
}

}  // namespace
}  // namespace vesperly
