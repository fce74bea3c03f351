#pragma once
// The test build's control interface: JSON lines, one request per line
// ({"id": N, "op": "...", ...}), one response per line ({"id": N, "ok": true, "result": ...} or
// {"id": N, "ok": false, "error": "text"}). The shipped program has no registry at all
// (App::control stays null), so nothing here is reachable in it.
//
// Operations are registered by name; any part of the program adds its own (the tray its
// `tray` and `tray_click`, for example). Handlers run on the UI thread and answer exactly
// once, from any thread.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/json_strict.h"
#include "core/result.h"

namespace vesperly {

using ControlReply = std::function<void(Result<Json>)>;
using ControlHandler = std::function<void(const Json& request, ControlReply reply)>;

class ControlOps {
 public:
  // Adds an operation, or replaces the one of that name.
  void add(std::string op, ControlHandler handler);
  bool has(std::string_view op) const;

  // Handles one request line; `answer` gets the response line (without the newline) exactly
  // once. Malformed requests, unknown operations, errors and exceptions of a handler all
  // become ok:false responses.
  void handle_line(std::string_view line, std::function<void(std::string)> answer) const;

 private:
  std::map<std::string, ControlHandler, std::less<>> ops_;
};

std::string control_response(const Json& id, const Result<Json>& result);

}  // namespace vesperly
