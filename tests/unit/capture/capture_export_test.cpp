/*
 * Checks the JSON export of a capture: its key order and layout, the absence of media addresses,
 * and when the file is rewritten. The tests fill the record under the fixture's lock, have it
 * written either directly or by ingesting a page, and read the file back. Expected text comes from
 * literal fragments or from the tree writer, dump_pretty(to_json(...)), whose bytes the direct
 * writer has to match. Where the export time matters, a fixed clock stands in for the program's
 * clock.
 */
#include "capture/capture_export.h"

#include <gtest/gtest.h>

#include "capture/ingest.h"
#include "capture/item_parser.h"
#include "capture_fixture.h"
#include "core/clock.h"

namespace vesperly {
namespace {

using testing::CaptureFixture;

// Installs itself as the program clock for its own lifetime. The destructor sets the clock back to
// null rather than to a previous one, so two of these must not overlap.
struct FixedClock : Clock {
  SystemTime at;
  SystemTime now() const override { return at; }
  FixedClock() { set_program_clock_for_tests(this); }
  ~FixedClock() override { set_program_clock_for_tests(nullptr); }
};

// Builds the item with the real parser, so that it holds addresses the way a captured one does.
// Each address contains the word "secret", which makes a leak into the export easy to find. The
// result is dereferenced unchecked, so the JSON has to stay acceptable to the parser.
CapturedItem item(const std::string& id, bool multi) {
  Json j = {{"aweme_id", id},
            {"desc", "标题 " + id},
            {"author", {{"nickname", "作者"}}},
            {"aweme_type", multi ? 68 : 0},
            {"video", {{"duration", 12000}, {"play_addr", {{"url_list", {"https://v.douyinvod.com/secret-play-" + id}}}}}},
            {"music", {{"play_url", {"https://m.example/secret-music-" + id}}}}};
  if (multi) j["images"] = Json::array({Json{{"url_list", {"https://p.example/secret-image-" + id}}}});
  return *parse_aweme_item(j, "/aweme/v1/web/aweme/listcollection/", "2026-12-16T20:00:00+08:00");
}

TEST(CaptureExport, KeyOrderFormAndNoAddresses) {
  CaptureFixture f;
  {
    auto s = f.lock();
    s->stage = "syncing_list";
    // The larger id comes first, so the test can tell the order of item_order from an order sorted
    // by id.
    for (const auto& [id, multi] : std::vector<std::pair<std::string, bool>>{{"2222222", false}, {"1111111", true}}) {
      s->item_order.push_back(id);
      s->items.emplace(id, item(id, multi));
    }
    s->item_order.push_back("3333333");  // not held: skipped
    s->pages_captured = 1;
    s->risk_events = 2;
    // Given out of order to show that the export sorts the paths by bytes: "B" (0x42) comes before
    // "a" (0x61) and "b", and "é", which starts with 0xC3, comes last.
    s->endpoint_counts = {{"/b", 1}, {"/a", 3}, {"/B", 2}, {"/é", 4}};
    write_capture_export(*s);
  }
  const std::string text = f.read_export();
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  // OJson keeps keys in the order they were read, so the loop sees the order in the file.
  auto parsed = OJson::parse(text);
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"exported_at", "stage", "total_unique", "video_count", "multi_image_count",
                                            "pages_captured", "risk_events", "last_risk_reason", "endpoint_counts", "items",
                                            "sample_results"}));
  EXPECT_EQ(parsed["stage"], "syncing_list");
  // item_order has three ids, but only the two with a held item are counted.
  EXPECT_EQ(parsed["total_unique"], 2);
  EXPECT_EQ(parsed["video_count"], 1);
  EXPECT_EQ(parsed["multi_image_count"], 1);
  EXPECT_EQ(parsed["pages_captured"], 1);
  EXPECT_EQ(parsed["risk_events"], 2);
  EXPECT_TRUE(parsed["last_risk_reason"].is_null());
  EXPECT_EQ(parsed["sample_results"], OJson::array());
  std::vector<std::string> count_keys;
  for (auto it = parsed["endpoint_counts"].begin(); it != parsed["endpoint_counts"].end(); ++it) count_keys.push_back(it.key());
  EXPECT_EQ(count_keys, (std::vector<std::string>{"/B", "/a", "/b", "/é"}));
  ASSERT_EQ(parsed["items"].size(), 2u);
  // The whole item is compared as text, which fixes the order of its keys too. has_media_url is
  // all that tells of the addresses.
  EXPECT_EQ(parsed["items"][0].dump(),
            R"({"aweme_id":"2222222","media_kind":"video","aweme_type":0,"author_name":"作者","title":"标题 2222222","duration_ms":12000,"image_count":0,"has_media_url":true,"source_endpoint":"/aweme/v1/web/aweme/listcollection/"})");
  EXPECT_EQ(parsed["items"][1]["media_kind"], "multi_image");
  // Searching the raw text covers every field, including ones the checks above do not name.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("https://"), std::string::npos);
  // Two-space indentation with a blank after each colon.
  EXPECT_NE(text.find("{\n  \"exported_at\": \""), std::string::npos);
  EXPECT_NE(text.find("\n  \"endpoint_counts\": {\n    \"/B\": 2,"), std::string::npos);
  EXPECT_NE(text.find("\n  \"sample_results\": []\n}"), std::string::npos);
}

