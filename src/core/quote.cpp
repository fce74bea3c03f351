/*
 * Converts a SyncBatchQuote from a parsed JSON value and back to an ordered one. Reading accepts
 * an object or an array of ten elements, and needs every field present and not null; writing
 * produces the object form with the keys in the same order as the reader's list.
 */
#include "core/quote.h"

namespace vesperly {


Result<SyncBatchQuote> read_sync_batch_quote(const Json& v) {
  // The order of these names is the order of the array form, so moving one changes which element
  // each field is read from. A new field belongs here, in the assignments below and in to_json.
  auto rr = RecordReader::open(v, "struct SyncBatchQuote",
                               {"quoteId", "freeReadyCount", "pendingVideoIds", "pendingVideoCount",
                                "estimatedMaxCredits", "unsupportedLongCount", "unsupportedImageCount", "credits",
                                "affordableCount", "affordableCredits"},
                               true);
  if (!rr) return Error{rr.error()};
  // Refers into rr, which therefore has to stay alive until the last field is read.
  const auto& r = rr.value();
  SyncBatchQuote q;
  VESPERLY_TRY_ASSIGN(q.quoteId, r.text("quoteId"));
  VESPERLY_TRY_ASSIGN(q.freeReadyCount, r.u64("freeReadyCount"));
  VESPERLY_TRY_ASSIGN(q.pendingVideoIds, r.text_list("pendingVideoIds"));
  VESPERLY_TRY_ASSIGN(q.pendingVideoCount, r.u64("pendingVideoCount"));
  VESPERLY_TRY_ASSIGN(q.estimatedMaxCredits, r.u32("estimatedMaxCredits"));
  VESPERLY_TRY_ASSIGN(q.unsupportedLongCount, r.u64("unsupportedLongCount"));
  VESPERLY_TRY_ASSIGN(q.unsupportedImageCount, r.u64("unsupportedImageCount"));
  VESPERLY_TRY_ASSIGN(q.credits, r.u32("credits"));
  VESPERLY_TRY_ASSIGN(q.affordableCount, r.u64("affordableCount"));
  VESPERLY_TRY_ASSIGN(q.affordableCredits, r.u32("affordableCredits"));
  return q;
}

OJson to_json(const SyncBatchQuote& q) {
  OJson j = OJson::object();
  j["quoteId"] = q.quoteId;
  j["freeReadyCount"] = q.freeReadyCount;
  j["pendingVideoIds"] = q.pendingVideoIds;
  j["pendingVideoCount"] = q.pendingVideoCount;
  j["estimatedMaxCredits"] = q.estimatedMaxCredits;
  j["unsupportedLongCount"] = q.unsupportedLongCount;
  j["unsupportedImageCount"] = q.unsupportedImageCount;
  j["credits"] = q.credits;
  j["affordableCount"] = q.affordableCount;
  j["affordableCredits"] = q.affordableCredits;
  return j;
}

}  // namespace vesperly
