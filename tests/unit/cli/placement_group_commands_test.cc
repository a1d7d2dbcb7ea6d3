// The placement-group commands run in-process against the test process's fake API: the table,
// describe, help, create with and without an action, update, delete and labels.
#include <string>
#include <vector>

#include "group_commands.h"

namespace vyr::testing::placement_group_commands {
namespace {

using nlohmann::json;

// Seeds three groups that cover the display cases: 40 has two servers and a label, 41 has an empty
// server list and empty labels, and 42 has one server and no labels key at all.
class PlacementGroupCommandsTest : public GroupCommandsTest {
 protected:
  // The base SetUp runs first so the fake API exists before seed() writes to it.
  void SetUp() override {
    GroupCommandsTest::SetUp();
    seed({{"placement_groups",
           {{{"id", 40},
             {"name", "spread-1"},
             {"type", "spread"},
             {"location", "lok1"},
             {"servers", {4, 7}},
             {"labels", {{"env", "prod"}}},
             {"created", RFC3339(kH3)}},
            {{"id", 41},
             {"name", "aff"},
             {"type", "affinity"},
             {"location", "lok3"},
             {"servers", json::array()},
             {"labels", json::object()},
             {"created", RFC3339(kD2)}},
            {{"id", 42},
             {"name", "solo"},
             {"type", "spread"},
             {"location", "lok1"},
             {"servers", {5}},
             {"created", RFC3339(kM45)}}}}});
  }
};

// SERVERS counts with "1 server" singular and "0 servers"/"2 servers" plural, and AGE is 3h, 2d
// and 45m for the seeded creation times.
TEST_F(PlacementGroupCommandsTest, Table) {
  EXPECT_EQ(run({"placement-group", "list"}),
            Out("ID   NAME       TYPE       LOCATION   SERVERS     AGE\n"
                "40   spread-1   spread     lok1       2 servers   3h\n"
                "41   aff        affinity   lok3       0 servers   2d\n"
                "42   solo       spread     lok1       1 server    45m\n"));
  // The LABELS column shows key=value pairs, and "-" both for the empty labels object and for a
  // missing labels key.
  EXPECT_EQ(run({"placement-group", "list", "-o", "columns=labels,created"}),
            Out("LABELS     CREATED\n"
                "env=prod   " +
                Cell(kH3) + "\n-          " + Cell(kD2) + "\n-          " + Cell(kM45) + "\n"));
  // Clears the request log so sent() shows only the filtered listing below.
  fake_->ClearLog();
  // "ls" is accepted as an alias, and the -l selector is passed to the API rather than applied
  // locally: one GET carrying the selector, with "=" percent-encoded as %3D.
  EXPECT_EQ(run({"placement-group", "ls", "-l", "env=prod", "-o", "columns=id"}), Out("ID\n40\n"));
  EXPECT_EQ(sent(),
            (std::vector<Sent>{{"GET", "/v1/placement_groups", "label_selector=env%3Dprod", ""}}));
}

// A name is resolved by listing all groups, while a numeric id is fetched directly, as the two
// requests in the log show; servers are joined with ", " or shown as "No servers".
TEST_F(PlacementGroupCommandsTest, Describe) {
  EXPECT_EQ(run({"placement-group", "describe", "spread-1"}),
            Out(Desc(10, {{"ID", "40"},
                          {"Name", "spread-1"},
                          {"Created", LongTime(kH3, "3h")},
                          {"Type", "spread"},
                          {"Location", "lok1"},
                          {"Servers", "4, 7"}}) +
                "Labels:\n  env: prod\n"));
  // Empty labels appear as a "No labels" row inside the aligned block rather than as a trailing
  // "Labels:" section.
  EXPECT_EQ(run({"placement-group", "describe", "41"}),
            Out(Desc(10, {{"ID", "41"},
                          {"Name", "aff"},
                          {"Created", LongTime(kD2, "2d")},
                          {"Type", "affinity"},
                          {"Location", "lok3"},
                          {"Servers", "No servers"},
                          {"Labels", "No labels"}})));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/placement_groups", "", ""},
                                       {"GET", "/v1/placement_groups/41", "", ""}}));
  // An unknown name fails with exit code 1, not the usage code 2.
  EXPECT_EQ(run({"placement-group", "describe", "x"}),
            Fail("error: placement group not found: x\n", 1));
}

