/*
 * Parses JSON text into a value tree, turns trees or a series of writer calls back into text, and
 * reads typed fields out of a parsed value. parse_strict_json runs nlohmann's SAX parser over
 * StrictSax, which builds the tree and stops the parse by returning false with an error text.
 * Output takes two paths, a recursive walk over a finished tree and JsonTextWriter's direct calls,
 * and both escape strings through append_json_string so their text agrees. RecordReader sits on
 * the json_* readers: it locates a field, decides what a missing or null one means, and hands the
 * value on for the type check.
 */
#include "core/json_strict.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text.h"

namespace vesperly {
namespace {

struct LineColumn {
  std::size_t line = 1, column = 0;
};

LineColumn line_column(std::string_view text, std::size_t pos) {
  LineColumn lc;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lc.line;
      lc.column = 0;
    } else {
      ++lc.column;
    }
  }
  return lc;
}

// Builds the value itself so that a repeated key and excessive nesting can be refused;
// nlohmann's own DOM parser silently keeps the last of two equal keys.
class StrictSax final : public nlohmann::json_sax<Json> {
 public:
  // Keeps only a view, used to turn error positions into lines and columns, so the text must
  // outlive the parse.
  explicit StrictSax(std::string_view text) : text_(text) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // The key is held until its value arrives, because slot() creates the member. Only the innermost
  // open object is checked, so {"a":{"a":1}} passes while {"a":1,"a":2} fails at the second key.
  bool key(string_t& k) override {
    Json& obj = *stack_.back();
    if (obj.contains(k)) return fail("duplicate field `" + sanitize_utf8(k) + "`");
    pending_key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) override {
    const std::string what = ex.what();
    // pos counts the bytes read, including the offending one, so one is taken off; 0 is kept as it
    // is because the unsigned subtraction would wrap.
    const auto lc = line_column(text_, pos == 0 ? 0 : pos - 1);
    const std::string where = " at line " + std::to_string(lc.line) + " column " + std::to_string(lc.column);
    // "unexpected end of input" contains "expected end of input": test it first.
    if (what.find("unexpected end of input") != std::string::npos) {
      error_ = "EOF while parsing a value" + where;
    } else if (what.find("expected end of input") != std::string::npos) {
      error_ = "trailing characters" + where;
    } else {
      error_ = "invalid JSON" + where;
    }
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string e) {
    error_ = std::move(e);
    return false;
  }
  // Gives the place for the next value: the root when nothing is open, a fresh null element at the
  // end of an array, or the member named by the pending key. An array may move its elements when
  // it grows, but it grows only while it is the innermost container, so no pointer on the stack
  // leads into it at that moment.
  Json* slot() {
    if (stack_.empty()) return &root_;
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(nullptr);
      return &parent.back();
    }
    return &parent[pending_key_];
  }
  bool put(Json v) {
    *slot() = std::move(v);
    return true;
  }
  bool open(Json v) {
    // Checked before slot() so that a refused container leaves nothing behind in its parent. With
    // 256 containers open, the next one is refused.
    if (stack_.size() >= kMaxJsonDepth) return fail("recursion limit exceeded");
    Json* s = slot();
    *s = std::move(v);
    // The stack must hold the address inside the tree, not that of the parameter v, so the value
    // is stored first and later members land in the stored one.
    stack_.push_back(s);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  Json root_;
  // The open containers from outermost to innermost, as pointers into root_.
  std::vector<Json*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

Result<Json> parse_strict_json(std::string_view text) {
  // nlohmann's lexer skips a UTF-8 byte-order mark silently, so it has to be refused before the
  // parser sees the text.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    return make_error("expected value at line 1 column 1");
  }
  StrictSax sax(text);
  bool ok = false;
  try {
    // The final true makes the parser demand the end of the input after the first value; otherwise
    // "1 2" would be accepted as 1.
    ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return make_error(std::string("invalid JSON: ") + e.what());
  }
  if (!ok) return make_error(sax.error().empty() ? "invalid JSON" : sax.error());
  // nlohmann's lexer takes a NUL byte for the end of the input, so "{}\0junk" would pass. A NUL
  // inside a string is refused by the lexer already; any other one follows the value.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    const auto lc = line_column(text, nul);
    return make_error("trailing characters at line " + std::to_string(lc.line) + " column " + std::to_string(lc.column));
  }
  return sax.take();
}

