// The server commands that read and change the record, run in-process against the test
// process's fake API: the table and its paging, lookup, describe, labels and protection,
// delete, update and the simple actions.
#include "server_commands.h"

#include <sstream>
#include <string>
#include <vector>

namespace vyr::testing::server_commands {
namespace {

// These are the default list columns. Each column is padded to its widest cell plus three blanks,
// and the last column has no padding.
const char kHeader[] =
    "ID   NAME    STATUS    IPV4          IPV6              PRIVATE NET                LOCATION   "
    "AGE\n";
// A private network entry without an IP shows as "network 12". AGE shows 3h for a server created
// 3h 2m ago.
const char kWebRow[] =
    "42   web-1   running   203.0.113.7   2001:db8:7::/64   10.0.0.2 (9), network 12   lok3       "
    "3h\n";

TEST_F(ServerCommandsTest, DefaultColumns) {
  seedServers({Web(), Bare()});
  EXPECT_EQ(run({"server", "list"}),
            Out(std::string(kHeader) + kWebRow +
                "70   bare    off       -             -                 -                          "
                "lok1       45m\n"));
  // ls acts as list, and -l passes a label selector. The expected requests show '=' sent as %3D,
  // and only web-1 has env=prod.
  EXPECT_EQ(run({"server", "ls", "-l", "env=prod"}), Out(std::string(kHeader) + kWebRow));
  EXPECT_EQ(sent(), (std::vector<Sent>{Listed(), Listed("", 1, "env%3Dprod")}));
}

// Together, the three cases name each of the 22 columns listed in the help. In every case, bare
// shows "-" for an empty value and the fake's defaults for type (vs1), location (lok1) and disk
// size (20 GB).
TEST_F(ServerCommandsTest, EveryColumn) {
  seedServers({Web(), Bare()});
  struct Case {
    std::string columns, out;
  } cases[] = {
      {"id,name,status,ipv4,ipv6,private_net,primary_network,elastic_ip",
       "ID   NAME    STATUS    IPV4          IPV6              PRIVATE NET                "
       "PRIMARY NETWORK   ELASTIC IP\n"
       "42   web-1   running   203.0.113.7   2001:db8:7::/64   10.0.0.2 (9), network 12   "
       "9                 198.51.100.9\n"
       "70   bare    off       -             -                 -                          "
       "-                 -\n"},
      {"location,type,image,volumes,floating_ips,placement_group,primary_disk_size",
       "LOCATION   TYPE   IMAGE          VOLUMES    FLOATING IPS   PLACEMENT GROUP   "
       "PRIMARY DISK SIZE\n"
       "lok3       vs3    ubuntu-24.04   301, 302   401            5                 "
       "160 GB\n"
       "lok1       vs1    -              -          -              -                 "
       "20 GB\n"},
      {"rescue_enabled,backup_window,locked,protection,labels,created,age",
       "RESCUE ENABLED   BACKUP WINDOW   LOCKED   PROTECTION   LABELS               "
       "CREATED                   AGE\n"
       "yes              22-02           yes      delete       env=prod, role=web   " +
           Cell(kWebCreated) +
           "   3h\n"
           "no               -               no       -            -                    " +
           Cell(kBareCreated) + "   45m\n"},
  };
  // Labels print sorted by key as key=value pairs joined by ", ". Booleans print as yes or no, and
  // protection lists the kinds that are enabled.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(run({"server", "list", "-o", "columns=" + c.columns}), Out(c.out));
  }
  std::string help = run({"server", "list", "--help"}).out;
  // The help lists the column names in alphabetical order; only the start of the help is compared.
  EXPECT_EQ(help.rfind("List servers.\n\nColumns: age, backup_window, created, elastic_ip, "
                       "floating_ips, id, image, ipv4, ipv6, labels, location, locked, name, "
                       "placement_group, primary_disk_size, primary_network, private_net, "
                       "protection, rescue_enabled, status, type, volumes\n",
                       0),
            0u)
      << help;
}

TEST_F(ServerCommandsTest, ImageNames) {
  json snap = With(
      kUbuntu,
      {{"id", 60}, {"name", nullptr}, {"description", "before upgrade"}, {"type", "snapshot"}});
  // In the image column, a null name falls back to the description. When both the name and the
  // description are empty, the image's ID is shown instead.
  json nameless =
      With(kUbuntu, {{"id", 61}, {"name", ""}, {"description", ""}, {"type", "snapshot"}});
  seedServers(
      {Bare({{"id", 1}, {"image", snap}}), Bare({{"id", 2}, {"name", "b"}, {"image", nameless}})});
  EXPECT_EQ(run({"server", "list", "-o", "columns=id,image"}),
            Out("ID   IMAGE\n1    before upgrade\n2    61\n"));
}

TEST_F(ServerCommandsTest, JSON) {
  seedServers({Bare()});
  RunResult r = run({"server", "list", "-o", "json"});
  EXPECT_EQ(r.code, 0) << r.err;
  json servers = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(servers.is_array()) << r.out;
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]["id"], 70);
  EXPECT_EQ(servers[0]["name"], "bare");
  // In the JSON output, bare's missing public_net appears as an object whose three address members
  // are null.
  EXPECT_EQ(servers[0]["public_net"],
            (json{{"elastic_ip", nullptr}, {"ipv4", nullptr}, {"ipv6", nullptr}}));
}

