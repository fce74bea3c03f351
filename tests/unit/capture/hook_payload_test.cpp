/*
 * Pins down how JSON text becomes a HookPayload and which input is refused. Each text goes first
 * through parse_strict_json and then, if it parses, through read_hook_payload, and the tests
 * compare either the resulting value or the exact error text. One payload is also written back
 * with to_json.
 */
#include "capture/hook_payload.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

TEST(HookPayload, ReadsObjectAndArrayForms) {
  // The unknown key "extra" must be skipped without an error, even though its value is an array.
  auto object = parse_strict_json(
      R"({"kind":"capture","transport":"xhr","method":"GET","path":"/p","status":200,"bytes":3,"body":"abc","extra":[1]})");
  ASSERT_TRUE(object);
  auto p = read_hook_payload(object.value());
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p.value(), (HookPayload{"capture", "xhr", "GET", "/p", 200, 3, "abc"}));

  // The array form goes by position. 65535 and 18446744073709551615 are the largest u16 and u64
  // values; the second would lose digits if it passed through a double.
  auto array = parse_strict_json(R"(["risk","dom","DOM","/x",65535,18446744073709551615,""])");
  auto q = read_hook_payload(array.value());
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->status, 65535);
  EXPECT_EQ(q->bytes, 18446744073709551615ull);
  // Comparing the dumped text also fixes the order of the keys, which comparing values would not.
  EXPECT_EQ(to_json(q.value()).dump(),
            R"({"kind":"risk","transport":"dom","method":"DOM","path":"/x","status":65535,"bytes":18446744073709551615,"body":""})");
}

TEST(HookPayload, RefusesWhatDoesNotRead) {
  // Ends right after the status key, so each case supplies the rest: the first one completes it to
  // "status":65536,"bytes":0,"body":"x".
  const std::string base_head = R"({"kind":"diag","transport":"hook","method":"INIT","path":"/","status":)";
  struct Case {
    std::string json;
    std::string error;
  };
  // An integer out of range is an invalid value, while a fraction, a string or null is an invalid
  // type. Array input is refused by its length, here six elements where seven are needed.
  const std::vector<Case> cases = {
      {base_head + R"(65536,"bytes":0,"body":"x"})", "invalid value: integer `65536`, expected u16"},
      {base_head + R"(-1,"bytes":0,"body":"x"})", "invalid value: integer `-1`, expected u16"},
      {base_head + R"(200.5,"bytes":0,"body":"x"})", "invalid type: floating point `200.5`, expected u16"},
      {base_head + R"("200","bytes":0,"body":"x"})", "invalid type: string \"200\", expected u16"},
      {base_head + R"(200,"bytes":-3,"body":"x"})", "invalid value: integer `-3`, expected u64"},
      {base_head + R"(200,"bytes":1.5,"body":"x"})", "invalid type: floating point `1.5`, expected u64"},
      {base_head + R"(200,"bytes":0})", "missing field `body`"},
      {base_head + R"(200,"bytes":0,"body":null})", "invalid type: null, expected a string"},
      {R"({"transport":"hook","method":"INIT","path":"/","status":200,"bytes":0,"body":""})", "missing field `kind`"},
      {R"({"kind":1,"transport":"hook","method":"INIT","path":"/","status":200,"bytes":0,"body":""})",
       "invalid type: integer `1`, expected a string"},
      {R"(["diag","hook","INIT","/",200,0])", "invalid length 6, expected struct HookPayload with 7 elements"},
      {R"("diag")", "invalid type: string \"diag\", expected struct HookPayload"},
  };
  for (const auto& c : cases) {
    auto json = parse_strict_json(c.json);
    // The text itself has to parse, so that the refusal checked below comes from the reader and
    // not from the strict layer.
    ASSERT_TRUE(json) << c.json;
    auto p = read_hook_payload(json.value());
    ASSERT_FALSE(p) << c.json;
    EXPECT_EQ(p.error(), c.error) << c.json;
  }
  // A key given twice never reaches the reader: the strict layer refuses the text.
  EXPECT_FALSE(parse_strict_json(
      R"({"kind":"a","kind":"b","transport":"t","method":"M","path":"/","status":1,"bytes":0,"body":""})"));
}

}  // namespace
}  // namespace vesperly
