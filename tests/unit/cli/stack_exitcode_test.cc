// stack plan and apply with --detailed-exitcode, in-process against the test process's fake API.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/command_run.h"
#include "support/fake_api.h"

namespace vyr::testing {
namespace {

using nlohmann::json;

const json kAppliedDoc = {{"resources", {{{"key", "net"}, {"type", "network"}}}}};
// One resource more than what was applied, and the one applied changed.
const json kChangedDoc = {{"resources",
                           {{{"key", "net"}, {"type", "network"}, {"name", "private"}},
                            {{"key", "web"}, {"type", "server"}}}}};

class StackExitcodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fake_, nullptr);
    seed();
  }

  // Stack 7 planning no change, stack 8 planning two; nothing applied since.
  void seed() {
    fake_->Reset();
    fake_->Seed({{"stacks",
                  {{{"id", 7},
                    {"name", "same"},
                    {"status", "applied"},
                    {"spec", kAppliedDoc},
                    {"applied_spec", kAppliedDoc}},
                   {{"id", 8},
                    {"name", "changed"},
                    {"status", "applied"},
                    {"spec", kChangedDoc},
                    {"applied_spec", kAppliedDoc}}}}});
  }

  FakeAPI* fake_ = SharedFakeAPI();
  CommandRunner vyr{fake_};
};

const char kChangedTable[] =
    "ACTION   KEY   TYPE      NAME      ID   MONTHLY    CHANGES\n"
    "update   net   network   private   -    0.00 EUR   name\n"
    "create   web   server    web       -    0.00 EUR   -\n"
    "\n"
    "Plan: 1 to create, 1 to update, 0 to delete\n"
    "Monthly cost: 0.00 EUR -> 0.00 EUR\n";
const char kSameTable[] =
    "ACTION   KEY   TYPE   NAME   ID   MONTHLY   CHANGES\n"
    "\n"
    "Plan: 0 to create, 0 to update, 0 to delete\n"
    "Monthly cost: 0.00 EUR -> 0.00 EUR\n";

TEST_F(StackExitcodeTest, PlanTellsChangesByItsExitCode) {
  struct Case {
    std::vector<std::string> args;
    RunResult want;
  } cases[] = {
      {{"stack", "plan", "--detailed-exitcode", "changed"}, {kChangedTable, "", 2}},
      {{"stack", "plan", "--detailed-exitcode", "same"}, {kSameTable, "", 0}},
      // Without the flag a plan with changes is a success, as it always was.
      {{"stack", "plan", "changed"}, {kChangedTable, "", 0}},
      {{"stack", "plan", "same"}, {kSameTable, "", 0}},
      {{"stack", "plan", "--detailed-exitcode", "-o", "columns=key", "-o", "noheader", "changed"},
       {"net\nweb\n", "", 2}},
      {{"stack", "plan", "--detailed-exitcode", "gone"}, {"", "error: stack not found: gone\n", 1}},
      // A usage error is a failure like any other: 2 would read as changes.
      {{"stack", "plan", "--detailed-exitcode", "-o", "xml", "same"},
       {"", "error: invalid output option \"xml\" (use json, yaml, noheader or columns=a,b)\n", 1}},
      {{"stack", "plan", "-o", "xml", "same"},
       {"", "error: invalid output option \"xml\" (use json, yaml, noheader or columns=a,b)\n", 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(vyr.Run(c.args), c.want);
  }
  // A JSON plan is printed whole before the code.
  RunResult j = vyr.Run({"stack", "plan", "--detailed-exitcode", "-o", "json", "changed"});
  EXPECT_EQ(j.code, 2);
  EXPECT_EQ(json::parse(j.out, nullptr, false)["items"].size(), 2u) << j.out;

  // A plan with errors is an error, with or without changes.
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/stacks/7/plan"},
                  {"body",
                   {{"plan",
                     {{"items", json::array()},
                      {"errors", {"server type vs9 does not exist"}},
                      {"warnings", json::array()},
                      {"monthly_before", {{"currency", "EUR"}, {"gross", "0"}, {"net", "0"}}},
                      {"monthly_after", {{"currency", "EUR"}, {"gross", "0"}, {"net", "0"}}}}}}}}});
  RunResult failed = vyr.Run({"stack", "plan", "--detailed-exitcode", "-o", "json", "same"});
  EXPECT_EQ(failed.err, "error: stack 7 cannot be applied: 1 error\n");
  EXPECT_EQ(failed.code, 1);
}

