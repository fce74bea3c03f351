#pragma once
// The application handle that commands, tasks and the tray receive: the ports and the
// shared state, wired once by the program's start-up (or by a test).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vesperly {

class AppState;
class Runtime;
class Shell;
struct SyncClientState;
struct CaptureSnapshot;
class DesktopNotifier;
class DefaultBrowser;
class Tray;
class ControlOps;

struct App {
  Shell* shell = nullptr;
  Runtime* runtime = nullptr;
  AppState* state = nullptr;              // set by the setup hook
  SyncClientState* sync_client = nullptr;  // set by run()
  // Refreshes the tray menu and tooltip from a published snapshot; empty until the tray exists.
  std::function<void(const CaptureSnapshot&)> refresh_tray;
  // Starts the cloud registration of a run whose paging ended, with the run's trigger and
  // generation (runs detached); empty until the registration is wired in.
  std::function<void(std::string trigger, std::uint64_t generation)> start_registration;
  DesktopNotifier* notifier = nullptr;  // the desktop notifier (libnotify on Linux)
  DefaultBrowser* browser = nullptr;    // the default browser (xdg-open on Linux)
  // The notification-area icon "vesperly-tray"; empty when none could be made.
  std::shared_ptr<Tray> tray;
  // Starts a synchronisation run with a trigger text ("tray_manual" from the tray); wired by
  // the start-up to the capture run. Empty means no run can be started.
  std::function<void(std::string trigger)> spawn_sync_flow;
  // The test build's control operations (add yours with control->add); null in the shipped
  // program. `fast` is the test build's --fast option (benchmarks only).
  ControlOps* control = nullptr;
  bool fast = false;
};

}  // namespace vesperly
