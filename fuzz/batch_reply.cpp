// The cloud's reply to a registration batch. The input is split at form feeds into the replies
// of consecutive batches, each read on its own and folded into the merged quote the way the
// registration task does: a refused reply has an error text, and the merged figures never
// fall below what any one reply said (sums saturate, never wrap).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/registration.h"
#include "core/quote.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesperly;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::optional<SyncBatchQuote> merged;
  std::size_t ids = 0;
  for (int batch = 0; batch < 8; ++batch) {
    const auto cut = rest.find('\f');
    const std::string_view body = rest.substr(0, cut);
    auto reply = read_sync_batch_response(body);
    if (!reply) {
      FUZZ_CHECK(!reply.error().empty());
    } else if (reply->quote) {
      const SyncBatchQuote& q = *reply->quote;
      merge_quote(merged, reply->quote);
      ids += q.pendingVideoIds.size();
      FUZZ_CHECK(merged->freeReadyCount >= q.freeReadyCount);
      FUZZ_CHECK(merged->estimatedMaxCredits >= q.estimatedMaxCredits);
      FUZZ_CHECK(merged->unsupportedLongCount >= q.unsupportedLongCount);
      FUZZ_CHECK(merged->unsupportedImageCount >= q.unsupportedImageCount);
      FUZZ_CHECK(merged->affordableCount >= q.affordableCount);
      FUZZ_CHECK(merged->affordableCredits >= q.affordableCredits);
      FUZZ_CHECK(merged->credits == q.credits);
      FUZZ_CHECK(merged->pendingVideoIds.size() == ids);
      (void)dump_compact(to_json(*merged));
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return 0;
}