// Brackets are counted without matching their kinds, and a closing one at depth 0 is ignored so
// the unsigned counter cannot wrap. For {"a":["]"]} the depth goes 1, 2, skips the bracket inside
// the string, then returns to 0, and the result is 2.
std::size_t json_nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

namespace {

// Appends a JSON string: only the quotation mark, the backslash and control characters are
// escaped; valid UTF-8 is copied as it stands, and each invalid sequence becomes U+FFFD.
// Runs of plain bytes are copied in one piece: the snapshot is mostly such text, and it is
// serialised on every published change.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    std::size_t run = i;
    while (run < n) {
      // Where char is signed, bytes from 0x80 up would be negative and pass for control
      // characters, hence the cast.
      const auto b = static_cast<unsigned char>(s[run]);
      if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= n) break;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      char32_t c;
      // A length of 0 means that no valid sequence starts here. Otherwise the original bytes are
      // copied and the decoded character c goes unused.
      const std::size_t len = decode_utf8(s, i, c);
      if (len > 0) {
        out.append(s.data() + i, len);
        i += len;
      } else {
        out.append("\xEF\xBF\xBD");
        i += invalid_utf8_length(s, i);
      }
      continue;
    }
    switch (b) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    ++i;
  }
  out.push_back('"');
}

void append_newline_indent(std::string& out, int indent, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent * level), ' ');
}

// Serves both Json and OJson, writing keys in the order the container iterates them. A negative
// indent means one line without spaces; otherwise it is the number of spaces per level. The
// function calls itself once per nesting level, so the depth of the value decides how much stack
// it takes.
template <class J>
void append_json(std::string& out, const J& v, int indent, int level) {
  switch (v.type()) {
    case nlohmann::detail::value_t::null: out.append("null"); break;
    case nlohmann::detail::value_t::boolean: out.append(v.template get<bool>() ? "true" : "false"); break;
    case nlohmann::detail::value_t::number_integer: out.append(std::to_string(v.template get<std::int64_t>())); break;
    case nlohmann::detail::value_t::number_unsigned: out.append(std::to_string(v.template get<std::uint64_t>())); break;
    case nlohmann::detail::value_t::string: append_json_string(out, v.template get_ref<const std::string&>()); break;
    case nlohmann::detail::value_t::array: {
      if (v.empty()) {
        out.append("[]");
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (indent >= 0) append_newline_indent(out, indent, level + 1);
        append_json(out, e, indent, level + 1);
      }
      // The closing bracket goes back to the level of the line that opened it, one less than the
      // elements. Empty containers have left earlier and stay on one line.
      if (indent >= 0) append_newline_indent(out, indent, level);
      out.push_back(']');
      break;
    }
    case nlohmann::detail::value_t::object: {
      if (v.empty()) {
        out.append("{}");
        break;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (indent >= 0) append_newline_indent(out, indent, level + 1);
        append_json_string(out, it.key());
        out.append(indent >= 0 ? ": " : ":");
        append_json(out, it.value(), indent, level + 1);
      }
      if (indent >= 0) append_newline_indent(out, indent, level);
      out.push_back('}');
      break;
    }
    // For a NaN or an infinity dump writes null, since JSON has no form for them.
    default:
      // Floating point and anything rarer: the library's own form.
      out.append(v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
  }
}

}  // namespace