TEST_F(PlacementGroupCommandsTest, HelpAndCompletion) {
  // The bare group command prints its help and exits 0; subcommands are listed alphabetically.
  RunResult group = run({"placement-group"});
  EXPECT_EQ(group.code, 0);
  EXPECT_EQ(group.out.rfind("Manage placement groups\n", 0), 0u) << group.out;
  EXPECT_TRUE(Holds(group.out,
                    "Available Commands:\n"
                    "  add-label    Add labels to a placement group\n"
                    "  create       Create a placement group\n"
                    "  delete       Delete one or more placement groups\n"
                    "  describe     Describe a placement group\n"
                    "  list         List placement groups\n"
                    "  remove-label Remove labels from a placement group\n"
                    "  update       Update a placement group\n\n"));
  RunResult create = run({"placement-group", "create", "--help"});
  EXPECT_TRUE(Holds(create.out,
                    "Usage:\n  vyr placement-group create --name <name> --location <location> "
                    "[--type spread|affinity] [flags]\n"));
  // create's help has no Examples section.
  EXPECT_FALSE(Holds(create.out, "Examples:"));
  for (const char* text : {"name (required)", "location (required)",
                           "spread (anti-affinity: servers on different hosts) or affinity "
                           "(servers on the same host)",
                           "(default \"spread\")", "label key=value (repeatable)",
                           "do not wait for the action to finish"}) {
    EXPECT_TRUE(Holds(create.out, text));
  }
  EXPECT_TRUE(Holds(run({"placement-group", "update", "--help"}).out,
                    "Usage:\n  vyr placement-group update --name <name> <placement-group> "
                    "[flags]\n"));
  // An unknown subcommand is a usage error with exit code 2 and a hint to run --help.
  EXPECT_EQ(run({"placement-group", "enable-protection", "aff"}),
            Fail("error: unknown command \"enable-protection\" for \"vyr placement-group\"\n"
                 "Run 'vyr placement-group --help' for usage.\n",
                 2));
  // Completion after "update" lists group names in seeded order.
  EXPECT_EQ(run({"__complete", "placement-group", "update", ""}),
            Out("spread-1\naff\nsolo\n:4\n", kNoFileComp));
}

// The fake assigns ids 101, 102 and so on; the request body always carries the default type
// "spread" and only includes labels when --label is given, and -q silences the message but still
// sends the request.
TEST_F(PlacementGroupCommandsTest, Create) {
  EXPECT_EQ(run({"placement-group", "create", "--name", "pg", "--location", "lok1"}),
            Out("Placement group 101 created\n"));
  EXPECT_EQ(run({"placement-group", "create", "--name", "pg2", "--location", "lok3", "--type",
                 "affinity", "--label", "a=b", "--no-wait"}),
            Out("Placement group 102 created\n"));
  EXPECT_EQ(run({"placement-group", "create", "--name", "pg3", "--location", "lok3", "-q"}),
            Out(""));
  EXPECT_EQ(sent(),
            (std::vector<Sent>{
                {"POST", "/v1/placement_groups", "",
                 R"({"location":"lok1","name":"pg","type":"spread"})"},
                {"POST", "/v1/placement_groups", "",
                 R"({"labels":{"a":"b"},"location":"lok3","name":"pg2","type":"affinity"})"},
                {"POST", "/v1/placement_groups", "",
                 R"({"location":"lok3","name":"pg3","type":"spread"})"},
            }));
  // The created record is read back from the fake to confirm the stored type.
  EXPECT_EQ(record("placement_groups", 102)["type"], "affinity");
}