TEST_F(StackExitcodeTest, ApplyTellsChangesByItsExitCode) {
  EXPECT_EQ(vyr.Run({"stack", "apply", "--detailed-exitcode", "changed"}),
            (RunResult{"Applying stack 8: 1 to create, 1 to update, 0 to delete\n"
                       "Follow it with 'vyr stack describe 8'\n",
                       "", 2}));
  EXPECT_EQ(vyr.Run({"stack", "apply", "--detailed-exitcode", "same"}),
            (RunResult{"Applying stack 7: 0 to create, 0 to update, 0 to delete\n"
                       "Follow it with 'vyr stack describe 7'\n",
                       "", 0}));
  EXPECT_EQ(vyr.Run({"stack", "apply", "--poll-interval", "10ms", "same"}).code, 0);

  // Followed to the end: the code once it is applied; a failed apply is an error.
  seed();
  RunResult followed =
      vyr.Run({"stack", "apply", "--wait", "--detailed-exitcode", "--poll-interval", "10ms", "8"});
  EXPECT_EQ(followed.code, 2) << followed.err;
  EXPECT_NE(followed.out.find("Stack 8 applied\n"), std::string::npos) << followed.out;
  // Applied, the document plans no change any more.
  EXPECT_EQ(vyr.Run({"stack", "plan", "--detailed-exitcode", "8"}).code, 0);

  seed();
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/stacks/8"},
                  {"skip", 1},  // the lookup
                  {"body",
                   {{"stack",
                     {{"id", 8},
                      {"name", "changed"},
                      {"status", "failed"},
                      {"location", "lok1"},
                      {"created", "2024-05-01T09:00:00Z"},
                      {"updated", "2024-05-01T09:00:00Z"},
                      {"resources", json::array()},
                      {"errors", json::array()}}}}}}});
  RunResult broke =
      vyr.Run({"stack", "apply", "--wait", "--detailed-exitcode", "--poll-interval", "10ms", "8"});
  EXPECT_EQ(broke.err,
            "  net (network 101): creating\n  web (server 102): creating\n"
            "error: apply of stack 8 failed\n");
  EXPECT_EQ(broke.code, 1);
}