class ServerPagingTest : public ServerCommandsTest {
 protected:
  // Stores n servers with IDs 1 to n, named s1 to sn, or all with the same name when one is given.
  void seedMany(int n, const std::string& name = "") {
    std::vector<json> servers;
    for (int i = 1; i <= n; ++i) {
      servers.push_back(Bare({{"id", i}, {"name", name.empty() ? "s" + std::to_string(i) : name}}));
    }
    seedServers(servers);
  }

  // Reads whitespace-separated integers until the first non-number, so callers must pass -o
  // noheader or the header would stop the parse at once.
  std::vector<int> ids(const RunResult& r) {
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<int> got;
    std::istringstream in(r.out);
    for (int id; in >> id;) got.push_back(id);
    return got;
  }

  // Gives an inclusive range: Range(1, 3) is {1, 2, 3}.
  static std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
  }
};

TEST_F(ServerPagingTest, PagesUntilTheLast) {
  seedMany(120);
  // 120 servers at 50 per page take three requests (50, 50 and 20 servers), which come out as one
  // unbroken list.
  EXPECT_EQ(ids(run({"server", "list", "-o", "columns=id", "-o", "noheader"})), Range(1, 120));
  EXPECT_EQ(sent(), (std::vector<Sent>{Listed("", 1), Listed("", 2), Listed("", 3)}));
}

TEST_F(ServerPagingTest, StopsOnAPageNotAfterTheCurrentOneAndOnAnEmptyPage) {
  seedMany(120);
  json meta = {{"pagination",
                {{"page", 2},
                 {"per_page", 50},
                 {"next_page", 2},
                 {"last_page", 3},
                 {"previous_page", 1},
                 {"total_entries", 120}}}};
  // This scripted page 2 carries one server (900) and a next_page equal to its own page number.
  // Paging stops there, so page 3 is never requested.
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/servers"},
                  {"query", "page=2&per_page=50"},
                  {"body", {{"meta", meta}, {"servers", {Bare({{"id", 900}, {"name", "x"}})}}}}}});
  std::vector<int> want = Range(1, 50);
  want.push_back(900);
  EXPECT_EQ(ids(run({"server", "list", "-o", "columns=id", "-o", "noheader"})), want);
  EXPECT_EQ(sent(), (std::vector<Sent>{Listed("", 1), Listed("", 2)}));

  fake_->ClearLog();
  // This time next_page points forward, but the page is empty, and an empty page also ends the
  // paging.
  meta["pagination"]["next_page"] = 3;
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/servers"},
                  {"query", "page=2&per_page=50"},
                  {"body", {{"meta", meta}, {"servers", json::array()}}}}});
  EXPECT_EQ(ids(run({"server", "list", "-o", "columns=id", "-o", "noheader"})), Range(1, 50));
  EXPECT_EQ(sent(), (std::vector<Sent>{Listed("", 1), Listed("", 2)}));
}

