/*
 * Turns the cloud's reply to a single-link call into JSON messages for the page. relay_single_link
 * pulls pieces from the HTTP stream and passes their bytes to an SseReader, which gives back
 * completed events to send on. A 2xx reply that is not an event stream is collected whole and sent
 * as one "result" event. A reader belongs to one reply: its chunks must be fed in arrival order,
 * with finish called once after the last.
 */
#include "cloud/event_stream.h"

#include "core/text.h"

namespace vesperly {

namespace {

// Bounds of the second byte of a sequence by its lead byte (the UTF-8 table of well-formed
// sequences); later continuation bytes are 0x80..0xBF.
bool lead_info(unsigned char b0, std::size_t& want, unsigned char& lo, unsigned char& hi) {
  // Four lead bytes narrow the second byte: below A0 after E0 or below 90 after F0 the form would
  // be overlong, above 9F after ED it would be a surrogate, and above 8F after F4 it would pass
  // U+10FFFF.
  lo = 0x80;
  hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    want = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    want = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    want = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  return true;
}

std::string_view rest_after(std::string_view line, std::string_view prefix) { return line.substr(prefix.size()); }

std::string_view trim_unicode_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const auto len = decode_utf8(s, i, c);
    if (len == 0 || !is_unicode_space(c)) break;
    i += len;
  }
  return s.substr(i);
}

// Replaces every "\r\n" from `from` on by "\n" (in place).
void normalize_crlf(std::string& s, std::size_t from) {
  const auto first = s.find("\r\n", from);
  if (first == std::string::npos) return;
  // The write index never overtakes the read index, so no second buffer is needed. "a\r\nb\rc"
  // becomes "a\nb\rc": a lone "\r" stays.
  std::size_t out = first;
  for (std::size_t i = first; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    s[out++] = s[i];
  }
  s.resize(out);
}

std::optional<std::string> header_value(const std::vector<HttpHeader>& headers, std::string_view name) {
  HttpReply r;
  r.headers = headers;
  return r.header(name);
}

// The reply's content type when it is printable ASCII (tabs allowed), lower-cased; else "".
std::string content_type_of(const std::vector<HttpHeader>& headers) {
  auto v = header_value(headers, "Content-Type");
  if (!v) return {};
  std::string out;
  for (char ch : *v) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return {};
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : ch);
  }
  return out;
}

void send_to(const std::shared_ptr<PageChannel>& ch, std::string message) {
  // A page that is gone drops the message; the relay goes on regardless.
  if (!ch) return;
  try {
    ch->send(std::move(message));
  } catch (...) {
  }
}

// Cancels the stream when its scope ends, so each co_return in relay_single_link, and destruction
// of the coroutine while it waits, cancels the request without a call of its own.
struct CancelOnExit {
  std::shared_ptr<HttpStream> stream;
  ~CancelOnExit() {
    if (stream) stream->cancel();
  }
};

}  // namespace

// Reads the block line by line: ": ping", "event: step", "data: a", "data: b" gives the name
// "step" and the data "a\nb". Lines with other prefixes are ignored.
std::optional<SseEvent> parse_sse_block(std::string_view block) {
  const std::string_view trimmed = trim_unicode(block);
  if (trimmed.empty()) return std::nullopt;
  std::string event = "message";
  std::vector<std::string_view> data;
  std::size_t pos = 0;
  while (pos <= trimmed.size()) {
    auto nl = trimmed.find('\n', pos);
    std::string_view line = trimmed.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(":")) {
      // a comment
    } else if (line.starts_with("event:")) {
      const auto name = trim_unicode(rest_after(line, "event:"));
      // An empty name leaves the earlier one in force; of several non-empty names the last wins.
      if (!name.empty()) event = std::string(name);
    } else if (line.starts_with("data:")) {
      data.push_back(trim_unicode_start(rest_after(line, "data:")));
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  // A block of comments or names alone gives no event. An empty "data:" line does count and gives
  // an event with empty data.
  if (data.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) joined.push_back('\n');
    joined.append(data[i]);
  }
  return SseEvent{std::move(event), std::move(joined)};
}

// Looks back at most three bytes, since a cut-off sequence lacks at least one of its four. For a
// tail E4 BD, BD is skipped as a continuation; E4 wants 3 bytes and has 2, so the result is 2.
std::size_t cut_off_utf8_tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const std::size_t start = n - back;
    const auto b0 = static_cast<unsigned char>(bytes[start]);
    if (b0 >= 0x80 && b0 <= 0xBF) continue;  // a continuation byte: look further back
    std::size_t want;
    unsigned char lo, hi;
    // Not a lead byte (ASCII included), or a sequence already complete: nothing is left to wait
    // for.
    if (!lead_info(b0, want, lo, hi) || want <= back) return 0;
    for (std::size_t k = 1; k < back; ++k) {
      const auto b = static_cast<unsigned char>(bytes[start + k]);
      // A beginning that no further byte could make valid, such as E0 80, is not held back; it is
      // decoded at once as bad input.
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    }
    return back;
  }
  return 0;
}

