/*
 * Checks how server-sent events are decoded and how the relay passes a streamed cloud reply on to
 * a page channel. The block parser and the UTF-8 tail check are called on plain strings, then a
 * reader is fed chunks cut at awkward places and its output is compared chunk by chunk. The relay
 * tests queue a scripted reply on the streaming client, run the coroutine to its end and read back
 * the JSON messages the recording channel gathered. The script has to be queued before the relay
 * runs.
 */
#include "cloud/event_stream.h"

#include <gtest/gtest.h>

#include "cloud_fixture.h"

namespace vesperly::testing {
namespace {

// UTF-8 form of U+FFFD, which the expected texts carry where the input bytes were not valid UTF-8.
const std::string kFffd = "\xef\xbf\xbd";

TEST(ParseSseBlock, Fields) {
  struct Case {
    std::string block;
    std::optional<SseEvent> out;
  };
  // An event needs a data line: "event: x" alone gives nothing, while a bare "data:" gives an
  // event with empty data. Whitespace before a value goes but whitespace after it stays, and
  // several data lines are joined by a newline. The last event name wins, and a blank one falls
  // back to "message".
  const Case cases[] = {
      {"data: hello", SseEvent{"message", "hello"}},
      {"event: progress\r\ndata: 42\r\n", SseEvent{"progress", "42"}},
      {"data: a\ndata:  b", SseEvent{"message", "a\nb"}},
      {"data:", SseEvent{"message", ""}},
      {": ping", std::nullopt},
      {"event: x", std::nullopt},
      {"event:   \ndata: d", SseEvent{"message", "d"}},
      {"event: a\nevent: b\ndata: d", SseEvent{"b", "d"}},
      {"id: 1\nretry: 5\nfield\n\ndata: z", SseEvent{"message", "z"}},
      {"   \n\t ", std::nullopt},
      {"\n\n  data: lead", SseEvent{"message", "lead"}},  // trimmed before the lines are read
      {"data:\u3000wide", SseEvent{"message", "wide"}},
      {"data: a \ndata: ", SseEvent{"message", "a \n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(parse_sse_block(c.block), c.out);
  }
}

// The result counts the bytes at the end that may still grow into a character, so they can be held
// back for the next chunk. Of the three-byte character e5 ad 97, two bytes present give 2; once
// the third is there, nothing waits.
TEST(CutOffTail, OnlyAValidBeginningWaits) {
  EXPECT_EQ(cut_off_utf8_tail("abc"), 0u);
  EXPECT_EQ(cut_off_utf8_tail("a\xe5"), 1u);
  EXPECT_EQ(cut_off_utf8_tail("a\xe5\xad"), 2u);
  EXPECT_EQ(cut_off_utf8_tail("a\xe5\xad\x97"), 0u);  // complete
  EXPECT_EQ(cut_off_utf8_tail("a\xf0\x9f\x98"), 3u);
  // ff cannot start a UTF-8 character, so no later byte could complete it.
  EXPECT_EQ(cut_off_utf8_tail("a\xff"), 0u);
  EXPECT_EQ(cut_off_utf8_tail("a\xe0\x80"), 0u);  // can never become valid
  EXPECT_EQ(cut_off_utf8_tail("\x80\x80"), 0u);
}

// The reader fed a list of chunks: the events each chunk completes, then what the end gives.
struct Feed {
  // Has one entry per accepted chunk, empty when the chunk completed no event, so positions match
  // those of the input.
  std::vector<std::vector<SseEvent>> per_chunk;
  std::optional<SseEvent> at_end;
  // When this is set, at_end was never asked for and per_chunk stops before the refused chunk.
  std::optional<std::string> error;
};

// One reader serves the whole list, because half a block or half a character has to survive from
// one chunk to the next.
Feed feed_all(const std::vector<std::string>& chunks) {
  SseReader reader;
  Feed f;
  for (const auto& c : chunks) {
    auto r = reader.feed(c);
    if (!r) {
      f.error = r.error();
      return f;
    }
    f.per_chunk.push_back(*r);
  }
  // Comes after the last chunk, since it hands out a block that had no closing blank line.
  f.at_end = reader.finish();
  return f;
}

TEST(SseReader, ChunkBoundaries) {
  using E = SseEvent;
  using V = std::vector<SseEvent>;
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<V> per_chunk;
    std::optional<E> at_end;
  };
  // In "crlf split across chunks" the blank line after "data: a" is complete only with the first
  // byte of the third chunk, so both events appear there. Bad bytes are replaced one by one in the
  // c0 af case, which gives two replacement characters.
  const Case cases[] = {
      {"one block", {"data: hello\n\n"}, {{E{"message", "hello"}}}, std::nullopt},
      {"block over two chunks", {"da", "ta: x\n\n"}, {{}, {E{"message", "x"}}}, std::nullopt},
      {"two blocks in one chunk", {"data: 1\n\nevent: e\ndata: 2\n\n"}, {{E{"message", "1"}, E{"e", "2"}}}, std::nullopt},
      {"crlf blocks", {"event: progress\r\ndata: 42\r\n\r\n"}, {{E{"progress", "42"}}}, std::nullopt},
      {"crlf split across chunks", {"data: a\r", "\n\r", "\ndata: b\r\n\r\n"}, {{}, {}, {E{"message", "a"}, E{"message", "b"}}},
       std::nullopt},
      {"blank line split across chunks", {"data: a\n", "\n"}, {{}, {E{"message", "a"}}}, std::nullopt},
      {"character split across chunks", {"data: \xe5", "\xad\x97\n\n"}, {{}, {E{"message", "字"}}}, std::nullopt},
      {"four-byte character in three chunks", {"data: \xf0\x9f", "\x98", "\x80\n\n"}, {{}, {}, {E{"message", "😀"}}},
       std::nullopt},
      {"a lone 0xFF", {"data: a\xff" "b\n\n"}, {{E{"message", "a" + kFffd + "b"}}}, std::nullopt},
      {"every bad sequence of a chunk is replaced", {"data: \xff x \xc0\xaf y\n\n"},
       {{E{"message", kFffd + " x " + kFffd + kFffd + " y"}}}, std::nullopt},
      {"0xFF then the end", {"data: \xff x\n\n"}, {{E{"message", kFffd + " x"}}}, std::nullopt},
      {"no final blank line", {"data: 1\n\ndata: last"}, {{E{"message", "1"}}}, E{"message", "last"}},
      {"cut-off character at the end", {"data: a\xe5\xad"}, {{}}, E{"message", "a" + kFffd}},
      {"comments and empty blocks", {": ping\n\n\n\nevent: x\n\n"}, {{}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Feed f = feed_all(c.chunks);
    ASSERT_FALSE(f.error) << *f.error;
    EXPECT_EQ(f.per_chunk, c.per_chunk);
    EXPECT_EQ(f.at_end, c.at_end);
  }
}

TEST(SseReader, AnUnfinishedBlockLargerThanFourMiBEndsTheRelay) {
  SseReader reader;
  // Holds no line break, so fed pieces pile up in one unfinished block.
  const std::string piece(1024 * 1024, 'a');
  ASSERT_TRUE(reader.feed("data: ").ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.feed(piece).ok());
  // Complete blocks never count, however large.
  ASSERT_TRUE(reader.feed("\n\ndata: " + piece + piece + piece + piece.substr(10) + "\n\n").ok());
  // The chunk before closed both blocks and left nothing pending, although it and the 3 MiB
  // already waiting came to more than 4 MiB. Here 4 * 1048576 + 1 bytes arrive without a blank
  // line, one byte over the limit.
  auto r = reader.feed(piece + piece + piece + piece + "b");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("SSE_READ_ERROR: ")) << r.error();
}

class Relay : public ::testing::Test {
 protected:
  // Queues the pieces, then blocks until the relay has finished, so the channel can be read
  // straight afterwards.
  CommandOutcome relay(std::vector<StreamPiece> pieces, std::string text = "hi") {
    w.stream_http->push_stream(std::move(pieces));
    return run_task(relay_single_link(w.client, std::move(text), channel));
  }
  CloudWorld w;
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  using H = ScriptedHttpClient;
};

TEST_F(Relay, StreamIsRelayedEventByEventThenDone) {
  w.store->put_raw(" tok ");
  // The content type is matched without regard to letter case or the charset parameter. The word
  // "event" is cut between two pieces, and "data: last" has no blank line, so it is delivered when
  // the stream ends, ahead of "done".
  auto r = relay({H::head(200, "Text/Event-Stream; charset=utf-8"), H::data("data: hello\n\nev"),
                  H::data("ent: p\ndata: 1\n\n"), H::data("data: last"), H::end()},
                 " say \"hi\" ");
  ASSERT_TRUE(r.ok()) << r.error();
  // The outcome itself is null; what the page gets travels through the channel.
  EXPECT_TRUE(r->json().is_null());
  EXPECT_EQ(channel->messages(),
            (std::vector<std::string>{R"({"kind":"event","event":"message","data":"hello"})",
                                      R"({"kind":"event","event":"p","data":"1"})",
                                      R"({"kind":"event","event":"message","data":"last"})", R"({"kind":"done","status":200})"}));
  auto req = w.stream_http->requests().at(0);
  EXPECT_EQ(req.body, std::optional<std::string>(R"({"text":" say \"hi\" "})"));
  // Relies on Authorization being the last header added, and shows that the stored " tok " is
  // trimmed.
  EXPECT_EQ(req.headers.back().value, "Bearer tok");
  EXPECT_EQ(req.idle_timeout, std::optional<std::chrono::milliseconds>(std::chrono::seconds(120)));
  EXPECT_TRUE(w.capture_events().empty()) << "the relay touches no shared state";
}

TEST_F(Relay, Outcomes) {
  struct Case {
    const char* name;
    std::vector<StreamPiece> pieces;
    std::vector<std::string> messages;
    std::optional<std::string> error;
  };
  // The status decides first: a 404 becomes an error message even with the event-stream type. A
  // plain successful reply is gathered into a single "result" event. When a running stream breaks,
  // the channel gets no error message and the unfinished "data: 2" is dropped; the failure shows
  // in the returned outcome.
  const Case cases[] = {
      {"plain JSON reply", {H::head(200, "application/json"), H::data("{\"a\":"), H::data("1}"), H::end()},
       {R"({"kind":"event","event":"result","data":"{\"a\":1}"})", R"({"kind":"done","status":200})"}, std::nullopt},
      {"plain reply with a bad byte", {H::head(201, ""), H::data("x\xff"), H::end()},
       {"{\"kind\":\"event\",\"event\":\"result\",\"data\":\"x" + kFffd + "\"}", R"({"kind":"done","status":201})"},
       std::nullopt},
      {"404 with the event-stream type", {H::head(404, "text/event-stream"), H::data("data: nope\n\n"), H::end()},
       {R"({"kind":"error","message":"data: nope\n\n","status":404})"}, "HTTP 404"},
      {"no server", {H::failed("Couldn't connect to server")},
       {R"({"kind":"error","message":"NETWORK_ERROR: Couldn't connect to server","status":null})"},
       "NETWORK_ERROR: Couldn't connect to server"},
      {"silent stream", {H::head(200, "text/event-stream"), H::data("data: 1\n\n"), H::idle_timeout()},
       {R"({"kind":"event","event":"message","data":"1"})"}, "SSE_IDLE_TIMEOUT"},
      {"stream cut", {H::head(200, "text/event-stream"), H::data("data: 1\n\ndata: 2"), H::failed("Recv failure")},
       {R"({"kind":"event","event":"message","data":"1"})"}, "SSE_READ_ERROR: Recv failure"},
      {"plain reply cut short", {H::head(200, "application/json"), H::data("{"), H::failed("Transferred a partial file")},
       {R"({"kind":"error","message":"NETWORK_ERROR: Transferred a partial file","status":200})"},
       "NETWORK_ERROR: Transferred a partial file"},
      {"plain reply silent", {H::head(200, "application/json"), H::idle_timeout()}, {}, "SSE_IDLE_TIMEOUT"},
      {"content type not printable", {H::head(200, "text/event-stream\x01"), H::data("data: 1\n\n"), H::end()},
       {R"({"kind":"event","event":"result","data":"data: 1\n\n"})", R"({"kind":"done","status":200})"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per case keeps scripted replies and the token store from leaking into the next
    // one.
    CloudWorld fresh;
    auto ch = std::make_shared<RecordingChannel>();
    fresh.stream_http->push_stream(c.pieces);
    auto r = run_task(relay_single_link(fresh.client, "x", ch));
    EXPECT_EQ(ch->messages(), c.messages);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}

TEST_F(Relay, NoTokenOrBlankTokenSendsNoAuthorization) {
  for (std::optional<std::string> raw : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    CloudWorld fresh;
    fresh.store->put_raw(raw);
    fresh.stream_http->push_stream({H::head(200, "text/event-stream"), H::end()});
    // No channel is passed, and the relay still has to finish successfully.
    ASSERT_TRUE(run_task(relay_single_link(fresh.client, "x", nullptr)).ok());
    const auto sent = fresh.stream_http->requests();
    // Must hold before sent[0] is read, and stops the header loop from passing on a request that
    // was never made.
    ASSERT_EQ(sent.size(), 1u);
    for (const auto& h : sent[0].headers) EXPECT_NE(h.name, "Authorization");
  }
}

}  // namespace
}  // namespace vesperly::testing
