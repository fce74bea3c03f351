// A streamed cloud reply cut into chunks anywhere (inside a character, between "\r" and "\n",
// inside the blank line). The first byte of every chunk gives the length of the chunk that
// follows it. The events must not depend on where the cuts fall: the same bytes fed in one
// chunk give the same events; every event is valid UTF-8 and serialises for the page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/event_stream.h"
#include "core/text.h"
#include "fuzz_check.h"

namespace {

using namespace vesperly;

struct Outcome {
  std::vector<SseEvent> events;
  bool failed = false;
};

Outcome read_all(const std::vector<std::string_view>& chunks) {
  Outcome out;
  SseReader reader;
  for (auto chunk : chunks) {
    auto got = reader.feed(chunk);
    if (!got) {
      FUZZ_CHECK(got.error().starts_with("SSE_READ_ERROR: "));
      out.failed = true;
      return out;
    }
    for (auto& e : got.value()) out.events.push_back(std::move(e));
  }
  if (auto last = reader.finish()) out.events.push_back(std::move(*last));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> chunks;
  std::string whole;
  std::size_t i = 0;
  while (i < size) {
    const std::size_t len = std::min<std::size_t>(data[i], size - i - 1);
    chunks.emplace_back(reinterpret_cast<const char*>(data) + i + 1, len);
    whole.append(chunks.back());
    i += 1 + len;
  }

  const Outcome split = read_all(chunks);
  const Outcome joined = read_all({whole});
  FUZZ_CHECK(split.failed == joined.failed);
  if (!split.failed) FUZZ_CHECK(split.events == joined.events);
  for (const auto& e : split.events) {
    FUZZ_CHECK(is_valid_utf8(e.event) && is_valid_utf8(e.data));
    FUZZ_CHECK(!e.event.empty());
    const std::string message = stream_event_message(e);
    FUZZ_CHECK(is_valid_utf8(message));
  }
  (void)cut_off_utf8_tail(whole);
  (void)parse_sse_block(whole);
  return 0;
}
