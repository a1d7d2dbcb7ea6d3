// The primary-ip and floating-ip commands run in-process against the test process's fake API:
// tables, describe layouts, references, create, assign, reverse DNS, update and the group help.
#include <string>
#include <vector>

#include "unit/cli/ip_records.h"

namespace vyr::testing::ip_commands {
namespace {

// Fixture with four primary IPs whose names and addresses deliberately collide. Record 4 is named
// "42", a number that is no ID. Record 5 is named after record 3's address. Record 6 has a null
// address and no extras, so it shows every default.
class PrimaryIPTest : public IPTest {
 protected:
  void SetUp() override {
    // The base setup runs first; seed then stores the records that every command in these tests
    // reads.
    IPTest::SetUp();
    seed(
        {{"primary_ips",
          {PrimaryIP(
               3, "web-1-v4", "198.51.100.3",
               {{"assignee_id", 7}, {"dns_ptr", "web.example.com"}, {"labels", {{"env", "prod"}}}}),
           PrimaryIP(4, "42", "2001:db8::1",
                     {{"type", "ipv6"},
                      {"auto_delete", false},
                      {"blocked", true},
                      {"location", "brn1"},
                      {"created", RFC3339(kM45)}}),
           PrimaryIP(5, "198.51.100.3", "198.51.100.9"), PrimaryIP(6, "spare", nullptr)}}});
  }
  // Builds the expected record of one GET of the primary-IP collection with an empty body. query
  // holds the URL-encoded query string; for example, the selector env=prod arrives as
  // label_selector=env%3Dprod.
  static Sent Listed(const std::string& query = "") {
    return {"GET", "/v1/primary_ips", query, ""};
  }
};

TEST_F(PrimaryIPTest, Table) {
  // The default layout is compared against a stored golden output, not spelled out here.
  EXPECT_EQ(run({"primary-ip", "list"}), Out(Golden("primary_ip_list")));
  // -l is forwarded to the server, as the second expected request shows, and the fake applies it,
  // leaving only record 3. -o columns= picks and orders the columns.
  EXPECT_EQ(run({"primary-ip", "list", "-l", "env=prod", "-o",
                 "columns=id,assignee_id,blocked,labels,created"}),
            Out("ID   ASSIGNEE ID   BLOCKED   LABELS     CREATED\n"
                "3    7             no        env=prod   " +
                Cell(kH3) + "\n"));
  // Each list run costs exactly one GET; the "=" in the selector is percent-encoded as %3D.
  EXPECT_EQ(sent(), (Sents{Listed(), Listed("label_selector=env%3Dprod")}));
}

TEST_F(PrimaryIPTest, DescribeAssignedAndNot) {
  // Record 3 has an assignee, so Assignee becomes a nested block with ID and Type. Fields it was
  // not seeded with print their defaults: type ipv4, location lok1, blocked no, auto delete yes.
  EXPECT_EQ(run({"primary-ip", "describe", "3"}), Out("ID:          3\n"
                                                      "Name:        web-1-v4\n"
                                                      "Created:     " +
                                                      LongTime(kH3, "3h") +
                                                      "\n"
                                                      "Type:        ipv4\n"
                                                      "IP:          198.51.100.3\n"
                                                      "Blocked:     no\n"
                                                      "Auto delete: yes\n"
                                                      "Assignee:\n"
                                                      "  ID:     7\n"
                                                      "  Type:   server\n"
                                                      "DNS:      web.example.com\n"
                                                      "Location: lok1\n"
                                                      "Labels:\n"
                                                      "  env: prod\n"));
  // Record 6 has no address, assignee or dns_ptr, so these print "-" or "Not assigned", and an
  // empty label set prints "No labels". The key column is wider here than after the nested block
  // above.
  EXPECT_EQ(run({"primary-ip", "describe", "spare"}), Out("ID:          6\n"
                                                          "Name:        spare\n"
                                                          "Created:     " +
                                                          LongTime(kH3, "3h") +
                                                          "\n"
                                                          "Type:        ipv4\n"
                                                          "IP:          -\n"
                                                          "Blocked:     no\n"
                                                          "Auto delete: yes\n"
                                                          "Assignee:    Not assigned\n"
                                                          "DNS:         -\n"
                                                          "Location:    lok1\n"
                                                          "Labels:      No labels\n"));
  // Never fetched by ID: every reference goes through the one list request.
  EXPECT_EQ(sent(), (Sents{Listed(), Listed()}));
  // parse is called with exceptions off, so malformed output gives a discarded value and the
  // checks fail instead of throwing. In JSON the missing address and assignee are explicit nulls,
  // while dns_ptr is absent altogether.
  json doc =
      json::parse(run({"primary-ip", "describe", "spare", "-o", "json"}).out, nullptr, false);
  EXPECT_EQ(doc["ip"], nullptr);
  EXPECT_EQ(doc["assignee_id"], nullptr);
  EXPECT_FALSE(doc.contains("dns_ptr"));
}

// Primary-IP references resolve in this order: ID, then name, then address, all from the single
// list request.
TEST_F(PrimaryIPTest, References) {
  struct Case {
    std::string ref;
    int id;  // 0: not found
  } cases[] = {
      {"3", 3},             // the ID
      {"42", 4},            // no such ID: the name
      {"198.51.100.3", 5},  // the name of 5 wins over the address of 3
      {"198.51.100.9", 5},  // the address
      {"2001:db8::1", 4},
      {"2001:0db8::1", 0},  // addresses are compared as text
      {"7", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ref " + c.ref);
    // The log is cleared for each case, so sent() sees only that case's requests.
    fake_->ClearLog();
    // "--" ends flag parsing, so every ref, whatever its first character, is taken as the
    // positional argument.
    RunResult r = run({"primary-ip", "describe", "-o", "json", "--", c.ref});
    if (c.id == 0) {
      // A miss exits with code 1 and echoes the ref exactly as given, empty included.
      EXPECT_EQ(r, Fail("error: primary IP not found: " + c.ref + "\n", 1));
    } else {
      EXPECT_EQ(r.code, 0);
      // value("id", 0) yields 0 when the output has no id, so broken output cannot pass for a
      // found case.
      EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", 0), c.id);
    }
    // A hit and a miss cost the same single list request; no per-ID GET is ever made.
    EXPECT_EQ(sent(), Sents{Listed()});
  }
}

TEST_F(PrimaryIPTest, SetRDNS) {
  // Without --no-wait the command polls the change_dns_ptr action. The second argument of Out
  // holds the progress text, which ends in "done".
  EXPECT_EQ(run({"primary-ip", "set-rdns", "--hostname", "h.example.com", "3"}),
            Out("Reverse DNS of primary IP 3 set to h.example.com\n",
                "Waiting for change_dns_ptr (primary_ip: 3) ... 0%\n"
                "Waiting for change_dns_ptr (primary_ip: 3) ... done\n"));
  Sents requests = sent();
  ASSERT_GE(requests.size(), 2u);
  // The first request resolves the ref through the list; only the second changes anything.
  EXPECT_EQ(requests[0], Listed());
  EXPECT_EQ(requests[1], (Sent{"POST", "/v1/primary_ips/3/actions/change_dns_ptr", "",
                               R"({"dns_ptr":"h.example.com"})"}));
  // The fake applies the action to its stored record, so the new dns_ptr is visible there.
  EXPECT_EQ(record("primary_ips", 3)["dns_ptr"], "h.example.com");
  fake_->ClearLog();
  // --reset sends dns_ptr as JSON null. With --no-wait the action is only announced, not polled.
  RunResult r = run({"primary-ip", "set-rdns", "--reset", "--no-wait", "spare"});
  EXPECT_EQ(
      r, Out("Reverse DNS of primary IP 6 reset\n", announced("change_dns_ptr", "primary_ip: 6")));
  EXPECT_EQ(
      sent(),
      (Sents{Listed(),
             {"POST", "/v1/primary_ips/6/actions/change_dns_ptr", "", R"({"dns_ptr":null})"}}));
  // -q silences every line of output; -r is the short form of --hostname, as the help text below
  // confirms.
  EXPECT_EQ(run({"-q", "primary-ip", "set-rdns", "-r", "x.example.com", "3"}), Out(""));
}

// Each case fails with usage code 2: no flag at all; an empty hostname, which counts as not given;
// both flags; and an empty -r with --reset=false, which counts as neither.
TEST_F(PrimaryIPTest, SetRDNSRefusedBeforeAnyRequest) {
  fake_->ClearLog();
  for (const Args& args :
       {Args{"3"}, Args{"--hostname", "", "3"}, Args{"--hostname", "h", "--reset", "3"},
        Args{"-r", "", "--reset=false", "3"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(run(Cat({"primary-ip", "set-rdns"}, args)),
              Fail("error: specify either --hostname or --reset\n", 2));
  }
  // The empty log proves the flags are checked before the ref is resolved.
  EXPECT_EQ(sent(), Sents{});
}

TEST_F(PrimaryIPTest, Group) {
  // primary-ip offers only these three subcommands.
  EXPECT_TRUE(Holds(run({"primary-ip"}).out,
                    "Available Commands:\n"
                    "  describe    Describe a primary IP\n"
                    "  list        List primary IPs\n"
                    "  set-rdns    Set the reverse DNS entry of a primary IP\n\n"));
  // Commands that exist for floating IPs are unknown here and fail with usage code 2.
  for (const char* word :
       {"delete", "add-label", "remove-label", "enable-protection", "disable-protection"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(run({"primary-ip", word, "3"}),
              Fail("error: unknown command \"" + std::string(word) +
                       "\" for \"vyr primary-ip\"\nRun 'vyr primary-ip --help' for usage.\n",
                   2));
  }
  std::string help = run({"primary-ip", "set-rdns", "--help"}).out;
  EXPECT_TRUE(Holds(help,
                    "Usage:\n  vyr primary-ip set-rdns (--hostname <hostname> | --reset) "
                    "<primary-ip> [flags]\n"));
  // The help text pairs -r with --hostname and describes --reset.
  EXPECT_TRUE(Holds(help, "  -r, --hostname string   hostname for the PTR record\n"));
  EXPECT_TRUE(Holds(help, "      --reset             reset the PTR record to the default\n"));
}

// Fixture with three floating IPs. Record 5 is assigned to server 7, has a description and delete
// protection. Record 6 is ipv6, has no address and lives in brn1. Record 9 is named after record
// 5's address.
class FloatingIPTest : public IPTest {
 protected:
  void SetUp() override {
    IPTest::SetUp();
    seed({{"floating_ips",
           {FloatingIP(5, "web-ip", "203.0.113.5",
                       {{"server", 7},
                        {"description", "front"},
                        {"dns_ptr", "web.example.com"},
                        {"labels", {{"env", "prod"}}},
                        {"protection", {{"delete", true}}}}),
            FloatingIP(6, "spare", nullptr,
                       {{"type", "ipv6"}, {"location", "brn1"}, {"created", RFC3339(kM45)}}),
            FloatingIP(9, "203.0.113.5", "203.0.113.9")}}});
  }
};

TEST_F(FloatingIPTest, Table) {
  // Absent values print "-". AGE comes from the created time: 3h for the default, 45m for record
  // 6.
  EXPECT_EQ(run({"floating-ip", "list"}),
            Out("ID   TYPE   NAME          DESCRIPTION   IP            LOCATION   SERVER   DNS"
                "               AGE\n"
                "5    ipv4   web-ip        front         203.0.113.5   lok1       7        "
                "web.example.com   3h\n"
                "6    ipv6   spare         -             -             brn1       -        -"
                "                 45m\n"
                "9    ipv4   203.0.113.5   -             203.0.113.9   lok1       -        -"
                "                 3h\n"));
  // PROTECTION lists the enabled kinds, here "delete". LABELS prints key=value pairs. CREATED uses
  // the same cell format as the primary-IP table.
  EXPECT_EQ(run({"floating-ip", "list", "-o", "columns=id,blocked,protection,labels,created"}),
            Out("ID   BLOCKED   PROTECTION   LABELS     CREATED\n"
                "5    no        delete       env=prod   " +
                Cell(kH3) + "\n6    no        -            -          " + Cell(kM45) +
                "\n9    no        -            -          " + Cell(kH3) + "\n"));
}

TEST_F(FloatingIPTest, Describe) {
  // The floating layout differs from the primary one: Type comes before Name, and Protection is
  // always a nested block.
  EXPECT_EQ(run({"floating-ip", "describe", "5"}), Out("ID:          5\n"
                                                       "Type:        ipv4\n"
                                                       "Name:        web-ip\n"
                                                       "Description: front\n"
                                                       "Created:     " +
                                                       LongTime(kH3, "3h") +
                                                       "\n"
                                                       "IP:          203.0.113.5\n"
                                                       "Blocked:     no\n"
                                                       "Location:    lok1\n"
                                                       "Server:      7\n"
                                                       "DNS:         web.example.com\n"
                                                       "Protection:\n"
                                                       "  Delete: yes\n"
                                                       "Labels:\n"
                                                       "  env: prod\n"));
  // With nothing set, Server prints "Not assigned" and Protection still shows "Delete: no".
  EXPECT_EQ(run({"floating-ip", "describe", "spare"}), Out("ID:          6\n"
                                                           "Type:        ipv6\n"
                                                           "Name:        spare\n"
                                                           "Description: -\n"
                                                           "Created:     " +
                                                           LongTime(kM45, "45m") +
                                                           "\n"
                                                           "IP:          -\n"
                                                           "Blocked:     no\n"
                                                           "Location:    brn1\n"
                                                           "Server:      Not assigned\n"
                                                           "DNS:         -\n"
                                                           "Protection:\n"
                                                           "  Delete: no\n"
                                                           "Labels:   No labels\n"));
  // A numeric ref is fetched directly by ID; a name needs the collection list.
  EXPECT_EQ(paths(), (Paths{{"GET", "/v1/floating_ips/5"}, {"GET", "/v1/floating_ips"}}));
  // Keys appear in sorted order with two-space indents. Defaults are filled in: description "",
  // labels {}, protection.delete false, and null for ip and server.
  EXPECT_EQ(run({"floating-ip", "describe", "6", "-o", "json"}).out,
            "{\n"
            "  \"blocked\": false,\n"
            "  \"created\": \"" +
                RFC3339(kM45) +
                "\",\n"
                "  \"description\": \"\",\n"
                "  \"id\": 6,\n"
                "  \"ip\": null,\n"
                "  \"labels\": {},\n"
                "  \"location\": \"brn1\",\n"
                "  \"name\": \"spare\",\n"
                "  \"protection\": {\n"
                "    \"delete\": false\n"
                "  },\n"
                "  \"server\": null,\n"
                "  \"type\": \"ipv6\"\n"
                "}\n");
}

// A number that parses as a positive ID is only ever looked up by ID; "42" gets the API's
// not_found error text, not the client-side message. "+05" parses to 5. Zero, negative and
// overflowing numbers fall back to the list and then miss.
TEST_F(FloatingIPTest, References) {
  // These are the only two request patterns a floating-IP reference can produce.
  const Paths byID = {{"GET", "/v1/floating_ips/5"}}, listed = {{"GET", "/v1/floating_ips"}};
  struct Case {
    std::string ref;
    int id;  // 0: not found
    Paths requests;
  } cases[] = {
      {"5", 5, byID},
      {"+05", 5, byID},
      {"spare", 6, listed},
      {"203.0.113.5", 9, listed},  // the name wins
      {"203.0.113.9", 9, listed},  // the address
      {"0", 0, listed},
      {"-1", 0, listed},
      {"99999999999999999999", 0, listed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ref " + c.ref);
    fake_->ClearLog();
    RunResult r = run({"floating-ip", "describe", "-o", "json", "--", c.ref});
    if (c.id == 0) {
      EXPECT_EQ(r, Fail("error: floating IP not found: " + c.ref + "\n", 1));
    } else {
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", 0), c.id);
    }
    // Each case also fixes which lookup path it took, not only its result.
    EXPECT_EQ(paths(), c.requests);
  }
  // A number is only ever an ID.
  EXPECT_EQ(run({"floating-ip", "describe", "42"}),
            Fail("error: floating ip not found (not_found)\n", 1));
}

TEST_F(FloatingIPTest, Create) {
  struct Case {
    Args args;
    std::string body;
  } cases[] = {
      {{"--type", "ipv4", "--location", "lok3"}, R"({"location":"lok3","type":"ipv4"})"},
      {{"--type", "ipv6", "--server", "web-1", "--name", "n", "--description", "d", "--label",
        "a=1,b=2"},
       R"({"description":"d","labels":{"a":"1","b":"2"},"name":"n","server":7,"type":"ipv6"})"},
      {{"--type", "ipv4", "--server", "7", "--location", "lok1"},
       R"({"location":"lok1","server":7,"type":"ipv4"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fake_->ClearLog();
    RunResult r = run(Cat({"floating-ip", "create"}, c.args));
    EXPECT_EQ(r.code, 0);
    std::vector<json> created;
    // Only the one POST in the fake's log is the create call; the lookups before it are GETs.
    for (const auto& q : fake_->Requests()) {
      if (q["method"] == "POST") created.push_back(q);
    }
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["body"], c.body);
    // The log keeps the reply as a string, so it is parsed again to read the assigned ID and
    // address.
    json added = json::parse(created[0]["reply"].get<std::string>(), nullptr, false)["floating_ip"];
    std::string id = std::to_string(added["id"].get<int>());
    // In every case args[1] is the --type value, which picks the family label in the output.
    std::string family = c.args[1] == "ipv6" ? "IPv6" : "IPv4";
    EXPECT_EQ(r.out, "Floating IP " + id + " created\n" + family + ": " +
                         added["ip"].get<std::string>() + "\n");
    // The error stream carries the wait progress for the create action of the new ID.
    EXPECT_EQ(r.err, Waited("create_floating_ip", "floating_ip: " + id));
    // Read again after waiting, always.
    EXPECT_EQ(paths().back(),
              (std::pair<std::string, std::string>{"GET", "/v1/floating_ips/" + id}));
  }
  // The server by name goes through the paged server list.
  fake_->ClearLog();
  // A server given by name costs the paged server-list request before anything else.
  run({"floating-ip", "create", "--type", "ipv4", "--server", "web-1"});
  Sents requests = sent();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0], kServerByName);
}

TEST_F(FloatingIPTest, CreateNoWaitQuietAndReread) {
  // The address appears only on the second read.
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/floating_ips"},
                  {"status", 201},
                  {"body", {{"floating_ip", FloatingIP(50, "n", nullptr)}}}}});
  seed({{"floating_ips", json::array({FloatingIP(50, "n", "203.0.113.50")})}});
  EXPECT_EQ(run({"floating-ip", "create", "--type", "ipv4", "--location", "lok1", "--no-wait"}),
            Out("Floating IP 50 created\nIPv4: 203.0.113.50\n"));
  // Even with --no-wait a single GET by ID follows the POST.
  EXPECT_EQ(paths(), (Paths{{"POST", "/v1/floating_ips"}, {"GET", "/v1/floating_ips/50"}}));
  // A failed re-read keeps the create reply: no address yet, no address line.
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/floating_ips"},
                  {"status", 201},
                  {"body", {{"floating_ip", FloatingIP(51, "n", nullptr)}}}},
                 {{"method", "GET"}, {"path", "/v1/floating_ips/51"}, {"status", 500}}});
  // A re-read answered with 500 does not fail the command: exit code 0, and the address line is
  // dropped because the create reply had none. Location "x" passes because the POST is scripted.
  EXPECT_EQ(run({"floating-ip", "create", "--type", "ipv4", "--location", "x"}),
            Out("Floating IP 51 created\n"));
  // -q with --no-wait prints nothing at all.
  EXPECT_EQ(
      run({"-q", "floating-ip", "create", "--type", "ipv4", "--location", "lok1", "--no-wait"}),
      Out(""));
}

