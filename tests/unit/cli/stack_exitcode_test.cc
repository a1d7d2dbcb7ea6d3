// stack plan and apply with --detailed-exitcode, in-process against the test process's fake API.
#include <gtest/gtest.h>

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
      {{"stack", "plan", "--detailed-exitcode", "-o", "xml", "same"},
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