// Runs before every key and value and decides what must stand in front of it. A value right after
// its key needs nothing; any other entry in a container gets a comma unless it is the first, and
// then its line break. Writing key a, value 1, key b into an object thus gives {"a":1,"b": with
// the comma placed by the second key. At the top level nothing is added.
void JsonTextWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_member_.empty()) {
    if (has_member_.back()) out_.push_back(',');
    has_member_.back() = true;
    if (indent_ > 0) append_newline_indent(out_, indent_, static_cast<int>(has_member_.size()));
  }
}
void JsonTextWriter::open(char c) {
  // Must come before the push, because the comma and the flag belong to the enclosing container,
  // not to the new one.
  separate();
  out_.push_back(c);
  has_member_.push_back(false);
}
// Needs a container that is still open, as back() on an empty stack is undefined. The flag is
// popped before indenting so the bracket lines up with the parent's level, and a container without
// members closes on the same line.
void JsonTextWriter::close(char c) {
  const bool any = has_member_.back();
  has_member_.pop_back();
  if (any && indent_ > 0) append_newline_indent(out_, indent_, static_cast<int>(has_member_.size()));
  out_.push_back(c);
}
void JsonTextWriter::key(std::string_view k) {
  separate();
  append_json_string(out_, k);
  out_.append(indent_ > 0 ? ": " : ":");
  // Set after separate(), which would otherwise clear it and let the value put a comma between
  // itself and its key.
  after_key_ = true;
}
void JsonTextWriter::value(std::string_view s) {
  separate();
  append_json_string(out_, s);
}
void JsonTextWriter::value(const std::optional<std::string>& s) {
  if (s) {
    value(std::string_view(*s));
  } else {
    null();
  }
}
void JsonTextWriter::value(std::uint64_t n) {
  separate();
  out_.append(std::to_string(n));
}
void JsonTextWriter::value(std::int64_t n) {
  separate();
  out_.append(std::to_string(n));
}
void JsonTextWriter::value(bool b) {
  separate();
  out_.append(b ? "true" : "false");
}
void JsonTextWriter::null() {
  separate();
  out_.append("null");
}
// The text is copied without a check or a new layout, so it must be one complete value. In an
// indented writer its inner lines keep the indentation they came with.
void JsonTextWriter::raw(std::string_view json) {
  separate();
  out_.append(json);
}

std::string dump_compact(const OJson& value) {
  std::string out;
  out.reserve(256);
  // append_json takes 0 as line breaks without spaces, unlike JsonTextWriter where 0 is compact,
  // so the compact form needs -1 here.
  append_json(out, value, -1, 0);
  return out;
}
std::string dump_pretty(const OJson& value) {
  std::string out;
  out.reserve(256);
  append_json(out, value, 2, 0);
  return out;
}
// Json keeps its object keys sorted, so they come out in that order and not in the order of
// insertion.
std::string dump_compact(const Json& value) {
  std::string out;
  out.reserve(256);
  append_json(out, value, -1, 0);
  return out;
}

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // Going through dump_compact quotes and escapes the text and replaces invalid UTF-8, so the
    // error message itself stays valid.
    case Json::value_t::string: return "string " + dump_compact(v);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const Json& found, std::string_view expected) {
  return make_error("invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}
// For a number of the right kind but out of range: -5 read as u64 gives "invalid value: integer
// `-5`, expected u64", whereas a text there would be an invalid type.
Error invalid_value_integer(const Json& found, std::string_view expected) {
  return make_error("invalid value: " + describe_json_value(found) + ", expected " + std::string(expected));
}
Error missing_field(std::string_view key) { return make_error("missing field `" + std::string(key) + "`"); }

Result<std::string> json_text(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}
Result<bool> json_bool(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}
// The decision rests on how the number is stored, not on its sign: the parser stores whole numbers
// without a minus as unsigned. A number written as 2.0 is floating point and is refused as a wrong
// type.
Result<std::uint64_t> json_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return invalid_value_integer(v, "u64");  // negative
  return invalid_type(v, "u64");
}
Result<std::uint32_t> json_u32(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // Tested before the cast, which would cut 4294967296 down to 0.
    if (n > std::numeric_limits<std::uint32_t>::max()) return invalid_value_integer(v, "u32");
    return static_cast<std::uint32_t>(n);
  }
  if (v.is_number_integer()) return invalid_value_integer(v, "u32");
  return invalid_type(v, "u32");
}
Result<std::int64_t> json_i64(const Json& v) {
  // is_number_integer() is true for unsigned values too: test the unsigned form first, or a
  // value above the signed range would wrap to a negative number.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return invalid_value_integer(v, "i64");
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return invalid_type(v, "i64");
}
// Stops at the first element that is not a string and returns that element's error, so a partial
// list never gets out.
Result<std::vector<std::string>> json_text_list(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto t = json_text(e);
    if (!t) return Error{t.error()};
    out.push_back(std::move(t.value()));
  }
  return out;
}

