/*
 * Checks the line protocol of ControlOps: a JSON request naming an operation goes in, and one
 * compact JSON response comes out through a callback. Operations are registered by name before a
 * line is handled, and each gets the parsed request and a reply to call. The tests compare whole
 * response texts, so key order and spacing count as part of the protocol.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/control_ops.h"

namespace vesperly {
namespace {

// The callback fills a local vector by reference, so this helper only suits operations that reply
// before handle_line returns.
std::vector<std::string> answers_to(const ControlOps& ops, std::string_view line) {
  std::vector<std::string> out;
  ops.handle_line(line, [&](std::string a) { out.push_back(std::move(a)); });
  return out;
}

TEST(ControlOps, AnswersEveryRequestLineWithExactlyOneResponse) {
  ControlOps ops;
  ops.add("ping", [](const Json&, ControlReply reply) { reply(Json("pong")); });
  ops.add("echo", [](const Json& req, ControlReply reply) { reply(req.value("value", Json())); });
  ops.add("fails", [](const Json&, ControlReply reply) { reply(make_error("no tray hook")); });
  ops.add("throws", [](const Json&, ControlReply) { throw std::runtime_error("boom"); });
  // Only the first reply counts: the expected response carries 1, and the 2 must not become a
  // second line.
  ops.add("twice", [](const Json&, ControlReply reply) {
    reply(Json(1));
    reply(Json(2));
  });
  // The throw comes after the reply, so it must not add an error line to the null already sent.
  ops.add("late_throw", [](const Json&, ControlReply reply) {
    reply(Json(nullptr));
    throw std::runtime_error("after the answer");
  });
  struct Case {
    const char* line;
    const char* response;
  };
  const Case cases[] = {
      {R"({"id": 1, "op": "ping"})", R"({"id":1,"ok":true,"result":"pong"})"},
      {R"({"id": 2, "op": "echo", "value": {"晓": [1, null]}})", R"({"id":2,"ok":true,"result":{"晓":[1,null]}})"},
      {R"({"id": 3, "op": "fails"})", R"({"id":3,"ok":false,"error":"no tray hook"})"},
      {R"({"id": 4, "op": "throws"})", R"({"id":4,"ok":false,"error":"internal error: boom"})"},
      {R"({"id": 5, "op": "twice"})", R"({"id":5,"ok":true,"result":1})"},
      {R"({"id": 6, "op": "late_throw"})", R"({"id":6,"ok":true,"result":null})"},
      {R"({"id": 7, "op": "nope"})", R"({"id":7,"ok":false,"error":"unknown op nope"})"},
      {R"({"id": 8})", R"({"id":8,"ok":false,"error":"missing `op`"})"},
      {R"({"id": "x", "op": 5})", R"({"id":"x","ok":false,"error":"missing `op`"})"},
      {R"([1, 2])", R"({"id":null,"ok":false,"error":"a request is a JSON object"})"},
  };
  for (const auto& c : cases) {
    const auto out = answers_to(ops, c.line);
    ASSERT_EQ(out.size(), 1u) << c.line;
    EXPECT_EQ(out[0], c.response) << c.line;
  }
  // Only a part of this response is matched, which leaves the detail after "malformed request"
  // open.
  const auto bad = answers_to(ops, "{not json");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_NE(bad[0].find(R"("ok":false,"error":"malformed request)"), std::string::npos) << bad[0];
}

// Registering a name twice is allowed, and a request then reaches the second handler alone.
TEST(ControlOps, LaterRegistrationReplacesAnOperation) {
  ControlOps ops;
  ops.add("tray", [](const Json&, ControlReply reply) { reply(make_error("no tray hook in this build")); });
  ops.add("tray", [](const Json&, ControlReply reply) { reply(Json::object({{"tooltip", "晓笺"}})); });
  EXPECT_EQ(answers_to(ops, R"({"id":1,"op":"tray"})")[0], R"({"id":1,"ok":true,"result":{"tooltip":"晓笺"}})");
}

}  // namespace
}  // namespace vesperly
