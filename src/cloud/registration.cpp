/*
 * Registers the captured favourites with the cloud and folds the replies into one result on the
 * app state. cloud_register_task copies the items under the state lock, works on that copy while
 * it sends batches of up to kBatchSize one after another, then takes the lock again to write the
 * outcome. Items leave through to_batch_item and to_json; replies come back through
 * read_sync_batch_response and merge_quote. Both locked sections compare sync_generation first, so
 * a run whose number is no longer current leaves the state as it is.
 */
#include "cloud/registration.h"

#include <ctime>
#include <limits>

#include "capture/capture_export.h"
#include "cloud/sync_client.h"
#include "core/clock.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "shell/publish.h"

namespace vesperly {

SyncBatchItemInput to_batch_item(const CapturedItem& item) {
  SyncBatchItemInput in;
  in.awemeId = item.aweme_id;
  in.mediaType = item.is_multi_image ? "image_post" : "video";
  in.title = item.title;
  // An empty author stays unset here, which to_json then writes as an explicit null rather than an
  // empty text.
  if (!item.author_name.empty()) in.authorName = item.author_name;
  // Clamped before the cast: a negative duration turned unsigned would become an enormous length.
  const std::uint64_t d = item.duration_ms > 0 ? static_cast<std::uint64_t>(item.duration_ms) : 0;
  // Rounds to the nearest second, halves up: 1499 ms gives 1999 / 1000 = 1, 1500 ms gives 2000 /
  // 1000 = 2.
  in.durationSec = (d + 500) / 1000;
  in.coverUrl = item.cover_url;
  in.enqueue = true;
  return in;
}

OJson to_json(const SyncBatchItemInput& item) {
  OJson j = OJson::object();
  j["awemeId"] = item.awemeId;
  j["mediaType"] = item.mediaType;
  j["title"] = item.title;
  j["authorName"] = item.authorName ? OJson(*item.authorName) : OJson(nullptr);
  j["durationSec"] = item.durationSec;
  j["coverUrl"] = item.coverUrl ? OJson(*item.coverUrl) : OJson(nullptr);
  j["enqueue"] = item.enqueue;
  return j;
}

OJson to_json(const SyncBatchRequest& request) {
  OJson items = OJson::array();
  for (const auto& item : request.items) items.push_back(to_json(item));
  OJson j = OJson::object();
  j["poolType"] = request.poolType;
  j["items"] = std::move(items);
  return j;
}

Result<RawSyncBatchResponse> read_sync_batch_response(std::string_view body) {
  auto parsed = parse_strict_json(body);
  if (!parsed) return Error{parsed.error()};
  auto rr = RecordReader::open(parsed.value(), "struct RawSyncBatchResponse",
                               {"ok", "accepted", "newlyRegisteredCount", "poolHits", "queued", "needMedia", "quote"},
                               true);
  if (!rr) return Error{rr.error()};
  const auto& r = rr.value();
  RawSyncBatchResponse out;
  VESPERLY_TRY_ASSIGN(out.ok, r.boolean("ok"));
  VESPERLY_TRY_ASSIGN(out.accepted, r.u64("accepted"));
  // Optional in the reply; the task counts a missing value as 0.
  VESPERLY_TRY_ASSIGN(out.newlyRegisteredCount, r.opt_u64("newlyRegisteredCount"));
  VESPERLY_TRY_ASSIGN(out.poolHits, r.u64("poolHits"));
  VESPERLY_TRY_ASSIGN(out.queued, r.u64("queued"));
  // Missing means an empty list; null is not accepted.
  if (const Json* need = r.present("needMedia")) {
    VESPERLY_TRY_ASSIGN(out.needMedia, json_text_list(*need));
  }
  if (const Json* q = r.find("quote")) {
    VESPERLY_TRY_ASSIGN(out.quote, read_sync_batch_quote(*q));
  }
  return out;
}

namespace {

template <class T>
T saturating_add(T a, T b) {
  const T max = std::numeric_limits<T>::max();
  // Compares against max - b because a + b could already have wrapped. With an 8-bit unsigned T,
  // 250 + 10 tests 250 > 245 and yields 255. Needs b not to be negative.
  return a > max - b ? max : a + b;
}

std::string local_display_time(SystemTime t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  // Gives text such as "03月05日 09:07", 16 bytes in UTF-8 plus the terminator. A longer format must
  // still fit buf, since strftime leaves the contents unspecified when it does not.
  std::strftime(buf, sizeof buf, "%m月%d日 %H:%M", &tm);
  return buf;
}

struct Totals {
  std::uint64_t newly_registered = 0;
  std::uint64_t pool_hits = 0;
  std::uint64_t queued = 0;
  std::optional<SyncBatchQuote> quote;
};

}  // namespace

// The first quote is copied whole and later ones are added to it; a batch without a quote changes
// nothing, so the result stays unset only when no batch had one.
void merge_quote(std::optional<SyncBatchQuote>& merged, const std::optional<SyncBatchQuote>& quote) {
  if (!quote) return;
  if (!merged) {
    merged = quote;
    return;
  }
  SyncBatchQuote& m = *merged;
  const SyncBatchQuote& q = *quote;
  m.freeReadyCount = saturating_add(m.freeReadyCount, q.freeReadyCount);
  m.estimatedMaxCredits = saturating_add(m.estimatedMaxCredits, q.estimatedMaxCredits);
  m.unsupportedLongCount = saturating_add(m.unsupportedLongCount, q.unsupportedLongCount);
  m.unsupportedImageCount = saturating_add(m.unsupportedImageCount, q.unsupportedImageCount);
  m.affordableCount = saturating_add(m.affordableCount, q.affordableCount);
  m.affordableCredits = saturating_add(m.affordableCredits, q.affordableCredits);
  m.pendingVideoIds.insert(m.pendingVideoIds.end(), q.pendingVideoIds.begin(), q.pendingVideoIds.end());
  // Taken from the joined list rather than summed, so the count and the ids agree after a merge.
  // Repeated ids are not removed and count each time.
  m.pendingVideoCount = m.pendingVideoIds.size();
  // A balance, not an amount per batch: two replies that both say 50 mean 50, so the latest
  // replaces the earlier one.
  m.credits = q.credits;
}

// The texts are taken by value because the coroutine outlives the caller's arguments once it
// suspends; `app` is a reference and must live until the task ends.
Task<void> cloud_register_task(App& app, std::string trigger, std::uint64_t generation) {
  std::vector<CapturedItem> items;
  {
    auto s = app.state->lock();
    if (s->sync_generation != generation) co_return;
    for (const auto& id : s->item_order) {
      if (auto it = s->items.find(id); it != s->items.end()) items.push_back(it->second);
    }
    // Nothing to register ends the run before the token is read or a request is sent, and leaves
    // the last sync time and counts as they were.
    if (items.empty()) {
      s->sync_running = false;
      s->last_error.reset();
      s->pending_quote.reset();
      set_stage(*s, "completed", "同步完成 · 暂未发现新的收藏",
                "已连接你的抖音收藏夹，目前列表为空或没有需要登记的新条目。");
      push_log(*s, "收藏列表为空，本次同步正常结束。");
      publish(app, s);
      co_return;
    }
    const std::string n = std::to_string(items.size());
    set_stage(*s, "registering_cloud", "已读取 " + n + " 条收藏，正在核对公共池与积分报价…",
              "公共池命中将 0 积分秒开，新视频会先给出明确报价，经你确认后才开始精读。");
    push_log(*s, "本机已收齐 " + n + " 条收藏，正在提交云端登记与报价。");
    write_capture_export(*s);
    publish(app, s);
  }

  // Without the lock from here on: the calls work on the private copy.
  std::optional<std::string> failure;
  Totals totals;
  SyncClientState& client = *app.sync_client;
  auto token = client.token_store->load();
  if (!token) {
    failure = token.error();
  } else if (!token.value()) {
    failure = "尚未登录晓笺账号，请先登录或输入 6 位设备短码";
  } else {
    // Only the exact trigger "scheduled" selects "backfill"; every other value is sent as
    // "realtime".
    const std::string pool_type = trigger == "scheduled" ? "backfill" : "realtime";
    // Batches go out strictly in turn, and the first failure stops the rest. If kBatchSize were
    // 50, 120 items would go as 0–49, 50–99 and 100–119.
    for (std::size_t start = 0; start < items.size() && !failure; start += kBatchSize) {
      SyncBatchRequest request{pool_type, {}};
      const std::size_t end = std::min(items.size(), start + kBatchSize);
      for (std::size_t i = start; i < end; ++i) request.items.push_back(to_batch_item(items[i]));
      auto outcome = co_await fetch(*client.sync_http, sync_batch_request(*token.value(), to_json(request)));
      if (!outcome) {
        failure = "云端同步连接失败：" + outcome.error();
        break;
      }
      const HttpReply& reply = outcome.value();
      // The order matters: 401 gets its own message before the general status check, and a body
      // cut short is reported before its partial text reaches the parser.
      if (reply.status == 401) {
        failure = "设备登录已失效，请重新登录晓笺账号";
      } else if (!is_2xx(reply.status)) {
        failure = "云端同步暂不可用（状态 " + std::to_string(reply.status) + "）";
      } else if (reply.body_error) {
        failure = "云端同步结果解析失败：" + *reply.body_error;
      } else if (auto parsed = read_sync_batch_response(reply.body); !parsed) {
        failure = "云端同步结果解析失败：" + parsed.error();
      } else {
        const auto& r = parsed.value();
        totals.newly_registered = saturating_add(totals.newly_registered, r.newlyRegisteredCount.value_or(0));
        totals.pool_hits = saturating_add(totals.pool_hits, r.poolHits);
        totals.queued = saturating_add(totals.queued, r.queued);
        merge_quote(totals.quote, r.quote);
      }
    }
  }

  auto s = app.state->lock();
  // The generation may have moved on while the requests were awaited, so it is checked again
  // before sync_running or the results are touched.
  if (s->sync_generation != generation) co_return;
  s->sync_running = false;
  if (failure) {
    s->last_error = *failure;
    // Drops a quote left from an earlier run, so that a failed run leaves none waiting for
    // confirmation.
    s->pending_quote.reset();
    set_stage(*s, "error", "云端登记未成功，请重试",
              "本机已读取 " + std::to_string(items.size()) + " 条收藏，但提交云端失败：" + *failure);
    push_log(*s, "云端登记失败：" + *failure);
  } else {
    s->last_error.reset();
    s->config.last_sync_display = local_display_time(program_clock().now());
    s->config.last_new_count = totals.newly_registered;
    s->config.last_free_hit_count = totals.pool_hits;
    s->queued_count = totals.queued;
    s->pending_quote = totals.quote;
    const auto& q = totals.quote;
    // No quote means plain completion; pending videos make the stage wait for the user's consent;
    // a quote without pending videos completes at once.
    if (!q) {
      set_stage(*s, "completed", "同步完成 · 本次新登记 " + std::to_string(totals.newly_registered) + " 篇",
                "已登记到你的云端书架。");
    } else if (q->pendingVideoCount > 0) {
      set_stage(*s, "awaiting_confirm",
                "免费就绪 " + std::to_string(q->freeReadyCount) + " 篇 · 待确认 " + std::to_string(q->pendingVideoCount) +
                    " 篇（最多 " + std::to_string(q->estimatedMaxCredits) + " 积分）",
                "当前积分余额 " + std::to_string(q->credits) + "。确认后将按实时核价扣分，失败自动全额退还。");
    } else {
      set_stage(*s, "completed", "同步完成 · 免费就绪 " + std::to_string(q->freeReadyCount) + " 篇（0 积分）",
                "全部可支持收藏已直接放进书架，可立即翻阅，与手机端实时同步。");
    }
    push_log(*s, "云端登记成功：新登记 " + std::to_string(totals.newly_registered) + " 篇，公共池免单 " +
                     std::to_string(totals.pool_hits) + " 篇。");
    // Saved on success only: the failure branch changes no config field.
    save_persisted_config(*s);
  }
  publish(app, s);
}

}  // namespace vesperly
