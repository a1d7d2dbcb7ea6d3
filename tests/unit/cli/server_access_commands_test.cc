// The server commands that reach the machine, run in-process against the test process's fake
// API: metrics with absolute times, its summary and raw record, the public addresses, reverse
// DNS of the primary IPs, and their help texts.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "server_commands.h"

namespace vyr::testing::server_commands {
namespace {

// Builds the scripted reply to the metrics request of server 42: one hour from 08:00 to 09:00 UTC
// at a 60-second step, with the given series as the time_series member, so each test fixes only
// the series it checks.
json MetricsReply(const json& series) {
  return {{"method", "GET"},
          {"path", "/v1/servers/42/metrics"},
          {"body",
           {{"metrics",
             {{"start", "2026-10-09T08:00:00Z"},
              {"end", "2026-10-09T09:00:00Z"},
              {"step", 60},
              {"time_series", series}}}}}};
}

// A help text's flag block: each flag part padded to three blanks past the longest.
std::string FlagLines(const std::vector<std::pair<std::string, std::string>>& rows) {
  // Finds the longest flag part first. Each description then starts three blanks past it: with "
  // -o, --output stringArray" (26 chars) as the longest, "  -h, --help" (12 chars) gets 26 + 3 -
  // 12 = 17 blanks. Since width is at least every part's size, the blank count never underflows.
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string out;
  for (const auto& [part, desc] : rows) {
    out += part + std::string(width + 3 - part.size(), ' ') + desc + "\n";
  }
  return out;
}

// Whether a raw query has this key.
bool HasKey(const std::string& query, const std::string& key) {
  // The key counts only at the start of the query or right after an '&', so "timestep=5" would not
  // count as "step". For "type=disk&start=..." and "step", both checks fail and the result is
  // false.
  return query.rfind(key + "=", 0) == 0 || query.find("&" + key + "=") != std::string::npos;
}

class ServerMetricsTest : public ServerCommandsTest {
 protected:
  void SetUp() override {
    ServerCommandsTest::SetUp();
    // Each metrics test starts with only web-1 (ID 42) stored, so a name lookup has exactly one
    // record to match.
    seedServers({Web()});
  }
};

TEST_F(ServerMetricsTest, AbsoluteTimesAndStep) {
  // The end time carries a +02:00 offset and is sent as written, not turned into UTC; the expected
  // query shows ':' as %3A and '+' as %2B.
  RunResult r = run({"server", "metrics", "--type", "network", "--start", "2026-10-09T08:00:00Z",
                     "--end", "2026-10-09T11:00:00+02:00", "--step", "5", "42"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Got(42) comes first because the numeric reference "42" is fetched by ID before the metrics
  // request.
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        Got(42),
                        {"GET", "/v1/servers/42/metrics",
                         "type=network&start=2026-10-09T08%3A00%3A00Z&end=2026-10-09T11%3A00%3A00%"
                         "2B02%3A00&step=5",
                         ""}}));
  // A step of zero or below is not refused. The command still succeeds, but the query has no step
  // key, so the API picks the step.
  for (const char* step : {"0", "-5"}) {
    SCOPED_TRACE(step);
    fake_->ClearLog();
    r = run({"server", "metrics", "--type", "disk", "--step", step, "42"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Only the last request, the metrics one, is checked; element 2 of a Sent is its query.
    EXPECT_FALSE(HasKey(std::get<2>(sent().back()), "step"));
  }
}

TEST_F(ServerMetricsTest, RefusedBeforeAnyRequest) {
  // Builds the shared refusal text for a --start or --end value that is neither an RFC 3339 time
  // nor a duration; the value arrives already quoted.
  auto bad = [](const std::string& flag, const std::string& value) {
    return "error: invalid --" + flag + " " + value +
           ": use RFC 3339 (2026-10-09T08:00:00Z) or a duration (1h)\n";
  };
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--type", "mem"}, "error: invalid --type \"mem\" (use cpu, disk or network)\n"},
      {{"--type", "CPU"}, "error: invalid --type \"CPU\" (use cpu, disk or network)\n"},
      {{"--type", "cpu", "--start", "yesterday"}, bad("start", "\"yesterday\"")},
      {{"--type", "cpu", "--start", "2026-10-09"}, bad("start", "\"2026-10-09\"")},
      {{"--type", "cpu", "--end", "1d"}, bad("end", "\"1d\"")},
      {{"--type", "cpu", "--start", "2026-10-09T09:00:00Z", "--end", "2026-10-09T09:00:00Z"},
       "error: --start must be before --end\n"},
      {{"--type", "cpu", "--start", "-1h"}, "error: --start must be before --end\n"},
      {{"--type", "cpu", "-o", "noheader"},
       "error: this command supports only -o json or -o yaml\n"},
  };
  // Each case exits with code 2. The sent() check at the end of the test shows that none of them
  // reaches the API, not even for the server lookup.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(run(Cat(Cat({"server", "metrics"}, c.flags), {"web-1"})), Fail(c.err, 2));
  }
  // Without --type, the required-flag error comes before any other check and points to the
  // command's help.
  EXPECT_EQ(run({"server", "metrics", "web-1"}),
            Fail("error: required flag(s) \"type\" not set\n"
                 "Run 'vyr server metrics --help' for usage.\n",
                 2));
  EXPECT_EQ(run({"server", "metrics", "--type", "cpu"}),
            Fail("error: vyr server metrics expects 1 argument(s), got 0\n"
                 "Usage: vyr server metrics --type cpu|disk|network [--start <time>] [--end "
                 "<time>] <server> [flags]\n",
                 2));
  // All the refusals above, and both usage errors, end before any request is sent.
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

TEST_F(ServerMetricsTest, Summary) {
  // The series mix points with a numeric string, a number, null, a one-element array, a
  // non-numeric string and another numeric string. Only points that parse as numbers count: net.in
  // keeps 0.25, 3 and 1.75, which gives 3 points, a min of 0.25, an average of 5/3 = 1.67 and a
  // max of 3.00. In Net.out, NaN carries into min, average and max while LAST stays 2.00. In
  // empty, null and true are both skipped, leaving zeros.
  fake_->Script({MetricsReply({
      {"net.in",
       {{"values", {{1, "0.25"}, {2, 3}, {3, nullptr}, json::array({4}), {5, "x"}, {6, "1.75"}}}}},
      {"Net.out", {{"values", {{1, 10}, {2, "NaN"}, {3, 2}}}}},
      {"empty", {{"values", {{1, nullptr}, {2, true}}}}},
      {"cpu", {{"values", {{1, "-1e3"}, {2, "+Inf"}}}}},
  })});
  // --quiet does not hide the table. Rows come in byte order of the series names, so "Net.out"
  // sorts before "cpu".
  EXPECT_EQ(run({"server", "metrics", "--type", "network", "web-1", "--quiet"}),
            Out("Server 42 (web-1), network metrics\n"
                "Period: 2026-10-09T08:00:00Z - 2026-10-09T09:00:00Z, step 60s\n\n"
                "SERIES    POINTS   MIN        AVG    MAX    LAST\n"
                "Net.out   3        NaN        NaN    NaN    2.00\n"
                "cpu       2        -1000.00   +Inf   +Inf   +Inf\n"
                "empty     0        0.00       0.00   0.00   0.00\n"
                "net.in    3        0.25       1.67   3.00   1.75\n"));
  // No series: the header alone.
  fake_->Script({MetricsReply(json::object())});
  // An empty time_series still prints the period and the column header, with no rows.
  EXPECT_EQ(run({"server", "metrics", "--type", "cpu", "web-1"}),
            Out("Server 42 (web-1), cpu metrics\n"
                "Period: 2026-10-09T08:00:00Z - 2026-10-09T09:00:00Z, step 60s\n\n"
                "SERIES   POINTS   MIN   AVG   MAX   LAST\n"));
}

TEST_F(ServerMetricsTest, RawRecord) {
  // The two points are kept as sent, including the null value, because -o json and -o yaml print
  // the raw metrics object rather than the summary.
  json reply = MetricsReply({{"cpu", {{"values", {{1728460800, "0.5"}, {1728460860, nullptr}}}}}});
  // times makes the fake serve this reply twice: once for the json run and once for the yaml run.
  reply["times"] = 2;
  fake_->Script({reply});
  // Only the inner metrics object is printed, with its keys sorted and indented by two blanks.
  EXPECT_EQ(run({"server", "metrics", "--type", "cpu", "web-1", "-o", "json"}),
            Out("{\n  \"end\": \"2026-10-09T09:00:00Z\",\n  \"start\": \"2026-10-09T08:00:00Z\","
                "\n  \"step\": 60,\n  \"time_series\": {\n    \"cpu\": {\n      \"values\": [\n"
                "        [\n          1728460800,\n          \"0.5\"\n        ],\n"
                "        [\n          1728460860,\n          null\n        ]\n"
                "      ]\n    }\n  }\n}\n"));
  // In the YAML form, the integer timestamps come out in floating notation (1.7284608e+09); the
  // expected text pins that down.
  EXPECT_EQ(run({"server", "metrics", "--type", "cpu", "web-1", "-o", "yaml"}),
            Out("end: \"2026-10-09T09:00:00Z\"\nstart: \"2026-10-09T08:00:00Z\"\nstep: 60\n"
                "time_series:\n  cpu:\n    values:\n      - - 1.7284608e+09\n"
                "        - \"0.5\"\n      - - 1.72846086e+09\n        - null\n"));
}

TEST_F(ServerMetricsTest, FakeSeriesAndErrors) {
  // With nothing scripted, the fake answers with its own series. For this one-hour window, that
  // gives a 360s step and 11 points running from 1.50 to 16.50.
  EXPECT_EQ(run({"server", "metrics", "--type", "cpu", "--start", "2026-10-09T08:00:00Z", "--end",
                 "2026-10-09T09:00:00Z", "web-1"}),
            Out("Server 42 (web-1), cpu metrics\n"
                "Period: 2026-10-09T08:00:00Z - 2026-10-09T09:00:00Z, step 360s\n\n"
                "SERIES   POINTS   MIN    AVG    MAX     LAST\n"
                "cpu      11       1.50   9.00   16.50   16.50\n"));
  // A 202 reply with an empty body is not a metrics reply, so the command exits with code 1 and
  // names the request and the status.
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/servers/42/metrics"},
                  {"status", 202},
                  {"body", json::object()}}});
  EXPECT_EQ(run({"server", "metrics", "--type", "cpu", "42"}),
            Fail("error: unexpected API response for metrics (HTTP 202)\n", 1));
  // An unknown name fails in the lookup with code 1, before any metrics request is made.
  EXPECT_EQ(run({"server", "metrics", "--type", "cpu", "nope"}),
            Fail("error: server not found: nope\n", 1));
}

