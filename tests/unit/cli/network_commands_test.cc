// The network commands run in-process against the test process's fake API: the table, describe,
// help, create, update, a delete that waits for its action, protection and labels.
#include <string>
#include <vector>

#include "group_commands.h"

namespace vyr::testing::network_commands {
namespace {

using nlohmann::json;

// This is the shared describe tail for a network without protection or labels.
const char kNoLabels[] = "Protection:\n  Delete: no\nLabels:   No labels\n";

// The fixture seeds three networks. Network 22 has no protection, labels or nat_gateway members at
// all, and network 21 has them null, false or empty.
class NetworkCommandsTest : public GroupCommandsTest {
 protected:
  void SetUp() override {
    GroupCommandsTest::SetUp();
    seed({{"networks",
           {{{"id", 20},
             {"name", "backend"},
             {"ip_range", "10.0.0.0/16"},
             {"location", "lok3"},
             {"status", "available"},
             {"gateway", "10.0.0.1"},
             {"nat_gateway", 31},
             {"servers", {{{"server", 5}, {"ip", "10.0.0.2"}}, {{"server", 8}, {"ip", nullptr}}}},
             {"protection", {{"delete", true}}},
             {"labels", {{"env", "prod"}}},
             {"created", RFC3339(kH3)}},
            {{"id", 21},
             {"name", "dmz"},
             {"ip_range", "192.168.0.0/24"},
             {"location", "lok1"},
             {"status", "available"},
             {"gateway", "192.168.0.1"},
             {"nat_gateway", nullptr},
             {"servers", {{{"server", 5}, {"ip", "192.168.0.5"}}}},
             {"protection", {{"delete", false}}},
             {"labels", json::object()},
             {"created", RFC3339(kD2)}},
            {{"id", 22},
             {"name", "empty"},
             {"ip_range", "172.16.0.0/28"},
             {"location", "lok1"},
             {"status", "available"},
             {"gateway", "172.16.0.1"},
             {"servers", json::array()},
             {"created", RFC3339(kM45)}}}}});
  }
};

// The SERVERS column counts entries and uses the singular form for one.
TEST_F(NetworkCommandsTest, Table) {
  EXPECT_EQ(run({"network", "list"}),
            Out("ID   NAME      IP RANGE         LOCATION   SERVERS     AGE\n"
                "20   backend   10.0.0.0/16      lok3       2 servers   3h\n"
                "21   dmz       192.168.0.0/24   lok1       1 server    2d\n"
                "22   empty     172.16.0.0/28    lok1       0 servers   45m\n"));
  // A null or absent NAT gateway, protection off and empty labels all show "-".
  EXPECT_EQ(run({"network", "list", "-o",
                 "columns=status,gateway,nat_gateway,protection,labels,created"}),
            Out("STATUS      GATEWAY       NAT GATEWAY   PROTECTION   LABELS     CREATED\n"
                "available   10.0.0.1      31            delete       env=prod   " +
                Cell(kH3) +
                "\n"
                "available   192.168.0.1   -             -            -          " +
                Cell(kD2) +
                "\n"
                "available   172.16.0.1    -             -            -          " +
                Cell(kM45) + "\n"));
  fake_->ClearLog();
  // The selector "!env" is sent URL-encoded as %21env, and the fake returns the networks without
  // that label. noheader drops the header row.
  EXPECT_EQ(run({"network", "list", "-l", "!env", "-o", "columns=id", "-o", "noheader"}),
            Out("21\n22\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/networks", "label_selector=%21env", ""}}));
}

