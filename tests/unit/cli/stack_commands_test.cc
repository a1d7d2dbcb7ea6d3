// The stack commands run in-process against the test process's fake API: the table, describe,
// labels, completion, plans, create and update (files below the runner's home).
#include <fstream>
#include <string>
#include <vector>

#include "unit/cli/group_commands.h"

namespace vyr::testing::stack_commands {
namespace {

using nlohmann::json;
using Sents = std::vector<Sent>;
using Args = std::vector<std::string>;

// Two hours and five minutes before the run clock; stack 7's describe output expects this
// "updated" time to read as 2h, so the shown age drops the extra minutes.
const cli::TimePoint kH2 = kRunNow - std::chrono::minutes(2 * 60 + 5);

// The net price is always "0.00"; only gross varies. An empty gross stands for a missing price:
// the plan table then shows "-" in MONTHLY, and the cost line prints the empty strings as they
// are.
json Price(const std::string& gross, const std::string& currency = "EUR") {
  return {{"currency", currency}, {"gross", gross}, {"net", "0.00"}};
}

// Builds one plan item. base_key falls back to key when baseKey is empty, so Item("create", "vol",
// ...) gets base_key "vol". A null resourceID shows as "-" in the ID column, and an empty changes
// array as "-" in CHANGES.
json Item(const std::string& action, const std::string& key, const std::string& type,
          const std::string& name, const json& resourceID = nullptr, const std::string& gross = "",
          const json& changes = json::array(), const std::string& baseKey = "") {
  return {{"action", action},
          {"base_key", baseKey.empty() ? key : baseKey},
          {"changes", changes},
          {"key", key},
          {"name", name},
          {"price_monthly", Price(gross)},
          {"resource_id", resourceID},
          {"type", type}};
}

// Two creates and one delete, so the summary reads "2 to create, 0 to update, 1 to delete". Per
// the expected outputs, gross "12.5000" shows as "12.50 EUR" and "0.0120" as "0.012 EUR": trailing
// zeros are trimmed, but at least two decimals are kept. The web-1 item's base key "web" differs
// from its key, and the YAML output checks for it.
json Plan() {
  return {{"items",
           {Item("create", "web-1", "server", "web-1", nullptr, "12.5000", json::array(), "web"),
            Item("create", "vol", "volume", "data", nullptr, "0.0120"),
            Item("delete", "old", "server", "old-1", 42, "",
                 {"removed from document", "server type vs1"})}},
          {"monthly_before", Price("5.0000")},
          {"monthly_after", Price("12.5120")},
          {"warnings", {"volume data is not attached", "no backups"}},
          {"errors", json::array()}};
}

// Each column is as wide as its widest cell plus three spaces. For example, ACTION holds "create"
// (6 characters), so every cell in it is padded to 9. Missing IDs, prices and changes print "-",
// and a change list is joined with "; ".
const std::string kPlanTable =
    "ACTION   KEY     TYPE     NAME    ID   MONTHLY     CHANGES\n"
    "create   web-1   server   web-1   -    12.50 EUR   -\n"
    "create   vol     volume   data    -    0.012 EUR   -\n"
    "delete   old     server   old-1   42   -           removed from document; server type vs1\n";

// The list request that resolving a stack by name makes. A numeric reference skips it and GETs
// /v1/stacks/<id> directly.
const Sent kListed = {"GET", "/v1/stacks", "", ""};

// Stack-command tests that reuse the shared group-command runner, fake API and output helpers.
class StackCommandsTest : public GroupCommandsTest {
 protected:
  // Two stacks. Stack 7's spec names three keys but only two resources exist, so the list counts
  // "2 resources" from the resources array. Stack 9 has no resource list in its spec, an empty
  // description and no labels (shown as "-"), and two errors (shown as ERRORS 2). Stack 7 has no
  // applied_spec, so an unscripted plan treats every spec key as a create.
  void seedStacks() {
    seed({{"stacks",
           {{{"id", 7},
             {"name", "web"},
             {"status", "applied"},
             {"location", "lok3"},
             {"description", "front end"},
             {"labels", {{"env", "prod"}}},
             {"created", RFC3339(kH3)},
             {"updated", RFC3339(kH2)},
             {"spec", {{"resources", {{{"key", "web-1"}}, {{"key", "net"}}, {{"key", "vol"}}}}}},
             {"resources",
              {{{"id", 101},
                {"key", "web-1"},
                {"name", "web-1"},
                {"status", "running"},
                {"type", "server"}},
               {{"id", 102},
                {"key", "net"},
                {"name", "net"},
                {"status", "running"},
                {"type", "network"}}}},
             {"errors", json::array()}},
            {{"id", 9},
             {"name", "db"},
             {"status", "failed"},
             {"location", "lok1"},
             {"description", ""},
             {"labels", json::object()},
             {"created", RFC3339(kD2)},
             {"updated", RFC3339(kD2)},
             {"spec", {{"name", "no list here"}}},
             {"resources", json::array()},
             {"errors",
              {{{"code", "limit"}, {"key", ""}, {"message", "quota exceeded"}},
               {{"code", "invalid"}, {"key", "db-1"}, {"message", "bad type"}}}}}}}});
  }
  // Queues the reply the fake gives to the next POST of stack <id>'s plan, wrapping the plan as
  // {"plan": ...}. The tests queue it again before each plan run they want it to answer. Runs
  // without a script get the fake's own computed plan, as PlanDetailedExitCode relies on.
  void planScript(const json& plan, int id = 7) {
    fake_->Script({{{"method", "POST"},
                    {"path", "/v1/stacks/" + std::to_string(id) + "/plan"},
                    {"body", {{"plan", plan}}}}});
  }
  // Binary mode writes bytes such as an embedded NUL unchanged.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = vyr.home() + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // handed to a run.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The id of the stack the first logged request's reply holds.
  int createdID() {
    // Reads the reply of logged request 0, so callers clear the log before the create run to make
    // that create the first request.
    json reply = json::parse(fake_->Requests()[0]["reply"].get<std::string>(), nullptr, false);
    return reply["stack"]["id"].get<int>();
  }
};

TEST_F(StackCommandsTest, Table) {
  seedStacks();
  // AGE comes from "created": 3h for stack 7 and 2d for stack 9.
  EXPECT_EQ(run({"stack", "list"}), Out("ID   NAME   STATUS    LOCATION   RESOURCES     AGE\n"
                                        "7    web    applied   lok3       2 resources   3h\n"
                                        "9    db     failed    lok1       0 resources   2d\n"));
  // Listing makes exactly one request.
  EXPECT_EQ(sent(), Sents{kListed});
  // ERRORS is the number of entries in the errors array. An empty description and an empty label
  // map both print "-", and CREATED and UPDATED use the long cell form of the timestamps.
  EXPECT_EQ(
      run({"stack", "list", "-o", "columns=id,description,errors,labels,created,updated,age"}),
      Out("ID   DESCRIPTION   ERRORS   LABELS     CREATED                   UPDATED"
          "                   AGE\n"
          "7    front end     0        env=prod   " +
          Cell(kH3) + "   " + Cell(kH2) + "   3h\n9    -             2        -          " +
          Cell(kD2) + "   " + Cell(kD2) + "   2d\n"));
  // The stack list takes no label selector.
  RunResult r = run({"stack", "list", "-l", "env=prod"});
  // An unknown flag is a usage error: exit code 2 with nothing on stdout.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(Holds(r.err, "unknown shorthand flag: 'l' in -l"));
}

TEST_F(StackCommandsTest, Describe) {
  seedStacks();
  // "web" is resolved by listing, and the listed record is enough to describe it.
  EXPECT_EQ(run({"stack", "describe", "web"}),
            Out(Golden("stack_describe_applied",
                       {{"created", LongTime(kH3, "3h")}, {"updated", LongTime(kH2, "2h")}})));
  // "9" is a number, so it is fetched by ID.
  EXPECT_EQ(run({"stack", "describe", "9"}),
            Out(Golden("stack_describe_failed",
                       {{"created", LongTime(kD2, "2d")}, {"updated", LongTime(kD2, "2d")}})));
  // The name lookup adds only the list request; the ID lookup adds only the direct GET.
  EXPECT_EQ(sent(), (Sents{kListed, {"GET", "/v1/stacks/9", "", ""}}));
}

TEST_F(StackCommandsTest, DescribeWithoutDocumentAndJSON) {
  // A stack with a null spec and no description or labels.
  seed({{"stacks", json::array({{{"id", 3},
                                 {"name", "new"},
                                 {"status", "new"},
                                 {"location", "lok1"},
                                 {"created", RFC3339(kH3)},
                                 {"updated", RFC3339(kH3)},
                                 {"spec", nullptr},
                                 {"resources", json::array()},
                                 {"errors", json::array()}}})}});
  std::string out = run({"stack", "describe", "new"}).out;
  // With a null spec, the Document section is left out entirely.
  EXPECT_FALSE(Holds(out, "Document"));
  EXPECT_TRUE(Holds(out, "Resources:   No resources\nLabels:      No labels\n"));
  // Parsing without exceptions yields a discarded value on bad output, so the EXPECTs below fail
  // instead of throwing.
  json got = json::parse(run({"stack", "describe", "3", "-o", "json"}).out, nullptr, false);
  EXPECT_EQ(got["id"], 3);
  EXPECT_EQ(got["spec"], nullptr);
  EXPECT_EQ(got["applied_spec"], nullptr);
}

TEST_F(StackCommandsTest, ReferenceErrors) {
  seedStacks();
  // A number is only ever an ID.
  EXPECT_EQ(run({"stack", "describe", "8"}), Fail("error: stack not found (not_found)\n", 1));
  // A name missing from the list gets the CLI's own message, while the unknown ID above surfaces
  // the API's not_found error. Both exit 1.
  EXPECT_EQ(run({"stack", "describe", "nope"}), Fail("error: stack not found: nope\n", 1));
  // The ID lookup runs first, so its GET precedes the list.
  EXPECT_EQ(sent(), (Sents{{"GET", "/v1/stacks/8", "", ""}, kListed}));
}

TEST_F(StackCommandsTest, LabelsCompletionAndNoProtection) {
  seedStacks();
  // add-label sends the whole merged label map in one PUT, keeping env=prod.
  EXPECT_EQ(run({"stack", "add-label", "web", "team=core"}),
            Out("Label(s) team added to stack 7\n"));
  // The fake applied the first PUT, so removing env leaves only team=core.
  EXPECT_EQ(run({"stack", "remove-label", "7", "env"}), Out("Label(s) env removed from stack 7\n"));
  Sents puts;
  for (const Sent& s : sent()) {
    if (std::get<0>(s) == "PUT") puts.push_back(s);
  }
  EXPECT_EQ(puts, (Sents{{"PUT", "/v1/stacks/7", "", R"({"labels":{"env":"prod","team":"core"}})"},
                         {"PUT", "/v1/stacks/7", "", R"({"labels":{"team":"core"}})"}}));
  // Every verb that takes a stack completes its first argument with the stack names in list order,
  // followed by the directive line.
  for (const char* verb : {"describe", "update", "plan", "apply", "delete"}) {
    SCOPED_TRACE(verb);
    EXPECT_EQ(run({"__complete", "stack", verb, ""}), Out("web\ndb\n:4\n", kNoFileComp));
  }
  // Once a stack is given, no further names are offered.
  EXPECT_EQ(run({"__complete", "stack", "plan", "web", ""}), Out(":4\n", kNoFileComp));
  // No protection subcommand exists for stacks, so this is an unknown-command usage error with
  // exit 2.
  EXPECT_EQ(run({"stack", "enable-protection", "web"}),
            Fail("error: unknown command \"enable-protection\" for \"vyr stack\"\n"
                 "Run 'vyr stack --help' for usage.\n",
                 2));
}

TEST_F(StackCommandsTest, PlanTableAndSummary) {
  seedStacks();
  planScript(Plan());
  // The table is followed by a blank line, the action counts, the monthly cost before -> after,
  // and one "Warning:" line per warning.
  EXPECT_EQ(run({"stack", "plan", "web"}),
            Out(kPlanTable + "\nPlan: 2 to create, 0 to update, 1 to delete\n"
                             "Monthly cost: 5.00 EUR -> 12.512 EUR\n"
                             "Warning: volume data is not attached\n"
                             "Warning: no backups\n"));
  // Plan resolves "web" by listing, then POSTs with an empty body.
  EXPECT_EQ(sent(), (Sents{kListed, {"POST", "/v1/stacks/7/plan", "", ""}}));
  // Quiet keeps the plan.
  planScript(Plan());
  // -q still prints the table and the summary.
  RunResult r = run({"stack", "plan", "-q", "web"});
  EXPECT_EQ(r.out.substr(0, kPlanTable.size()), kPlanTable);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Holds(r.out, "\nPlan: 2 to create"));
}

TEST_F(StackCommandsTest, PlanOutputs) {
  seedStacks();
  struct Case {
    Args flags;
    RunResult want;
  } cases[] = {
      // noheader and columns leave out the summary.
      {{"-o", "noheader"}, Out(kPlanTable.substr(kPlanTable.find('\n') + 1))},
      {{"-o", "columns=key,action"},
       Out("KEY     ACTION\nweb-1   create\nvol     create\nold     delete\n")},
      {{"-o", "columns=key,cost"},
       Fail("error: unknown column \"cost\" (available: action, changes, id, key, monthly, name, "
            "type)\n",
            2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    // Requeued for each case because each run consumes one scripted plan.
    planScript(Plan());
    EXPECT_EQ(run(Cat({"stack", "plan", "web"}, c.flags)), c.want);
  }
  planScript(Plan());
  std::string out = run({"stack", "plan", "web", "-o", "yaml"}).out;
  // YAML nests each item under items, hence the four-space indent.
  EXPECT_TRUE(Holds(out, "    base_key: web\n"));
  // Gross stays a quoted string, so "5.0000" keeps its trailing zeros.
  EXPECT_TRUE(Holds(out, "monthly_before:\n  currency: EUR\n  gross: \"5.0000\"\n"));
  out = run({"stack", "plan", "--help"}).out;
  // rfind with position 0 only matches at the start, so this checks that the help text begins with
  // the expected lines.
  EXPECT_EQ(out.rfind("Show what applying a stack would create, update and delete, and the "
                      "monthly cost before and after.\n\nColumns: action, changes, id, key, "
                      "monthly, name, type\n\nUsage:\n  vyr stack plan <stack> [flags]\n",
                      0),
            0u)
      << out;
}

TEST_F(StackCommandsTest, PlanWithErrorsAndNoPrices) {
  seedStacks();
  // One update with a resource ID, empty prices and one plan error.
  json plan = {
      {"items", {Item("update", "web-1", "server", "web-1", 5, "", {"server type vs1 -> vs2"})}},
      {"monthly_before", Price("")},
      {"monthly_after", Price("")},
      {"warnings", json::array()},
      {"errors", {"server type vs9 does not exist"}}};
  planScript(plan);
  // Plan errors still print the table and summary, plus "Error:" lines on stdout. A single refusal
  // line goes to stderr with exit code 1. With empty gross values, "Monthly cost:" prints just "
  // -> ".
  EXPECT_EQ(run({"stack", "plan", "web"}),
            (RunResult{"ACTION   KEY     TYPE     NAME    ID   MONTHLY   CHANGES\n"
                       "update   web-1   server   web-1   5    -         server type vs1 -> vs2\n"
                       "\nPlan: 0 to create, 1 to update, 0 to delete\n"
                       "Monthly cost:  -> \n"
                       "Error: server type vs9 does not exist\n",
                       "error: stack 7 cannot be applied: 1 error\n", 1}));
  // A second error turns the stderr count plural: "2 errors".
  plan["errors"].push_back("no network");
  planScript(plan);
  // JSON output prints the plan unchanged, with keys sorted and empty prices kept as "". It still
  // refuses on stderr with exit 1.
  EXPECT_EQ(run({"stack", "plan", "web", "-o", "json"}),
            (RunResult{"{\n"
                       "  \"errors\": [\n"
                       "    \"server type vs9 does not exist\",\n"
                       "    \"no network\"\n"
                       "  ],\n"
                       "  \"items\": [\n"
                       "    {\n"
                       "      \"action\": \"update\",\n"
                       "      \"base_key\": \"web-1\",\n"
                       "      \"changes\": [\n"
                       "        \"server type vs1 -> vs2\"\n"
                       "      ],\n"
                       "      \"key\": \"web-1\",\n"
                       "      \"name\": \"web-1\",\n"
                       "      \"price_monthly\": {\n"
                       "        \"currency\": \"EUR\",\n"
                       "        \"gross\": \"\",\n"
                       "        \"net\": \"0.00\"\n"
                       "      },\n"
                       "      \"resource_id\": 5,\n"
                       "      \"type\": \"server\"\n"
                       "    }\n"
                       "  ],\n"
                       "  \"monthly_after\": {\n"
                       "    \"currency\": \"EUR\",\n"
                       "    \"gross\": \"\",\n"
                       "    \"net\": \"0.00\"\n"
                       "  },\n"
                       "  \"monthly_before\": {\n"
                       "    \"currency\": \"EUR\",\n"
                       "    \"gross\": \"\",\n"
                       "    \"net\": \"0.00\"\n"
                       "  },\n"
                       "  \"warnings\": []\n"
                       "}\n",
                       "error: stack 7 cannot be applied: 2 errors\n", 1}));
}

TEST_F(StackCommandsTest, PlanDetailedExitCode) {
  // No plan is scripted here, so the fake computes each plan from the stack's state.
  seedStacks();
  // Stack 7's document was never applied: everything in it is a change.
  EXPECT_EQ(run({"stack", "plan", "--detailed-exitcode", "-o", "columns=action,key", "web"}),
            (RunResult{"ACTION   KEY\ncreate   web-1\ncreate   net\ncreate   vol\n", "", 2}));
  // Without the flag, the same plan exits 0.
  EXPECT_EQ(run({"stack", "plan", "web"}).code, 0);
  // apply waits until it is done. The flag turns its changes into exit code 2, and -q leaves both
  // streams empty.
  EXPECT_EQ(run({"stack", "apply", "--wait", "--poll-interval", "10ms", "--detailed-exitcode", "-q",
                 "web"}),
            (RunResult{"", "", 2}));
  // After the apply, the document is applied: the plan shows zero of each action and exits 0.
  RunResult r = run({"stack", "plan", "--detailed-exitcode", "web"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Holds(r.out, "\nPlan: 0 to create, 0 to update, 0 to delete\n"));
  // A plan with no items but one error.
  planScript({{"items", json::array()},
              {"monthly_before", Price("0")},
              {"monthly_after", Price("0")},
              {"warnings", json::array()},
              {"errors", {"no network"}}});
  r = run({"stack", "plan", "--detailed-exitcode", "web"});
  // Errors take precedence over the detailed exit code: exit 1 even though nothing would change.
  EXPECT_EQ(r.err, "error: stack 7 cannot be applied: 1 error\n");
  EXPECT_EQ(r.code, 1);
}

// A YAML document. The comment is dropped, the unquoted date becomes a timestamp, the quoted date
// stays a plain string, "yes" stays a string, and 8080 stays a number.
const char kWebYAML[] =
    "# the web tier\n"
    "name: web\n"
    "resources:\n"
    "  - key: web-1\n"
    "    type: server\n"
    "    port: 8080\n"
    "    since: 2024-01-02\n"
    "    note: '2024-01-02'\n"
    "    enabled: yes\n";

// The expected compact JSON of kWebYAML, with keys sorted. For example, since: 2024-01-02 becomes
// "2024-01-02T00:00:00Z" while note keeps "2024-01-02".
const char kWebSpec[] =
    R"({"name":"web","resources":[{"enabled":"yes","key":"web-1","note":"2024-01-02",)"
    R"("port":8080,"since":"2024-01-02T00:00:00Z","type":"server"}]})";

TEST_F(StackCommandsTest, CreateBodies) {
  const std::string doc = file("web.yaml", kWebYAML);
  struct Case {
    Args flags;
    std::string body;
  } cases[] = {
      {{"--name", "web", "--location", "lok3"}, R"({"location":"lok3","name":"web"})"},
      {{"--name", "web", "--location", "lok3", "--description", ""},
       R"({"location":"lok3","name":"web"})"},
      {{"--name", "web", "--location", "lok3", "--file", doc, "--description", "a<b", "--label",
        "env=prod", "--label", "team=core,tier=web"},
       R"({"description":"a\u003cb","labels":{"env":"prod","team":"core","tier":"web"},)"
       R"("location":"lok3","name":"web","spec":)" +
           std::string(kWebSpec) + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    // Clearing first makes this create the only logged request, for both createdID and sent.
    fake_->ClearLog();
    RunResult r = run(Cat({"stack", "create"}, c.flags));
    EXPECT_EQ(r, Out("Stack " + std::to_string(createdID()) + " created\n"));
    EXPECT_EQ(sent(), (Sents{{"POST", "/v1/stacks", "", c.body}}));
  }
}

TEST_F(StackCommandsTest, CreateFromStdinAndJSONOutput) {
  // The fake's clock sets the new stack's created and updated times.
  fake_->Config({{"now", "2024-03-04T05:06:07Z"}});
  // "-f -" reads the document from the run's stdin, given here as the second argument.
  RunResult r =
      run({"stack", "create", "--name", "s", "--location", "lok1", "-f", "-", "-o", "json"},
          R"({"spec": {"resources": []}})");
  EXPECT_EQ(r, Out("{\n"
                   "  \"applied_spec\": null,\n"
                   "  \"created\": \"2024-03-04T05:06:07Z\",\n"
                   "  \"description\": \"\",\n"
                   "  \"errors\": [],\n"
                   "  \"id\": " +
                   std::to_string(createdID()) +
                   ",\n"
                   "  \"labels\": {},\n"
                   "  \"location\": \"lok1\",\n"
                   "  \"name\": \"s\",\n"
                   "  \"resources\": [],\n"
                   "  \"spec\": {\n"
                   "    \"resources\": []\n"
                   "  },\n"
                   "  \"status\": \"new\",\n"
                   "  \"updated\": \"2024-03-04T05:06:07Z\"\n"
                   "}\n"));
  // The document's {"spec": ...} wrapper is unwrapped: only its inner object is sent as spec.
  EXPECT_EQ(std::get<3>(sent()[0]), R"({"location":"lok1","name":"s","spec":{"resources":[]}})");
}

TEST_F(StackCommandsTest, CreateRefusedBeforeAnyRequest) {
  const std::string bad = file("bad.yaml", "resources: web\n");
  const std::string dup = file("dup.json", R"({"resources": [], "a": 1, "a": 2})");
  // The explicit length of 18 keeps the NUL and the bytes after it, which a plain C string would
  // cut off. The NUL sits at column 14.
  const std::string nul = file("nul.yaml", std::string("resources: [x\0ny]\n", 18));
  const std::string missing = vyr.home() + "/missing.yaml";
  const Args base = {"stack", "create", "--name", "web", "--location", "lok3"};
  struct Case {
    Args flags;
    std::string err;
  } cases[] = {
      {{"-o", "noheader"}, "error: this command supports only -o json or -o yaml\n"},
      {{"--label", "bad key=x"}, "error: invalid label key \"bad key\"\n"},
      {{"--file", bad}, "error: invalid stack document: \"resources\" must be a list\n"},
      {{"--file", dup},
       "error: invalid stack document: line 1, column 27: mapping key \"a\" already defined at "
       "line 1, column 19\n"},
      {{"--file", nul},
       "error: invalid stack document: line 1, column 14: a NUL character is not allowed\n"},
      {{"--file", missing}, "error: open " + missing + ": no such file or directory\n"},
  };
  // Cleared once, so the final check covers every refused run below.
  fake_->ClearLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    // Each bad output mode, label, document or path is refused with exit 2 before any request is
    // sent.
    EXPECT_EQ(run(Cat(base, c.flags)), Fail(c.err, 2));
  }
  EXPECT_EQ(
      run({"stack", "create", "--location", "lok3"}),
      Fail("error: required flag(s) \"name\" not set\nRun 'vyr stack create --help' for usage.\n",
           2));
  // A stray positional gets the CLI's own count error with the usage line, not a help hint.
  EXPECT_EQ(run(Cat(base, {"extra"})),
            Fail("error: vyr stack create expects 0 argument(s), got 1\nUsage: vyr stack create "
                 "--name <name> --location <location> [--file <spec.json|yaml>] [options] "
                 "[flags]\n",
                 2));
  EXPECT_EQ(sent(), Sents{});
}

TEST_F(StackCommandsTest, Update) {
  const std::string doc =
      file("web.json", R"({"spec": {"name": "x", "resources": [{"port": 80}]}})");
  // The YAML escapes of U+0085 and U+00A0; the former is how a written document holds it.
  const std::string escapes = file("web.yaml", "resources:\n  - name: \"a\\Nb\\_c\"\n");
  struct Case {
    Args flags;
    std::string body;
  } cases[] = {
      {{"--name", "front"}, R"({"name":"front"})"},
      {{"--description", ""}, R"({"description":""})"},
      {{"-f", doc, "--description", "d", "--name", "n"},
       R"({"description":"d","name":"n","spec":{"name":"x","resources":[{"port":80}]}})"},
      {{"-f", escapes}, "{\"spec\":{\"resources\":[{\"name\":\"a\u0085b\u00a0c\"}]}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    // Reseeding each case resets the stacks and the log, so sent() holds only this case's
    // requests.
    seedStacks();
    EXPECT_EQ(run(Cat({"stack", "update", "web"}, c.flags)), Out("Stack 7 updated\n"));
    // Updating by name lists first, then PUTs only the fields that were passed.
    EXPECT_EQ(sent(), (Sents{kListed, {"PUT", "/v1/stacks/7", "", c.body}}));
  }
  fake_->ClearLog();
  // -q prints nothing on success.
  EXPECT_EQ(run({"stack", "update", "-q", "7", "--name", "x"}), Out(""));
  // The PUT is the second request, after the lookup of stack 7.
  EXPECT_EQ(sent()[1], (Sent{"PUT", "/v1/stacks/7", "", R"({"name":"x"})"}));
}

TEST_F(StackCommandsTest, UpdateRefusedBeforeAnyRequest) {
  seedStacks();
  const std::string bad = file("bad.yaml", "[1, 2]\n");
  // With no field flags there is nothing to send, so this is a usage error with exit 2.
  EXPECT_EQ(run({"stack", "update", "web"}),
            Fail("error: nothing to update: pass --file, --name or --description\n", 2));
  // The document is validated before the stack reference is resolved, so "nope" is never looked
  // up.
  EXPECT_EQ(run({"stack", "update", "nope", "--file", bad, "--name", "x"}),
            Fail("error: invalid stack document: expected an object with \"resources\"\n", 2));
  // Neither refused run sent a request.
  EXPECT_EQ(sent(), Sents{});
  // A missing stack argument is a usage error with the usage line, exit 2.
  EXPECT_EQ(run({"stack", "update", "--name", "x"}),
            Fail("error: vyr stack update expects 1 argument(s), got 0\nUsage: vyr stack update "
                 "[--file <spec.json|yaml>] [--name <name>] [--description <text>] <stack> "
                 "[flags]\n",
                 2));
}

}  // namespace
}  // namespace vyr::testing::stack_commands
