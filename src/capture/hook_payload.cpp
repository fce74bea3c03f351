/*
 * Converts a page hook message from JSON into a HookPayload and back. Reading takes the fields one
 * after another through a RecordReader, and a missing or mistyped field ends it with an error.
 */
#include "capture/hook_payload.h"

#include <limits>

namespace vesperly {

Result<HookPayload> read_hook_payload(const Json& value) {
  auto reader = RecordReader::open(value, "struct HookPayload",
                                   {"kind", "transport", "method", "path", "status", "bytes", "body"}, true);
  if (!reader) return Error{reader.error()};
  const RecordReader& r = reader.value();
  HookPayload p;
  VESPERLY_TRY_ASSIGN(p.kind, r.text("kind"));
  VESPERLY_TRY_ASSIGN(p.transport, r.text("transport"));
  VESPERLY_TRY_ASSIGN(p.method, r.text("method"));
  VESPERLY_TRY_ASSIGN(p.path, r.text("path"));
  std::uint64_t status = 0;
  {
    // Read by hand, since the value must fit 16 bits: 65535 passes, 65536 and -1 give an integer
    // error, and 200.5 or a string gives a type error.
    auto raw = r.required("status", "u16");
    if (!raw) return Error{raw.error()};
    const Json& v = *raw.value();
    // nlohmann counts unsigned numbers as integers too, so this test comes first and the signed
    // branch sees only the rest.
    if (v.is_number_unsigned()) {
      status = v.get<std::uint64_t>();
      if (status > std::numeric_limits<std::uint16_t>::max()) return invalid_value_integer(v, "u16");
    } else if (v.is_number_integer()) {
      const auto n = v.get<std::int64_t>();
      if (n < 0 || n > std::numeric_limits<std::uint16_t>::max()) return invalid_value_integer(v, "u16");
      status = static_cast<std::uint64_t>(n);
    } else {
      return invalid_type(v, "u16");
    }
  }
  p.status = static_cast<std::uint16_t>(status);
  VESPERLY_TRY_ASSIGN(p.bytes, r.u64("bytes"));
  VESPERLY_TRY_ASSIGN(p.body, r.text("body"));
  return p;
}

OJson to_json(const HookPayload& p) {
  OJson j = OJson::object();
  j["kind"] = p.kind;
  j["transport"] = p.transport;
  j["method"] = p.method;
  j["path"] = p.path;
  j["status"] = p.status;
  j["bytes"] = p.bytes;
  j["body"] = p.body;
  return j;
}

}  // namespace vesperly
