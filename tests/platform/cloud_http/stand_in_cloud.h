/*
 * Runs the server as a child process for the lifetime of a StandInCloud. The constructor makes the
 * certificates, forks node and waits for one line of JSON on its stdout that names the ports. From
 * then on script, log, connections and reset each block on one HTTPS call to the port that also
 * serves the scripted replies. A test therefore scripts its replies, sends its requests and then
 * reads the log.
 */
#pragma once
// Starts the stand-in cloud (tests/stand-ins/cloud/server.mjs) over HTTPS with a fresh test CA,
// and talks to its control API. Everything stays on 127.0.0.1.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>

#include "core/json_strict.h"
#include "platform/linux/http_curl.h"
#include "ports/http_client.h"
#include "temp_dir.h"

namespace vesperly::testing {

inline std::filesystem::path source_root() {
#ifdef VESPERLY_SOURCE_DIR
  return VESPERLY_SOURCE_DIR;
#else
  // Four steps up from this header: cloud_http, platform, tests, then the root.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
#endif
}

class StandInCloud {
 public:
  StandInCloud() {
    const auto root = source_root();
    const auto certs = dir_.path() / "certs";
    const std::string make = "bash '" + (root / "tests/stand-ins/make-certs.sh").string() + "' '" + certs.string() + "'";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("make-certs.sh failed");
    ca_file_ = (certs / "ca.pem").string();
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const std::string server = (root / "tests/stand-ins/cloud/server.mjs").string();
      const std::string cert = (certs / "server.pem").string();
      const std::string key = (certs / "server.key").string();
      // execlp returns only if node could not be started. _exit then ends the child without
      // running the exit handlers or flushing the stdio buffers it copied from the parent.
      execlp("node", "node", server.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), "--hang-port",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // While the parent held this end open, a child that died early would never show as end of
    // file, and the read loop would hang.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    // Parsing without exceptions turns an empty or broken line into a discarded value, so the
    // error can quote what the child printed.
    auto info = Json::parse(line, nullptr, false);
    if (info.is_discarded()) throw std::runtime_error("the stand-in cloud did not start: " + line);
    port_ = info["port"].get<int>();
    hang_port_ = info["hangPort"].get<int>();
    closed_port_ = info["closedPort"].get<int>();
    auto c2 = make_curl_http_client({std::chrono::seconds(5), std::chrono::milliseconds(10000)}, ca_file_);
    if (!c2) throw std::runtime_error(c2.error());
    control_ = *c2;
  }
  ~StandInCloud() {
    control_.reset();
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child, so it has ended before the members, dir_ with the certificates among
      // them, are destroyed.
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string hang_base() const { return "https://127.0.0.1:" + std::to_string(hang_port_); }
  std::string closed_base() const { return "https://127.0.0.1:" + std::to_string(closed_port_); }
  const std::string& ca_file() const { return ca_file_; }

  void script(const std::string& method, const std::string& path, Json replies, bool sticky = false) {
    Json s = {{"method", method}, {"path", path}, {"replies", std::move(replies)}, {"sticky", sticky}};
    control("POST", "/__control/script", dump_compact(s));
  }
  Json log() { return Json::parse(control("GET", "/__control/log", std::nullopt)); }
  // The TLS connections since the last reset: {secureAt, closedAt, requests, controlRequests}.
  Json connections() { return Json::parse(control("GET", "/__control/connections", std::nullopt)); }
  void reset() { control("POST", "/__control/reset", std::string("{}")); }

 private:
  // Turns the asynchronous send into a blocking call. The callback shares ownership of the
  // promise, since set_value may still be running on another thread when get returns. A transport
  // error or a status other than 200 throws.
  std::string control(const std::string& method, const std::string& path, std::optional<std::string> body) {
    HttpRequest r;
    r.method = method;
    r.url = base() + path;
    r.body = std::move(body);
    auto p = std::make_shared<std::promise<HttpOutcome>>();
    auto f = p->get_future();
    control_->send(r, [p](HttpOutcome o) { p->set_value(std::move(o)); });
    auto out = f.get();
    if (!out || out->status != 200) throw std::runtime_error("control call failed: " + path);
    return out->body;
  }

  TempDir dir_;
  std::string ca_file_;
  pid_t pid_ = -1;
  int port_ = 0, hang_port_ = 0, closed_port_ = 0;
  std::shared_ptr<HttpClient> control_;
};

}  // namespace vesperly::testing
