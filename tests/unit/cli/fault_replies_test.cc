// Faults of the API over one representative command of every group, run in-process: error
// replies, rate limits, broken bodies, broken connections and redirects. Each run ends with
// its exact message and exit code, prints nothing that looks like a result, sends the faulted
// request as often as it should, and changes no record. (The end-to-end faults file keeps one
// row of each kind against the real binary.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/command_run.h"
#include "support/fake_api.h"
#include "support/kinds.h"

namespace vyr::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A command line and the request of it that meets the fault: its method and path, the member
// of the reply that holds the result (with its JSON kind), the label that names the operation
// in errors, and the status of its success.
struct Cmd {
  std::string group;
  std::vector<std::string> args;
  std::string method, path, member, kind, label;
  int status;
};

// Every command that resolves a name first finds it through these records.
const json& seedRecords() {
  static const json seed = [] {
    json out = json::object();
    for (const json& k : Kinds()) {
      if (k.contains("fault_records")) out[k["collection"].get<std::string>()] = k["fault_records"];
    }
    return out;
  }();
  return seed;
}

std::string text(const json& v) { return v.is_null() ? "" : v.get<std::string>(); }

// The commands, one or two of each kind: the rows of tests/kinds.json, which the end-to-end
// faults read too.
const std::vector<Cmd>& commands() {
  static const std::vector<Cmd> cmds = [] {
    std::vector<Cmd> out;
    for (const json& k : Kinds()) {
      for (const json& c : k.value("faults", json::array())) {
        out.push_back({c["group"].get<std::string>(), c["args"].get<std::vector<std::string>>(),
                       c["method"].get<std::string>(), c["path"].get<std::string>(),
                       text(c["member"]), text(c["kind"]), text(c["label"]),
                       c["status"].get<int>()});
      }
    }
    return out;
  }();
  return cmds;
}

// The scripted reply of a row for one command (null: the row does not apply to it), and the
// stderr that the command ends with.
using RuleOf = std::function<json(const Cmd&)>;
using ErrOf = std::function<std::string(const Cmd&)>;

struct Row {
  std::string name;
  RuleOf rule;
  ErrOf err;
  int code = 1;
  std::size_t attempts = 1;  // how often the faulted request is sent
};

ErrOf same(std::string text) {
  return [text](const Cmd&) { return text; };
}

// A reply of the command's success status; a deletion's reply carries no body to judge.
RuleOf ok(json rule) {
  return [rule](const Cmd& c) {
    if (c.member.empty()) return json();
    json r = rule;
    r["status"] = c.status;
    return r;
  };
}

std::string deep() { return std::string(100000, '[') + std::string(100000, ']'); }

std::string an(const std::string& kind) {
  return (kind[0] == 'a' || kind[0] == 'e' || kind[0] == 'i' || kind[0] == 'o' || kind[0] == 'u'
              ? "an "
              : "a ") +
         kind;
}

class FaultRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(fake_, nullptr); }

  std::string reach() const {
    return "error: cannot reach the API at http://127.0.0.1:" + std::to_string(fake_->port) + ": ";
  }

  // Each command of a row meets the fault at its own request, with the records as they were
  // before and after.
  void runTable(const std::vector<Row>& rows, const std::vector<std::string>& flags = {}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      fake_->Reset();
      fake_->Seed(seedRecords());
      json before = fake_->Control("GET", "/__control/state");
      std::vector<const Cmd*> cmds;
      json rules = json::array();
      for (const Cmd& c : commands()) {
        json rule = row.rule(c);
        if (rule.is_null()) continue;
        rule["method"] = c.method;
        rule["path"] = c.path;
        if (!rule.contains("times")) rule["times"] = -1;
        rules.push_back(std::move(rule));
        cmds.push_back(&c);
      }
      fake_->Script(rules);
      fake_->ClearLog();
      for (const Cmd* c : cmds) {
        SCOPED_TRACE(c->group);
        std::vector<std::string> args = {"--poll-interval", "10ms"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.insert(args.end(), c->args.begin(), c->args.end());
        vyr.retryWaits.clear();
        EXPECT_EQ(vyr.Run(args), (RunResult{"", row.err(*c), row.code}));
        EXPECT_EQ(vyr.retryWaits.size(), row.attempts - 1);
      }
      json log = fake_->Requests();
      for (const Cmd* c : cmds) {
        SCOPED_TRACE(c->group);
        std::size_t hits = 0;
        for (const auto& q : log) hits += q["method"] == c->method && q["path"] == c->path;
        EXPECT_EQ(hits, row.attempts);
      }
      // Nothing of the faulted changes reached the records.
      EXPECT_EQ(fake_->Control("GET", "/__control/state"), before);
    }
  }

  FakeAPI* fake_ = SharedFakeAPI();
  CommandRunner vyr{fake_};
};