// In the array form the order of fields gives each position its name, and the lengths must match
// exactly: three elements for two fields is an "invalid length 3" error. The reader keeps a
// pointer to value and views of the field names, so both must outlive it.
Result<RecordReader> RecordReader::open(const Json& value, std::string expected_type,
                                        std::vector<std::string_view> fields, bool allow_array_form) {
  if (value.is_object()) return RecordReader(value, std::move(expected_type), std::move(fields));
  if (value.is_array() && allow_array_form) {
    if (value.size() != fields.size()) {
      return make_error("invalid length " + std::to_string(value.size()) + ", expected " + expected_type + " with " +
                        std::to_string(fields.size()) + " elements");
    }
    return RecordReader(value, std::move(expected_type), std::move(fields));
  }
  return invalid_type(value, expected_type);
}

const Json* RecordReader::present(std::string_view key) const {
  if (value_->is_object()) {
    auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // The index is in range because open() accepted the array only with as many elements as there
    // are fields.
    if (fields_[i] == key) return &(*value_)[i];
  }
  return nullptr;
}

const Json* RecordReader::find(std::string_view key) const {
  const Json* v = present(key);
  return v && !v->is_null() ? v : nullptr;
}

// Keeps absence and null apart: the first is reported as a missing field, the second as an invalid
// type that names what was expected.
Result<const Json*> RecordReader::required(std::string_view key, std::string_view expected) const {
  const Json* v = present(key);
  if (!v) return missing_field(key);
  if (v->is_null()) return invalid_type(*v, expected);
  return v;
}

// Relies on the enclosing method having a parameter called key. The expected text given here is
// used only for a null; for other wrong types fn supplies its own, so the two should read the
// same.
#define VESPERLY_REQUIRED(fn, expected)           \
  auto r = required(key, expected);               \
  if (!r) return Error{r.error()};                \
  return fn(*r.value());

Result<std::string> RecordReader::text(std::string_view key) const { VESPERLY_REQUIRED(json_text, "a string") }
Result<bool> RecordReader::boolean(std::string_view key) const { VESPERLY_REQUIRED(json_bool, "a boolean") }
Result<std::uint64_t> RecordReader::u64(std::string_view key) const { VESPERLY_REQUIRED(json_u64, "u64") }
Result<std::uint32_t> RecordReader::u32(std::string_view key) const { VESPERLY_REQUIRED(json_u32, "u32") }
Result<std::int64_t> RecordReader::i64(std::string_view key) const { VESPERLY_REQUIRED(json_i64, "i64") }
Result<std::vector<std::string>> RecordReader::text_list(std::string_view key) const {
  VESPERLY_REQUIRED(json_text_list, "a sequence")
}
#undef VESPERLY_REQUIRED

// Missing and null both succeed with an empty optional. A value of the wrong type is still an
// error and is not treated as absent.
#define VESPERLY_OPTIONAL(T, fn)                          \
  const Json* v = find(key);                              \
  if (!v) return std::optional<T>{};                      \
  auto r = fn(*v);                                        \
  if (!r) return Error{r.error()};                        \
  return std::optional<T>{std::move(r.value())};

Result<std::optional<std::string>> RecordReader::opt_text(std::string_view key) const {
  VESPERLY_OPTIONAL(std::string, json_text)
}
Result<std::optional<bool>> RecordReader::opt_boolean(std::string_view key) const { VESPERLY_OPTIONAL(bool, json_bool) }
Result<std::optional<std::uint64_t>> RecordReader::opt_u64(std::string_view key) const {
  VESPERLY_OPTIONAL(std::uint64_t, json_u64)
}
#undef VESPERLY_OPTIONAL

// Returns the position of the matching name, so the caller's order of names defines what the
// number means. The comparison is exact, including case.
Result<std::size_t> json_variant(const Json& v, std::initializer_list<std::string_view> names) {
  std::string expected;
  for (auto n : names) {
    if (!expected.empty()) expected += ", ";
    expected += "`" + std::string(n) + "`";
  }
  if (!v.is_string()) return invalid_type(v, "variant identifier");
  const auto& s = v.get_ref<const std::string&>();
  std::size_t i = 0;
  for (auto n : names) {
    if (s == n) return i;
    ++i;
  }
  // With names a and b, the text c gives "unknown variant `c`, expected `a` or `b`"; with any
  // other number of names the list follows "one of".
  return make_error("unknown variant `" + sanitize_utf8(s) + "`, expected " +
                    (names.size() == 2 ? "`" + std::string(*names.begin()) + "` or `" + std::string(*(names.begin() + 1)) + "`"
                                       : "one of " + expected));
}

}  // namespace vesperly
