#pragma once
// An HTTP client for unit tests: it records every request it is asked to send (after the
// port's shared checks) and answers from a queue of scripted outcomes, in order.
#include <deque>
#include <mutex>
#include <vector>

#include "ports/http_client.h"

namespace vesperly {

class ScriptedHttpClient final : public HttpClient {
 public:
  // Queues a whole reply (or a send failure) for the next `send`.
  void push_reply(HttpOutcome outcome);
  void push_reply(std::uint16_t status, std::string body, std::vector<HttpHeader> headers = {});
  // Queues the pieces of the next `open_stream`, answered one per `next`.
  void push_stream(std::vector<StreamPiece> pieces);

  std::vector<HttpRequest> requests() const;

  static StreamPiece head(std::uint16_t status, std::string content_type);
  static StreamPiece data(std::string bytes);
  static StreamPiece end();
  static StreamPiece failed(std::string error);
  static StreamPiece idle_timeout();

 protected:
  void send_impl(HttpRequest request, std::function<void(HttpOutcome)> done) override;
  std::shared_ptr<HttpStream> open_stream_impl(HttpRequest request) override;

 private:
  mutable std::mutex m_;
  std::vector<HttpRequest> requests_;
  std::deque<HttpOutcome> replies_;
  std::deque<std::vector<StreamPiece>> streams_;
};

}  // namespace vesperly