// Error statuses: the API's own message when its body says one, else the status's reason
// phrase or the short text the body holds; never retried.
TEST_F(FaultRepliesTest, ServerErrors) {
  const std::string nested =
      R"({"error": {"code": "x", "message": "m", "details": {"d": )" + deep() + "}}}";
  runTable({
      {"500 with an error body",
       [](const Cmd&) -> json {
         return {{"status", 500}, {"code", "server_error"}, {"message", "internal failure"}};
       },
       same("error: internal failure (server_error)\n")},
      {"500 without a body",
       [](const Cmd&) -> json {
         return {{"status", 500}, {"raw", ""}};
       },
       same("error: Internal Server Error (http_500)\n")},
      {"502 with an error body",
       [](const Cmd&) -> json {
         return {{"status", 502}, {"code", "bad_gateway"}, {"message", "upstream gone"}};
       },
       same("error: upstream gone (bad_gateway)\n")},
      {"502 with a gateway's page",
       [](const Cmd&) -> json {
         return {{"status", 502},
                 {"content_type", "text/html"},
                 {"raw", "<html><body><h1>502 Bad Gateway</h1></body></html>\n"}};
       },
       same("error: Bad Gateway (http_502)\n")},
      {"503 with an error body",
       [](const Cmd&) -> json {
         return {{"status", 503}, {"code", "maintenance"}, {"message", "down for maintenance"}};
       },
       same("error: down for maintenance (maintenance)\n")},
      {"503 without a body",
       [](const Cmd&) -> json {
         return {{"status", 503}, {"raw", ""}};
       },
       same("error: Service Unavailable (http_503)\n")},
      {"503 with a line of text",
       [](const Cmd&) -> json {
         return {{"status", 503}, {"content_type", "text/plain"}, {"raw", "  try again later\r\n"}};
       },
       same("error: try again later (http_503)\n")},
      {"422 with details nested without end",
       [nested](const Cmd&) -> json {
         return {{"status", 422}, {"content_type", "application/json"}, {"raw", nested}};
       },
       same("error: Unprocessable Entity (http_422)\n")},
      {"503 with a body that is not an error body",
       [](const Cmd&) -> json {
         return {{"status", 503}, {"body", {{"error", {{"code", 7}}}}}};
       },
       same("error: {\"error\": {\"code\": 7}} (http_503)\n")},
  });
}

// Four 429s in a row: three retries, each announced unless quiet, then the API's error.
TEST_F(FaultRepliesTest, RateLimitedFourTimes) {
  RuleOf limited = [](const Cmd&) -> json {
    return {{"status", 429}, {"headers", {{"Retry-After", "1"}}}, {"message", "slow down"}};
  };
  const std::string notice = "rate limit reached, retrying in 1s\n";
  runTable({{"four 429s in a row", limited,
             same(notice + notice + notice + "error: slow down (rate_limit_exceeded)\n"), 1, 4}});
  // Quiet: the same retries without a word of them.
  runTable({{"four 429s in a row, quiet", limited, same("error: slow down (rate_limit_exceeded)\n"),
             1, 4}},
           {"-q"});
  EXPECT_EQ(vyr.retryWaits, (std::vector<base::Duration>{1s, 1s, 1s}));
}

// A reply of the success status whose body cannot be the result.
TEST_F(FaultRepliesTest, BrokenBodies) {
  std::string objects = R"({"x": [{})";
  for (int i = 1; i < 100000; ++i) objects += ",{}";
  objects += "]}";
  runTable({
      {"truncated JSON", ok({{"content_type", "application/json"}, {"raw", R"({"x": [1, 2)"}}),
       same("error: json: parse error at line 1, column 12: syntax error while parsing array - "
            "unexpected end of input; expected ']'\n")},
      {"not JSON at all", ok({{"content_type", "application/json"}, {"raw", "<html>ok</html>"}}),
       same("error: json: parse error at line 1, column 1: syntax error while parsing value - "
            "invalid literal; last read: '<'\n")},
      {"an array instead of an object", ok({{"body", json::array()}}),
       same("error: json: cannot decode value: expected an object, got array\n")},
      {"a member of the wrong kind",
       [](const Cmd& c) {
         return c.member.empty() ? json() : ok({{"body", {{c.member, "x"}}}})(c);
       },
       [](const Cmd& c) {
         return "error: json: cannot decode " + c.member + ": expected " + an(c.kind) +
                ", got string\n";
       }},
      {"a body that is not declared JSON", ok({{"content_type", "text/plain"}, {"raw", "{}"}}),
       [](const Cmd& c) {
         return "error: unexpected API response for " + c.label + " (HTTP " +
                std::to_string(c.status) + ")\n";
       }},
      {"nesting 100000 deep", ok({{"content_type", "application/json"}, {"raw", deep()}}),
       same("error: json: exceeded max depth\n")},
      // A few megabytes that would decode into gigabytes: refused before decoding.
      {"a hundred thousand and one objects",
       ok({{"content_type", "application/json"}, {"raw", objects}}),
       same("error: the API's reply is too large (more than 100000 objects)\n")},
  });
}

