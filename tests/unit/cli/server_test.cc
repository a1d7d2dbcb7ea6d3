// The pure parts of the server group: the metrics window and summary, the ssh argument
// vector and program lookup, the reverse DNS body.
#include "cli/server/server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/resource/rdns.h"
#include "cli/server/metrics_stats.h"
#include "cli/server/ssh_exec.h"
#include "support/result.h"
#include "vyr/api/client.h"
#include "vyr/base/errors.h"

namespace vyr::cli {
namespace {

// Callers pass only well-formed RFC 3339 text, because the parsed result is dereferenced without a
// check.
base::Time at(const char* text) { return *base::Time::Parse(text); }

// With now at 10:00 and the default at 09:00, an empty value gives the default and a duration is
// subtracted from now. For example, "90m", "1h30m" and "1.5h" all give 10:00 minus 1h30m, which is
// 08:30, and "-30m" gives 10:30. An absolute time is kept exactly as written.
TEST(ParseTimeFlagTest, DurationsCountBackFromNowAndTimesAreTakenAsGiven) {
  base::Time now = at("2026-10-09T10:00:00Z");
  base::Time def = at("2026-10-09T09:00:00Z");
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {
      {"", "2026-10-09T09:00:00Z"},  // the default
      {"1h", "2026-10-09T09:00:00Z"},
      {"90m", "2026-10-09T08:30:00Z"},
      {"1h30m", "2026-10-09T08:30:00Z"},
      {"1.5h", "2026-10-09T08:30:00Z"},
      {"+2h", "2026-10-09T08:00:00Z"},
      {"-30m", "2026-10-09T10:30:00Z"},  // a negative duration lies ahead
      {"0", "2026-10-09T10:00:00Z"},
      {"1500ms", "2026-10-09T09:59:58.5Z"},
      {"2026-10-09T08:00:00Z", "2026-10-09T08:00:00Z"},
      {"2026-10-09T10:00:00+02:00", "2026-10-09T10:00:00+02:00"},
      {"2026-10-09T08:00:00.25Z", "2026-10-09T08:00:00.25Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The flag name only shapes the error text, and every case here is expected to succeed.
    base::Result<base::Time> got = parseTimeFlag("start", c.value, now, def);
    ASSERT_OK(got);
    // The result is compared as formatted text, so a +02:00 offset stays as written instead of
    // being shifted to UTC, and 1500ms shows up as a half second.
    EXPECT_EQ(got->Format(), c.want);
  }
}

// Rejected values include a date without a time, a "d" unit, a bare number other than 0, a
// duration past the representable range and a control character. Each one must give a UsageError
// whose message quotes the flag with two dashes and the raw value.
TEST(ParseTimeFlagTest, UnreadableValuesAreUsageErrors) {
  base::Time now = at("2026-10-09T10:00:00Z");
  struct Case {
    const char* flag;
    const char* value;
    const char* message;
  } cases[] = {
      {"start", "yesterday",
       R"(invalid --start "yesterday": use RFC 3339 (2026-10-09T08:00:00Z) or a duration (1h))"},
      {"end", "2026-10-09",
       R"(invalid --end "2026-10-09": use RFC 3339 (2026-10-09T08:00:00Z) or a duration (1h))"},
      {"start", "1d",
       R"(invalid --start "1d": use RFC 3339 (2026-10-09T08:00:00Z) or a duration (1h))"},
      {"start", "10",
       R"(invalid --start "10": use RFC 3339 (2026-10-09T08:00:00Z) or a duration (1h))"},
      // Beyond the range of a duration.
      {"start", "3000000h",
       R"(invalid --start "3000000h": use RFC 3339 (2026-10-09T08:00:00Z) or a duration (1h))"},
      {"end", "h\t1",
       R"(invalid --end "h\t1": use RFC 3339 (2026-10-09T08:00:00Z) or a duration (1h))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Now is passed as the default as well, which does not matter because every case fails before
    // a default could apply.
    base::Result<base::Time> got = parseTimeFlag(c.flag, c.value, now, now);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().Is<base::UsageError>());
    EXPECT_EQ(got.error().Message(), c.message);
  }
}

// Turns a JSON array of arrays into the API's list of sample lists, keeping each element as a
// FreeValue. Malformed shapes such as empty samples, single elements or objects therefore reach
// summarizeSeries unchanged.
api::List<api::List<api::FreeValue>> samples(const char* json) {
  api::List<api::List<api::FreeValue>> out;
  for (const nlohmann::json& s : nlohmann::json::parse(json)) {
    api::List<api::FreeValue> sample;
    for (const nlohmann::json& v : s) sample.push_back(v);
    out.push_back(sample);
  }
  return out;
}

// Only five samples count: "0.5", 3, "2.5", 1.5e0 and "-1E1" (which is -10). Null, missing,
// boolean, object and array values are skipped, as are "x", " 1" with its leading blank, "0x10"
// and the overflowing "1e400". That gives Min -10, Max 3, Avg -2.5/5 = -0.5, and Last taken from
// the last counted sample.
TEST(SummarizeSeriesTest, CountsNumbersAndNumericTextAndSkipsTheRest) {
  metricStats st = summarizeSeries(
      "cpu", samples(R"([[1, "0.5"], [2, 3], [3, null], [4], [], [5, true], [6, "x"],
                         [7, {"v": 1}], [8, [1]], [9, "2.5"], [10, " 1"], [11, "0x10"],
                         [12, "1e400"], [13, 1.5e0], [14, "-1E1"]])"));
  EXPECT_EQ(st.Name, "cpu");
  EXPECT_EQ(st.Points, 5);
  EXPECT_DOUBLE_EQ(st.Min, -10);
  EXPECT_DOUBLE_EQ(st.Max, 3);
  EXPECT_DOUBLE_EQ(st.Avg, (0.5 + 3 + 2.5 + 1.5 - 10) / 5);
  EXPECT_DOUBLE_EQ(st.Last, -10);
}

// An empty series and a series with no usable point both give all-zero stats rather than
// infinities from an empty min or max.
TEST(SummarizeSeriesTest, NoUsablePointGivesZeros) {
  for (const char* json : {"[]", R"([[1], [2, null], [3, "n/a"]])"}) {
    SCOPED_TRACE(json);
    metricStats st = summarizeSeries("disk", samples(json));
    EXPECT_EQ(st.Points, 0);
    EXPECT_EQ(st.Min, 0);
    EXPECT_EQ(st.Max, 0);
    EXPECT_EQ(st.Avg, 0);
    EXPECT_EQ(st.Last, 0);
  }
}

// A NaN in the first, middle or last position turns Min, Max and Avg into NaN, and both "NaN" and
// "nan" are read. With +Inf and -Inf, Avg is NaN because their sum is NaN, while Last stays 1.
TEST(SummarizeSeriesTest, NaNPropagatesWhereverItStands) {
  for (const char* json : {R"([[1, "NaN"], [2, 1], [3, 2]])", R"([[1, 1], [2, "nan"], [3, 2]])",
                           R"([[1, 1], [2, 2], [3, "NaN"]])"}) {
    SCOPED_TRACE(json);
    metricStats st = summarizeSeries("s", samples(json));
    EXPECT_EQ(st.Points, 3);
    EXPECT_TRUE(std::isnan(st.Min));
    EXPECT_TRUE(std::isnan(st.Max));
    EXPECT_TRUE(std::isnan(st.Avg));
  }
  metricStats inf = summarizeSeries("s", samples(R"([[1, "+Inf"], [2, "-inf"], [3, "1"]])"));
  EXPECT_EQ(inf.Points, 3);
  EXPECT_EQ(inf.Min, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(inf.Max, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(inf.Avg));
  EXPECT_EQ(inf.Last, 1);
}

// fixed2 writes two decimals. 2.675 prints as 2.67 because that literal's double lies just below
// 2.675. Non-finite values become the words +Inf, -Inf and NaN, whatever the sign bit of the NaN.
TEST(Fixed2Test, TwoDecimalsAndNonFiniteWords) {
  double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.25, "0.25"},         {3, "3.00"},     {0, "0.00"},
      {-1.5, "-1.50"},        {2.675, "2.67"}, {1e6, "1000000.00"},
      {inf, "+Inf"},          {-inf, "-Inf"},  {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(fixed2(c.v), c.want);
  }
}

// The bytes of the reverse DNS body, as the request sends them.
std::string dnsPtrText(std::string_view hostname) {
  // The body is passed through the generated request builder, so the test sees the exact bytes
  // that would be sent.
  auto body = dnsPtrBody<api::ChangePrimaryIpDnsPtrJSONRequestBody>(hostname);
  base::Result<api::HttpRequest> req =
      api::NewChangePrimaryIpDnsPtrRequest("https://api.test/v1/", 1, body);
  // A failed build or an absent body yields an empty string, which matches none of the
  // expectations below.
  return req.ok() ? req->body.value_or("") : std::string();
}

TEST(DnsPtrBodyTest, NullForResetAndEscapedTextOtherwise) {
  EXPECT_EQ(dnsPtrText(""), R"({"dns_ptr":null})");
  EXPECT_EQ(dnsPtrText("").size(), 16u);
  EXPECT_EQ(dnsPtrText("web-1.example.com"), R"({"dns_ptr":"web-1.example.com"})");
  EXPECT_EQ(dnsPtrText("a<b>&\"c\\ "), R"({"dns_ptr":"a\u003cb\u003e\u0026\"c\\ "})");
}

// A network ending in "::" gets host ::1, whether or not it has a /64 suffix. A /64 that already
// names a host keeps that host. A /56 prefix comes back unchanged.
TEST(SSHTest, IPv6HostFromTheNetwork) {
  struct Case {
    const char* network;
    const char* want;
  } cases[] = {
      {"fd00:1:2:3::/64", "fd00:1:2:3::1"},
      {"2001:db8:ab::/56", "2001:db8:ab::/56"},
      {"2001:db8::5/64", "2001:db8::5"},
      {"2001:db8::", "2001:db8::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network);
    EXPECT_EQ(sshIPv6Host(c.network), c.want);
  }
}

// Builds server 42 with only the given public addresses. A nullopt leaves the address unset, which
// is distinct from an empty string.
api::Server serverWith(std::optional<std::string> ipv4, std::optional<std::string> ipv6) {
  api::Server s;
  s.id = 42;
  if (ipv4) {
    api::PublicNetAddress a;
    a.ip = *ipv4;
    s.public_net.ipv4 = a;
  }
  if (ipv6) {
    api::PublicNetAddress a;
    a.ip = *ipv6;
    s.public_net.ipv6 = a;
  }
  return s;
}

// sshAddress picks IPv4 or IPv6 by the flag and passes IPv6 networks through the host rule above.
// A missing or empty address is reported as absent. Option-like text, text with blanks, hostnames
// and shell characters are rejected before they can become an ssh argument.
TEST(SSHTest, AddressesFromTheAPIAreCheckedBeforeUse) {
  struct Case {
    std::optional<std::string> ipv4, ipv6;
    bool useIPv6;
    const char* want;  // the address, or the error
    bool ok;
  } cases[] = {
      {"203.0.113.7", std::nullopt, false, "203.0.113.7", true},
      {"203.0.113.7", "fd00:1:2:3::/64", true, "fd00:1:2:3::1", true},
      {std::nullopt, "fd00::/64", false, "server 42 has no public IPv4 address", false},
      {"", "fd00::/64", false, "server 42 has no public IPv4 address", false},
      {"203.0.113.7", std::nullopt, true, "server 42 has no public IPv6 address", false},
      {"-oProxyCommand=sh", std::nullopt, false,
       R"(server 42 has an invalid public IPv4 address "-oProxyCommand=sh")", false},
      {"-1", std::nullopt, false, R"(server 42 has an invalid public IPv4 address "-1")", false},
      {"1.2.3.4 -v", std::nullopt, false,
       R"(server 42 has an invalid public IPv4 address "1.2.3.4 -v")", false},
      {"host.example", std::nullopt, false,
       R"(server 42 has an invalid public IPv4 address "host.example")", false},
      {std::nullopt, "fd00::1;id", true,
       R"(server 42 has an invalid public IPv6 address "fd00::1;id")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    base::Result<std::string> got = sshAddress(serverWith(c.ipv4, c.ipv6), c.useIPv6);
    ASSERT_EQ(got.ok(), c.ok);
    // One expected string covers both outcomes: the address on success, the error message on
    // failure.
    EXPECT_EQ(c.ok ? *got : got.error().Message(), c.want);
    if (!c.ok) {
      // These failures come from the API's data, not from the command line, so they must not be
      // usage errors.
      EXPECT_FALSE(got.error().Is<base::UsageError>());
    }
  }
}

// Default options give user root and port 22, passed as -l and -p ahead of the host. Extra
// arguments follow the host verbatim, including "--" and an argument with a blank, and the program
// path stays first.
TEST(SSHTest, ArgumentVector) {
  SshOptions o;
  EXPECT_EQ(sshArgv("ssh", o, "203.0.113.7", {}),
            (std::vector<std::string>{"ssh", "-l", "root", "-p", "22", "203.0.113.7"}));
  o.user = "admin";
  o.port = 222;
  EXPECT_EQ(sshArgv("/opt/bin/myssh", o, "fd00::1", {"-A", "uptime", "--", "-x y"}),
            (std::vector<std::string>{"/opt/bin/myssh", "-l", "admin", "-p", "222", "fd00::1", "-A",
                                      "uptime", "--", "-x y"}));
}

// Each test gets a fresh directory from mkdtemp, which is removed in TearDown.
class LookPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vyr-lookpath-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Creates rel below the test directory along with its parents, writes a shell header, applies
  // the mode and returns the full path.
  std::string file(const std::string& rel, mode_t mode) {
    std::string path = dir_ + "/" + rel;
    std::string parent = path.substr(0, path.rfind('/'));
    std::system(("mkdir -p '" + parent + "'").c_str());
    std::ofstream(path) << "#!/bin/sh\n";
    chmod(path.c_str(), mode);
    return path;
  }

  std::string dir_;
};

// PATH here mixes empty entries, ".", a relative directory, a directory whose tool is not
// executable, and a directory with a trailing slash. Only the executable under b/ is found, and
// its path carries no doubled slash.
TEST_F(LookPathTest, OnlyAbsoluteEntriesAreSearched) {
  std::string found = file("b/tool", 0755);
  file("a/tool", 0644);  // not executable: skipped
  std::string path = "::.:rel/dir:" + dir_ + "/a:" + dir_ + "/b/";
  base::Result<std::string> got = lookPath("tool", path);
  ASSERT_OK(got);
  EXPECT_EQ(*got, found);

  // A program in the working directory is never taken from an empty or relative entry.
  char* old = getcwd(nullptr, 0);
  // Inside b, ./tool exists, yet ":.:b" offers only empty and relative entries, so it must stay
  // unfound. The working directory is restored before the assertion because ASSERT returns early.
  ASSERT_EQ(chdir((dir_ + "/b").c_str()), 0);
  base::Result<std::string> here = lookPath("tool", ":.:b");
  EXPECT_EQ(chdir(old), 0);
  free(old);
  ASSERT_ERROR(here, R"(exec: "tool": executable file not found in $PATH)");

  // A name missing from every entry gives the same not-found message.
  base::Result<std::string> none = lookPath("nosuch-ssh", "/usr/bin:/bin");
  ASSERT_ERROR(none, R"(exec: "nosuch-ssh": executable file not found in $PATH)");
}

// A name containing a slash skips the PATH search entirely, even when PATH is empty. A
// non-executable file is reported as permission denied, and an absent file as no such file.
TEST_F(LookPathTest, ANameWithASlashIsUsedAsGiven) {
  std::string tool = file("tool", 0755);
  std::string plain = file("plain", 0644);
  base::Result<std::string> got = lookPath(tool, "");
  ASSERT_OK(got);
  EXPECT_EQ(*got, tool);
  base::Result<std::string> denied = lookPath(plain, "/usr/bin");
  ASSERT_ERROR(denied, "exec: \"" + plain + "\": permission denied");
  base::Result<std::string> missing = lookPath(dir_ + "/none", "/usr/bin");
  ASSERT_ERROR(missing, "exec: \"" + dir_ + "/none\": no such file or directory");
}

}  // namespace
}  // namespace vyr::cli