// Every failure of a run that asks for detailed exit codes exits 1, so that 2 only ever means
// "the plan has changes"; the message is the one the run gives without the flag, which exits 2.
TEST_F(StackExitcodeTest, EveryFailureExitsOne) {
  const std::string badConfig = vyr.home() + "/bad.toml";
  {
    std::ofstream f(badConfig);
    f << "contexts = 5\n";
  }
  struct Case {
    std::string name;
    // The arguments after "stack <verb>"; the flag goes where "{}" stands, else first.
    std::vector<std::string> args;
    std::string err;  // empty: whatever the run without the flag prints, which must fail
    bool noToken = false;
  } cases[] = {
      {"missing token",
       {"same"},
       "error: no API token: create a context with 'vyr context create <name>' or set "
       "VYR_TOKEN\n",
       true},
      {"unknown context", {"--context", "nope", "same"}, "error: context \"nope\" not found\n"},
      {"unreadable configuration", {"--config", vyr.home(), "same"}, ""},
      {"invalid configuration", {"--config", badConfig, "same"}, ""},
      {"missing stack argument",
       {},
       "error: vyr stack VERB expects 1 argument(s), got 0\nUsage: vyr stack USE [flags]\n"},
      {"two stack arguments",
       {"same", "changed"},
       "error: vyr stack VERB expects 1 argument(s), got 2\nUsage: vyr stack USE [flags]\n"},
      {"unknown flag after the flag",
       {"{}", "--bogus", "same"},
       "error: unknown flag: --bogus\nRun 'vyr stack VERB --help' for usage.\n"},
      // The parse stops at the unknown flag and never reaches the flag itself.
      {"unknown flag before the flag",
       {"--bogus", "{}", "same"},
       "error: unknown flag: --bogus\nRun 'vyr stack VERB --help' for usage.\n"},
      {"unknown shorthand before the flag",
       {"-Z", "{}", "same"},
       "error: unknown shorthand flag: 'Z' in -Z\nRun 'vyr stack VERB --help' for usage.\n"},
      // The parser's lookup takes the word after an unknown flag as its value and so never
      // reaches the command; the words still name it.
      {"unknown flag before the command",
       {"!--verbose", "{}", "same"},
       "error: unknown flag: --verbose\nRun 'vyr --help' for usage.\n"},
      {"unknown flag between the command's words",
       {"!!--verbose", "{}", "same"},
       "error: unknown flag: --verbose\nRun 'vyr stack --help' for usage.\n"},
      {"bad global flag value",
       {"--poll-interval", "soon", "{}", "same"},
       "error: invalid argument \"soon\" for \"--poll-interval\" flag: invalid duration\nRun "
       "'vyr stack VERB --help' for usage.\n"},
      {"a global flag without its value",
       {"same", "{}", "--config"},
       "error: flag needs an argument: --config\nRun 'vyr stack VERB --help' for usage.\n"},
  };
  for (std::string verb : {"plan", "apply"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(verb + ": " + c.name);
      std::vector<std::string> plain = {"stack", verb}, detailed = plain;
      bool placed = false;
      for (const std::string& a : c.args) {
        if (a == "{}") {
          detailed.push_back("--detailed-exitcode");
          placed = true;
        } else if (a.starts_with("!")) {
          // Before "stack" with one mark, between "stack" and the verb with two.
          const std::size_t marks = a.starts_with("!!") ? 2 : 1;
          plain.insert(plain.begin() + static_cast<long>(marks) - 1, a.substr(marks));
          detailed.insert(detailed.begin() + static_cast<long>(marks) - 1, a.substr(marks));
        } else {
          plain.push_back(a);
          detailed.push_back(a);
        }
      }
      if (!placed) detailed.insert(detailed.begin() + 2, "--detailed-exitcode");
      std::string err = c.err;
      const std::string use = verb == "plan" ? "plan <stack>" : "apply [--wait] <stack>";
      for (auto [word, text] : {std::pair{"VERB", verb}, std::pair{"USE", use}}) {
        for (std::size_t at; (at = err.find(word)) != std::string::npos;) {
          err.replace(at, std::string_view(word).size(), text);
        }
      }
      if (c.noToken) vyr.env.erase("VYR_TOKEN");
      RunResult without = vyr.Run(plain);
      fake_->ClearLog();
      RunResult with = vyr.Run(detailed);
      if (c.noToken) vyr.env["VYR_TOKEN"] = "vyr_test-token";
      EXPECT_EQ(without.code, 2);
      if (!err.empty()) {
        EXPECT_EQ(without.err, err);
      }
      EXPECT_TRUE(without.err.starts_with("error: ")) << without.err;
      EXPECT_EQ(with, (RunResult{without.out, without.err, 1}));
      EXPECT_EQ(SentLines(*fake_), std::vector<std::string>{});
    }
  }

  // -o takes the next word as its value, so the flag written there is not given: the bad -o
  // is a usage error as ever. After "--" the flag is an argument.
  EXPECT_EQ(vyr.Run({"stack", "plan", "-o", "--detailed-exitcode", "same"}),
            (RunResult{"",
                       "error: invalid output option \"--detailed-exitcode\" (use json, yaml, "
                       "noheader or columns=a,b)\n",
                       2}));
  EXPECT_EQ(vyr.Run({"stack", "plan", "same", "--", "--detailed-exitcode"}),
            (RunResult{"",
                       "error: vyr stack plan expects 1 argument(s), got 2\nUsage: vyr stack plan "
                       "<stack> [flags]\n",
                       2}));
  // The last value given counts; a value that is no boolean asks for it (1 is a failure to
  // either reading), false does not.
  struct Given {
    std::vector<std::string> flags;
    int code;
  } given[] = {
      {{"--detailed-exitcode=true"}, 1},
      {{"--detailed-exitcode=maybe"}, 1},
      {{"--detailed-exitcode=false"}, 2},
      {{"--detailed-exitcode", "--detailed-exitcode=0"}, 2},
      {{"--detailed-exitcode=f", "--detailed-exitcode"}, 1},
  };
  for (const Given& g : given) {
    SCOPED_TRACE(::testing::PrintToString(g.flags));
    std::vector<std::string> args = {"stack", "plan", "--bogus"};
    args.insert(args.end(), g.flags.begin(), g.flags.end());
    args.push_back("same");
    EXPECT_EQ(vyr.Run(args).code, g.code);
  }

  // Failures of the run itself keep 1, and the finding keeps 2.
  EXPECT_EQ(vyr.Run({"stack", "plan", "--detailed-exitcode", "gone"}).code, 1);
  EXPECT_EQ(
      vyr.Run({"stack", "apply", "--detailed-exitcode", "--wait", "--poll-interval", "0s", "same"}),
      (RunResult{"Applying stack 7: 0 to create, 0 to update, 0 to delete\n",
                 "error: --poll-interval must be positive, got 0s\n", 1}));
  EXPECT_EQ(vyr.Run({"stack", "plan", "changed", "--detailed-exitcode"}).code, 2);
  EXPECT_EQ(vyr.Run({"stack", "list", "--detailed-exitcode"}),
            (RunResult{"",
                       "error: unknown flag: --detailed-exitcode\nRun 'vyr stack list --help' for "
                       "usage.\n",
                       2}));
}