// The scripted POST returns a running action twice ("times" 2), once for each run, while the
// seeded action 56 is already a success, which is what waiting then finds.
TEST_F(PlacementGroupCommandsTest, CreateWithAnAction) {
  seed({{"actions",
         {{{"id", 56},
           {"command", "create_placement_group"},
           {"status", "success"},
           {"progress", 100},
           {"resources", json::array()}}}}});
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/placement_groups"},
                  {"status", 201},
                  {"body",
                   {{"action",
                     {{"id", 56},
                      {"command", "create_placement_group"},
                      {"status", "running"},
                      {"progress", 0},
                      {"resources", json::array()}}},
                    {"placement_group", {{"id", 90}, {"name", "x"}}}}},
                  {"times", 2}}});
  // With --no-wait the command only reports that the action started.
  EXPECT_EQ(run({"placement-group", "create", "--name", "x", "--location", "lok1", "--no-wait"}),
            Out("Placement group 90 created\n", "Action 56 (create_placement_group) started\n"));
  // Without --no-wait, progress lines go to the second output: 0% from the POST response, then
  // done.
  EXPECT_EQ(run({"placement-group", "create", "--name", "x", "--location", "lok1"}),
            Out("Placement group 90 created\n",
                "Waiting for create_placement_group ... 0%\n"
                "Waiting for create_placement_group ... done\n"));
}

// Every refusal happens before any request is sent, as the empty log at the end shows.
TEST_F(PlacementGroupCommandsTest, CreateRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--type", "Spread", "--label", "=x"},
       "error: invalid --type \"Spread\" (spread or affinity)\n"},
      {{"--type", ""}, "error: invalid --type \"\" (spread or affinity)\n"},
      {{"--label", "a"}, "error: invalid label \"a\": expected key=value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run(Cat({"placement-group", "create", "--name", "x", "--location", "lok1"}, c.args)),
              Fail(c.err, 2));
  }
  // A missing required --name is reported by the flag parser with a --help hint and exit code 2.
  EXPECT_EQ(run({"placement-group", "create", "--location", "lok1"}),
            Fail("error: required flag(s) \"name\" not set\n"
                 "Run 'vyr placement-group create --help' for usage.\n",
                 2));
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

TEST_F(PlacementGroupCommandsTest, UpdateAndDelete) {
  // A name is resolved through the list and only the changed field is sent.
  EXPECT_EQ(run({"placement-group", "update", "--name", "new", "aff"}),
            Out("Placement group 41 updated\n"));
  // Without --name the command refuses before any lookup: no request appears in the log between
  // the PUT and the delete's GET.
  EXPECT_EQ(run({"placement-group", "update", "aff"}),
            Fail("error: nothing to update: pass --name\n", 2));
  // "new" is the name just given to 41, so it resolves by list, while 42 is fetched by id;
  // deletions run in argument order.
  EXPECT_EQ(run({"placement-group", "delete", "new", "42"}),
            Out("Placement group 41 deleted\nPlacement group 42 deleted\n"));
  // add-label fetches the group and sends the merged label set, keeping the existing env=prod.
  EXPECT_EQ(run({"placement-group", "add-label", "40", "b=c"}),
            Out("Label(s) b added to placement group 40\n"));
  EXPECT_EQ(sent(),
            (std::vector<Sent>{
                {"GET", "/v1/placement_groups", "", ""},
                {"PUT", "/v1/placement_groups/41", "", R"({"name":"new"})"},
                {"GET", "/v1/placement_groups", "", ""},
                {"DELETE", "/v1/placement_groups/41", "", ""},
                {"GET", "/v1/placement_groups/42", "", ""},
                {"DELETE", "/v1/placement_groups/42", "", ""},
                {"GET", "/v1/placement_groups/40", "", ""},
                {"PUT", "/v1/placement_groups/40", "", R"({"labels":{"b":"c","env":"prod"}})"},
            }));
  // A 200 with an empty body lacks the expected group, so create fails with exit code 1, naming
  // the method and path.
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/placement_groups"},
                  {"status", 200},
                  {"body", json::object()}}});
  EXPECT_EQ(run({"placement-group", "create", "--name", "x", "--location", "lok1"}),
            Fail("error: unexpected API response for POST /placement_groups (HTTP 200)\n", 1));
}

}  // namespace
}  // namespace vyr::testing::placement_group_commands
