/*
 * Pins down the JSON layer in both directions. Text goes through parse_strict_json, and the typed
 * readers, json_variant and RecordReader then take checked values out of the result; dump_compact
 * and dump_pretty turn values back into text. Failures come back as results with an error text
 * rather than a value, and many tests compare that wording, so changing a message means changing
 * the tests too.
 */
#include "core/json_strict.h"

#include <gtest/gtest.h>

#include <string>

namespace vesperly {
namespace {

// The text is a std::string and not a C string because two cases contain a NUL byte, at which a C
// string would end.
struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
  const char* error_part;  // expected substring of the error
};

// Has no members of its own; it lets every row below run as a separate, named test.
class StrictParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StrictParse, AcceptsOrRefuses) {
  const auto& c = GetParam();
  auto r = parse_strict_json(c.text);
  EXPECT_EQ(r.ok(), c.ok) << c.name;
  // The error is looked at only when a refusal was both expected and received, since asking an
  // accepted result for its error makes no sense. A mismatch has already been reported above.
  if (!c.ok && !r.ok()) {
    // An empty error_part is found in every string, so such cases check the refusal but not its
    // wording.
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}

// The NUL cases give their length explicitly. The first has 10 bytes: {} is two, the NUL one and
// {"x":1} seven. Without the length the string would stop at the NUL and become a plain {}, which
// is accepted. The two depth cases sit on either side of the limit: kMaxJsonDepth brackets pass
// and one more is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictParse,
    ::testing::Values(
        ParseCase{"object", R"({"a":1,"b":[true,null]})", true, ""},
        ParseCase{"white space around", " \n{\"a\":1}\r\n\t ", true, ""},
        ParseCase{"duplicate key", R"({"a":1,"a":2})", false, "duplicate field `a`"},
        ParseCase{"duplicate key nested", R"({"x":{"k":1,"k":1}})", false, "duplicate field `k`"},
        ParseCase{"same key in sibling objects", R"([{"k":1},{"k":2}])", true, ""},
        ParseCase{"byte-order mark", "\xEF\xBB\xBF{}", false, "line 1 column 1"},
        ParseCase{"trailing text", R"({"a":1} x)", false, "trailing characters"},
        ParseCase{"two values", R"({} {})", false, "trailing characters"},
        ParseCase{"NUL after the value", std::string("{}\0{\"x\":1}", 10), false, "trailing characters"},
        ParseCase{"NUL inside a string", std::string("\"a\0b\"", 5), false, ""},
        ParseCase{"cut off", R"({"a":)", false, "EOF"},
        ParseCase{"empty", "", false, ""},
        ParseCase{"nested to the limit", std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), true, ""},
        ParseCase{"nested past the limit", std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'),
                  false, "recursion limit"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "byte-order
      // mark" becomes "byte_order_mark". Names must remain unique after the change.
      std::string n = info.param.name;
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold.
      for (auto& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(StrictParse, DeepInputDoesNotExhaustTheStack) {
  // A hostile page could send megabytes of brackets; it must be refused, not crash.
  const std::string deep(1'000'000, '[');
  EXPECT_FALSE(parse_strict_json(deep).ok());
}

// One text is given to both unsigned readers, with a separate expectation for each.
struct NumberCase {
  const char* text;
  bool u64_ok;
  bool u32_ok;
  const char* error_part;
};

// All texts are valid JSON, so a refusal comes from the readers and not from the parser.
// 18446744073709551616 is 2^64, too large for an integer, and arrives as floating point. The
// spelling counts, not the value: 1.0 is refused although it is whole.
TEST(TypedReaders, UnsignedNumbersRefuseNegativeFractionalAndLarge) {
  const NumberCase cases[] = {
      {"0", true, true, ""},
      {"4294967295", true, true, ""},
      {"4294967296", true, false, "invalid value: integer `4294967296`, expected u32"},
      {"18446744073709551615", true, false, ""},
      {"18446744073709551616", false, false, "floating point"},
      {"-5", false, false, "invalid value: integer `-5`"},
      {"2.7", false, false, "invalid type: floating point"},
      {"1.0", false, false, "invalid type: floating point"},
      {"\"7\"", false, false, "invalid type: string \"7\""},
      {"null", false, false, "invalid type: null"},
  };
  for (const auto& c : cases) {
    auto j = parse_strict_json(c.text);
    ASSERT_TRUE(j.ok()) << c.text;
    auto a = json_u64(j.value());
    auto b = json_u32(j.value());
    EXPECT_EQ(a.ok(), c.u64_ok) << c.text;
    EXPECT_EQ(b.ok(), c.u32_ok) << c.text;
    if (!b.ok() && *c.error_part) {
      // Takes the message of the first reader that refused. 4294967296 passes json_u64, so the
      // json_u32 text is compared; -5 fails in both and the json_u64 text is used.
      const std::string err = a.ok() ? b.error() : a.error();
      EXPECT_NE(err.find(c.error_part), std::string::npos) << c.text << ": " << err;
    }
  }
}

// The first two values are the ends of the signed 64-bit range, and 9223372036854775808 is one
// past the upper end.
TEST(TypedReaders, SignedNumbersRefuseWhatDoesNotFit) {
  const std::pair<const char*, bool> cases[] = {
      {"-9223372036854775808", true}, {"9223372036854775807", true}, {"9223372036854775808", false},
      {"18446744073709551615", false}, {"1.5", false}, {"\"1\"", false}};
  for (const auto& [text, ok] : cases) {
    auto r = json_i64(parse_strict_json(text).value());
    EXPECT_EQ(r.ok(), ok) << text;
    if (r.ok()) {
      // Turning the number back into text catches a value that was accepted but wrapped or lost
      // its sign.
      EXPECT_EQ(std::to_string(r.value()), text);
    }
  }
}

// In an object, fields are found by name, so count may come before name and extra keys are
// ignored. In an array, the position decides and the length must match the field list exactly.
// Both forms lead to the same accessors.
TEST(RecordReader, ObjectAndArrayForms) {
  // The order of this list gives the positions in the array form: note is the third value.
  const std::vector<std::string_view> fields{"name", "count", "note"};
  auto obj = parse_strict_json(R"({"count":3,"name":"a","extra":[1],"note":null})").value();
  auto r = RecordReader::open(obj, "struct Demo", fields, true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text("name").value(), "a");
  EXPECT_EQ(r->u64("count").value(), 3u);
  EXPECT_FALSE(r->opt_text("note").value().has_value());
  // An optional field that is missing altogether reads as empty, just like null.
  EXPECT_FALSE(r->opt_text("absent").value().has_value());

  auto arr = parse_strict_json(R"(["a",3,"n"])").value();
  auto ra = RecordReader::open(arr, "struct Demo", fields, true);
  ASSERT_TRUE(ra.ok());
  EXPECT_EQ(ra->text("note").value(), "n");

  auto short_arr = parse_strict_json(R"(["a",3])").value();
  auto rs = RecordReader::open(short_arr, "struct Demo", fields, true);
  ASSERT_FALSE(rs.ok());
  EXPECT_EQ(rs.error(), "invalid length 2, expected struct Demo with 3 elements");

  // The last argument permits the array form: the same array that opened above is refused with
  // false.
  EXPECT_FALSE(RecordReader::open(arr, "struct Demo", fields, false).ok());
  auto s = parse_strict_json(R"("x")").value();
  auto rt = RecordReader::open(s, "struct Demo", fields, true);
  ASSERT_FALSE(rt.ok());
  EXPECT_EQ(rt.error(), "invalid type: string \"x\", expected struct Demo");
}

// Opening succeeds although every field is bad; the errors appear when a field is read. A null
// counts as a wrong type, and only an absent key is reported as missing.
TEST(RecordReader, RequiredFieldErrors) {
  auto obj = parse_strict_json(R"({"name":null,"count":"3"})").value();
  auto r = RecordReader::open(obj, "struct Demo", {"name", "count", "flag"}, false).value();
  EXPECT_EQ(r.text("name").error(), "invalid type: null, expected a string");
  EXPECT_EQ(r.u64("count").error(), "invalid type: string \"3\", expected u64");
  EXPECT_EQ(r.boolean("flag").error(), "missing field `flag`");
}

// Only quotes, backslashes and control characters are escaped; the slash and non-ASCII text pass
// through unchanged.
TEST(JsonWriter, MinimalEscapingAndInvalidUtf8) {
  OJson j = OJson::object();
  j["t"] = "引号\" 反斜杠\\ 换行\n 制表\t 控制\x01 斜杠/ é";
  EXPECT_EQ(dump_compact(j), "{\"t\":\"引号\\\" 反斜杠\\\\ 换行\\n 制表\\t 控制\\u0001 斜杠/ é\"}");
  OJson bad = OJson::object();
  // The literal is split because a hex escape takes in all hex digits that follow, and b is one.
  bad["p"] = std::string("a\xFF" "b");
  EXPECT_EQ(dump_compact(bad), "{\"p\":\"a\xEF\xBF\xBD" "b\"}");
}

// Keys stay in the order of insertion, z before a. Empty containers stay on one line, while a
// filled array puts its element on a line of its own.
TEST(JsonWriter, IndentedFormKeepsKeyOrder) {
  OJson j = OJson::object();
  j["z"] = 1;
  j["a"] = OJson::object();
  j["m"] = OJson::array();
  j["b"] = OJson::array({1});
  EXPECT_EQ(dump_pretty(j), "{\n  \"z\": 1,\n  \"a\": {},\n  \"m\": [],\n  \"b\": [\n    1\n  ]\n}");
}

// The message lists the allowed values in the order they were passed.
TEST(JsonVariant, NamesTheAllowedValues) {
  auto v = parse_strict_json(R"("utc")").value();
  auto r = json_variant(v, {"asia_shanghai", "local"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unknown variant `utc`, expected `asia_shanghai` or `local`");
}

}  // namespace
}  // namespace vesperly

namespace vesperly {
namespace {

// Compares the project's own writers with the library's dump. This covers valid text only; invalid
// bytes have their own test below.
TEST(JsonWriter, AgreesWithTheLibraryOnValidText) {
  OJson j = OJson::object();
  j["ascii"] = "plain text with / and ~";
  // 0x1f is the last control character that JSON requires to be escaped, and 0x7f lies outside
  // that range.
  j["escapes"] = std::string("\"\\\b\f\n\r\t\x01\x1f\x7f");  // ten characters, no NUL
  j["cjk"] = "晓笺 · 砚光纸刊 🌙";
  j["numbers"] = OJson::array({0, -1, 18446744073709551615ULL, 9223372036854775807LL, 2.5});
  j["nested"] = OJson::object({{"b", true}, {"n", nullptr}, {"e", OJson::array()}, {"o", OJson::object()}});
  EXPECT_EQ(dump_compact(j), j.dump());
  EXPECT_EQ(dump_pretty(j), j.dump(2));
}

// Fixes how many replacement characters broken UTF-8 yields. E6 99 is a proper start of a
// three-byte character and counts once, whereas C0 can never start one, so C0 and 80 count
// separately. After ED the byte A0 is not allowed, which makes ED A0 80 three replacements.
TEST(JsonWriter, ReplacesEachInvalidSequenceOnce) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE6\x99", "\xEF\xBF\xBD"},                             // a cut-off character is one replacement
      {"\xE6\x99x\xC0\x80", "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form: two bytes, two replacements
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is no character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_compact(OJson(c.in)), "\"" + c.out + "\"");
  }
}

}  // namespace
}  // namespace vesperly