Result<std::vector<SseEvent>> SseReader::feed(std::string_view chunk) {
  pending_.append(chunk);
  // Every bad sequence becomes U+FFFD now; only a character cut off by the chunk's end waits
  // for the next chunk.
  const std::size_t keep = cut_off_utf8_tail(pending_);
  const std::size_t old_len = text_.size();
  text_ += sanitize_utf8(std::string_view(pending_).substr(0, pending_.size() - keep));
  pending_.erase(0, pending_.size() - keep);
  // A "\r" that ended the last chunk may pair with a "\n" that starts this one.
  const std::size_t from = old_len > 0 ? old_len - 1 : 0;
  normalize_crlf(text_, from);

  std::vector<SseEvent> events;
  std::size_t start = 0;
  // The search steps back one more place because the "\r" just rewritten may be the second half of
  // a separator. With "a\n\r" stored and "\n" arriving, from is 2, the text becomes "a\n\n" and
  // the separator starts at 1.
  std::size_t search = from > 0 ? from - 1 : 0;
  for (;;) {
    const auto sep = text_.find("\n\n", std::max(start, search));
    if (sep == std::string::npos) break;
    if (auto e = parse_sse_block(std::string_view(text_).substr(start, sep - start))) events.push_back(std::move(*e));
    start = sep + 2;
  }
  text_.erase(0, start);
  // Measured after completed blocks are removed, so a large chunk made of whole events passes. On
  // failure the events parsed from this chunk are not returned.
  if (text_.size() + pending_.size() > kMaxPendingBlockBytes) {
    return make_error("SSE_READ_ERROR: event block larger than 4 MiB");
  }
  return events;
}

std::optional<SseEvent> SseReader::finish() {
  // No more bytes will come, so a character still incomplete is now decoded as bad input. The last
  // block needs no closing blank line to give its event.
  text_ += sanitize_utf8(pending_);
  pending_.clear();
  auto e = parse_sse_block(text_);
  text_.clear();
  return e;
}

std::string stream_event_message(const SseEvent& e) {
  OJson m = OJson::object();
  m["kind"] = "event";
  m["event"] = e.event;
  m["data"] = e.data;
  return dump_compact(m);
}

std::string stream_done_message(std::uint16_t status) {
  OJson m = OJson::object();
  m["kind"] = "done";
  m["status"] = status;
  return dump_compact(m);
}

std::string stream_error_message(std::string_view message, std::optional<std::uint16_t> status) {
  OJson m = OJson::object();
  m["kind"] = "error";
  m["message"] = std::string(message);
  if (status) {
    m["status"] = *status;
  } else {
    m["status"] = nullptr;
  }
  return dump_compact(m);
}

Task<CommandOutcome> relay_single_link(SyncClientState& client, std::string text, std::shared_ptr<PageChannel> on_event) {
  HttpRequest request = single_link_request(text, *client.token_store);
  request.idle_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kStreamIdleLimit);
  CancelOnExit guard{client.stream_http->open_stream(std::move(request))};
  HttpStream& stream = *guard.stream;

  StreamPiece head = co_await next_piece(stream);
  // Without a head there is no HTTP status, so the page's error message carries a null one.
  if (head.kind != StreamPiece::Kind::head) {
    const std::string m = network_error_text(head.kind == StreamPiece::Kind::failed ? head.error : "no reply");
    send_to(on_event, stream_error_message(m, std::nullopt));
    co_return make_error(m);
  }
  const std::uint16_t status = head.status;
  // Searches within the header value so that parameters such as "; charset=utf-8" do not matter.
  // An error status takes the plain path below even when its type is an event stream.
  const bool is_stream = is_2xx(status) && content_type_of(head.headers).find("text/event-stream") != std::string::npos;

  if (!is_stream) {
    std::string body;
    for (;;) {
      StreamPiece p = co_await next_piece(stream);
      if (p.kind == StreamPiece::Kind::data) {
        body += p.bytes;
        continue;
      }
      if (p.kind == StreamPiece::Kind::end) break;
      if (p.kind == StreamPiece::Kind::idle_timeout) co_return make_error("SSE_IDLE_TIMEOUT");
      // A body cut short is a failure, never an empty success.
      const std::string m = network_error_text(p.error);
      send_to(on_event, stream_error_message(m, status));
      co_return make_error(m);
    }
    // Decoded only once the body is whole, because a character may be split between two pieces.
    const std::string text_body = sanitize_utf8(body);
    if (is_2xx(status)) {
      send_to(on_event, stream_event_message({"result", text_body}));
      send_to(on_event, stream_done_message(status));
      co_return OJson(nullptr);
    }
    send_to(on_event, stream_error_message(text_body, status));
    co_return make_error("HTTP " + std::to_string(status));
  }

  SseReader reader;
  for (;;) {
    StreamPiece p = co_await next_piece(stream);
    switch (p.kind) {
      case StreamPiece::Kind::data: {
        auto events = reader.feed(p.bytes);
        if (!events) co_return make_error(events.error());
        for (const auto& e : *events) send_to(on_event, stream_event_message(e));
        continue;
      }
      case StreamPiece::Kind::end: {
        // The last event must go out before the done message that closes the relay.
        if (auto e = reader.finish()) send_to(on_event, stream_event_message(*e));
        send_to(on_event, stream_done_message(status));
        co_return OJson(nullptr);
      }
      case StreamPiece::Kind::idle_timeout:
        co_return make_error("SSE_IDLE_TIMEOUT");
      case StreamPiece::Kind::failed:
      // A second head in mid-body also ends the relay as a failure; "unexpected reply" stands in
      // when the piece has no error text.
      case StreamPiece::Kind::head:
        co_return make_error("SSE_READ_ERROR: " + (p.error.empty() ? std::string("unexpected reply") : p.error));
    }
  }
}

}  // namespace vesperly
