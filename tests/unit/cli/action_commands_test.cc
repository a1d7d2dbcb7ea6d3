// The action commands run in-process against the test process's fake API: the list with and
// without --status and its paging, describe, the references it refuses, and wait.
#include <string>
#include <vector>

#include "group_commands.h"
#include "vyr/api/types.h"
#include "vyr/base/io.h"
#include "vyr/output/structured.h"

namespace vyr::testing::action_commands {
namespace {

using nlohmann::json;

// The query of a list's first request. Later pages change only page=, and per_page stays 50 even
// when the fake serves fewer per page, as StatusOnEveryPage shows.
const char kFirst[] = "page=1&per_page=50";

// Every test starts from three actions. Action 1 succeeded and finished, 2 is running with no
// finished time, and 3 failed with an error object and no resources, so each '-' and None cell of
// the table and describe comes from one of them.
class ActionCommandsTest : public GroupCommandsTest {
 protected:
  // The base set-up runs first, then the reset, then the seed. WaitAfterNoWait repeats the seed
  // after its own Reset, so the actions are seeded after any reset here.
  void SetUp() override {
    GroupCommandsTest::SetUp();
    resetWithoutCatalog();
    seedActions();
  }

  void seedActions() {
    // The started times give the table's ages: kH3 is 3h ago, kM45 is 45m ago and kD2 is 2d ago.
    // Action 2 has no finished key and action 3 has an empty resources array, so these two drive
    // the '-' cells.
    seed({{"actions",
           {{{"id", 1},
             {"command", "create_server"},
             {"status", "success"},
             {"progress", 100},
             {"started", RFC3339(kH3)},
             {"finished", RFC3339(kH3)},
             {"resources", {{{"id", 5}, {"type", "server"}}, {{"id", 9}, {"type", "volume"}}}}},
            {{"id", 2},
             {"command", "attach_volume"},
             {"status", "running"},
             {"progress", 40},
             {"started", RFC3339(kM45)},
             {"resources", {{{"id", 9}, {"type", "volume"}}}}},
            {{"id", 3},
             {"command", "delete_network"},
             {"status", "error"},
             {"progress", 0},
             {"started", RFC3339(kD2)},
             {"finished", RFC3339(kD2)},
             {"resources", json::array()},
             {"error", {{"code", "locked"}, {"message", "network is locked"}}}}}}});
  }

  // The queries of the requests sent.
  std::vector<std::string> queries() {
    // The third member of each Sent is its query, after method and path, as the Sent literals in
    // these tests are laid out.
    std::vector<std::string> got;
    for (const auto& s : sent()) got.push_back(std::get<2>(s));
    return got;
  }
};

// The default columns, from the list's first and only request. All three actions fit on one page
// of 50.
TEST_F(ActionCommandsTest, Table) {
  EXPECT_EQ(run({"action", "list"}),
            Out("ID   COMMAND          STATUS    PROGRESS   STARTED   RESOURCES\n"
                "1    create_server    success   100%       3h ago    server: 5, volume: 9\n"
                "2    attach_volume    running   40%        45m ago   volume: 9\n"
                "3    delete_network   error     0%         2d ago    -\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/actions", kFirst, ""}}));
  // ls is the same command. The columns= order is the order the columns are shown in, and an error
  // cell reads as message followed by code in parentheses.
  EXPECT_EQ(run({"action", "ls", "-o", "columns=id,finished,error"}),
            Out("ID   FINISHED   ERROR\n"
                "1    3h ago     -\n"
                "2    -          -\n"
                "3    2d ago     network is locked (locked)\n"));
}

TEST_F(ActionCommandsTest, StatusOnEveryPage) {
  // One action per page makes the list follow three pages. The queries still ask for 50 per page,
  // so the client pages by next_page and not by how many records came back.
  fake_->Config({{"max_per_page", 1}});
  EXPECT_EQ(run({"action", "list", "-o", "columns=id", "-o", "noheader"}), Out("1\n2\n3\n"));
  EXPECT_EQ(queries(),
            (std::vector<std::string>{kFirst, "page=2&per_page=50", "page=3&per_page=50"}));
  // The seed adds action 4 alongside the first three: the filtered list below still shows action
  // 3.
  seed({{"actions",
         {{{"id", 4},
           {"command", "reboot_server"},
           {"status", "error"},
           {"progress", 100},
           {"started", RFC3339(kH3)},
           {"resources", json::array()}}}}});
  EXPECT_EQ(run({"action", "list", "--status", "error", "-o", "columns=id", "-o", "noheader"}),
            Out("3\n4\n"));
  // The status filter goes after per_page on every page, not just the first. Two error actions at
  // one per page take two requests.
  EXPECT_EQ(queries(), (std::vector<std::string>{std::string(kFirst) + "&status=error",
                                                 "page=2&per_page=50&status=error"}));
}