TEST_F(ServerCommandsTest, IPAddresses) {
  seedServers({Web(), Bare()});
  // Without a flag, the public IPv4 address is printed; the elastic IP is not used.
  EXPECT_EQ(run({"server", "ip", "web-1"}), Out("203.0.113.7\n"));
  // The global -q does not hide the address. The IPv6 address prints as the /64 network stored on
  // the record.
  EXPECT_EQ(run({"-q", "server", "ip", "-6", "web-1"}), Out("2001:db8:7::/64\n"));
  EXPECT_EQ(run({"server", "ip", "--ipv6", "42"}), Out("2001:db8:7::/64\n"));
  // bare has no public_net, so both address kinds fail with exit code 1 and name the server by its
  // ID.
  EXPECT_EQ(run({"server", "ip", "bare"}),
            Fail("error: server 70 has no public IPv4 address\n", 1));
  EXPECT_EQ(run({"server", "ip", "-6", "bare"}),
            Fail("error: server 70 has no public IPv6 address\n", 1));
  EXPECT_EQ(run({"server", "ip"}), Fail("error: vyr server ip expects 1 argument(s), got 0\n"
                                        "Usage: vyr server ip [--ipv6] <server> [flags]\n",
                                        2));
}

// These are the primary-IP records of server 42. Their IDs 501 and 502 match the ipv4 and ipv6 IDs
// in Web()'s public_net, and those IDs are the ones that set-rdns posts to.
json PrimaryIPs() {
  return {{{"id", 501}, {"ip", "203.0.113.7"}, {"type", "ipv4"}, {"assignee_id", 42}},
          {{"id", 502}, {"ip", "2001:db8:7::/64"}, {"type", "ipv6"}, {"assignee_id", 42}}};
}

