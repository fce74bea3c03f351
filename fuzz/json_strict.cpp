// The strict JSON layer: any bytes, and the same bytes inside deep nesting. A value that is
// accepted must be within the depth limit and must survive a write and a second read intact.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/json_strict.h"
#include "fuzz_check.h"

namespace {

using vesperly::Json;

// Depth counted without recursion: nesting is exactly what is being fuzzed.
std::size_t container_depth(const Json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const auto& child : *v) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

void read_as_record(const Json& v) {
  auto rr = vesperly::RecordReader::open(v, "struct Fuzzed", {"a", "b", "c", "d", "e", "f", "g"}, true);
  if (!rr) return;
  const auto& r = rr.value();
  (void)r.text("a");
  (void)r.boolean("b");
  (void)r.u64("c");
  (void)r.u32("d");
  (void)r.i64("e");
  (void)r.text_list("f");
  (void)r.opt_text("g");
  (void)r.opt_u64("a");
  (void)r.opt_boolean("b");
  (void)r.required("c", "u64");
  (void)vesperly::json_variant(v, {"one", "two"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how many arrays wrap the rest (0 to 765 levels).
  const std::size_t wrap = static_cast<std::size_t>(data[0]) * 3;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto parsed = vesperly::parse_strict_json(text);
  std::size_t depth = 0;
  if (parsed) {
    const Json& v = parsed.value();
    depth = container_depth(v);
    FUZZ_CHECK(depth <= vesperly::kMaxJsonDepth);
    const std::string written = vesperly::dump_compact(v);
    auto again = vesperly::parse_strict_json(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.value() == v);
    (void)vesperly::describe_json_value(v);
    read_as_record(v);
    if (v.is_structured()) {
      for (const auto& child : v) read_as_record(child);
    }
  } else {
    FUZZ_CHECK(!parsed.error().empty());
  }

  if (wrap > 0) {
    std::string wrapped(wrap, '[');
    wrapped += text;
    wrapped.append(wrap, ']');
    auto deep = vesperly::parse_strict_json(wrapped);
    if (deep) FUZZ_CHECK(container_depth(deep.value()) <= vesperly::kMaxJsonDepth);
    if (parsed) FUZZ_CHECK(deep.ok() == (wrap + depth <= vesperly::kMaxJsonDepth));
  }
  return 0;
}
