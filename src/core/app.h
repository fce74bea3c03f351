#pragma once
// The application handle that commands, tasks and the tray receive: the ports and the
// shared state, wired once by the program's start-up (or by a test).
#include <functional>

namespace vesperly {

class AppState;
class Runtime;
class Shell;
struct SyncClientState;
struct CaptureSnapshot;

struct App {
  Shell* shell = nullptr;
  Runtime* runtime = nullptr;
  AppState* state = nullptr;              // set by the setup hook
  SyncClientState* sync_client = nullptr;  // set by run()
  // Refreshes the tray menu and tooltip from a published snapshot; empty until the tray exists.
  std::function<void(const CaptureSnapshot&)> refresh_tray;
};

}  // namespace vesperly