TEST_F(FloatingIPTest, CreateRefused) {
  fake_->ClearLog();
  struct Case {
    Args args;
    std::string err;  // the first line; empty: not checked
  } cases[] = {
      {{"--type", "IPv4"}, "invalid --type \"IPv4\" (use ipv4 or ipv6)"},
      {{"--type", "ipv4 ", "--location", "lok1"}, "invalid --type \"ipv4 \" (use ipv4 or ipv6)"},
      {{"--type", "ipv4"}, "pass --location or --server"},
      {{"--type", "ipv4", "--location", "", "--server", ""}, "pass --location or --server"},
      {{"--type", "ipv4", "--location", "lok1", "--label", "=x"}, ""},
      {{"--location", "lok1"}, "required flag(s) \"type\" not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run(Cat({"floating-ip", "create"}, c.args));
    EXPECT_EQ(r.code, 2);
    if (!c.err.empty()) {
      // find returns npos when there is no newline, and substr then keeps the whole string.
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "error: " + c.err);
    }
  }
  // No case sent any request, so all of them are refused before any lookup.
  EXPECT_EQ(sent(), Sents{});
  // An unknown server is a runtime failure with code 1, found only after the lookup; no POST
  // follows.
  EXPECT_EQ(run({"floating-ip", "create", "--type", "ipv4", "--server", "nope"}),
            Fail("error: server not found: nope\n", 1));
  EXPECT_FALSE(posted());
}

