#pragma once
// The streaming single-link call: the cloud answers with server-sent events (or one plain
// reply), and each complete event block is relayed to the page as soon as its blank line
// arrives.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/sync_client.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace vesperly {

inline constexpr std::size_t kMaxPendingBlockBytes = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kStreamIdleLimit{120};

struct SseEvent {
  std::string event;
  std::string data;
  bool operator==(const SseEvent&) const = default;
};

// One block of event-stream text -> (event name, data), or nothing.
std::optional<SseEvent> parse_sse_block(std::string_view block);

// Length of a character cut off by the end of `bytes` (a valid beginning of a UTF-8 sequence
// that the end interrupts), 0 when there is none.
std::size_t cut_off_utf8_tail(std::string_view bytes);

// The reader's working state for one streamed reply: undecoded bytes and the unfinished block.
class SseReader {
 public:
  // Takes one chunk; gives the events of the blocks it completed, in order. Fails with
  // "SSE_READ_ERROR: ..." when the unfinished block grows beyond 4 MiB.
  Result<std::vector<SseEvent>> feed(std::string_view chunk);
  // The body has ended: the rest is decoded and parsed as one last block.
  std::optional<SseEvent> finish();

 private:
  std::string pending_;  // a cut-off character from the end of the last chunk
  std::string text_;     // decoded text without "\n\n"
};

// The channel messages (StreamEventPayload), compact JSON with `kind` first.
std::string stream_event_message(const SseEvent& e);
std::string stream_done_message(std::uint16_t status);
std::string stream_error_message(std::string_view message, std::optional<std::uint16_t> status);

// The body of `desktop_stream_single_link`: relays the reply to `on_event`; nothing on
// success, else the error text. Touches no shared state.
Task<CommandOutcome> relay_single_link(SyncClientState& client, std::string text, std::shared_ptr<PageChannel> on_event);

}  // namespace vesperly