TEST_F(NetworkCommandsTest, Describe) {
  // A server entry with a null IP shows "-".
  EXPECT_EQ(run({"network", "describe", "backend"}),
            Out(Desc(13, {{"ID", "20"},
                          {"Name", "backend"},
                          {"Status", "available"},
                          {"Created", LongTime(kH3, "3h")},
                          {"IP Range", "10.0.0.0/16"},
                          {"Gateway", "10.0.0.1"},
                          {"NAT Gateway", "31"},
                          {"Location", "lok3"}}) +
                "Servers:\n" +
                Desc(15, {{"  - Server ID", "5"},
                          {"    IP", "10.0.0.2"},
                          {"  - Server ID", "8"},
                          {"    IP", "-"}}) +
                "Protection:\n  Delete: yes\nLabels:\n  env: prod\n"));
  EXPECT_EQ(run({"network", "describe", "21"}),
            Out(Desc(13, {{"ID", "21"},
                          {"Name", "dmz"},
                          {"Status", "available"},
                          {"Created", LongTime(kD2, "2d")},
                          {"IP Range", "192.168.0.0/24"},
                          {"Gateway", "192.168.0.1"},
                          {"NAT Gateway", "No NAT gateway"},
                          {"Location", "lok1"}}) +
                "Servers:\n" + Desc(15, {{"  - Server ID", "5"}, {"    IP", "192.168.0.5"}}) +
                kNoLabels));
  // A network with no servers prints "No servers" in place of the Servers block.
  EXPECT_EQ(run({"network", "describe", "empty"}), Out(Desc(13, {{"ID", "22"},
                                                                 {"Name", "empty"},
                                                                 {"Status", "available"},
                                                                 {"Created", LongTime(kM45, "45m")},
                                                                 {"IP Range", "172.16.0.0/28"},
                                                                 {"Gateway", "172.16.0.1"},
                                                                 {"NAT Gateway", "No NAT gateway"},
                                                                 {"Location", "lok1"},
                                                                 {"Servers", "No servers"}}) +
                                                       kNoLabels));
  // The name lookups were served by the list alone, and the ID lookup read /v1/networks/21.
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/networks", "", ""},
                                       {"GET", "/v1/networks/21", "", ""},
                                       {"GET", "/v1/networks", "", ""}}));
  // Name matching is case-sensitive, so "Backend" is not found.
  EXPECT_EQ(run({"network", "describe", "Backend"}),
            Fail("error: network not found: Backend\n", 1));
}

TEST_F(NetworkCommandsTest, HelpAndCompletion) {
  RunResult group = run({"network"});
  EXPECT_EQ(group.code, 0);
  EXPECT_EQ(group.out.rfind("Manage private networks\n", 0), 0u) << group.out;
  EXPECT_TRUE(Holds(group.out,
                    "Available Commands:\n"
                    "  add-label          Add labels to a network\n"
                    "  create             Create a private network\n"
                    "  delete             Delete one or more networks\n"
                    "  describe           Describe a network\n"
                    "  disable-protection Disable resource protection for a network\n"
                    "  enable-protection  Enable resource protection for a network\n"
                    "  list               List networks\n"
                    "  remove-label       Remove labels from a network\n"
                    "  update             Update a network\n\n"));
  RunResult create = run({"network", "create", "--help"});
  for (const char* text :
       {"Usage:\n  vyr network create --name <name> --ip-range <cidr> --location <location> "
        "[flags]\n",
        "Examples:\n  vyr network create --name backend --ip-range 10.0.0.0/16 --location lok3\n",
        "network name (required)", "private IPv4 range, /16 to /28 (required)",
        "location (required)", "label key=value (repeatable)",
        "do not wait for the action to finish"}) {
    EXPECT_TRUE(Holds(create.out, text));
  }
  RunResult update = run({"network", "update", "--help"});
  EXPECT_TRUE(Holds(update.out, "Usage:\n  vyr network update --name <name> <network> [flags]\n"));
  // Update waits for nothing, so its help has no --no-wait flag.
  EXPECT_FALSE(Holds(update.out, "--no-wait"));
  // Completing the network argument lists the seeded names in order.
  EXPECT_EQ(run({"__complete", "network", "update", ""}),
            Out("backend\ndmz\nempty\n:4\n", kNoFileComp));
}

// The ID comes from the fake, and the body members are in sorted key order.
TEST_F(NetworkCommandsTest, Create) {
  EXPECT_EQ(run({"network", "create", "--name", "web", "--ip-range", "10.1.0.0/16", "--location",
                 "lok3"}),
            Out("Network 101 created\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"POST", "/v1/networks", "",
                                        R"({"ip_range":"10.1.0.0/16","location":"lok3",)"
                                        R"("name":"web"})"}}));
  fake_->ClearLog();
  // One --label can carry several comma-separated pairs. They become one object, sent with its
  // keys sorted.
  EXPECT_EQ(run({"network", "create", "--name", "w2", "--ip-range", "10.2.0.0/24", "--location",
                 "lok1", "--label", "b=2,a=1", "--no-wait"}),
            Out("Network 102 created\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"POST", "/v1/networks", "",
                                        R"({"ip_range":"10.2.0.0/24","labels":{"a":"1","b":"2"},)"
                                        R"("location":"lok1","name":"w2"})"}}));
  // The range reaches the API unchanged; the API judges it.
  EXPECT_EQ(
      run({"network", "create", "--name", "x", "--ip-range", "10.0.0.0/33", "--location", "lok1"}),
      Fail("error: invalid ip_range (invalid_input)\n", 1));
}

