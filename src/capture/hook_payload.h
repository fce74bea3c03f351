#pragma once
// One message of the page hook (the argument `payload` of ingest_xhr_capture).
#include <cstdint>
#include <string>

#include "core/json_strict.h"
#include "core/result.h"

namespace vesperly {

struct HookPayload {
  std::string kind;
  std::string transport;
  std::string method;
  std::string path;
  std::uint16_t status = 0;
  std::uint64_t bytes = 0;
  std::string body;
  bool operator==(const HookPayload&) const = default;
};

// All seven keys are required and well typed; other keys are ignored; the array of the seven
// values in field order is read too.
Result<HookPayload> read_hook_payload(const Json& value);
OJson to_json(const HookPayload& p);

}  // namespace vesperly
