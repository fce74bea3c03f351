/*
 * Tests how captured favourites are sent to the cloud in batches and how the replies decide the
 * final stage. The record tests check the JSON written and read, and the quote tests check how
 * quotes from several replies become one. The task tests fill a world with items, script the HTTP
 * replies and the token store, run cloud_register_task to its end and then read the snapshot, the
 * requests and the events. The generation in the state must equal the one given to the task, or
 * its outcome is dropped.
 */
#include "cloud/registration.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "cloud/cloud_fixture.h"
#include "core/snapshot.h"

namespace vesperly {
namespace {

using testing::CloudWorld;

// Builds a predictable item: the id has 19 digits and fits a signed 64-bit value, an odd i gets an
// author and an even one an empty text, and 1500 ms is a length that has to be rounded.
CapturedItem item(int i, bool picture = false) {
  CapturedItem it;
  it.aweme_id = std::to_string(7000000000000000000LL + i);
  it.title = "标题" + std::to_string(i);
  it.author_name = i % 2 ? "作者" : "";
  it.is_multi_image = picture;
  it.duration_ms = 1500;
  return it;
}

// The quote is pasted in as raw JSON, so the default gives a JSON null rather than a text.
std::string batch_reply(std::uint64_t newly, std::uint64_t hits, std::uint64_t queued, const std::string& quote = "null") {
  return R"({"ok":true,"accepted":1,"newlyRegisteredCount":)" + std::to_string(newly) + R"(,"poolHits":)" +
         std::to_string(hits) + R"(,"queued":)" + std::to_string(queued) + R"(,"quote":)" + quote + "}";
}

// ids is raw JSON too, and count is set apart from it, so a test can make the two differ.
// ReplyReading compares this exact text with the quote written back, so the key order matters.
std::string quote(const std::string& id, std::uint64_t free_ready, const std::string& ids, std::uint64_t count,
                  std::uint64_t max_credits, std::uint64_t credits) {
  return R"({"quoteId":")" + id + R"(","freeReadyCount":)" + std::to_string(free_ready) + R"(,"pendingVideoIds":)" +
         ids + R"(,"pendingVideoCount":)" + std::to_string(count) + R"(,"estimatedMaxCredits":)" +
         std::to_string(max_credits) + R"(,"unsupportedLongCount":0,"unsupportedImageCount":0,"credits":)" +
         std::to_string(credits) + R"(,"affordableCount":0,"affordableCredits":0})";
}

struct RegistrationWorld : CloudWorld {
  RegistrationWorld(int n, const std::string& trigger = "manual") {
    auto s = state.lock();
    s->trigger = trigger;
    s->sync_running = true;
    // Generation 7 is the default that run() passes, so the task counts as current unless a test
    // changes one of them.
    s->sync_generation = 7;
    for (int i = 0; i < n; ++i) {
      auto it = item(i);
      s->item_order.push_back(it.aweme_id);
      s->items.insert_or_assign(it.aweme_id, it);
    }
    std::filesystem::create_directories(dir.path() / "workspace");
  }
  void run(const std::string& trigger = "manual", std::uint64_t generation = 7) {
    asio::io_context io;
    // The task runs on the calling thread, and io.run() returns once no work is left, so a test
    // can read the results right after.
    asio::co_spawn(io, cloud_register_task(app, trigger, generation), asio::detached);
    io.run();
  }
  std::vector<Json> batch_bodies() {
    std::vector<Json> out;
    for (const auto& r : sync_http->requests()) out.push_back(Json::parse(r.body.value_or("null")));
    return out;
  }
  CaptureSnapshot snapshot() { return build_capture_snapshot(*state.lock()); }
};

TEST(BatchRecords, ItemsOnTheWire) {
  CapturedItem video = item(1);
  video.cover_url = "https://cover";
  EXPECT_EQ(dump_compact(to_json(to_batch_item(video))),
            R"({"awemeId":"7000000000000000001","mediaType":"video","title":"标题1","authorName":"作者",)"
            R"("durationSec":2,"coverUrl":"https://cover","enqueue":true})");
  CapturedItem picture = item(2, true);
  picture.author_name = " ";
  const auto p = to_batch_item(picture);
  EXPECT_EQ(p.mediaType, "image_post");
  EXPECT_EQ(p.authorName.value(), " ");  // one blank is sent as it is
  // item(4) has an empty author, which is left out of the record, unlike the blank above.
  EXPECT_FALSE(to_batch_item(item(4)).authorName.has_value());
  EXPECT_FALSE(p.coverUrl.has_value());
  // Milliseconds round to the nearest second with halves going up: 1499 gives 1 and 1500 gives 2.
  // A negative length gives 0 rather than a huge unsigned number.
  for (auto [ms, sec] : {std::pair{499, 0}, {500, 1}, {1499, 1}, {1500, 2}, {-3000, 0}, {0, 0}}) {
    CapturedItem it = item(3);
    it.duration_ms = ms;
    EXPECT_EQ(to_batch_item(it).durationSec, static_cast<std::uint64_t>(sec)) << ms;
  }
}

TEST(BatchRecords, ReplyReading) {
  struct Case {
    const char* name;
    std::string body;
    bool ok;
  };
  const std::string q = quote("q", 1, R"(["a"])", 1, 5, 10);
  // Unknown keys, white space around the text and a null or absent newlyRegisteredCount or quote
  // are accepted. needMedia may be absent but not null, a repeated key is refused, and credits
  // must fit 32 bits, so 4294967295 passes and 4294967296 fails the whole reply.
  const Case cases[] = {
      {"minimal", R"({"ok":false,"accepted":0,"poolHits":0,"queued":0})", true},
      {"null count and quote", R"({"ok":true,"accepted":1,"newlyRegisteredCount":null,"poolHits":0,"queued":0,"quote":null})", true},
      {"extra keys", R"({"ok":true,"accepted":1,"poolHits":0,"queued":0,"x":{"y":1}})", true},
      {"white space around", " \n" + batch_reply(1, 0, 0) + "\n ", true},
      {"no poolHits", R"({"ok":true,"accepted":1,"queued":0})", false},
      {"no ok", R"({"accepted":1,"poolHits":0,"queued":0})", false},
      {"null needMedia", R"({"ok":true,"accepted":1,"poolHits":0,"queued":0,"needMedia":null})", false},
      {"needMedia not texts", R"({"ok":true,"accepted":1,"poolHits":0,"queued":0,"needMedia":[1]})", false},
      {"duplicate key", R"({"ok":true,"ok":true,"accepted":1,"poolHits":0,"queued":0})", false},
      {"negative count", R"({"ok":true,"accepted":-1,"poolHits":0,"queued":0})", false},
      {"trailing text", batch_reply(1, 0, 0) + " x", false},
      {"credits 2^32-1", batch_reply(0, 0, 0, quote("q", 0, "[]", 0, 0, 4294967295ULL)), true},
      {"credits 2^32", batch_reply(0, 0, 0, quote("q", 0, "[]", 0, 0, 4294967296ULL)), false},
      {"quote missing a key", batch_reply(0, 0, 0, R"({"quoteId":"q"})"), false},
      {"not JSON", "<html>", false},
  };
  for (const auto& c : cases) {
    auto r = read_sync_batch_response(c.body);
    EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error());
  }
  auto full = read_sync_batch_response(batch_reply(0, 0, 0, q));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(dump_compact(to_json(*full->quote)), q);  // written back with the same ten keys
  EXPECT_TRUE(read_sync_batch_response(R"({"ok":true,"accepted":1,"poolHits":0,"queued":0})")->needMedia.empty());
}

TEST(QuoteMerge, SumsAppendsAndKeepsTheFirstId) {
  std::optional<SyncBatchQuote> merged;
  auto q1 = read_sync_batch_quote(Json::parse(quote("q1", 3, R"(["a"])", 1, 10, 50))).value();
  auto q2 = read_sync_batch_quote(Json::parse(quote("q2", 2, R"(["b","c"])", 2, 20, 40))).value();
  merge_quote(merged, std::nullopt);
  EXPECT_FALSE(merged.has_value());
  merge_quote(merged, q1);
  EXPECT_EQ(*merged, q1);
  merge_quote(merged, q2);
  // The id stays that of the first quote, while the counts and the estimated cost add up: 1 + 2 =
  // 3 pending and 10 + 20 = 30 credits. The balance becomes the later 40, not the sum 90.
  EXPECT_EQ(merged->quoteId, "q1");
  EXPECT_EQ(merged->freeReadyCount, 5u);
  EXPECT_EQ(merged->pendingVideoIds, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(merged->pendingVideoCount, 3u);
  EXPECT_EQ(merged->estimatedMaxCredits, 30u);
  EXPECT_EQ(merged->credits, 40u);
}

TEST(QuoteMerge, SumsSaturateInsteadOfWrapping) {
  SyncBatchQuote big;
  big.estimatedMaxCredits = 4294967290u;
  big.affordableCredits = 4294967295u;
  big.freeReadyCount = 18446744073709551610ULL;
  std::optional<SyncBatchQuote> merged = big;
  SyncBatchQuote more;
  more.estimatedMaxCredits = 10;
  more.affordableCredits = 1;
  more.freeReadyCount = 10;
  // Plain addition would wrap: 4294967290 + 10 leaves 4 in 32 bits, and 18446744073709551610 + 10
  // leaves 4 in 64 bits. Clamping at the maximum keeps a large cost from showing as a tiny one.
  merge_quote(merged, more);
  EXPECT_EQ(merged->estimatedMaxCredits, 4294967295u);
  EXPECT_EQ(merged->affordableCredits, 4294967295u);
  EXPECT_EQ(merged->freeReadyCount, 18446744073709551615ULL);
}

TEST(Registration, NoItemsCompletesWithoutACall) {
  RegistrationWorld w(0);
  // No token was stored, yet the run completes, so an empty capture ends before a token is needed.
  // It also leaves the last sync time unset.
  w.run();
  const auto snap = w.snapshot();
  EXPECT_EQ(snap.stage, "completed");
  EXPECT_EQ(snap.stage_title, "同步完成 · 暂未发现新的收藏");
  EXPECT_TRUE(w.sync_http->requests().empty());
  EXPECT_FALSE(w.state.lock()->sync_running);
  EXPECT_FALSE(snap.last_sync_display.has_value());
  EXPECT_FALSE(std::filesystem::exists(w.dir.path() / "desktop-config.json"));
}

TEST(Registration, FourHundredFiftyItemsGoInThreeBatchesInCaptureOrder) {
  // The world starts with the trigger manual in each round, so the pool type must come from the
  // trigger given to the task: scheduled maps to backfill, the other two to realtime.
  for (const auto& [trigger, pool] : {std::pair{"manual", "realtime"}, {"tray_manual", "realtime"}, {"scheduled", "backfill"}}) {
    RegistrationWorld w(450);
    w.store->put_raw("tok-1");
    // Each of the three replies reports 10 new, 2 hits and 1 queued, so the totals below are 30, 6
    // and 3.
    for (int i = 0; i < 3; ++i) w.sync_http->push_reply(200, batch_reply(10, 2, 1));
    w.run(trigger);
    const auto bodies = w.batch_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0]["items"].size(), 200u);
    EXPECT_EQ(bodies[1]["items"].size(), 200u);
    EXPECT_EQ(bodies[2]["items"].size(), 50u);
    EXPECT_EQ(bodies[1]["items"][0]["awemeId"], item(200).aweme_id);
    // 450 items split as 200, 200 and 50; the last batch starts at item 400, so its index 49 is
    // item 449.
    EXPECT_EQ(bodies[2]["items"][49]["awemeId"], item(449).aweme_id);
    EXPECT_EQ(bodies[0]["poolType"], pool) << trigger;
    EXPECT_EQ(w.store->load_calls(), 1);  // the token is loaded once
    const auto requests = w.sync_http->requests();  // a copy: a reference into it must outlive the call
    const auto& headers = requests[0].headers;
    EXPECT_EQ(headers[0].value, "Bearer tok-1");
    const auto snap = w.snapshot();
    EXPECT_EQ(snap.stage, "completed");
    EXPECT_EQ(snap.stage_title, "同步完成 · 本次新登记 30 篇");
    EXPECT_EQ(snap.last_new_count, 30u);
    EXPECT_EQ(snap.last_free_hit_count, 6u);
    EXPECT_EQ(snap.queued_count, 3u);
    EXPECT_TRUE(snap.last_sync_display.has_value());
    EXPECT_NE(snap.recent_logs.back().find("云端登记成功：新登记 30 篇，公共池免单 6 篇。"), std::string::npos);
    // The configuration is saved on success.
    EXPECT_EQ(load_persisted_config(w.dir.path() / "desktop-config.json").last_new_count, 30u);
  }
}

TEST(Registration, PublishesRegisteringBeforeLoadingTheToken) {
  RegistrationWorld w(3);
  w.run();
  const auto events = w.capture_events();
  // With no token the task publishes twice, first the registering stage and then the error, which
  // shows that the first went out before the missing token stopped the run.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].payload.find("\"stage\":\"registering_cloud\""), std::string::npos);
  EXPECT_NE(events[0].payload.find("已读取 3 条收藏，正在核对公共池与积分报价…"), std::string::npos);
  const auto snap = w.snapshot();
  EXPECT_EQ(snap.stage, "error");
  EXPECT_EQ(snap.stage_subtitle, "本机已读取 3 条收藏，但提交云端失败：尚未登录晓笺账号，请先登录或输入 6 位设备短码");
  EXPECT_TRUE(w.sync_http->requests().empty());
  // The export was written with the registering stage.
  const auto exported = testing::read_file(w.dir.path() / "workspace" / "favorites-capture.json");
  EXPECT_NE(exported.find("registering_cloud"), std::string::npos);
}

TEST(Registration, FailuresStopTheLoopAndDropTheTotals) {
  struct Case {
    const char* name;
    std::function<void(RegistrationWorld&)> script;
    std::size_t calls;
    std::string message_prefix;
  };
  // 450 items would need three calls, so a count of 2 in the first case proves that nothing is
  // sent after a failure.
  const Case cases[] = {
      {"second of three answers 500",
       [](RegistrationWorld& w) {
         w.sync_http->push_reply(200, batch_reply(5, 5, 5));
         w.sync_http->push_reply(500, "oops");
       },
       2, "云端同步暂不可用（状态 500）"},
      {"401", [](RegistrationWorld& w) { w.sync_http->push_reply(401, ""); }, 1, "设备登录已失效，请重新登录晓笺账号"},
      {"not JSON", [](RegistrationWorld& w) { w.sync_http->push_reply(200, "<html>"); }, 1, "云端同步结果解析失败："},
      {"connection failure", [](RegistrationWorld& w) { w.sync_http->push_reply(HttpOutcome(make_error("connect refused"))); },
       1, "云端同步连接失败：connect refused"},
      {"store failure", [](RegistrationWorld& w) { w.store->fail_load("钥匙串已锁定"); }, 0, "钥匙串已锁定"},
  };
  for (const auto& c : cases) {
    RegistrationWorld w(450);
    w.store->put_raw("tok");
    {
      auto s = w.state.lock();
      // Values from an earlier run. They must survive a failure, even in the first case, where one
      // batch had already reported 5 new and 5 queued.
      s->config.last_new_count = 4;
      s->queued_count = 9;
    }
    c.script(w);
    w.run();
    EXPECT_EQ(w.sync_http->requests().size(), c.calls) << c.name;
    const auto snap = w.snapshot();
    EXPECT_EQ(snap.stage, "error") << c.name;
    EXPECT_EQ(snap.stage_title, "云端登记未成功，请重试");
    ASSERT_TRUE(snap.last_error.has_value());
    EXPECT_EQ(snap.last_error->rfind(c.message_prefix, 0), 0u) << *snap.last_error;
    EXPECT_EQ(snap.last_new_count, 4u) << c.name;
    EXPECT_EQ(snap.queued_count, 9u) << c.name;
    EXPECT_FALSE(w.state.lock()->sync_running);
    EXPECT_FALSE(std::filesystem::exists(w.dir.path() / "desktop-config.json")) << c.name;
  }
}

TEST(Registration, QuoteEndings) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    std::string stage, title, subtitle;
  };
  // The stage is awaiting_confirm where the merged quote has pending videos and completed where it
  // has none. In the first case 3 + 2 gives 5 ready, 1 + 2 gives 3 pending and 10 + 20 gives 30
  // credits. In the second, the title says 2 although one id is listed, so the number is taken
  // from the quote's count and not from the list.
  const Case cases[] = {
      {"two quotes merge",
       {batch_reply(1, 0, 0, quote("q1", 3, R"(["a"])", 1, 10, 50)),
        batch_reply(1, 0, 0, quote("q2", 2, R"(["b","c"])", 2, 20, 40))},
       "awaiting_confirm", "免费就绪 5 篇 · 待确认 3 篇（最多 30 积分）",
       "当前积分余额 40。确认后将按实时核价扣分，失败自动全额退还。"},
      {"single quote kept as it stands", {batch_reply(0, 0, 0, quote("q", 1, R"(["a"])", 2, 7, 9)), batch_reply(0, 0, 0)},
       "awaiting_confirm", "免费就绪 1 篇 · 待确认 2 篇（最多 7 积分）", "当前积分余额 9。确认后将按实时核价扣分，失败自动全额退还。"},
      {"quotes without pending ids",
       {batch_reply(0, 0, 0, quote("q", 4, "[]", 0, 0, 9)), batch_reply(0, 0, 0, quote("r", 1, "[]", 0, 0, 9))},
       "completed", "同步完成 · 免费就绪 5 篇（0 积分）", "全部可支持收藏已直接放进书架，可立即翻阅，与手机端实时同步。"},
      {"only the second reply carries a quote", {batch_reply(0, 0, 0), batch_reply(0, 0, 0, quote("q2", 2, R"(["b"])", 1, 3, 4))},
       "awaiting_confirm", "免费就绪 2 篇 · 待确认 1 篇（最多 3 积分）", "当前积分余额 4。确认后将按实时核价扣分，失败自动全额退还。"},
  };
  for (const auto& c : cases) {
    // 200 items per reply make the task send one batch for each scripted reply.
    RegistrationWorld w(static_cast<int>(200 * c.replies.size()));
    w.store->put_raw("tok");
    for (const auto& r : c.replies) w.sync_http->push_reply(200, r);
    w.run();
    const auto snap = w.snapshot();
    EXPECT_EQ(snap.stage, c.stage) << c.name;
    EXPECT_EQ(snap.stage_title, c.title) << c.name;
    EXPECT_EQ(snap.stage_subtitle, c.subtitle) << c.name;
    // The quote stays in the snapshot even when nothing is pending and the stage is completed.
    EXPECT_TRUE(snap.pending_quote.has_value()) << c.name;
  }
}

