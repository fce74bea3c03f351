#pragma once
// The cloud's credits quote for a registration batch: read from a batch reply, kept in the
// state as pending_quote and shown in the snapshot with the same keys.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json_strict.h"

namespace vesperly {

struct SyncBatchQuote {
  std::string quoteId;
  std::uint64_t freeReadyCount = 0;
  std::vector<std::string> pendingVideoIds;
  std::uint64_t pendingVideoCount = 0;
  std::uint32_t estimatedMaxCredits = 0;
  std::uint64_t unsupportedLongCount = 0;
  std::uint64_t unsupportedImageCount = 0;
  std::uint32_t credits = 0;
  std::uint64_t affordableCount = 0;
  std::uint32_t affordableCredits = 0;
  bool operator==(const SyncBatchQuote&) const = default;
};

Result<SyncBatchQuote> read_sync_batch_quote(const Json& v);
OJson to_json(const SyncBatchQuote& q);

}  // namespace vesperly
