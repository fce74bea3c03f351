// The test build: the same program, with endpoints, data folder and a control socket that
// tests and benchmarks set on the command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/control_socket.h"
#include "app/stall_probe.h"
#include "app/run.h"
#include "capture/sync_timings.h"
#include "core/clock.h"
#include "core/constants.h"
#include "platform/linux/gtk_shell.h"
#include "shell/url.h"

namespace {

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "vesperly-desktop-test: %s\n", problem.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vesperly;
  RunOptions options;
  Endpoints e;
  std::string control_path;
  bool no_waits = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--data-dir") {
      options.data_dir = value();
    } else if (arg == "--platform-origin") {
      e.platform_origin = value();
      auto u = parse_url(e.platform_origin);
      if (!u || u->scheme != "https" || u->host.empty()) usage("--platform-origin must be https://HOST[:PORT]");
      e.platform_domain = u->host;
    } else if (arg == "--cloud-base-url") {
      e.cloud_base_url = value();
    } else if (arg == "--ca-file") {
      e.extra_ca_file = value();
    } else if (arg == "--trust-cert") {
      e.trusted_cert_file = value();
    } else if (arg == "--control") {
      control_path = value();
    } else if (arg == "--clock-offset") {
      // As the `clock` operation, but before the first scheduler tick: a test started near a
      // schedule slot must not meet a scheduled run it did not ask for.
      const std::string v = value();
      char* end = nullptr;
      const long long seconds = std::strtoll(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0') usage("--clock-offset needs a whole number of seconds");
      system_program_clock().set_offset(std::chrono::seconds(seconds));
    } else if (arg == "--fast") {
      options.fast = true;
    } else if (arg == "--no-waits") {
      // Benchmarks of a whole run: the login waits and the page delay become exactly 0
      // (see no_wait_sync_timings). Takes precedence over --fast.
      no_waits = true;
    } else {
      usage("unknown option " + arg);
    }
  }
  replace_endpoints_for_tests(e);
  if (no_waits) {
    options.fast = false;
    set_sync_timings(no_wait_sync_timings());
  }

  static ControlOps ops;
  options.start_test_control = [control_path](App& app, GtkShell& shell) {
    add_builtin_control_ops(ops, app, shell);
    add_stall_probe_op(ops);
    app.control = &ops;
    if (control_path.empty()) return;
    if (auto st = start_control_socket(control_path, &ops); !st) {
      std::fprintf(stderr, "%s\n", st.error().c_str());
      std::exit(1);
    }
  };
  run(std::move(options));
}