TEST(Registration, AChangedGenerationDropsTheOutcome) {
  RegistrationWorld w(2);
  w.store->put_raw("tok");
  w.sync_http->push_reply(200, batch_reply(2, 0, 0));
  {
    // A cancel raised the generation and set the stage to idle before the task started.
    auto s = w.state.lock();
    s->sync_generation = 8;
    s->sync_running = false;
    set_stage(*s, "idle", "t", "s");
  }
  // The task still carries generation 7 while the state is at 8, so it must stop before publishing
  // an event or calling the cloud.
  w.run("manual", 7);
  EXPECT_TRUE(w.sync_http->requests().empty());
  EXPECT_EQ(w.snapshot().stage, "idle");
  EXPECT_TRUE(w.capture_events().empty());
}

TEST(Registration, CancelWhileTheCallsRunKeepsTheCancelledState) {
  RegistrationWorld w(2);
  w.store->put_raw("tok");
  // The reply arrives after a cancel: the scripted client runs this just before answering.
  w.sync_http->push_reply(200, batch_reply(2, 0, 0));
  // The loop is driven by hand rather than through run(), so that the cancel can be placed between
  // the task's first step and the rest.
  asio::io_context io;
  asio::co_spawn(io, cloud_register_task(w.app, "manual", 7), asio::detached);
  io.poll_one();  // the start step runs and publishes registering_cloud
  {
    auto s = w.state.lock();
    s->sync_generation = 8;
    s->sync_running = false;
    set_stage(*s, "idle", "已取消", "");
  }
  // No restart() is needed: the coroutine is still pending after poll_one(), so the loop hasn't
  // stopped.
  io.run();
  EXPECT_EQ(w.sync_http->requests().size(), 1u);  // the call still went out
  // The reply's two new items are discarded: the stage stays as the cancel left it and no sync
  // time is set.
  EXPECT_EQ(w.snapshot().stage, "idle");
  EXPECT_FALSE(w.snapshot().last_sync_display.has_value());
}

}  // namespace
}  // namespace vesperly