class ServerRDNSTest : public ServerCommandsTest {
 protected:
  void SetUp() override {
    ServerCommandsTest::SetUp();
    seedServers({Web(), Bare()}, {{"primary_ips", PrimaryIPs()}});
    // nextID() stores a record in the fake to learn the next ID, so the log is cleared after it.
    // action is then the ID that the first action a test starts is expected to get.
    action = nextID();
    fake_->ClearLog();
  }

  // Gives the requests that a set-rdns by name sends: the list lookup for ref, then a POST with
  // the JSON body to the chosen primary IP's change_dns_ptr action, with an empty query.
  std::vector<Sent> posted(int ip, const std::string& body, const std::string& ref = "web-1") {
    return {
        Listed(ref),
        {"POST", "/v1/primary_ips/" + std::to_string(ip) + "/actions/change_dns_ptr", "", body}};
  }

  int action = 0;
};

TEST_F(ServerRDNSTest, SetAndReset) {
  // Without --ip, the IPv4 primary (501) is chosen. The command then waits for the action, and the
  // wait names the resource as primary_ip rather than server.
  EXPECT_EQ(run({"server", "set-rdns", "-r", "web.example.com", "web-1"}),
            Out("Reverse DNS of server 42 set to web.example.com\n",
                ServerWaited("change_dns_ptr", "primary_ip: 501")));
  std::vector<Sent> want = posted(501, R"({"dns_ptr":"web.example.com"})");
  want.push_back(Polled(action));
  EXPECT_EQ(sent(), want);
  fake_->ClearLog();
  // This is the second action the fake starts, so its ID is action + 1. With --no-wait, only the
  // start line is printed, and no poll follows the POST.
  EXPECT_EQ(
      run({"server", "set-rdns", "--reset", "web-1", "--no-wait"}),
      Out("Reverse DNS of server 42 reset\n", "Action " + std::to_string(action + 1) +
                                                  " (change_dns_ptr) started (primary_ip: 501)\n"));
  // --reset sends an explicit JSON null as dns_ptr.
  EXPECT_EQ(sent(), posted(501, R"({"dns_ptr":null})"));
  fake_->ClearLog();
  // -q hides the output, but the command still waits. Only the first two requests are compared,
  // since the polls that follow are not part of this check.
  EXPECT_EQ(run({"server", "set-rdns", "--hostname", "<a>&b", "web-1", "-q"}), Out(""));
  std::vector<Sent> first = sent();
  first.resize(2);
  EXPECT_EQ(first, posted(501, R"({"dns_ptr":"\u003ca\u003e\u0026b"})"));
}

