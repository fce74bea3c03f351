#pragma once
// Strict JSON reading and the one JSON writer of the program.
//
// Reading: exactly one value, no byte-order mark, nothing but white space after it, no key
// given twice in any object, bounded nesting. Records are then read field by field with
// RecordReader, whose error texts follow the usual "missing field `x`" /
// "invalid type: ..., expected ..." wording and keep the record's expected-type text
// (for example "struct PersistedConfig").
//
// Writing: records are built as ordered_json (keys in the order the record gives them) and
// dumped compact or with two-space indentation; escaping is minimal (quotation mark,
// backslash and control characters), and invalid UTF-8 becomes U+FFFD instead of throwing.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vesperly {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack of any
// later recursive walk over the value.
inline constexpr std::size_t kMaxJsonDepth = 256;

Result<Json> parse_strict_json(std::string_view text);

// The deepest nesting of arrays and objects in a JSON text (strings skipped), counted without
// parsing. For text that must be read by nlohmann's own parser (which keeps the last of two
// equal keys) and has no depth bound: a value deeper than kMaxJsonDepth would exhaust the stack
// of the recursive writer.
std::size_t json_nesting_depth(std::string_view text);

std::string dump_compact(const OJson& value);
std::string dump_pretty(const OJson& value);
std::string dump_compact(const Json& value);

// Writes JSON text straight into a buffer, for records on a hot path (the snapshot on every
// published change, the capture export after every page). Keys are written in call order;
// strings are escaped like dump_compact. Use one of the two layouts below.
class JsonTextWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);
  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(const std::optional<std::string>& s);
  void value(std::uint64_t n);
  void value(std::uint32_t n) { value(static_cast<std::uint64_t>(n)); }
  void value(std::int64_t n);
  void value(bool b);
  void null();
  // An already serialised JSON value.
  void raw(std::string_view json);
  std::string take() { return std::move(out_); }

 protected:
  // indent 0: the layout of dump_compact; 2: that of dump_pretty (two spaces per level,
  // ": " after a key, "[]" and "{}" when empty).
  JsonTextWriter(int indent, std::string buffer) : out_(std::move(buffer)), indent_(indent) { out_.clear(); }

 private:
  void open(char c);
  void close(char c);
  void separate();
  std::string out_;
  std::vector<bool> has_member_;
  bool after_key_ = false;
  int indent_;
};

class CompactJsonWriter : public JsonTextWriter {
 public:
  CompactJsonWriter() : JsonTextWriter(0, [] {
    std::string room;
    room.reserve(1024);
    return room;
  }()) {}
};

// Writes into a buffer handed in, so a caller can keep its room from one write to the next.
class IndentedJsonWriter : public JsonTextWriter {
 public:
  explicit IndentedJsonWriter(std::string buffer = {}) : JsonTextWriter(2, std::move(buffer)) {}
};

// "string \"abc\"", "integer `-5`", "floating point `2.5`", "null", "boolean `true`",
// "map", "sequence": how the usual error texts name the value that was found.
std::string describe_json_value(const Json& v);
Error invalid_type(const Json& found, std::string_view expected);
Error invalid_value_integer(const Json& found, std::string_view expected);
Error missing_field(std::string_view key);

// Typed readers of single values, used by RecordReader and by hand-written readers.
Result<std::string> json_text(const Json& v);
Result<bool> json_bool(const Json& v);
Result<std::uint64_t> json_u64(const Json& v);
Result<std::uint32_t> json_u32(const Json& v);
Result<std::int64_t> json_i64(const Json& v);
Result<std::vector<std::string>> json_text_list(const Json& v);

// Reads one record from an object (or, when allowed, from an array of its fields in order).
// Keys the record does not declare are ignored.
class RecordReader {
 public:
  static Result<RecordReader> open(const Json& value, std::string expected_type,
                                   std::vector<std::string_view> fields, bool allow_array_form);

  // Present and not null. In the array form every field is present.
  const Json* find(std::string_view key) const;
  // Present, possibly null (for fields where a null is refused but absence is allowed).
  const Json* present(std::string_view key) const;

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::int64_t> i64(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  // Missing or null gives nothing; any other value must have the type.
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  Result<std::optional<bool>> opt_boolean(std::string_view key) const;
  Result<std::optional<std::uint64_t>> opt_u64(std::string_view key) const;
  // Required: missing or null is an error (null: "invalid type: null, expected ...").
  Result<const Json*> required(std::string_view key, std::string_view expected) const;

  const std::string& expected_type() const { return expected_type_; }

 private:
  RecordReader(const Json& v, std::string t, std::vector<std::string_view> f)
      : value_(&v), expected_type_(std::move(t)), fields_(std::move(f)) {}
  const Json* value_;
  std::string expected_type_;
  std::vector<std::string_view> fields_;
};

// Reads an enumeration stored as text.
Result<std::size_t> json_variant(const Json& v, std::initializer_list<std::string_view> names);

}  // namespace vesperly