// A connection that ends before the reply is whole.
TEST_F(FaultRepliesTest, BrokenConnections) {
  const std::string body = R"({"x": ")" + std::string(1000, 'y') + "\"}";
  const std::string cut = reach() + "transfer closed with " + std::to_string(body.size() - 10) +
                          " bytes remaining to read\n";
  runTable({
      {"closed before the reply",
       [](const Cmd&) -> json {
         return {{"close", true}};
       },
       same(reach() + "Empty reply from server\n")},
      {"closed in the middle of the body",
       [body](const Cmd& c) -> json {
         return {{"status", c.member.empty() ? 200 : c.status},
                 {"content_type", "application/json"},
                 {"raw", body},
                 {"cut", 10}};
       },
       same(cut)},
      {"closed in the middle of an error body",
       [body](const Cmd&) -> json {
         return {{"status", 503}, {"content_type", "application/json"}, {"raw", body}, {"cut", 10}};
       },
       same(cut)},
  });
}

// A redirect to another scheme leaves the endpoint and is never followed, and a change is
// never sent on.
TEST_F(FaultRepliesTest, RedirectsToOtherSchemes) {
  const std::string targets[] = {"ftp://127.0.0.1/v1/servers", "file:///etc/passwd",
                                 "gopher://127.0.0.1/"};
  std::vector<Row> rows;
  for (const std::string& target : targets) {
    rows.push_back({"to " + target,
                    [target](const Cmd&) -> json {
                      return {{"status", 302}, {"raw", ""}, {"headers", {{"Location", target}}}};
                    },
                    [target](const Cmd& c) {
                      if (c.method == "GET")
                        return "error: redirect to " + target + " leaves the endpoint\n";
                      return "error: unexpected API response for " + c.method + " " + c.path +
                             " (HTTP 302)\n";
                    }});
  }
  runTable(rows);
}

// A server that takes the request and never answers, or asks for a long wait: an interrupt
// ends the run within half a second. (The end-to-end file sends a few of them as SIGINT.)
TEST_F(FaultRepliesTest, InterruptWhileTheServerHoldsTheRequest) {
  struct Hold {
    std::string name;
    json rule;
    std::string notice;
  };
  const Hold holds[] = {
      {"never answers", {{"hang", 10}}, ""},
      {"asks for a long wait",
       {{"status", 429}, {"headers", {{"Retry-After", "30"}}}},
       "rate limit reached, retrying in 30s\n"},
  };
  vyr.waitRetries = true;
  for (const Hold& hold : holds) {
    for (const Cmd& c : commands()) {
      SCOPED_TRACE(hold.name + ", " + c.group);
      fake_->Reset();
      fake_->Seed(seedRecords());
      json rule = hold.rule;
      rule["method"] = c.method;
      rule["path"] = c.path;
      fake_->Script(rule);
      vyr.ctx = base::Context();
      std::atomic<bool> arrived = false;
      auto cancelled = std::chrono::steady_clock::now();
      // The request has arrived (and, after a 429, the wait has begun): then the interrupt.
      std::thread interrupt([&] {
        for (auto until = std::chrono::steady_clock::now() + 30s;
             !arrived && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(10ms)) {
          for (const auto& q : fake_->Requests()) {
            arrived = arrived || (q["method"] == c.method && q["path"] == c.path);
          }
        }
        std::this_thread::sleep_for(20ms);
        cancelled = std::chrono::steady_clock::now();
        vyr.ctx.Cancel();
      });
      std::vector<std::string> args = {"--poll-interval", "10ms"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      RunResult r = vyr.Run(args);
      auto took = std::chrono::steady_clock::now() - cancelled;
      interrupt.join();
      EXPECT_TRUE(arrived);
      EXPECT_EQ(r, (RunResult{"", hold.notice + "error: interrupted\n", 1}));
      EXPECT_LT(took, 500ms);
    }
  }
}

}  // namespace
}  // namespace vyr::testing