// The scripted reply returns a running action three times, once per run. The seeded action with
// the same ID has already succeeded, so a poll finishes it.
TEST_F(NetworkCommandsTest, CreateWithAnAction) {
  json resources = {{{"id", 77}, {"type", "network"}}};
  seed({{"actions",
         {{{"id", 55},
           {"command", "create_network"},
           {"status", "success"},
           {"progress", 100},
           {"resources", resources}}}}});
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/networks"},
                  {"status", 201},
                  {"body",
                   {{"action",
                     {{"id", 55},
                      {"command", "create_network"},
                      {"status", "running"},
                      {"progress", 0},
                      {"resources", resources},
                      {"started", "2024-05-01T11:00:00Z"}}},
                    {"network", {{"id", 77}, {"name", "x"}}}}},
                  {"times", 3}}});
  std::vector<std::string> args = {"network",    "create",      "--name",     "x",
                                   "--ip-range", "10.9.0.0/16", "--location", "lok1"};
  EXPECT_EQ(run(Cat(args, {"--no-wait"})),
            Out("Network 77 created\n", "Action 55 (create_network) started (network: 77)\n"));
  // Waiting prints the 0% progress from the reply, then "done" after one poll.
  EXPECT_EQ(run(args), Out("Network 77 created\n",
                           "Waiting for create_network (network: 77) ... 0%\n"
                           "Waiting for create_network (network: 77) ... done\n"));
  // -q silences both the confirmation and the action line.
  EXPECT_EQ(run(Cat(args, {"-q", "--no-wait"})), Out(""));
}

// A bad label key is refused before any request, even when it follows a valid label.
TEST_F(NetworkCommandsTest, CreateRefused) {
  EXPECT_EQ(run({"network", "create", "--name", "x", "--ip-range", "10.0.0.0/16", "--location",
                 "lok1", "--label", "a=b", "--label", "Bad Key=1"}),
            Fail("error: invalid label key \"Bad Key\"\n", 2));
  // All missing required flags are named in one error.
  EXPECT_EQ(run({"network", "create", "--name", "x"}),
            Fail("error: required flag(s) \"ip-range\", \"location\" not set\n"
                 "Run 'vyr network create --help' for usage.\n",
                 2));
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

TEST_F(NetworkCommandsTest, Update) {
  EXPECT_EQ(run({"network", "update", "--name", "front", "dmz"}), Out("Network 21 updated\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/networks", "", ""},
                                       {"PUT", "/v1/networks/21", "", R"({"name":"front"})"}}));
  fake_->ClearLog();
  EXPECT_EQ(run({"network", "update", "dmz"}), Fail("error: nothing to update: pass --name\n", 2));
  // An empty --name is treated like no --name.
  EXPECT_EQ(run({"network", "update", "--name", "", "dmz"}),
            Fail("error: nothing to update: pass --name\n", 2));
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

// Delete waits by polling the action the delete returned.
TEST_F(NetworkCommandsTest, DeleteWaitsForItsAction) {
  EXPECT_EQ(run({"network", "delete", "dmz"}),
            Out("Network 21 deleted\n",
                "Waiting for delete_network (network: 21) ... 0%\n"
                "Waiting for delete_network (network: 21) ... done\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/networks", "", ""},
                                       {"DELETE", "/v1/networks/21", "", ""},
                                       {"GET", "/v1/actions/101", "", ""}}));
  // Without waiting, the output names the started action and prints no progress.
  EXPECT_EQ(run({"network", "delete", "22", "--no-wait"}),
            Out("Deletion of network 22 started\n",
                "Action 102 (delete_network) started (network: 22)\n"));
  // Deleting a protected network is refused by the API, with exit code 1.
  EXPECT_EQ(run({"network", "delete", "backend"}),
            Fail("error: network is protected (protected)\n", 1));
  // A 204 with no action body is an unexpected response. The error names the route template and
  // the HTTP status.
  fake_->Script({{{"method", "DELETE"}, {"path", "/v1/networks/20"}, {"status", 204}}});
  EXPECT_EQ(run({"network", "delete", "20"}),
            Fail("error: unexpected API response for DELETE /networks/{id} (HTTP 204)\n", 1));
}

// Each change resolves the name with a list and then puts only the changed member. Removing all
// labels sends an empty object.
TEST_F(NetworkCommandsTest, ProtectionAndLabels) {
  EXPECT_EQ(run({"network", "disable-protection", "backend"}),
            Out("Resource protection disabled for network 20\n"));
  EXPECT_EQ(run({"network", "remove-label", "--all", "backend"}),
            Out("All labels removed from network 20\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"GET", "/v1/networks", "", ""},
                        {"PUT", "/v1/networks/20", "", R"({"protection":{"delete":false}})"},
                        {"GET", "/v1/networks", "", ""},
                        {"PUT", "/v1/networks/20", "", R"({"labels":{}})"},
                    }));
}

}  // namespace
}  // namespace vyr::testing::network_commands
