#pragma once
// The HTTP client port of the cloud calls. The real backend is libcurl (platform/linux), driven
// by a thread of its own, so a long request never pins a worker of the task runtime; tests use
// ScriptedHttpClient.
//
// The public, non-virtual members hold the rules every backend shares (header values are
// checked for CR, LF and NUL before anything is sent) and then call the backend.
//
// Threads: every member may be called from any thread; callbacks run on a thread of the
// backend (or, for the scripted fake, inside the call). From a task, use `fetch` and
// `next_piece`, which resume on the task's own executor.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/runtime.h"

namespace vesperly {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// Lets the one who sent a whole-reply request stop it from any thread: the backend ends the
// transfer at once and drops its connection, so the server sees the client hang up, and the
// request's `done` gets the failure kHttpCancelled (a reply whose head had come carries it as
// its `body_error`). A reply that had already arrived whole is answered as it is.
class HttpCancel {
 public:
  // True when this call stopped it (false when it had been cancelled before).
  bool cancel();
  bool cancelled() const;
  // For a backend: `stop` runs once on cancel, on the cancelling thread, or at once here when
  // the request has been cancelled already. One hook per request.
  void on_cancel(std::function<void()> stop);

 private:
  mutable std::mutex m_;
  bool cancelled_ = false;
  std::function<void()> stop_;
};

inline constexpr std::string_view kHttpCancelled = "cancelled";

struct HttpRequest {
  std::string method;  // upper case
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order, nothing else of the program's own
  std::optional<std::string> body;
  // After the reply head has arrived, the longest wait for the next piece of the body; none
  // means no such limit.
  std::optional<std::chrono::milliseconds> idle_timeout;
  // Set to make the request cancellable (`send` only; a stream has its own `cancel`).
  std::shared_ptr<HttpCancel> cancel;
};

// A whole reply. The status is there even when the body could not be read to its end; then
// `body_error` names the cause and `body` holds what arrived.
struct HttpReply {
  std::uint16_t status = 0;
  std::vector<HttpHeader> headers;
  std::string body;
  std::optional<std::string> body_error;
  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// Err: the request could not be built or sent, or no reply head arrived (a send failure).
using HttpOutcome = Result<HttpReply>;

// One step of a streamed reply: first `head` (or `failed` when none arrives), then `data`
// pieces, then `end`, `failed` or `idle_timeout`.
struct StreamPiece {
  enum class Kind { head, data, end, failed, idle_timeout };
  Kind kind = Kind::failed;
  std::uint16_t status = 0;          // head
  std::vector<HttpHeader> headers;   // head
  std::string bytes;                 // data
  std::string error;                 // failed
};

class HttpStream {
 public:
  virtual ~HttpStream() = default;
  // Calls `done` exactly once with the next piece, from any thread. One call at a time.
  virtual void next(std::function<void(StreamPiece)> done) = 0;
  // Stops the transfer; a pending `next` still gets its answer (`failed`).
  virtual void cancel() = 0;
};

class HttpClient;

struct HttpClientSettings {
  std::chrono::milliseconds connect_timeout{0};
  std::optional<std::chrono::milliseconds> total_timeout;  // none: no total limit
};

// Makes a client of one backend with the given settings (the start-up hands the real one to
// build_sync_client_state; a benchmark or a test may hand another).
using HttpClientFactory = std::function<Result<std::shared_ptr<HttpClient>>(HttpClientSettings)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends the request and reads the whole reply; `done` is called exactly once.
  void send(HttpRequest request, std::function<void(HttpOutcome)> done);
  // Sends the request and hands out its reply piece by piece.
  std::shared_ptr<HttpStream> open_stream(HttpRequest request);
  // Gets ready for requests to `base_url` before the first one: a backend may load its library
  // and read its trust store in the call (so call it from a thread that may wait) and resolve and
  // reach the host on its own thread. It never sends a request; a failure is left for the first
  // request to meet.
  virtual void prepare_for(std::string base_url) { (void)base_url; }

 protected:
  virtual void send_impl(HttpRequest request, std::function<void(HttpOutcome)> done) = 0;
  virtual std::shared_ptr<HttpStream> open_stream_impl(HttpRequest request) = 0;
};

// A stream that fails at once with `error` (a request refused before it is sent).
std::shared_ptr<HttpStream> failed_stream(std::string error);

// The text of a refused header, or nothing when every name and value may be sent. A value
// with CR, LF or NUL would inject a header of its own (libcurl does not refuse it).
std::optional<std::string> check_request_headers(const std::vector<HttpHeader>& headers);

// From a task: the whole reply, resuming on the task's executor.
Task<HttpOutcome> fetch(HttpClient& client, HttpRequest request);
// From a task: the next piece of a stream, resuming on the task's executor.
Task<StreamPiece> next_piece(HttpStream& stream);

bool is_2xx(std::uint16_t status);

}  // namespace vesperly
