/*
 * Reads one request line, finds the handler registered under its `op` and turns whatever comes of
 * it into one response line. Failures before the handler runs answer directly; from then on
 * answers go through a guarded reply.
 */
#include "shell/control_ops.h"

#include <atomic>
#include <exception>
#include <memory>

namespace vesperly {

void ControlOps::add(std::string op, ControlHandler handler) { ops_[std::move(op)] = std::move(handler); }

bool ControlOps::has(std::string_view op) const { return ops_.find(op) != ops_.end(); }

std::string control_response(const Json& id, const Result<Json>& result) {
  OJson out;
  out["id"] = OJson::parse(dump_compact(id));
  out["ok"] = result.ok();
  if (result) {
    out["result"] = OJson::parse(dump_compact(result.value()));
  } else {
    out["error"] = result.error();
  }
  return dump_compact(out);
}

void ControlOps::handle_line(std::string_view line, std::function<void(std::string)> answer) const {
  auto request = parse_strict_json(line);
  if (!request) return answer(control_response(nullptr, make_error("malformed request: " + request.error())));
  if (!request->is_object()) return answer(control_response(nullptr, make_error("a request is a JSON object")));
  const Json id = request->value("id", Json(nullptr));
  const auto op = request->find("op");
  if (op == request->end() || !op->is_string()) return answer(control_response(id, make_error("missing `op`")));
  const auto it = ops_.find(op->get<std::string>());
  if (it == ops_.end()) return answer(control_response(id, make_error("unknown op " + op->get<std::string>())));

  // Copies of reply share this flag, so the first answer wins from whichever thread it comes. A
  // handler that replies and then throws has its exception dropped as a second answer.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto reply = [answer, id, answered](Result<Json> r) {
    if (answered->exchange(true)) return;
    answer(control_response(id, r));
  };
  try {
    // The request lives only until handle_line returns; a handler that answers later must copy
    // what it needs from it.
    it->second(*request, reply);
  } catch (const std::exception& e) {
    reply(make_error(std::string("internal error: ") + e.what()));
  }
}

}  // namespace vesperly
