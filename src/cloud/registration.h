#pragma once
// Registration of a finished run's items with the cloud: the batch records on the wire, the
// merged quote, and cloud_register_task, the last step of a synchronisation run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/items.h"
#include "core/json_strict.h"
#include "core/quote.h"
#include "core/runtime.h"

namespace vesperly {

inline constexpr std::size_t kBatchSize = 200;

struct SyncBatchItemInput {
  std::string awemeId;
  std::string mediaType;  // "video" or "image_post"
  std::string title;
  std::optional<std::string> authorName;
  std::uint64_t durationSec = 0;
  std::optional<std::string> coverUrl;
  bool enqueue = true;
};

struct SyncBatchRequest {
  std::string poolType;  // "realtime" or "backfill"
  std::vector<SyncBatchItemInput> items;
};

struct RawSyncBatchResponse {
  bool ok = false;
  std::uint64_t accepted = 0;
  std::optional<std::uint64_t> newlyRegisteredCount;
  std::uint64_t poolHits = 0;
  std::uint64_t queued = 0;
  std::vector<std::string> needMedia;
  std::optional<SyncBatchQuote> quote;
};

SyncBatchItemInput to_batch_item(const CapturedItem& item);
OJson to_json(const SyncBatchItemInput& item);
OJson to_json(const SyncBatchRequest& request);
// The whole reply body: exactly one JSON value (white space around it allowed).
Result<RawSyncBatchResponse> read_sync_batch_response(std::string_view body);

// Folds one reply's quote into the merged quote. Sums saturate instead of wrapping: a credit
// figure shown before a paid confirmation must never be understated by an overflow.
void merge_quote(std::optional<SyncBatchQuote>& merged, const std::optional<SyncBatchQuote>& quote);

// Spawned once per completed run; see the run's stages in the state.
Task<void> cloud_register_task(App& app, std::string trigger, std::uint64_t generation);

}  // namespace vesperly