TEST_F(ServerPagingTest, AnErrorOnAnyPageDiscardsTheList) {
  seedMany(120);
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/servers"},
                  {"query", "page=3&per_page=50"},
                  {"status", 503},
                  {"code", "maintenance"},
                  {"message", "down"}}});
  // A failure on page 3 discards the two pages already read: nothing goes to stdout, and the API's
  // message and code make up the error.
  EXPECT_EQ(run({"server", "list"}), Fail("error: down (maintenance)\n", 1));
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/servers"},
                  {"query", "page=2&per_page=50"},
                  {"status", 202},
                  {"body", json::object()}}});
  EXPECT_EQ(run({"server", "list"}),
            Fail("error: unexpected API response for GET /servers (HTTP 202)\n", 1));
}

// The lookup reads every page of the name-filtered list, even though page 1 already holds a match,
// and then picks the first match, ID 1.
TEST_F(ServerPagingTest, NameLookupPagesThroughTheFilteredList) {
  seedMany(60, "same");
  RunResult r = run({"server", "describe", "same", "-o", "json"});
  EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", 0), 1) << r.err;
  EXPECT_EQ(sent(), (std::vector<Sent>{Listed("same", 1), Listed("same", 2)}));
}

TEST_F(ServerCommandsTest, LookupByIDsAndNames) {
  seedServers({Web(), Bare(), Bare({{"id", 3}, {"name", "0"}}), Bare({{"id", 4}, {"name", "-3"}}),
               Bare({{"id", 5}, {"name", "4x"}})});
  struct Case {
    std::vector<std::string> ref;
    int id;
    std::vector<Sent> requests;
  } cases[] = {
      {{"42"}, 42, {Got(42)}},     {{"+42"}, 42, {Got(42)}},
      {{"042"}, 42, {Got(42)}},    {{"web-1"}, 42, {Listed("web-1")}},
      {{"0"}, 3, {Listed("0")}},   {{"--", "-3"}, 4, {Listed("-3")}},
      {{"4x"}, 5, {Listed("4x")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ref));
    fake_->ClearLog();
    RunResult r = run(Cat({"server", "describe", "-o", "json"}, c.ref));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", 0), c.id);
    EXPECT_EQ(sent(), c.requests);
  }
}

TEST_F(ServerCommandsTest, LookupWithoutAMatch) {
  seedServers({Web(), Bare({{"id", 8}, {"name", "Web-1"}}), Bare({{"id", 9}, {"name", "web-10"}})});
  // The list holds web-1, Web-1 and web-10, but "web" names none of them exactly.
  EXPECT_EQ(run({"server", "describe", "web"}), Fail("error: server not found: web\n", 1));
  // Only an exact, case-sensitive match counts, whatever the API's filter returned.
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/servers"},
                  {"times", -1},
                  {"body", {{"servers", {Bare({{"id", 8}, {"name", "Web-1"}})}}}}}});
  // The scripted reply offers only Web-1 for the name web-1. reboot fails in the lookup with code
  // 1 before any action request.
  EXPECT_EQ(run({"server", "reboot", "web-1"}), Fail("error: server not found: web-1\n", 1));
  // A number is an ID only: no fall-back to the names.
  EXPECT_EQ(run({"server", "describe", "99"}), Fail("error: server not found (not_found)\n", 1));
}

TEST_F(ServerCommandsTest, LookupEdges) {
  // The first of two alike wins.
  seedServers({Bare({{"id", 20}, {"name", "twin"}}), Bare({{"id", 21}, {"name", "twin"}})});
  RunResult r = run({"server", "describe", "twin", "-o", "json"});
  EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", 0), 20) << r.err;
  // An unexpected reply names the request.
  seedServers({Web()});
  fake_->Script(
      {{{"method", "GET"}, {"path", "/v1/servers/42"}, {"status", 202}, {"body", json::object()}}});
  EXPECT_EQ(run({"server", "describe", "42"}),
            Fail("error: unexpected API response for GET /servers/{id} (HTTP 202)\n", 1));
}

TEST_F(ServerCommandsTest, DescribeFullServer) {
  seedServers({Web()});
  EXPECT_EQ(run({"server", "describe", "web-1"}),
            Out(Golden("server_describe_full", {{"created", LongTime(kWebCreated, "3h")}})));
}