TEST_F(FloatingIPTest, AssignAndUnassign) {
  RunResult r = run({"floating-ip", "assign", "spare", "web-1"});
  EXPECT_EQ(r.out, "Floating IP 6 assigned to server 7\n");
  EXPECT_EQ(r.code, 0);
  Sents requests = sent();
  ASSERT_GE(requests.size(), 3u);
  // The order is fixed: the floating IP "spare" is resolved through the list, then the server by
  // name, then the assign action is posted with the server's ID.
  EXPECT_EQ(Sents(requests.begin(), requests.begin() + 3),
            (Sents{{"GET", "/v1/floating_ips", "", ""},
                   kServerByName,
                   {"POST", "/v1/floating_ips/6/actions/assign", "", R"({"server":7})"}}));
  EXPECT_EQ(record("floating_ips", 6)["server"], 7);
  fake_->ClearLog();
  // The numeric ref costs a GET by ID. The unassign action is posted with an empty body.
  r = run({"floating-ip", "unassign", "6", "--no-wait"});
  EXPECT_EQ(r,
            Out("Floating IP 6 unassigned\n", announced("unassign_floating_ip", "floating_ip: 6")));
  EXPECT_EQ(sent(), (Sents{{"GET", "/v1/floating_ips/6", "", ""},
                           {"POST", "/v1/floating_ips/6/actions/unassign", "", ""}}));
  // The floating IP is resolved first; an unknown server stops before any change.
  fake_->ClearLog();
  // The floating IP is resolved first, so a doubly unknown call reports the floating IP.
  EXPECT_EQ(run({"floating-ip", "assign", "nope", "nope"}),
            Fail("error: floating IP not found: nope\n", 1));
  EXPECT_EQ(run({"floating-ip", "assign", "6", "nope"}),
            Fail("error: server not found: nope\n", 1));
  // Neither failed assign reached a POST.
  EXPECT_FALSE(posted());
}

