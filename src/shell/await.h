#pragma once
// Turns the shell's callback operations into awaitables: a task posts the call to the UI
// thread and resumes on its own executor when the answer comes back. It never blocks a
// worker waiting for the UI.
#include <memory>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime.h"

namespace vesperly {

// `start` receives a callback taking one T; call it exactly once, from any thread.
template <class T, class Start>
Task<T> await_callback(Start start) {
  auto ex = co_await asio::this_coro::executor;
  // The operation is a named variable, not a temporary inside the co_await expression: g++ 12
  // destroys such temporaries twice, and the initiation owns `start`.
  auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      [start = std::move(start), ex](auto handler) mutable {
        using Handler = decltype(handler);
        auto h = std::make_shared<Handler>(std::move(handler));
        start([h, ex](T value) mutable {
          asio::post(ex, [h, value = std::move(value)]() mutable { std::move(*h)(std::move(value)); });
        });
      },
      asio::use_awaitable);
  T result = co_await std::move(operation);
  co_return result;
}

}  // namespace vesperly