TEST_F(ServerCommandsTest, DescribeSparseServer) {
  json nameless =
      With(kUbuntu, {{"id", 61}, {"name", nullptr}, {"description", ""}, {"os_version", nullptr}});
  // The second server has an image whose name is null and whose description is empty, and a
  // backup_window that is an empty string.
  seedServers(
      {Bare(), Bare({{"id", 8}, {"name", "snap"}, {"image", nameless}, {"backup_window", ""}})});
  EXPECT_EQ(run({"server", "describe", "70"}),
            Out("ID:      70\n"
                "Name:    bare\n"
                "Status:  off\n"
                "Created: " +
                LongTime(kBareCreated, "45m") +
                "\n"
                "Server Type:\n"
                "  Name:            vs1 (VS1: 1 vCPU, 0.5 GB RAM)\n"
                "  ID:              1\n"
                "  Cores:           1\n"
                "  CPU Type:        shared\n"
                "  Memory:          0.5 GB\n"
                "  Disk:            20 GB\n"
                "Primary Disk Size: 20 GB\n"
                "Public Net:\n"
                "  IPv4:         No IPv4\n"
                "  IPv6:         No IPv6\n"
                "  Floating IPs: No Floating IPs\n"
                "Private Net:    No Private Networks\n"
                "Volumes:        No Volumes\n"
                "Image:          No Image\n"
                "Location:\n"
                "  Name:          lok1\n"
                "  Description:   Lokstedt DC 1\n"
                "  Country:       DE\n"
                "  City:          Lokstedt\n"
                "  Network Zone:  eu-central\n"
                "Backup Window:   Backups disabled\n"
                "Placement Group: -\n"
                "Rescue System:   disabled\n"
                "Locked:          no\n"
                "Protection:\n"
                "  Delete: no\n"
                "Labels:   No labels\n"));
  // A nameless image shows its ID as its name. An empty description and a null OS version show as
  // "-".
  std::string out = run({"server", "describe", "snap"}).out;
  EXPECT_TRUE(Holds(out,
                    "Image:\n"
                    "  ID:          61\n"
                    "  Type:        system\n"
                    "  Name:        61\n"
                    "  Description: -\n"
                    "  OS Flavor:   ubuntu\n"
                    "  OS Version:  -\n"
                    "Location:\n"));
  // An empty backup_window reads as disabled, the same as a missing one.
  EXPECT_TRUE(Holds(out, "Backup Window:   Backups disabled\n"));
}