TEST_F(FloatingIPTest, SetRDNS) {
  // A name ref costs the list request, followed by the action POST.
  RunResult r = run({"floating-ip", "set-rdns", "--hostname", "f.example.com", "web-ip"});
  EXPECT_EQ(r.out, "Reverse DNS of floating IP 5 set to f.example.com\n");
  EXPECT_EQ(r.code, 0);
  Sents requests = sent();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(Sents(requests.begin(), requests.begin() + 2),
            (Sents{{"GET", "/v1/floating_ips", "", ""},
                   {"POST", "/v1/floating_ips/5/actions/change_dns_ptr", "",
                    R"({"dns_ptr":"f.example.com"})"}}));
  fake_->ClearLog();
  EXPECT_EQ(run({"-q", "floating-ip", "set-rdns", "--reset", "5"}), Out(""));
  requests = sent();
  ASSERT_GE(requests.size(), 2u);
  // The ref 5 is resolved first, so the action is the second request; reset sends null.
  EXPECT_EQ(requests[1],
            (Sent{"POST", "/v1/floating_ips/5/actions/change_dns_ptr", "", R"({"dns_ptr":null})"}));
  fake_->ClearLog();
  // The same usage errors as for primary IPs, all caught before any request.
  for (const Args& args :
       {Args{"5"}, Args{"--hostname", "h", "--reset", "5"}, Args{"-r", "", "5"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(run(Cat({"floating-ip", "set-rdns"}, args)),
              Fail("error: specify either --hostname or --reset\n", 2));
  }
  EXPECT_EQ(sent(), Sents{});
}

TEST_F(FloatingIPTest, Update) {
  struct Case {
    Args args;
    std::string body;
  } cases[] = {
      {{"--name", "new", "5"}, R"({"name":"new"})"},
      {{"--description", "", "5"}, R"({"description":""})"},
      {{"--description", "d", "--name", "x", "5"}, R"({"description":"d","name":"x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fake_->ClearLog();
    EXPECT_EQ(run(Cat({"floating-ip", "update"}, c.args)), Out("Floating IP 5 updated\n"));
    // The target is fetched by ID before the PUT.
    EXPECT_EQ(sent(), (Sents{{"GET", "/v1/floating_ips/5", "", ""},
                             {"PUT", "/v1/floating_ips/5", "", c.body}}));
  }
  fake_->ClearLog();
  // With no flags, or with only an empty --name, there is nothing to update; an empty --name
  // counts as not given.
  for (const Args& args : {Args{"5"}, Args{"--name", "", "5"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(run(Cat({"floating-ip", "update"}, args)),
              Fail("error: nothing to update: pass --name or --description\n", 2));
  }
  EXPECT_EQ(sent(), Sents{});
}

TEST_F(FloatingIPTest, DeleteWaitsAndLabelsAndProtection) {
  // Delete waits by default, and the wait progress appears on the error stream.
  RunResult r = run({"floating-ip", "delete", "spare"});
  EXPECT_EQ(r.out, "Floating IP 6 deleted\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Holds(r.err, "Waiting for delete_floating_ip"));
  r = run({"floating-ip", "delete", "--no-wait", "9"});
  // With --no-wait only the start of the deletion is reported.
  EXPECT_EQ(r.out, "Deletion of floating IP 9 started\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(run({"floating-ip", "disable-protection", "5", "delete"}),
            Out("Resource protection disabled for floating IP 5\n"));
  // The log is not cleared in this test, so back() is the latest request. Protection is changed
  // with a PUT on the record.
  EXPECT_EQ(sent().back(),
            (Sent{"PUT", "/v1/floating_ips/5", "", R"({"protection":{"delete":false}})"}));
  EXPECT_EQ(run({"floating-ip", "add-label", "5", "k=v"}),
            Out("Label(s) k added to floating IP 5\n"));
  // add-label sends the full merged label map, keeping env=prod next to the new k=v.
  EXPECT_EQ(sent().back(),
            (Sent{"PUT", "/v1/floating_ips/5", "", R"({"labels":{"env":"prod","k":"v"}})"}));
}

TEST_F(FloatingIPTest, Group) {
  // floating-ip lists all twelve subcommands in alphabetical order.
  EXPECT_TRUE(Holds(run({"floating-ip"}).out,
                    "Available Commands:\n"
                    "  add-label          Add labels to a floating IP\n"
                    "  assign             Assign a floating IP to a server\n"
                    "  create             Create a floating IP\n"
                    "  delete             Delete one or more floating IPs\n"
                    "  describe           Describe a floating IP\n"
                    "  disable-protection Disable resource protection for a floating IP\n"
                    "  enable-protection  Enable resource protection for a floating IP\n"
                    "  list               List floating IPs\n"
                    "  remove-label       Remove labels from a floating IP\n"
                    "  set-rdns           Set the reverse DNS entry of a floating IP\n"
                    "  unassign           Unassign a floating IP\n"
                    "  update             Update a floating IP\n\n"));
  // The usage line spells out the required --type and the choice between --location and --server.
  EXPECT_TRUE(Holds(run({"floating-ip", "create", "--help"}).out,
                    "Usage:\n  vyr floating-ip create --type ipv4|ipv6 (--location <location> | "
                    "--server <server>) [options] [flags]\n"));
}

}  // namespace
}  // namespace vyr::testing::ip_commands