// The expected bytes are built from the fake's own records. They are fetched raw with api, decoded
// into api::Action and written by output::Structured, so a field the table leaves out still has to
// appear in JSON and YAML.
TEST_F(ActionCommandsTest, StructuredFormsWriteWhatTheRecordsGive) {
  // A list of the command's own fetch is held as JSON and written as JSON or YAML: the same
  // bytes as the records fetched, written whole.
  RunResult raw = run({"api", "/actions"});
  ASSERT_EQ(raw.code, 0) << raw.err;
  std::vector<api::Action> all;
  const json page = json::parse(raw.out);
  for (const json& item : page["actions"]) {
    api::Action a;
    // Decode returns a falsy value on success, so a record that does not decode stops the test
    // here.
    ASSERT_FALSE(a.Decode(item));
    all.push_back(a);
  }
  ASSERT_EQ(all.size(), 3u);
  // Only action 2 has status running, so this is what --status running must write.
  std::vector<api::Action> running = {all[1]};
  struct Case {
    std::vector<std::string> args;
    output::OutputFormat format;
    const std::vector<api::Action>* records;
  } cases[] = {
      {{"action", "list", "-o", "json"}, output::OutputFormat::kJSON, &all},
      {{"action", "list", "-o", "yaml"}, output::OutputFormat::kYAML, &all},
      {{"action", "list", "--status", "running", "-o", "json"},
       output::OutputFormat::kJSON,
       &running},
      {{"action", "list", "--status", "running", "-o", "yaml"},
       output::OutputFormat::kYAML,
       &running},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    base::StringWriter want;
    // Structured also returns falsy on success.
    ASSERT_FALSE(output::Structured(want, c.format, *c.records));
    EXPECT_EQ(run(c.args), Out(want.str()));
  }
}

TEST_F(ActionCommandsTest, PagingEndsOnARepeatedPage) {
  // times -1 makes the fake give this body on every GET /v1/actions. Its next_page is 1, the page
  // just read, so only the client's stop keeps the list from asking for page 1 again.
  fake_->Script(
      {{{"method", "GET"},
        {"path", "/v1/actions"},
        {"times", -1},
        {"body",
         {{"actions",
           {{{"id", 7},
             {"command", "x"},
             {"status", "success"},
             {"progress", 100},
             {"started", RFC3339(kH3)},
             {"resources", json::array()}}}},
          {"meta",
           {{"pagination",
             {{"page", 1}, {"per_page", 50}, {"next_page", 1}, {"total_entries", 1}}}}}}}}});
  EXPECT_EQ(run({"action", "list", "-o", "columns=id", "-o", "noheader"}), Out("7\n"));
  // One request: a next_page that does not move past the current page ends the paging.
  EXPECT_EQ(sent().size(), 1u);
}

// Refusals exit with code 2 and send nothing. --status is checked case by case ("Running" fails),
// and columns= cannot be used with a structured output.
TEST_F(ActionCommandsTest, ListRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--status", "Running"},
       "error: invalid --status \"Running\" (use running, success or error)\n"},
      {{"--status", "done"}, "error: invalid --status \"done\" (use running, success or error)\n"},
      {{"-o", "columns=id", "-o", "json"},
       "error: noheader and columns= only apply to table output\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run(Cat({"action", "list"}, c.args)), Fail(c.err, 2));
  }
  // action list takes no -l, so this exits 2 like the cases above.
  EXPECT_EQ(run({"action", "list", "-l", "x"}).code, 2);
  // None of the refused runs reached the API: every check comes before the first fetch.
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

TEST_F(ActionCommandsTest, Help) {
  RunResult group = run({"action"});
  // An rfind at position 0 that returns 0 is a starts-with check on the help text.
  EXPECT_EQ(group.out.rfind("Show actions\n", 0), 0u) << group.out;
  EXPECT_TRUE(Holds(group.out,
                    "Available Commands:\n"
                    "  describe    Describe an action\n"
                    "  list        List actions\n"
                    "  wait        Wait for one or more actions to finish\n\n"));
  RunResult list = run({"action", "list", "--help"});
  // The Columns line is in alphabetical order, not the table's default order.
  EXPECT_EQ(list.out.rfind("List actions.\n\nColumns: command, error, finished, id, progress, "
                           "resources, started, status\n\nUsage:\n  vyr action list [options] "
                           "[flags]\n",
                           0),
            0u)
      << list.out;
  EXPECT_TRUE(Holds(list.out, "only actions with this status: running, success or error"));
  EXPECT_FALSE(Holds(list.out, "--selector"));
  EXPECT_TRUE(Holds(run({"action", "describe", "-h"}).out,
                    "Usage:\n  vyr action describe <action> [flags]\n"));
}