TEST_F(ServerCommandsTest, DescribeStructured) {
  seedServers({Bare()});
  RunResult r = run({"server", "describe", "bare", "-o", "yaml"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The leading newline makes sure these are whole top-level YAML lines. "off" is quoted so that a
  // YAML reader does not take it for a boolean.
  EXPECT_TRUE(Holds(r.out, "\nname: bare\n"));
  EXPECT_TRUE(Holds(r.out, "\nstatus: \"off\"\n"));
}

TEST_F(ServerCommandsTest, LabelAndProtectionBodies) {
  struct Case {
    std::vector<std::string> args;
    std::string out, body;
  } cases[] = {
      {{"add-label", "web-1", "tier=1"},
       "Label(s) tier added to server 42\n",
       R"({"labels":{"env":"prod","role":"web","tier":"1"}})"},
      {{"remove-label", "web-1", "--all"},
       "All labels removed from server 42\n",
       R"({"labels":{}})"},
      {{"enable-protection", "web-1", "delete"},
       "Resource protection enabled for server 42\n",
       R"({"protection":{"delete":true}})"},
      {{"disable-protection", "web-1"},
       "Resource protection disabled for server 42\n",
       R"({"protection":{"delete":false}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Each case starts from a fresh web-1, since the PUT changes the stored record and the next
    // body would differ.
    fake_->Reset();
    seedServers({Web()});
    EXPECT_EQ(run(Cat({"server"}, c.args)), Out(c.out));
    // Each change is one PUT carrying the whole labels or protection object: add-label merges into
    // the existing labels (keys sorted), and --all sends an empty object.
    EXPECT_EQ(sent(), (std::vector<Sent>{Listed("web-1"), {"PUT", "/v1/servers/42", "", c.body}}));
  }
  // A 204 reply with no body counts as unexpected for update, which names the request as PUT
  // /servers/{id}.
  fake_->Script({{{"method", "PUT"}, {"path", "/v1/servers/42"}, {"status", 204}}});
  EXPECT_EQ(run({"server", "update", "42", "--name", "x"}),
            Fail("error: unexpected API response for PUT /servers/{id} (HTTP 204)\n", 1));
}

TEST_F(ServerCommandsTest, DeleteWaitsForItsAction) {
  // Delete protection is turned off here, since Web() has it on.
  seedServers({Web({{"protection", {{"delete", false}}}}), Bare()});
  int action = nextID();
  fake_->ClearLog();
  EXPECT_EQ(run({"server", "delete", "web-1"}),
            Out("Server 42 deleted\n", ServerWaited("delete_server")));
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        Listed("web-1"), {"DELETE", "/v1/servers/42", "", ""}, Polled(action)}));
  // The reference 70 is numeric, so no lookup is needed. The action ID follows the one the first
  // delete used.
  EXPECT_EQ(run({"server", "delete", "70", "--no-wait"}),
            Out("Deletion of server 70 started\n", "Action " + std::to_string(action + 1) +
                                                       " (delete_server) started (server: 70)\n"));
  seedServers({Web()});
  // With protection on again, the fake's refusal passes through as message and code, and the
  // command exits with 1.
  EXPECT_EQ(run({"server", "delete", "42"}), Fail("error: server is protected (protected)\n", 1));
}

TEST_F(ServerCommandsTest, Update) {
  seedServers({Web()});
  EXPECT_EQ(run({"server", "update", "--name", "web-2", "web-1"}), Out("Server 42 updated\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{Listed("web-1"),
                                       {"PUT", "/v1/servers/42", "", R"({"name":"web-2"})"}}));
  EXPECT_EQ(run({"-q", "server", "update", "42", "--name", "web-3"}), Out(""));
  // Reading the stored record confirms that the quiet update still took effect.
  EXPECT_EQ(record("servers", 42)["name"], "web-3");
  fake_->ClearLog();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"update", "web-1"}, {"update", "--name", "", "web-1"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Leaving out --name and giving an empty --name are both refused with usage code 2 and no
    // request.
    EXPECT_EQ(run(Cat({"server"}, args)), Fail("error: nothing to update: pass --name\n", 2));
  }
  EXPECT_EQ(run({"server", "update"}),
            Fail("error: vyr server update expects 1 argument(s), got 0\n"
                 "Usage: vyr server update [options] <server> [flags]\n",
                 2));
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

struct Simple {
  // The command word, the past-tense text in the result, the action path segment in the URL, and
  // the action command name shown while waiting.
  std::string word, past, label, command;
};
const Simple kSimple[] = {
    {"poweron", "started", "poweron", "start_server"},
    {"poweroff", "stopped", "poweroff", "stop_server"},
    {"shutdown", "shut down", "shutdown", "shutdown_server"},
    {"reboot", "rebooted", "reboot", "reboot_server"},
    {"reset", "reset", "reset", "reset_server"},
    {"disable-rescue", "rescue disabled", "disable_rescue", "disable_rescue"},
    {"enable-backup", "backups enabled", "enable_backup", "enable_backup"},
    {"disable-backup", "backups disabled", "disable_backup", "disable_backup"},
};