// A reply that carries no plan cannot tell whether there are changes: with the flag it is an
// unexpected reply, never "no changes". Without it the empty record is shown, as ever.
TEST_F(StackExitcodeTest, ReplyWithoutPlan) {
  const json price = {{"currency", "EUR"}, {"gross", "0.00"}, {"net", "0.00"}};
  const json noItems = {{"monthly_before", price},
                        {"monthly_after", price},
                        {"warnings", json::array()},
                        {"errors", json::array()}};
  json nullItems = noItems;
  nullItems["items"] = nullptr;
  json emptyItems = noItems;
  emptyItems["items"] = json::array();
  json otherCase = noItems;
  otherCase["ITEMS"] = json::array();
  const json stack = {{"id", 7},
                      {"name", "same"},
                      {"status", "applying"},
                      {"location", "lok1"},
                      {"created", "2024-05-01T09:00:00Z"},
                      {"updated", "2024-05-01T09:00:00Z"},
                      {"resources", json::array()},
                      {"errors", json::array()}};
  const std::string planErr =
      "error: unexpected API response for POST /stacks/{id}/plan (HTTP 200)\n";
  const std::string applyErr =
      "error: unexpected API response for POST /stacks/{id}/apply (HTTP 202)\n";
  struct Case {
    std::string name;
    std::string verb;
    json body;
    RunResult want;
  } cases[] = {
      {"empty object", "plan", json::object(), {"", planErr, 1}},
      {"null plan", "plan", {{"plan", nullptr}}, {"", planErr, 1}},
      {"plan without items", "plan", {{"plan", noItems}}, {"", planErr, 1}},
      {"plan with null items", "plan", {{"plan", nullItems}}, {"", planErr, 1}},
      // Keys match as the reply's record reads them: without regard to letter case.
      {"other case", "plan", {{"Plan", otherCase}}, {kSameTable, "", 0}},
      {"no changes", "plan", {{"plan", emptyItems}}, {kSameTable, "", 0}},
      {"apply without plan", "apply", {{"stack", stack}}, {"", applyErr, 1}},
      {"apply with null plan", "apply", {{"plan", nullptr}, {"stack", stack}}, {"", applyErr, 1}},
      {"apply with no changes",
       "apply",
       {{"plan", emptyItems}, {"stack", stack}},
       {"Applying stack 7: 0 to create, 0 to update, 0 to delete\n"
        "Follow it with 'vyr stack describe 7'\n",
        "", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json rule = {{"method", "POST"},
                       {"path", "/v1/stacks/7/" + c.verb},
                       {"status", c.verb == "plan" ? 200 : 202},
                       {"body", c.body}};
    fake_->Script({rule});
    EXPECT_EQ(vyr.Run({"stack", c.verb, "--detailed-exitcode", "same"}), c.want);
    fake_->Script({rule});
    EXPECT_EQ(vyr.Run({"stack", c.verb, "same"}).code, 0);
  }
}

TEST_F(StackExitcodeTest, FlagHelp) {
  RunResult plan = vyr.Run({"stack", "plan", "-h"});
  EXPECT_NE(plan.out.find("\n      --detailed-exitcode    exit with 2 when the plan has changes, 0 "
                          "when it has none, 1 on errors\n"),
            std::string::npos)
      << plan.out;
  RunResult apply = vyr.Run({"stack", "apply", "-h"});
  EXPECT_NE(apply.out.find("Usage:\n  vyr stack apply [--wait] <stack> [flags]\n"),
            std::string::npos);
  EXPECT_NE(apply.out.find("\n      --detailed-exitcode   exit with 2 when the applied plan has "
                           "changes, 0 when it has none, 1 on errors\n"),
            std::string::npos)
      << apply.out;
}

}  // namespace
}  // namespace vyr::testing
