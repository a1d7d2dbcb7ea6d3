/*
 * Checks how parseAPIError turns an HTTP status and body into an APIError, and how deeply
 * ParseJSON lets a body nest. The cases show the message's shape. A well-formed error object with
 * a string code gives its message and then the code in parentheses, and falls back to the status
 * text when the message is missing. Any other body gives either the trimmed body (when short) or
 * the status text, followed by http_<status>. Details bodies are checked against kMaxJSONDepth
 * from both sides.
 */
#include "vyr/api/error.h"

#include <gtest/gtest.h>

#include "vyr/api/json.h"

namespace vyr::api {
namespace {

// The 200 and 201 character bodies mark the length limit: 200 characters are quoted as the
// message, while 201 fall back to "Bad Request". For 599 there is no status text, so that message
// starts with a space.
TEST(ParseAPIErrorTest, ReadsTheErrorBodyOrFallsBack) {
  const std::string long200(200, 'x');
  const std::string long201(201, 'x');
  struct Case {
    int status;
    std::string body;
    std::string message;  // the error's whole text
  } cases[] = {
      {404, R"({"error":{"code":"not_found","message":"server not found"}})",
       "server not found (not_found)"},
      {404, R"({"error":{"code":"not_found"}})", "Not Found (not_found)"},
      {503, "", "Service Unavailable (http_503)"},
      {502, "<html><body>bad gateway</body></html>", "Bad Gateway (http_502)"},
      {400, "  rate exceeded \n", "rate exceeded (http_400)"},
      {400, long200, long200 + " (http_400)"},
      {400, long201, "Bad Request (http_400)"},
      {500, R"({"error":{"code":"","message":"m"}})",
       R"({"error":{"code":"","message":"m"}} (http_500))"},
      {409, R"({"error":{"code":7,"message":"m"}})",
       R"({"error":{"code":7,"message":"m"}} (http_409))"},
      {418, "[1,2]", "[1,2] (http_418)"},
      {404, R"({"error":{"code":"a"}} trailing)", R"({"error":{"code":"a"}} trailing (http_404))"},
      {404, R"({"ERROR":{"Code":"x","MESSAGE":"folded"}})", "folded (x)"},
      // Keys in several letter cases: the exact one, else the one that came last.
      {404, R"({"error":{"Code":"a","CODE":"b","message":"m"}})", "m (b)"},
      {404, R"({"error":{"CODE":"b","Code":"a","message":"m"}})", "m (a)"},
      {404, R"({"error":{"code":"a","CODE":"b","message":"m"}})", "m (a)"},
      {404, R"({"Error":{"code":"a"},"ERROR":{"code":"b"}})", "Not Found (b)"},
      // What no member names is read over, whatever it holds.
      {404, R"({"error":{"code":"x","message":"m","retry":1e400},"trace":"\ud800"})", "m (x)"},
      {404, R"({"error":{"code":"x","message":"a\ud800b"}})",
       "a\xef\xbf\xbd"
       "b (x)"},
      {422, R"({"error":{"code":"x","message":"m","details":{"n":[1e400]}}})",
       R"({"error":{"code":"x","message":"m","details":{"n":[1e400]}}} (http_422))"},
      {409, R"({"error":{"code":1e400,"message":"m"}})",
       R"({"error":{"code":1e400,"message":"m"}} (http_409))"},
      {599, "", " (http_599)"},
  };
  // Each case runs under a trace of its body, so a failure names the input that caused it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    base::Error e = parseAPIError(c.status, c.body);
    // This is an ASSERT because the status check below dereferences the As<APIError>() pointer.
    ASSERT_TRUE(e.Is<APIError>());
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_EQ(e.As<APIError>()->StatusCode, c.status);
  }
}

// The details come back as a JSON tree that can be indexed. A body without details leaves the
// optional empty.
TEST(ParseAPIErrorTest, KeepsDetailsAsSent) {
  base::Error e = parseAPIError(
      422,
      R"({"error":{"code":"invalid_input","message":"bad","details":{"fields":[{"name":"x"}]}}})");
  const APIError* a = e.As<APIError>();
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->Details.has_value());
  EXPECT_EQ((*a->Details)["fields"][0]["name"], "x");
  EXPECT_FALSE(parseAPIError(404, R"({"error":{"code":"x"}})").As<APIError>()->Details);
}

TEST(ParseAPIErrorTest, DetailsNestedWithoutEndAreNoErrorBody) {
  // Copying the details recursed once per level: a deep enough body crashed every command.
  std::string deep = R"({"error":{"code":"x","message":"m","details":{"d":)" +
                     std::string(200000, '[') + std::string(200000, ']') + "}}}";
  // 200000 levels is past the limit, so the body is not read as an error body. It is also longer
  // than 200 characters, so the message falls back to the status text and no details are kept.
  base::Error e = parseAPIError(422, deep);
  EXPECT_EQ(e.Message(), "Unprocessable Entity (http_422)");
  EXPECT_FALSE(e.As<APIError>()->Details);
  // Up to the limit, the details stay.
  std::string within = R"({"error":{"code":"x","message":"m","details":{"d":)" +
                       std::string(kMaxJSONDepth - 3, '[') + std::string(kMaxJSONDepth - 3, ']') +
                       "}}}";
  // The outer object, "error" and "details" add three levels, so kMaxJSONDepth - 3 arrays put the
  // innermost one at exactly kMaxJSONDepth.
  e = parseAPIError(422, within);
  EXPECT_EQ(e.Message(), "m (x)");
  EXPECT_TRUE(e.As<APIError>()->Details);
}

// Exactly kMaxJSONDepth nested arrays parse. One more level fails with a fixed message.
TEST(ParseJSONTest, NestingUpToTheLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(ParseJSON(nested(kMaxJSONDepth)).ok());
  auto deeper = ParseJSON(nested(kMaxJSONDepth + 1));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().Message(), "json: exceeded max depth");
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(ParseJSON("[\"" + std::string(5000, '[') + "\"]").ok());
}

}  // namespace
}  // namespace vyr::api