TEST(CaptureExport, EmptyStateWritesEveryKey) {
  CaptureFixture f;
  {
    auto s = f.lock();
    // Together with the first test this covers both forms of the field: null when unset, a string
    // when set.
    s->last_risk_reason = "EMPTY_RESPONSE_BODY";
    write_capture_export(*s);
  }
  auto parsed = OJson::parse(f.read_export());
  EXPECT_EQ(parsed["endpoint_counts"], OJson::object());
  EXPECT_EQ(parsed["items"], OJson::array());
  EXPECT_EQ(parsed["last_risk_reason"], "EMPTY_RESPONSE_BODY");
  // An empty object stays on one line as {}, even though filled ones are spread over several.
  EXPECT_NE(f.read_export().find("\"endpoint_counts\": {},"), std::string::npos);
}

TEST(CaptureExport, RefusedPagesLeaveTheFileAndTheNextAcceptedPageBringsTheirCounts) {
  CaptureFixture f;
  f.shell.create_window({"douyin-login", "t", "https://www.douyin.com/", 980, 740, false, {}, "", 0, ""}, [](Status) {});
  {
    auto s = f.lock();
    s->sync_running = true;
    s->sync_generation = s->login_window_generation = 1;
    s->stage = "syncing_list";
  }
  FixedClock clock;
  clock.at = SystemTime(std::chrono::seconds(1765000000));
  const CallerInfo caller{"douyin-login", "https://www.douyin.com/user/self", true};
  const std::string path = "/aweme/v1/web/aweme/listcollection/";
  // Makes a page of three items with consecutive ids: page(0) holds 1000000, 1000001 and 1000002.
  auto page = [](int from) {
    Json p = {{"status_code", 0}, {"has_more", 1}, {"cursor", 5}, {"aweme_list", Json::array()}};
    for (int i = from; i < from + 3; ++i) p["aweme_list"].push_back(Json{{"aweme_id", std::to_string(1000000 + i)}});
    return p.dump();
  };
  ASSERT_TRUE(ingest_xhr_capture(f.app, caller, {"capture", "xhr", "GET", path, 200, 0, page(0)}));
  const std::string first = f.read_export();
  EXPECT_NE(first.find("\"total_unique\": 3"), std::string::npos);

  // The call still succeeds for a body that is not JSON, but the file must keep its exact bytes.
  ASSERT_TRUE(ingest_xhr_capture(f.app, caller, {"capture", "xhr", "GET", path, 200, 0, "<html>captcha"}));
  EXPECT_EQ(f.read_export(), first);

  {
    auto s = f.lock();
    s->stage = "syncing_list";  // as after the check was passed
  }
  // Moves the clock on, so that a rewritten file differs in exported_at even if nothing else has
  // changed.
  clock.at += std::chrono::seconds(7);
  // The same page again brings no new ids, so total_unique stays 3 and pages_captured stays 1, yet
  // the file is written.
  ASSERT_TRUE(ingest_xhr_capture(f.app, caller, {"capture", "xhr", "GET", path, 200, 0, page(0)}));
  auto parsed = OJson::parse(f.read_export());
  EXPECT_NE(parsed["exported_at"], OJson::parse(first)["exported_at"]);
  EXPECT_EQ(parsed["total_unique"], 3);
  EXPECT_EQ(parsed["pages_captured"], 1);
  EXPECT_EQ(parsed["risk_events"], 1);
  EXPECT_EQ(parsed["last_risk_reason"], "NON_JSON_OR_VERIFY_RESPONSE");
  // Three responses came from this path: the first page, the refused one and the repeated one. The
  // refused one's count and risk event reach the file only with this write.
  EXPECT_EQ(parsed["endpoint_counts"][path], 3);
}