TEST_F(ServerRDNSTest, ChoiceOfTheAddress) {
  struct Case {
    std::vector<std::string> flags;
    int ip;
  } cases[] = {
      {{"--ip", "2001:db8:7::1"}, 502},
      {{"--ip", "fd00::99"}, 502},
      {{"-i", "203.0.113.7"}, 501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    fake_->ClearLog();
    RunResult r =
        run(Cat(Cat({"server", "set-rdns", "-r", "h.example"}, c.flags), {"web-1", "--no-wait"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(sent(), posted(c.ip, R"({"dns_ptr":"h.example"})"));
  }
  // Reset drops the earlier seed so that bare can be stored with only an IPv6 address and no IPv4
  // or elastic IP.
  fake_->Reset();
  seedServers({Bare({{"public_net",
                      {{"ipv4", nullptr},
                       {"elastic_ip", nullptr},
                       {"ipv6", {{"id", 502}, {"ip", "2001:db8:7::/64"}, {"blocked", false}}}}}})},
              {{"primary_ips", PrimaryIPs()}});
  int next = nextID();
  fake_->ClearLog();
  // When there is no IPv4, the default falls to the IPv6 primary 502.
  EXPECT_EQ(
      run({"server", "set-rdns", "-r", "v6.example", "bare", "--no-wait"}),
      Out("Reverse DNS of server 70 set to v6.example\n",
          "Action " + std::to_string(next) + " (change_dns_ptr) started (primary_ip: 502)\n"));
  fake_->ClearLog();
  // Asking for an IPv4 address that this server lacks fails after the lookup, and no POST is sent.
  EXPECT_EQ(run({"server", "set-rdns", "-r", "x", "--ip", "203.0.113.7", "bare"}),
            Fail("error: server 70 has no matching primary IP\n", 1));
  EXPECT_EQ(sent(), std::vector<Sent>{Listed("bare")});
}

TEST_F(ServerRDNSTest, Refusals) {
  // The refusal names the IP that was given and server 42; it exits with code 1, not the usage
  // code 2.
  EXPECT_EQ(run({"server", "set-rdns", "-r", "x", "--ip", "198.51.100.1", "web-1"}),
            Fail("error: IP 198.51.100.1 does not belong to server 42\n", 1));
  fake_->ClearLog();
  seedServers({Bare({{"id", 71}, {"name", "none"}})});
  // Even --reset needs a primary IP. Server 71 has none, so only its lookup is sent.
  EXPECT_EQ(run({"server", "set-rdns", "--reset", "none"}),
            Fail("error: server 71 has no matching primary IP\n", 1));
  EXPECT_EQ(sent(), std::vector<Sent>{Listed("none")});
  fake_->ClearLog();
  for (const auto& flags : std::vector<std::vector<std::string>>{
           {"--reset", "--hostname", "h"}, {}, {"--hostname", ""}}) {
    SCOPED_TRACE(::testing::PrintToString(flags));
    EXPECT_EQ(run(Cat(Cat({"server", "set-rdns"}, flags), {"web-1"})),
              Fail("error: specify either --hostname or --reset\n", 2));
  }
  EXPECT_EQ(run({"server", "set-rdns", "--reset"}),
            Fail("error: vyr server set-rdns expects 1 argument(s), got 0\n"
                 "Usage: vyr server set-rdns (--hostname <hostname> | --reset) [--ip <ip>] "
                 "<server> [flags]\n",
                 2));
  // None of the usage refusals since the last ClearLog sent a request.
  EXPECT_EQ(sent(), std::vector<Sent>{});
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/primary_ips/501/actions/change_dns_ptr"},
                  {"status", 200},
                  {"body", json::object()}}});
  // A 200 reply with an empty body is rejected as unexpected, with the action named by its
  // command.
  EXPECT_EQ(run({"server", "set-rdns", "--reset", "42"}),
            Fail("error: unexpected API response for change_dns_ptr (HTTP 200)\n", 1));
}

TEST_F(ServerCommandsTest, AccessHelp) {
  struct Case {
    std::string word, start;
  } cases[] = {
      {"ssh",
       "Connect to a server with ssh\n\nUsage:\n"
       "  vyr server ssh [options] <server> [-- <ssh arguments>...] [flags]\n\n"
       "Examples:\n  vyr server ssh web-1\n  vyr server ssh -u admin web-1 -- uptime\n\n"
       "Flags:\n"
       "  -h, --help          help for ssh\n"
       "      --ipv6          connect over IPv6\n"
       "  -p, --port int      port (default 22)\n"
       "  -u, --user string   user name (default \"root\")\n\n"},
      {"metrics",
       "Show a summary of server metrics\n\nUsage:\n"
       "  vyr server metrics --type cpu|disk|network [--start <time>] [--end <time>] <server> "
       "[flags]\n\nExamples:\n  vyr server metrics --type cpu web-1\n"
       "  vyr server metrics --type network --start 2026-10-09T08:00:00Z "
       "--end 2026-10-09T09:00:00Z web-1\n\n"
       "Flags:\n" +
           FlagLines({{"      --end string", "end time (RFC 3339, default now)"},
                      {"  -h, --help", "help for metrics"},
                      {"  -o, --output stringArray", "output format: json or yaml (raw metrics)"},
                      {"      --start string",
                       "start time (RFC 3339) or duration ago, e.g. 1h (default 1h)"},
                      {"      --step int", "seconds between points (minimum 10)"},
                      {"      --type string", "metric type: cpu, disk or network (required)"}}) +
           "\n"},
      {"set-rdns",
       "Set the reverse DNS entry of a server's primary IP\n\nUsage:\n"
       "  vyr server set-rdns (--hostname <hostname> | --reset) [--ip <ip>] <server> "
       "[flags]\n\nFlags:\n"
       "  -h, --help              help for set-rdns\n"
       "  -r, --hostname string   hostname for the PTR record\n"
       "  -i, --ip string         IP address (default: the primary IPv4)\n"
       "      --no-wait           do not wait for the action to finish\n"
       "      --reset             reset the PTR record to the default\n\n"},
      {"ip",
       "Print the public IP address of a server\n\nUsage:\n  vyr server ip [--ipv6] <server> "
       "[flags]\n\nFlags:\n  -h, --help   help for ip\n  -6, --ipv6   print the IPv6 address\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    RunResult r = run({"server", c.word, "--help"});
    EXPECT_EQ(r.code, 0);
    // rfind with position 0 tests for a prefix, so only the start of each help text is pinned down
    // and anything after the flag block may vary.
    EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << r.out;
  }
}

}  // namespace
}  // namespace vyr::testing::server_commands
