#pragma once
// A small world for the cloud client's tests: a state on a temporary folder, the recording
// shell, the scripted HTTP client and the in-memory token store, and a way to run one task.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/scripted_http_client.h"
#include "cloud/sync_client.h"
#include "core/app.h"
#include "core/state.h"
#include "fake_shell.h"
#include "ports/token_store.h"
#include "temp_dir.h"

namespace vesperly::testing {

// Runs one task to its end on a private io_context.
template <class T>
T run_task(Task<T> task) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(
      io, [&]() -> Task<void> { out.emplace(co_await std::move(task)); }, asio::detached);
  io.run();
  return std::move(*out);
}

class RecordingChannel final : public PageChannel {
 public:
  void send(std::string m) override {
    std::lock_guard g(m_);
    messages_.push_back(std::move(m));
  }
  std::vector<std::string> messages() {
    std::lock_guard g(m_);
    return messages_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> messages_;
};

struct CloudWorld {
  TempDir dir;
  FakeShell shell;
  std::shared_ptr<ScriptedHttpClient> sync_http = std::make_shared<ScriptedHttpClient>();
  std::shared_ptr<ScriptedHttpClient> stream_http = std::make_shared<ScriptedHttpClient>();
  std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
  SyncClientState client{sync_http, stream_http, store};
  AppState state{dir.path() / "workspace", dir.path() / "desktop-config.json", dir.path() / "douyin-webview", false};
  App app;

  CloudWorld() {
    app.shell = &shell;
    app.state = &state;
    app.sync_client = &client;
  }

  std::vector<FakeShell::Event> capture_events() {
    std::vector<FakeShell::Event> out;
    for (auto& e : shell.events()) {
      if (e.event == "capture-updated") out.push_back(e);
    }
    return out;
  }
  std::vector<std::string> logs() {
    auto l = state.lock();
    return {l->logs.begin(), l->logs.end()};
  }
};

inline std::vector<std::pair<std::string, std::string>> header_pairs(const HttpRequest& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : r.headers) out.emplace_back(h.name, h.value);
  return out;
}

}  // namespace vesperly::testing
