// The notifier tests, or (with --serve FILE) the stand-in notification service on its own,
// as the session bus starts it for the program's integration tests: every notification is
// appended to FILE as one JSON line.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "core/json_strict.h"
#include "notification_service.h"

namespace {

int serve(const char* record_path) {
  std::FILE* out = std::fopen(record_path, "a");
  if (!out) return 2;
  // Runs until the bus goes away (exit on close) or a signal ends it; the service's thread
  // inherits the blocked signals, so sigwait below sees them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  using Service = vesperly::testing::StandInNotificationService;
  Service service(
      {"body", "actions"},
      [out](const Service::Notification& n) {
        vesperly::OJson line = vesperly::OJson::object();
        line["app_name"] = n.app_name;
        line["summary"] = n.summary;
        line["body"] = n.body;
        line["hints"] = n.string_hints;
        const std::string text = vesperly::dump_compact(line) + "\n";
        std::fwrite(text.data(), 1, text.size(), out);
        std::fflush(out);
      },
      true);
  if (!service.owns_name()) return 3;
  int sig = 0;
  sigwait(&set, &sig);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--serve") return serve(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
