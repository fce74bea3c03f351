/*
 * Plays back prepared HTTP outcomes in place of a network. A test queues replies and streams with
 * the push calls; a send or an opened stream then records its request and takes the oldest entry
 * of the matching queue. An empty queue gives a failure at once rather than a wait, so a test that
 * scripts too little ends with an error text. One mutex guards the client's queues and record,
 * while an opened stream has its own lock and pieces.
 */
#include "cloud/scripted_http_client.h"

namespace vesperly {

namespace {

class ScriptedStream final : public HttpStream {
 public:
  explicit ScriptedStream(std::vector<StreamPiece> pieces) : pieces_(pieces.begin(), pieces.end()) {}
  void next(std::function<void(StreamPiece)> done) override {
    StreamPiece p;
    {
      std::lock_guard g(m_);
      // Cancelling wins over pieces still queued: with A and B scripted, a cancel after A makes
      // the next call answer "cancelled", and B is never delivered.
      if (cancelled_ || pieces_.empty()) {
        p = ScriptedHttpClient::failed(cancelled_ ? "cancelled" : "script ran out");
      } else {
        p = std::move(pieces_.front());
        pieces_.pop_front();
      }
    }
    // Runs after the lock is released, so the callback may call next or cancel on this stream;
    // std::mutex is not recursive.
    done(std::move(p));
  }
  void cancel() override {
    std::lock_guard g(m_);
    cancelled_ = true;
  }

 private:
  std::mutex m_;
  std::deque<StreamPiece> pieces_;
  bool cancelled_ = false;
};

}  // namespace

void ScriptedHttpClient::push_reply(HttpOutcome outcome) {
  std::lock_guard g(m_);
  replies_.push_back(std::move(outcome));
}

void ScriptedHttpClient::push_reply(std::uint16_t status, std::string body, std::vector<HttpHeader> headers) {
  HttpReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  push_reply(HttpOutcome(std::move(r)));
}

void ScriptedHttpClient::push_stream(std::vector<StreamPiece> pieces) {
  std::lock_guard g(m_);
  streams_.push_back(std::move(pieces));
}

std::vector<HttpRequest> ScriptedHttpClient::requests() const {
  std::lock_guard g(m_);
  return requests_;
}

StreamPiece ScriptedHttpClient::head(std::uint16_t status, std::string content_type) {
  StreamPiece p;
  p.kind = StreamPiece::Kind::head;
  p.status = status;
  if (!content_type.empty()) p.headers.push_back({"Content-Type", std::move(content_type)});
  return p;
}
StreamPiece ScriptedHttpClient::data(std::string bytes) {
  StreamPiece p;
  p.kind = StreamPiece::Kind::data;
  p.bytes = std::move(bytes);
  return p;
}
StreamPiece ScriptedHttpClient::end() {
  StreamPiece p;
  p.kind = StreamPiece::Kind::end;
  return p;
}
StreamPiece ScriptedHttpClient::failed(std::string error) {
  StreamPiece p;
  p.kind = StreamPiece::Kind::failed;
  p.error = std::move(error);
  return p;
}
StreamPiece ScriptedHttpClient::idle_timeout() {
  StreamPiece p;
  p.kind = StreamPiece::Kind::idle_timeout;
  return p;
}

void ScriptedHttpClient::send_impl(HttpRequest request, std::function<void(HttpOutcome)> done) {
  std::unique_lock g(m_);
  // Recorded before the queue is looked at, so requests() also shows a send that found no reply.
  requests_.push_back(std::move(request));
  if (replies_.empty()) {
    g.unlock();
    done(make_error("no scripted reply"));
    return;
  }
  HttpOutcome out = std::move(replies_.front());
  replies_.pop_front();
  // Unlocked first because the callback may send again or push a reply, and both take this mutex.
  g.unlock();
  done(std::move(out));
}

std::shared_ptr<HttpStream> ScriptedHttpClient::open_stream_impl(HttpRequest request) {
  std::lock_guard g(m_);
  requests_.push_back(std::move(request));
  if (streams_.empty()) return failed_stream("no scripted stream");
  auto s = std::make_shared<ScriptedStream>(std::move(streams_.front()));
  streams_.pop_front();
  return s;
}

}  // namespace vesperly