TEST_F(ServerCommandsTest, EachSimpleAction) {
  for (const auto& s : kSimple) {
    SCOPED_TRACE(s.word);
    // Each action starts from a freshly seeded fake, so action is the ID of the first action in
    // this iteration.
    fake_->Reset();
    seedServers({Web()});
    int action = nextID();
    fake_->ClearLog();
    EXPECT_EQ(run({"server", s.word, "web-1"}),
              Out("Server 42 " + s.past + "\n", ServerWaited(s.command)));
    EXPECT_EQ(sent(), (std::vector<Sent>{Listed("web-1"),
                                         {"POST", "/v1/servers/42/actions/" + s.label, "", ""},
                                         Polled(action)}));
    // With --no-wait, stdout stays empty and only the start line of the action goes to stderr,
    // with the next ID.
    EXPECT_EQ(run({"server", s.word, "42", "--no-wait"}),
              Out("", "Action " + std::to_string(action + 1) + " (" + s.command +
                          ") started (server: 42)\n"));
    EXPECT_EQ(run({"server", s.word, "42", "--quiet"}), Out(""));
    fake_->Script({{{"method", "POST"},
                    {"path", "/v1/servers/42/actions/" + s.label},
                    {"status", 200},
                    {"body", json::object()}}});
    // A 200 reply without an action, and a 201 reply in plain text, are both rejected as
    // unexpected and name the action's path segment.
    EXPECT_EQ(run({"server", s.word, "42"}),
              Fail("error: unexpected API response for " + s.label + " (HTTP 200)\n", 1));
    fake_->Script({{{"method", "POST"},
                    {"path", "/v1/servers/42/actions/" + s.label},
                    {"status", 201},
                    {"raw", "ok"},
                    {"content_type", "text/plain"}}});
    EXPECT_EQ(run({"server", s.word, "42"}),
              Fail("error: unexpected API response for " + s.label + " (HTTP 201)\n", 1));
    EXPECT_EQ(
        run({"server", s.word, "42", "extra"}),
        Fail("error: vyr server " + s.word + " expects 1 argument(s), got 2\nUsage: vyr server " +
                 s.word + " <server> [flags]\n",
             2));
  }
}

TEST_F(ServerCommandsTest, SimpleActionFailures) {
  seedServers({Web()});
  // The next action the fake starts ends with status error. The wait prints its progress lines and
  // a failed line, and the action's error message and code then become the final error.
  nextActions({{{"progress", {50}},
                {"status", "error"},
                {"error", {{"code", "locked"}, {"message", "server is locked"}}}}});
  EXPECT_EQ(run({"server", "poweroff", "42"}),
            Fail("Waiting for stop_server (server: 42) ... 0%\n"
                 "Waiting for stop_server (server: 42) ... failed\n"
                 "error: server is locked (locked)\n",
                 1));
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/servers/42/actions/poweron"},
                  {"status", 409},
                  {"code", "conflict"},
                  {"message", "already running"}}});
  // A refused action request fails at once with the API's message and code, and there is no wait.
  EXPECT_EQ(run({"server", "poweron", "42"}), Fail("error: already running (conflict)\n", 1));
}

TEST_F(ServerCommandsTest, DebugTraceMasksSecrets) {
  seedServers({Web()});
  struct Case {
    std::vector<std::string> args;
    std::string secret;
  } cases[] = {
      {{"reset-password", "42"}, "fake-new-password"},
      {{"request-console", "42"}, "wss://console.invalid/?server_id=42"},
      {{"create", "--name", "a", "--type", "vs1", "--image", "debian-12", "--location", "lok1"},
       "fake-root-password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = run(Cat({"--debug", "server"}, c.args));
    EXPECT_EQ(r.code, 0) << r.err;
    // Each secret is printed on stdout as the command's result, but the --debug trace on stderr
    // shows "***" in place of it.
    EXPECT_TRUE(Holds(r.out, c.secret));
    EXPECT_FALSE(Holds(r.err, c.secret));
    EXPECT_TRUE(Holds(r.err, "***"));
  }
}

TEST_F(ServerCommandsTest, ServerArgumentCompletion) {
  seedServers({Web(), Bare()});
  for (const char* word :
       {"poweron", "change-type", "update", "create-image", "request-console", "enable-rescue"}) {
    SCOPED_TRACE(word);
    fake_->ClearLog();
    // Completing the server argument lists every server name in list order, from one unfiltered
    // list request, and ends with the completion directive line.
    EXPECT_EQ(run({"__complete", "server", word, ""}), Out("web-1\nbare\n:4\n", kNoFileComp));
    EXPECT_EQ(sent(), std::vector<Sent>{Listed()});
  }
}

}  // namespace
}  // namespace vyr::testing::server_commands