// The file is written straight from the record, not through a JSON tree: its bytes must stay
// those of the tree writer, for every kind of value the record holds.
TEST(CaptureExport, TextIsTheTreeWritersTextForEveryKindOfValue) {
  DesensitizedExport full;
  full.exported_at = "2026-12-16T20:00:00+08:00";
  full.stage = "registering_cloud";
  full.total_unique = 2;
  full.video_count = 1;
  full.multi_image_count = 1;
  // The largest 64-bit unsigned value, which a detour through a signed or floating-point number
  // would change.
  full.pages_captured = 18446744073709551615ull;
  // Mixes what a JSON string must escape (quotes, a backslash, control characters) with bytes that
  // are not valid UTF-8.
  full.last_risk_reason = "DOUYIN_STATUS_-1: \"引号\" \\ \n\t\x01 \xff\xfe end";
  full.endpoint_counts = {{"/a", 0}, {"/\u00e9\"x", 7}};
  // The title ends in 0xC3, the first byte of a two-byte UTF-8 character whose second byte is
  // missing. The negative numbers check the sign.
  CapturedItemSummary a{"7000000000000000001", MediaKind::video, -5, "作者\r\n", "标题 \x1f \xc3", -1, 0, true, "/p"};
  CapturedItemSummary b{"7000000000000000002", MediaKind::multi_image, 68, "", "", 0, 9, false, ""};
  full.items = {a, b};
  SampleArtifactResult ok;
  ok.ok = true;
  ok.aweme_id = "1";
  ok.http_status = 206;
  ok.downloaded_bytes = 1234;
  ok.extract_ok = true;
  SampleArtifactResult failed;
  failed.aweme_id = "2";
  failed.media_kind = MediaKind::multi_image;
  failed.error = "超时";
  full.sample_results = {ok, failed};

  // The default record covers the empty containers and unset fields that the full one does not
  // have.
  const std::vector<std::pair<const char*, DesensitizedExport>> cases = {{"empty", DesensitizedExport{}}, {"full", full}};
  for (const auto& [name, e] : cases) {
    SCOPED_TRACE(name);
    const std::string expected = dump_pretty(to_json(e));
    EXPECT_EQ(capture_export_text(e), expected);
    // A buffer handed in gives only its room, never its text.
    EXPECT_EQ(capture_export_text(e, std::string(100000, 'x')), expected);
  }
}

TEST(CaptureExport, FileIsTheRecordsTextAndASmallerOneLeavesNoTail) {
  CaptureFixture f;
  FixedClock clock;
  clock.at = SystemTime(std::chrono::seconds(1765000000));
  auto s = f.lock();
  for (int i = 0; i < 200; ++i) {
    const std::string id = std::to_string(5000000 + i);
    s->item_order.push_back(id);
    CapturedItem it = item(id, i % 3 == 0);
    // With i from 0 to 199 the three rules overlap in different ways: item 15 is a multi-image one
    // without addresses, and item 105 has the altered title as well.
    if (i % 5 == 0) it.play_urls.clear(), it.image_urls.clear();  // has_media_url false
    if (i % 7 == 0) it.title = "标题\t\"" + id + "\"";
    s->items.emplace(id, std::move(it));
  }
  s->item_order.push_back("9999999");  // not held: skipped
  s->sample_results.push_back(SampleArtifactResult{});
  s->last_risk_reason = "EMPTY_RESPONSE_BODY";
  s->endpoint_counts = {{"/a", 2}};
  write_capture_export(*s);
  // The expected text is built after the write, so exported_at agrees only because the clock
  // stands still.
  EXPECT_EQ(f.read_export(), dump_pretty(to_json(build_capture_export(*s))));
  // The second text is far shorter than that of 200 items, so a file that was overwritten but not
  // cut to length would still end in old text.
  s->items.clear();
  s->item_order.clear();
  s->stage = "idle";
  write_capture_export(*s);
  EXPECT_EQ(f.read_export(), dump_pretty(to_json(build_capture_export(*s))));
}

TEST(CaptureExport, MissingFolderFailsSilently) {
  CaptureFixture f;
  // The folder is removed after the fixture has been set up. The write then has to return without
  // an exception and must not create the folder again.
  std::filesystem::remove_all(f.workspace());
  auto s = f.lock();
  write_capture_export(*s);
  EXPECT_FALSE(std::filesystem::exists(f.workspace()));
  EXPECT_FALSE(std::filesystem::exists(f.export_path()));
}

}  // namespace
}  // namespace vesperly