TEST_F(ActionCommandsTest, DescribeLayouts) {
  // Each Desc width in these tests is the longest label plus two. Here "Progress" and "Finished"
  // are 8 characters, giving 10. The third layout has "Resources" and "  Message" at 9, giving 11.
  EXPECT_EQ(
      run({"action", "describe", "1"}),
      Out(Desc(10, {{"ID", "1"},
                    {"Command", "create_server"},
                    {"Status", "success"},
                    {"Progress", "100%"},
                    {"Started", LongTime(kH3, "3h")},
                    {"Finished", LongTime(kH3, "3h")}}) +
          "Resources:\n" +
          Desc(
              10,
              {{"  - Type", "server"}, {"    ID", "5"}, {"  - Type", "volume"}, {"    ID", "9"}})));
  // A leading plus sign and leading zeros are accepted. The requests below show that "+2" and
  // "003" are sent as 2 and 3.
  EXPECT_EQ(run({"action", "describe", "+2"}),
            Out(Desc(10, {{"ID", "2"},
                          {"Command", "attach_volume"},
                          {"Status", "running"},
                          {"Progress", "40%"},
                          {"Started", LongTime(kM45, "45m")},
                          {"Finished", "-"}}) +
                "Resources:\n" + Desc(10, {{"  - Type", "volume"}, {"    ID", "9"}})));
  EXPECT_EQ(run({"action", "describe", "003"}),
            Out(Desc(11, {{"ID", "3"},
                          {"Command", "delete_network"},
                          {"Status", "error"},
                          {"Progress", "0%"},
                          {"Started", LongTime(kD2, "2d")},
                          {"Finished", LongTime(kD2, "2d")},
                          {"Resources", "None"}}) +
                "Error:\n" + Desc(11, {{"  Code", "locked"}, {"  Message", "network is locked"}})));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/actions/1", "", ""},
                                       {"GET", "/v1/actions/2", "", ""},
                                       {"GET", "/v1/actions/3", "", ""}}));
}

TEST_F(ActionCommandsTest, References) {
  // Refused references include a name, zero, a negative, an empty string, a decimal and
  // 9223372036854775808, one past the largest signed 64-bit value. The -- lets "-5" and "" through
  // as arguments instead of flags.
  for (const char* ref : {"web", "0", "-5", "", "1.0", "9223372036854775808"}) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(run({"action", "describe", "--", ref}),
              Fail("error: invalid action ID \"" + std::string(ref) + "\"\n", 2));
  }
  EXPECT_EQ(sent(), std::vector<Sent>{});
  // A well-formed ID that the API does not know fails with exit code 1, not the 2 of a malformed
  // one.
  EXPECT_EQ(run({"action", "describe", "99"}), Fail("error: action not found (not_found)\n", 1));
  // Completing describe offers no candidates, only the ":4" directive line, and the requests below
  // show that it sends nothing.
  EXPECT_EQ(run({"__complete", "action", "describe", ""}), Out(":4\n", kNoFileComp));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/actions/99", "", ""}}));
  // A 202 with an empty object is not taken as an action. The error names the path template and
  // the status, and exits 1.
  fake_->Script(
      {{{"method", "GET"}, {"path", "/v1/actions/1"}, {"status", 202}, {"body", json::object()}}});
  EXPECT_EQ(run({"action", "describe", "1"}),
            Fail("error: unexpected API response for GET /actions/{id} (HTTP 202)\n", 1));
}

TEST_F(ActionCommandsTest, WaitAfterNoWait) {
  // Reset keeps the catalog, which the server commands need for the server's location.
  fake_->Reset();  // the server's location is in the catalog
  seedActions();
  seed({{"servers", {{{"id", 5}, {"name", "web-1"}, {"status", "off"}}}}});
  // From the wait output below, the first action the fake creates reports 30% once before
  // finishing, and the second finishes at its first read.
  nextActions({{{"progress", {30}}}, json::object()});
  RunResult started = run({"server", "poweron", "web-1", "--no-wait"});
  EXPECT_EQ(started.code, 0);
  EXPECT_EQ(started.out, "");
  // The --no-wait run writes nothing to stdout. The ID is the number after the first space of its
  // stderr, and stoi plus to_string trims the rest of that line.
  std::string first = std::to_string(std::stoi(started.err.substr(started.err.find(' ') + 1)));
  started = run({"server", "reboot", "web-1", "--no-wait"});
  std::string second = std::to_string(std::stoi(started.err.substr(started.err.find(' ') + 1)));
  // The wait follows the IDs in the order given. Action 3's failure is reported and the wait still
  // goes on to the reboot, and the run ends with exit code 1.
  EXPECT_EQ(run({"action", "wait", first, "3", second}),
            Fail("Waiting for start_server (server: 5) ... 30%\n"
                 "Waiting for start_server (server: 5) ... done\n"
                 "Waiting for delete_network ... failed\n"
                 "error: network is locked (locked)\n"
                 "Waiting for reboot_server (server: 5) ... done\n",
                 1));
  // Waiting again on a finished action reports done at once, on stderr only, with exit code 0.
  EXPECT_EQ(run({"action", "wait", first}),
            Out("", "Waiting for start_server (server: 5) ... done\n"));
}

}  // namespace
}  // namespace vyr::testing::action_commands
