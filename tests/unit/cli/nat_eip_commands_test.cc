// The nat-gateway and elastic-ip commands run in-process against the test process's fake API:
// tables, describe layouts, create, assign, update, delete and the help.
#include <algorithm>
#include <string>
#include <vector>

#include "unit/cli/ip_records.h"

namespace vyr::testing::ip_commands {
namespace {

// The id of the record a logged create request's reply holds under member.
int CreatedID(const json& request, const std::string& member) {
  // The logged reply is a JSON string. It is parsed with exceptions off and the id is read from
  // the named member.
  return json::parse(request["reply"].get<std::string>(), nullptr, false)[member]["id"].get<int>();
}

// The fixture seeds network 3 "backend" straight into the fake and two gateways. The second
// gateway has no public IP, an empty private IP and a younger age.
class NatGatewayTest : public IPTest {
 protected:
  void SetUp() override {
    IPTest::SetUp();
    // The network is seeded through the fake directly, alongside the fixture's own seed helper.
    fake_->Seed({{"networks", {{{"id", 3}, {"name", "backend"}, {"ip_range", "10.0.0.0/16"}}}}});
    // Gateway 12 overrides the defaults so that a null public IP and an empty private IP can both
    // be checked as dashes.
    seed({{"nat_gateways",
           {NatGateway(11, "backend-nat", {{"labels", {{"env", "prod"}}}}),
            NatGateway(12, "edge",
                       {{"network", 4},
                        {"public_ip", nullptr},
                        {"private_ip", ""},
                        {"status", "starting"},
                        {"created", RFC3339(kM45)}})}}});
  }
};

// A null public IP and an empty private IP both show as "-" in the table.
TEST_F(NatGatewayTest, TableAndDescribe) {
  EXPECT_EQ(
      run({"nat-gateway", "list"}),
      Out("ID   NAME          STATUS     NETWORK   PRIVATE IP   PUBLIC IP      LOCATION   AGE\n"
          "11   backend-nat   running    3         10.0.0.1     203.0.113.77   lok1       3h\n"
          "12   edge          starting   4         -            -              lok1       45m\n"));
  // "nat" is an alias. Labels show as key=value, or "-" when there are none.
  EXPECT_EQ(run({"nat", "list", "-o", "columns=id,labels,created"}),
            Out("ID   LABELS     CREATED\n11   env=prod   " + Cell(kH3) + "\n12   -          " +
                Cell(kM45) + "\n"));
  // A describe by name is served from the list alone. A describe by ID reads that one record, as
  // the path log shows.
  EXPECT_EQ(run({"nat-gateway", "describe", "backend-nat"}),
            Out(Golden("nat_gateway_describe_full", {{"created", LongTime(kH3, "3h")}})));
  EXPECT_EQ(run({"nat", "describe", "12"}),
            Out(Golden("nat_gateway_describe_bare", {{"created", LongTime(kM45, "45m")}})));
  EXPECT_EQ(paths(), (Paths{{"GET", "/v1/nat_gateways"},
                            {"GET", "/v1/nat_gateways"},
                            {"GET", "/v1/nat_gateways"},
                            {"GET", "/v1/nat_gateways/12"}}));
}

// Create sends the network reference as given, the name "backend", and then re-reads the new
// gateway to print its addresses.
TEST_F(NatGatewayTest, Create) {
  RunResult r = run({"nat-gateway", "create", "--network", "backend"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The first logged request is the create post itself.
  json post = fake_->Requests()[0];
  EXPECT_EQ(post["path"], "/v1/nat_gateways");
  EXPECT_EQ(post["body"], R"({"network":"backend"})");
  // The fake picks the ID, so it is taken from the reply instead of being hard-coded.
  int id = CreatedID(post, "nat_gateway");
  EXPECT_EQ(r.out, "NAT gateway " + std::to_string(id) +
                       " created\nPrivate IP: 10.0.0.1\nPublic IP: " +
                       record("nat_gateways", id)["public_ip"].get<std::string>() + "\n");
  // The last request is the re-read of the created gateway.
  EXPECT_EQ(paths().back(),
            (std::pair<std::string, std::string>{"GET", "/v1/nat_gateways/" + std::to_string(id)}));
  fake_->ClearLog();
  // A numeric --network is still sent as the string "3". Body members come out in sorted key
  // order.
  r = run({"nat", "create", "--network", "3", "--name", "n", "--label", "a=1", "--no-wait"});
  EXPECT_EQ(r.code, 0) << r.err;
  Sents requests = sent();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(std::get<3>(requests[0]), R"({"labels":{"a":"1"},"name":"n","network":"3"})");
  // No re-read with --no-wait.
  EXPECT_EQ(paths(), (Paths{{"POST", "/v1/nat_gateways"}}));
  // The stderr line must begin with "Action " and announce the started create action.
  EXPECT_EQ(r.err.rfind("Action ", 0), 0u) << r.err;
  EXPECT_TRUE(Holds(r.err, " (create_nat_gateway) started"));
}

// The scripted reply holds an action that has already succeeded, and the re-read fails with 500.
// The output then comes from the reply: an empty private IP line and no public IP line, because
// that IP is null.
TEST_F(NatGatewayTest, CreatePrintsTheReplyWhenTheRereadFails) {
  fake_->Script(
      {{{"method", "POST"},
        {"path", "/v1/nat_gateways"},
        {"status", 201},
        {"body",
         {{"nat_gateway", NatGateway(60, "n", {{"private_ip", ""}, {"public_ip", nullptr}})},
          {"action",
           {{"id", 900},
            {"command", "create_nat_gateway"},
            {"status", "success"},
            {"progress", 100},
            {"resources", json::array()},
            {"started", RFC3339(kH3)}}}}}},
       {{"method", "GET"}, {"path", "/v1/nat_gateways/60"}, {"status", 500}}});
  // An empty --network is accepted and sent as an empty string. The wait prints "done" at once
  // because the action already succeeded.
  EXPECT_EQ(
      run({"nat-gateway", "create", "--network", ""}),
      Out("NAT gateway 60 created\nPrivate IP: \n", "Waiting for create_nat_gateway ... done\n"));
  EXPECT_EQ(std::get<3>(sent()[0]), R"({"network":""})");
}

// Updating by name lists and then puts. An empty --name counts as nothing to update.
TEST_F(NatGatewayTest, UpdateAndRefusals) {
  EXPECT_EQ(run({"nat", "update", "--name", "x", "edge"}), Out("NAT gateway 12 updated\n"));
  EXPECT_EQ(sent(), (Sents{{"GET", "/v1/nat_gateways", "", ""},
                           {"PUT", "/v1/nat_gateways/12", "", R"({"name":"x"})"}}));
  fake_->ClearLog();
  EXPECT_EQ(run({"nat-gateway", "update", "--name", "", "12"}),
            Fail("error: nothing to update: pass --name\n", 2));
  RunResult r = run({"nat-gateway", "create"});
  EXPECT_EQ(r.code, 2);
  // Only the first line of the parser error is compared.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "error: required flag(s) \"network\" not set");
  // Neither refusal since the clear sent a request.
  EXPECT_EQ(sent(), Sents{});
  // Protection commands do not exist for NAT gateways, so the parser refuses the subcommand.
  EXPECT_EQ(run({"nat-gateway", "enable-protection", "12"}),
            Fail("error: unknown command \"enable-protection\" for \"vyr nat-gateway\"\n"
                 "Run 'vyr nat-gateway --help' for usage.\n",
                 2));
}

TEST_F(NatGatewayTest, DeleteWaits) {
  RunResult r = run({"nat", "delete", "edge"});
  EXPECT_EQ(r.out, "NAT gateway 12 deleted\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Holds(r.err, "Waiting for delete_nat_gateway"));
}

TEST_F(NatGatewayTest, Help) {
  std::string help = run({"nat-gateway", "create", "--help"}).out;
  // rfind with position 0 equal to 0 asserts that the help text begins with this text.
  EXPECT_EQ(help.rfind("Create a NAT gateway for a network.\n\nA network has at most one NAT "
                       "gateway. It takes the network's first host as the\ndefault gateway: "
                       "servers without public IPs in the network reach the internet\nfrom the "
                       "NAT gateway's public IPv4.\n\nUsage:\n  vyr nat-gateway create --network "
                       "<network> [--name <name>] [flags]\n",
                       0),
            0u)
      << help;
  EXPECT_TRUE(
      Holds(help, "Examples:\n  vyr nat-gateway create --network backend --name backend-nat\n"));
}

// IP 21 is assigned to server 8, protected and labeled. IP 22 has no address and no server.
class ElasticIPTest : public IPTest {
 protected:
  void SetUp() override {
    IPTest::SetUp();
    seed({{"elastic_ips",
           {ElasticIP(
                21, "app-ip", "203.0.113.21",
                {{"server", 8}, {"labels", {{"env", "prod"}}}, {"protection", {{"delete", true}}}}),
            ElasticIP(22, "spare", nullptr, {{"created", RFC3339(kM45)}})}}});
  }
};

// A null address and a missing server both show as "-".
TEST_F(ElasticIPTest, TableAndDescribe) {
  EXPECT_EQ(run({"eip", "list"}), Out("ID   NAME     IP             SERVER   LOCATION   AGE\n"
                                      "21   app-ip   203.0.113.21   8        lok1       3h\n"
                                      "22   spare    -              -        lok1       45m\n"));
  // The protection column names the enabled kind, or "-" when none is enabled.
  EXPECT_EQ(run({"elastic-ip", "list", "-o", "columns=id,protection,labels"}),
            Out("ID   PROTECTION   LABELS\n21   delete       env=prod\n22   -            -\n"));
  // An elastic IP can be described by its address.
  EXPECT_EQ(run({"elastic-ip", "describe", "203.0.113.21"}), Out("ID:       21\n"
                                                                 "Name:     app-ip\n"
                                                                 "Created:  " +
                                                                 LongTime(kH3, "3h") +
                                                                 "\n"
                                                                 "IP:       203.0.113.21\n"
                                                                 "Location: lok1\n"
                                                                 "Server:   8\n"
                                                                 "Protection:\n"
                                                                 "  Delete: yes\n"
                                                                 "Labels:\n"
                                                                 "  env: prod\n"));
  // An unassigned IP shows "Not assigned", and empty labels print "No labels" on the Labels line
  // itself.
  EXPECT_EQ(run({"eip", "describe", "22"}), Out("ID:       22\n"
                                                "Name:     spare\n"
                                                "Created:  " +
                                                LongTime(kM45, "45m") +
                                                "\n"
                                                "IP:       -\n"
                                                "Location: lok1\n"
                                                "Server:   Not assigned\n"
                                                "Protection:\n"
                                                "  Delete: no\n"
                                                "Labels:   No labels\n"));
}

// --server web-1 is resolved to server 7 by a name lookup and sent as a number.
TEST_F(ElasticIPTest, Create) {
  RunResult r = run({"elastic-ip", "create", "--name", "app-2", "--server", "web-1", "--location",
                     "lok1", "--label", "a=1"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Only POSTs are kept, because the server lookup and the re-read are GETs.
  std::vector<json> posts;
  for (const auto& q : fake_->Requests()) {
    if (q["method"] == "POST") posts.push_back(q);
  }
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts[0]["body"],
            R"({"labels":{"a":"1"},"location":"lok1","name":"app-2","server":7})");
  int id = CreatedID(posts[0], "elastic_ip");
  EXPECT_EQ(r.out, "Elastic IP " + std::to_string(id) + " created\nIPv4: " +
                       record("elastic_ips", id)["ip"].get<std::string>() + "\n");
  // The first request is the server lookup by name.
  EXPECT_EQ(sent()[0], kServerByName);
  // Read again always, also with --no-wait.
  fake_->ClearLog();
  r = run({"eip", "create", "--location", "lok3", "--no-wait"});
  EXPECT_EQ(r.code, 0) << r.err;
  Paths requests = paths();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0], (std::pair<std::string, std::string>{"POST", "/v1/elastic_ips"}));
  EXPECT_EQ(std::get<3>(sent()[0]), R"({"location":"lok3"})");
  // The second request reads back the new record, even with --no-wait.
  EXPECT_EQ(requests[1].second.rfind("/v1/elastic_ips/", 0), 0u);
  // Without an address only the first line.
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/elastic_ips"},
                  {"status", 201},
                  {"body",
                   {{"elastic_ip", ElasticIP(70, "n", nullptr)},
                    {"action",
                     {{"id", 901},
                      {"command", "create_elastic_ip"},
                      {"status", "success"},
                      {"progress", 100},
                      {"resources", json::array()},
                      {"started", RFC3339(kH3)}}}}}},
                 {{"method", "GET"}, {"path", "/v1/elastic_ips/70"}, {"status", 404}}});
  // The re-read 404s, so the reply is used. With a null address only the created line is printed,
  // and the already-successful action prints "done".
  EXPECT_EQ(run({"eip", "create", "--location", "lok1"}),
            Out("Elastic IP 70 created\n", "Waiting for create_elastic_ip ... done\n"));
}

// With neither --location nor --server this is refused, and empty values count as absent. The
// check also comes before label parsing, so "=bad" gets the same message.
TEST_F(ElasticIPTest, CreateRefused) {
  fake_->ClearLog();
  for (const Args& args :
       {Args{}, Args{"--location", "", "--server", ""}, Args{"--label", "=bad"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(run(Cat({"elastic-ip", "create"}, args)),
              Fail("error: pass --location or --server\n", 2));
  }
  EXPECT_EQ(sent(), Sents{});
}

TEST_F(ElasticIPTest, AssignUnassignUpdateDelete) {
  // Assigning by name sends the server as the number 7.
  RunResult r = run({"eip", "assign", "spare", "7"});
  EXPECT_EQ(r.out, "Elastic IP 22 assigned to server 7\n");
  EXPECT_EQ(r.code, 0);
  Sents requests = sent();
  // The assign post may sit anywhere in the log.
  EXPECT_NE(std::find(requests.begin(), requests.end(),
                      Sent{"POST", "/v1/elastic_ips/22/actions/assign", "", R"({"server":7})"}),
            requests.end());
  fake_->ClearLog();
  // Only the first two requests are compared: the read and the unassign post. Any polling after
  // them is not checked.
  EXPECT_EQ(run({"-q", "elastic-ip", "unassign", "22"}), Out(""));
  requests = sent();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(Sents(requests.begin(), requests.begin() + 2),
            (Sents{{"GET", "/v1/elastic_ips/22", "", ""},
                   {"POST", "/v1/elastic_ips/22/actions/unassign", "", ""}}));
  // An unknown server name fails with exit code 1.
  EXPECT_EQ(run({"elastic-ip", "assign", "22", "nope"}),
            Fail("error: server not found: nope\n", 1));
  EXPECT_EQ(run({"eip", "update", "--name", "x", "spare"}), Out("Elastic IP 22 updated\n"));
  EXPECT_EQ(sent().back(), (Sent{"PUT", "/v1/elastic_ips/22", "", R"({"name":"x"})"}));
  fake_->ClearLog();
  // Update without --name is refused before any request.
  EXPECT_EQ(run({"eip", "update", "22"}), Fail("error: nothing to update: pass --name\n", 2));
  EXPECT_EQ(sent(), Sents{});
  // Delete with --no-wait prints a started line and announces the delete action for elastic_ip 22.
  r = run({"eip", "delete", "--no-wait", "22"});
  EXPECT_EQ(r, Out("Deletion of Elastic IP 22 started\n",
                   announced("delete_elastic_ip", "elastic_ip: 22")));
}

TEST_F(ElasticIPTest, Help) {
  std::string help = run({"elastic-ip", "create", "--help"}).out;
  EXPECT_EQ(help.rfind("Create an Elastic IP.\n\nAn Elastic IP gives a server without public IPs "
                       "a public IPv4 of its own. The\nserver's network must have a NAT "
                       "gateway.\n\nUsage:\n  vyr elastic-ip create (--location <location> | "
                       "--server <server>) [options] [flags]\n",
                       0),
            0u)
      << help;
  EXPECT_TRUE(Holds(help, "Examples:\n  vyr elastic-ip create --name app-ip --server app-1\n"));
  // The group help lists assign among the subcommands with this description.
  EXPECT_TRUE(Holds(run({"eip"}).out,
                    "  assign             Assign an Elastic IP to a server without public IPs\n"));
}

}  // namespace
}  // namespace vyr::testing::ip_commands
