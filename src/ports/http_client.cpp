#include "ports/http_client.h"

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vesperly {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

class FailedStream final : public HttpStream {
 public:
  explicit FailedStream(std::string error) : error_(std::move(error)) {}
  void next(std::function<void(StreamPiece)> done) override {
    StreamPiece p;
    p.kind = StreamPiece::Kind::failed;
    p.error = error_;
    done(std::move(p));
  }
  void cancel() override {}

 private:
  std::string error_;
};

}  // namespace

bool HttpCancel::cancel() {
  std::function<void()> stop;
  {
    std::lock_guard g(m_);
    if (cancelled_) return false;
    cancelled_ = true;
    stop = std::move(stop_);
    stop_ = nullptr;
  }
  if (stop) stop();
  return true;
}

bool HttpCancel::cancelled() const {
  std::lock_guard g(m_);
  return cancelled_;
}

void HttpCancel::on_cancel(std::function<void()> stop) {
  {
    std::lock_guard g(m_);
    if (!cancelled_) {
      stop_ = std::move(stop);
      return;
    }
  }
  stop();
}

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (ascii_iequal(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::optional<std::string> check_request_headers(const std::vector<HttpHeader>& headers) {
  for (const auto& h : headers) {
    if (h.name.empty()) return std::string("empty header name");
    for (char c : h.name) {
      if (!is_token_char(static_cast<unsigned char>(c))) return "invalid header name " + h.name;
    }
    for (char c : h.value) {
      // The value itself is never repeated: it may be the bearer token.
      if (c == '\r' || c == '\n' || c == '\0') return "header " + h.name + " has a line break or NUL in its value";
    }
  }
  return std::nullopt;
}

void HttpClient::send(HttpRequest request, std::function<void(HttpOutcome)> done) {
  if (auto bad = check_request_headers(request.headers)) {
    done(make_error(*bad));
    return;
  }
  send_impl(std::move(request), std::move(done));
}

std::shared_ptr<HttpStream> HttpClient::open_stream(HttpRequest request) {
  if (auto bad = check_request_headers(request.headers)) return failed_stream(*bad);
  return open_stream_impl(std::move(request));
}

std::shared_ptr<HttpStream> failed_stream(std::string error) { return std::make_shared<FailedStream>(std::move(error)); }

namespace {

// Starts `start(callback)` and resumes the awaiting task on its own executor with the value the
// callback receives. The operation's state lives in the initiation, not in a coroutine
// parameter, so nothing is moved through a coroutine frame.
template <class T, class Start>
auto resume_with(asio::any_io_executor ex, Start start) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      [ex](auto handler, Start start) {
        using Handler = decltype(handler);
        auto h = std::make_shared<Handler>(std::move(handler));
        start([h, ex](T value) mutable {
          asio::post(ex, [h, value = std::move(value)]() mutable { std::move(*h)(std::move(value)); });
        });
      },
      asio::use_awaitable, std::move(start));
}

}  // namespace

// g++ 12 destroys a lambda temporary that carries owning captures twice when it is built inside
// a co_await expression. The start functions below capture only a reference and a pointer
// into this frame, and the operation is a named local before it is awaited.
Task<HttpOutcome> fetch(HttpClient& client, HttpRequest request) {
  auto ex = co_await asio::this_coro::executor;
  HttpRequest* req = &request;
  auto op = resume_with<HttpOutcome>(ex, [&client, req](std::function<void(HttpOutcome)> done) {
    client.send(std::move(*req), std::move(done));
  });
  co_return co_await std::move(op);
}

Task<StreamPiece> next_piece(HttpStream& stream) {
  auto ex = co_await asio::this_coro::executor;
  HttpStream* s = &stream;
  auto op = resume_with<StreamPiece>(ex, [s](std::function<void(StreamPiece)> done) { s->next(std::move(done)); });
  co_return co_await std::move(op);
}

bool is_2xx(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace vesperly
