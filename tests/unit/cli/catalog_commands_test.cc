// The catalog groups run in-process against the test process's fake API: locations (alias
// region), server types and load balancer types (alias lb-type), with their paging and prices.
#include <string>
#include <vector>

#include "group_commands.h"

namespace vyr::testing::catalog_commands {
namespace {

using nlohmann::json;

// The query of the first page, which the regions and server types lists both send. The load
// balancer type list sends none.
const char kRegions[] = "page=1&per_page=50";

// A table line: each cell but the last filled to its column's width.
std::string Row(const std::vector<size_t>& widths, const std::vector<std::string>& cells) {
  // Each cell but the last is padded with spaces to its width, and a wider cell gets no padding.
  // With width 5, "ID" becomes "ID" and three spaces. The last cell is written as it is, then a
  // newline.
  std::string line;
  for (size_t i = 0; i + 1 < cells.size(); ++i) {
    line += cells[i];
    if (cells[i].size() < widths[i]) line += std::string(widths[i] - cells[i].size(), ' ');
  }
  return line + cells.back() + "\n";
}

// The first of each pair is the net price and the second the gross, both as strings as the API
// sends them.
json Price(const std::string& location, std::pair<const char*, const char*> hourly,
           std::pair<const char*, const char*> monthly) {
  return {
      {"location", location},
      {"price_hourly", {{"currency", "EUR"}, {"net", hourly.first}, {"gross", hourly.second}}},
      {"price_monthly", {{"currency", "EUR"}, {"net", monthly.first}, {"gross", monthly.second}}}};
}

// Type 1's traffic is 20 × 2^40 bytes, shown as 20 TiB, and type 2's 1536 bytes is 1.5 KiB. Memory
// 0.5 is 0.5 GB. Type 2 has no prices, so its price cells are '-' and describe says No prices.
json ServerTypes() {
  return {{{"id", 1},
           {"name", "cx1"},
           {"description", "Tiny"},
           {"cores", 1},
           {"cpu_type", "shared"},
           {"memory", 0.5},
           {"disk", 20},
           {"included_traffic", 21990232555520},
           {"deprecated", false},
           {"prices",
            {Price("lok1", {"0.0050", "0.0060"}, {"3.2900", "3.9151"}),
             Price("brn1", {"0.0100", "0.0120"}, {"4.6200", "5.5000"})}}},
          {{"id", 2},
           {"name", "cx16"},
           {"description", "Big"},
           {"cores", 8},
           {"cpu_type", "dedicated"},
           {"memory", 16},
           {"disk", 240},
           {"included_traffic", 1536},
           {"deprecated", true},
           {"prices", json::array()}}};
}

// Only lb11 has a price, for one location. lb21 has an empty list.
json LoadBalancerTypes() {
  return {{{"id", 1},
           {"name", "lb11"},
           {"description", "LB11"},
           {"max_services", 5},
           {"max_connections", 10000},
           {"max_targets", 25},
           {"prices", {Price("lok1", {"0.0080", "0.0095"}, {"5.3900", "6.4141"})}}},
          {{"id", 2},
           {"name", "lb21"},
           {"description", "LB21"},
           {"max_services", 15},
           {"max_connections", 20000},
           {"max_targets", 75},
           {"prices", json::array()}}};
}

class CatalogCommandsTest : public GroupCommandsTest {
 protected:
  // The queries of the requests sent.
  std::vector<std::string> queries() {
    // As in the action tests, the third member of each Sent is the query.
    std::vector<std::string> got;
    for (const auto& s : sent()) got.push_back(std::get<2>(s));
    return got;
  }
};

using LocationCommandsTest = CatalogCommandsTest;

// The location tests seed nothing themselves. These three regions are what the fake holds after
// the base set-up.
const char kLocationTable[] =
    "ID   NAME   DESCRIPTION     NETWORK ZONE   COUNTRY   CITY       STATUS\n"
    "1    lok1   Lokstedt DC 1   eu-central     DE        Lokstedt   available\n"
    "2    lok3   Lokstedt DC 3   eu-central     DE        Lokstedt   available\n"
    "3    brn1   Bern DC 1       eu-central     CH        Bern       available\n";

TEST_F(LocationCommandsTest, TableAndAlias) {
  for (const char* group : {"location", "region"}) {
    SCOPED_TRACE(group);
    // The log is cleared on each pass, so sent() holds just that group's single request.
    fake_->ClearLog();
    EXPECT_EQ(run({group, "list"}), Out(kLocationTable));
    EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/regions", kRegions, ""}}));
  }
}

TEST_F(LocationCommandsTest, EveryPage) {
  // Two regions per page means three regions take two requests.
  fake_->Config({{"max_per_page", 2}});
  EXPECT_EQ(run({"location", "list", "-o", "columns=name", "-o", "noheader"}),
            Out("lok1\nlok3\nbrn1\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/regions", kRegions, ""},
                                       {"GET", "/v1/regions", "page=2&per_page=50", ""}}));
  fake_->ClearLog();
  // Describing by name reads the whole list, here its two pages, so the log shows two requests.
  EXPECT_EQ(run({"location", "describe", "brn1", "-o", "json"}).code, 0);
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(LocationCommandsTest, PagingEnds) {
  json one = {{"city", "X"}, {"country", "DE"},     {"description", "X"},   {"id", 1},
              {"name", "x"}, {"network_zone", "z"}, {"status", "available"}};
  // Each body is answered for every request, so a client that kept paging would show more than one
  // request below.
  json cases[] = {
      // next_page not larger than the page: stop after it.
      {{"meta",
        {{"pagination", {{"page", 1}, {"per_page", 50}, {"next_page", 1}, {"total_entries", 1}}}}},
       {"regions", {one}}},
      // An empty page ends the list whatever next_page says.
      {{"meta",
        {{"pagination", {{"page", 1}, {"per_page", 50}, {"next_page", 5}, {"total_entries", 1}}}}},
       {"regions", json::array()}},
      // No next_page.
      {{"meta", {{"pagination", {{"page", 1}, {"per_page", 50}, {"total_entries", 1}}}}},
       {"regions", {one}}},
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body.dump());
    fake_->ClearLog();
    fake_->Script({{{"method", "GET"}, {"path", "/v1/regions"}, {"body", body}, {"times", -1}}});
    EXPECT_EQ(run({"location", "list", "-o", "columns=name", "-o", "noheader"}),
              Out(body["regions"].empty() ? "" : "x\n"));
    EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/regions", kRegions, ""}}));
    // The reset drops this case's script before the next one is set.
    fake_->Reset();
  }
}

TEST_F(LocationCommandsTest, Describe) {
  // Desc width 14 is "Network Zone" (12) plus two.
  EXPECT_EQ(run({"region", "describe", "lok3"}), Out(Desc(14, {{"ID", "2"},
                                                               {"Name", "lok3"},
                                                               {"Description", "Lokstedt DC 3"},
                                                               {"Network Zone", "eu-central"},
                                                               {"Country", "DE"},
                                                               {"City", "Lokstedt"},
                                                               {"Status", "available"}})));
  // A number is an ID first, then a name, from the list: there is no fetch by ID.
  EXPECT_EQ(run({"location", "describe", "3", "-o", "json"}).code, 0);
  // Each describe costs one list request, and neither asks for a region by ID.
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/regions", kRegions, ""},
                                       {"GET", "/v1/regions", kRegions, ""}}));
  fake_->Config({{"max_per_page", 1}});
  fake_->ClearLog();
  // With one region per page, the not-found error comes only after all three pages were read. The
  // exit code is 1.
  EXPECT_EQ(run({"location", "describe", "99"}), Fail("error: location not found: 99\n", 1));
  EXPECT_EQ(queries(), (std::vector<std::string>{"page=1&per_page=50", "page=2&per_page=50",
                                                 "page=3&per_page=50"}));
}

TEST_F(LocationCommandsTest, Refused) {
  // Locations have no delete or add-label. The message names the group as "vyr location" even when
  // it was called as region.
  EXPECT_EQ(run({"location", "delete", "lok1"}),
            Fail("error: unknown command \"delete\" for \"vyr location\"\n"
                 "Run 'vyr location --help' for usage.\n",
                 2));
  EXPECT_EQ(run({"region", "add-label", "lok1", "a=b"}),
            Fail("error: unknown command \"add-label\" for \"vyr location\"\n"
                 "Run 'vyr location --help' for usage.\n",
                 2));
  RunResult r = run({"location", "list", "-l", "x"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.code, 2);
  // Only the error line's start is checked. The request log then shows nothing was sent.
  EXPECT_EQ(r.err.rfind("error: unknown shorthand flag: 'l' in -l\n", 0), 0u) << r.err;
  EXPECT_EQ(sent(), std::vector<Sent>{});
  // A 202 with an empty object is refused as an unexpected response, with exit code 1.
  fake_->Script(
      {{{"method", "GET"}, {"path", "/v1/regions"}, {"status", 202}, {"body", json::object()}}});
  EXPECT_EQ(run({"location", "list"}),
            Fail("error: unexpected API response for GET /regions (HTTP 202)\n", 1));
}

TEST_F(LocationCommandsTest, HelpThroughTheAlias) {
  for (const char* group : {"location", "region"}) {
    SCOPED_TRACE(group);
    RunResult r = run({group, "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("Show locations (regions)\n", 0), 0u) << r.out;
    // Usage names the group as location through both names.
    EXPECT_TRUE(Holds(r.out, "  vyr location [command]\n"));
    EXPECT_TRUE(Holds(r.out, "Aliases:\n  location, region\n"));
    EXPECT_TRUE(Holds(r.out,
                      "Available Commands:\n"
                      "  describe    Describe a location\n"
                      "  list        List locations\n"));
    r = run({group, "list", "--help"});
    EXPECT_EQ(r.out.rfind("List locations.\n\nColumns: city, country, description, id, name, "
                          "network_zone, status\n\nUsage:\n  vyr location list [options] "
                          "[flags]\n",
                          0),
              0u)
        << r.out;
    EXPECT_FALSE(Holds(r.out, "--selector"));
  }
  // Completion offers the location names, then the ":4" directive.
  EXPECT_EQ(run({"__complete", "region", "describe", ""}),
            Out("lok1\nlok3\nbrn1\n:4\n", kNoFileComp));
}

class ServerTypeCommandsTest : public CatalogCommandsTest {
 protected:
  // The seed follows the reset, so the server types are in place for each test.
  void SetUp() override {
    CatalogCommandsTest::SetUp();
    resetWithoutCatalog();
    seed({{"server_types", ServerTypes()}});
  }
};

TEST_F(ServerTypeCommandsTest, Tables) {
  // Memory shows in GB and traffic in binary units, as the values in ServerTypes work out.
  EXPECT_EQ(run({"server-type", "list"}),
            Out("ID   NAME   CORES   CPU TYPE    MEMORY   DISK     TRAFFIC\n"
                "1    cx1    1       shared      0.5 GB   20 GB    20 TiB\n"
                "2    cx16   8       dedicated   16 GB    240 GB   1.5 KiB\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/server_types", kRegions, ""}}));
  // Each width is the widest cell of its column plus three. The hourly prices "lok1: 0.006 EUR,
  // brn1: 0.012 EUR" are 32 characters, giving 35.
  std::vector<size_t> w = {5, 14, 13, 35};
  // The tables show gross prices, with trailing zeros cut down to two decimals: "0.0060" is 0.006
  // and "5.5000" is 5.50, while "3.9151" keeps all four.
  EXPECT_EQ(run({"server-type", "ls", "-o",
                 "columns=id,description,deprecated,price_hourly,price_monthly"}),
            Out(Row(w, {"ID", "DESCRIPTION", "DEPRECATED", "PRICE HOURLY", "PRICE MONTHLY"}) +
                Row(w, {"1", "Tiny", "no", "lok1: 0.006 EUR, brn1: 0.012 EUR",
                        "lok1: 3.9151 EUR, brn1: 5.50 EUR"}) +
                Row(w, {"2", "Big", "yes", "-", "-"})));
  EXPECT_EQ(run({"server-type", "list", "-o", "columns=id,price_monthly"}),
            Out("ID   PRICE MONTHLY\n"
                "1    lok1: 3.9151 EUR, brn1: 5.50 EUR\n"
                "2    -\n"));
}

TEST_F(ServerTypeCommandsTest, EveryPage) {
  fake_->Config({{"max_per_page", 1}});
  EXPECT_EQ(run({"server-type", "list", "-o", "columns=name", "-o", "noheader"}),
            Out("cx1\ncx16\n"));
  // One type per page means two requests.
  EXPECT_EQ(queries(), (std::vector<std::string>{"page=1&per_page=50", "page=2&per_page=50"}));
}

TEST_F(ServerTypeCommandsTest, Describe) {
  // Each price line puts gross before net, and net is trimmed the same way: "0.0100" shows as
  // 0.01.
  EXPECT_EQ(run({"server-type", "describe", "cx1"}),
            Out(Desc(18, {{"ID", "1"},
                          {"Name", "cx1"},
                          {"Description", "Tiny"},
                          {"Cores", "1"},
                          {"CPU Type", "shared"},
                          {"Memory", "0.5 GB"},
                          {"Disk", "20 GB"},
                          {"Included Traffic", "20 TiB"},
                          {"Deprecated", "no"}}) +
                "Pricings per Location:\n" +
                Desc(14, {{"  - Location", "lok1"},
                          {"    Hourly", "0.006 EUR (gross), 0.005 EUR (net)"},
                          {"    Monthly", "3.9151 EUR (gross), 3.29 EUR (net)"},
                          {"  - Location", "brn1"},
                          {"    Hourly", "0.012 EUR (gross), 0.01 EUR (net)"},
                          {"    Monthly", "5.50 EUR (gross), 4.62 EUR (net)"}})));
  // "2" finds cx16 by its ID. Its pricing label stands on one line with "No prices", so the widest
  // label is "Pricings per Location" (21) and the width is 23.
  EXPECT_EQ(run({"server-type", "describe", "2"}),
            Out(Desc(23, {{"ID", "2"},
                          {"Name", "cx16"},
                          {"Description", "Big"},
                          {"Cores", "8"},
                          {"CPU Type", "dedicated"},
                          {"Memory", "16 GB"},
                          {"Disk", "240 GB"},
                          {"Included Traffic", "1.5 KiB"},
                          {"Deprecated", "yes"},
                          {"Pricings per Location", "No prices"}})));
  EXPECT_EQ(run({"server-type", "describe", "cx2"}),
            Fail("error: server type not found: cx2\n", 1));
}

// With no subcommand, the group prints its help.
TEST_F(ServerTypeCommandsTest, Help) {
  RunResult r = run({"server-type"});
  EXPECT_EQ(r.out.rfind("Show server types\n", 0), 0u) << r.out;
  EXPECT_TRUE(Holds(r.out,
                    "Available Commands:\n"
                    "  describe    Describe a server type\n"
                    "  list        List server types\n"));
  r = run({"server-type", "list", "--help"});
  // The Columns list is alphabetical.
  EXPECT_EQ(r.out.rfind("List server types.\n\nColumns: cores, cpu_type, deprecated, description, "
                        "disk, id, memory, name, price_hourly, price_monthly, traffic\n",
                        0),
            0u)
      << r.out;
}

class LoadBalancerTypeCommandsTest : public CatalogCommandsTest {
 protected:
  // This fixture seeds load balancer types instead of server types.
  void SetUp() override {
    CatalogCommandsTest::SetUp();
    resetWithoutCatalog();
    seed({{"load_balancer_types", LoadBalancerTypes()}});
  }
};

TEST_F(LoadBalancerTypeCommandsTest, TablesAndAlias) {
  for (const char* group : {"load-balancer-type", "lb-type"}) {
    SCOPED_TRACE(group);
    fake_->ClearLog();
    EXPECT_EQ(run({group, "list"}),
              Out("ID   NAME   DESCRIPTION   MAX SERVICES   MAX CONNECTIONS   MAX TARGETS\n"
                  "1    lb11   LB11          5              10000             25\n"
                  "2    lb21   LB21          15             20000             75\n"));
    // This list sends a single request with no query, unlike the paged lists above.
    EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/load_balancer_types", "", ""}}));
  }
  // One location's gross price per cell, and '-' where a type has none.
  EXPECT_EQ(run({"lb-type", "list", "-o", "columns=name,price_hourly,price_monthly"}),
            Out("NAME   PRICE HOURLY       PRICE MONTHLY\n"
                "lb11   lok1: 0.0095 EUR   lok1: 6.4141 EUR\n"
                "lb21   -                  -\n"));
}

TEST_F(LoadBalancerTypeCommandsTest, Describe) {
  // Desc width 17 is "Max Connections" (15) plus two.
  EXPECT_EQ(run({"lb-type", "describe", "lb11"}),
            Out(Desc(17, {{"ID", "1"},
                          {"Name", "lb11"},
                          {"Description", "LB11"},
                          {"Max Services", "5"},
                          {"Max Connections", "10000"},
                          {"Max Targets", "25"}}) +
                "Pricings per Location:\n" +
                Desc(14, {{"  - Location", "lok1"},
                          {"    Hourly", "0.0095 EUR (gross), 0.008 EUR (net)"},
                          {"    Monthly", "6.4141 EUR (gross), 5.39 EUR (net)"}})));
  EXPECT_EQ(run({"load-balancer-type", "describe", "2"}),
            Out(Desc(23, {{"ID", "2"},
                          {"Name", "lb21"},
                          {"Description", "LB21"},
                          {"Max Services", "15"},
                          {"Max Connections", "20000"},
                          {"Max Targets", "75"},
                          {"Pricings per Location", "No prices"}})));
  // Both describes read the whole list, one request each.
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/load_balancer_types", "", ""},
                                       {"GET", "/v1/load_balancer_types", "", ""}}));
  // An unknown name fails with exit code 1.
  EXPECT_EQ(run({"lb-type", "describe", "lb31"}),
            Fail("error: load balancer type not found: lb31\n", 1));
  // A 200 whose body is empty text/plain is still refused: a good status alone is not enough.
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/load_balancer_types"},
                  {"status", 200},
                  {"raw", ""},
                  {"content_type", "text/plain"}}});
  EXPECT_EQ(run({"lb-type", "list"}),
            Fail("error: unexpected API response for GET /load_balancer_types (HTTP 200)\n", 1));
}

TEST_F(LoadBalancerTypeCommandsTest, HelpThroughTheAlias) {
  // The group is shown under its full name even when called through lb-type.
  RunResult r = run({"lb-type", "--help"});
  EXPECT_EQ(r.out.rfind("Show load balancer types\n", 0), 0u) << r.out;
  EXPECT_TRUE(Holds(r.out, "  vyr load-balancer-type [command]\n"));
  EXPECT_TRUE(Holds(r.out, "Aliases:\n  load-balancer-type, lb-type\n"));
  EXPECT_TRUE(Holds(r.out,
                    "  describe    Describe a load balancer type\n"
                    "  list        List load balancer types\n"));
  // The usage line of describe also uses the full group name.
  EXPECT_TRUE(Holds(run({"lb-type", "describe", "--help"}).out,
                    "Usage:\n  vyr load-balancer-type describe <load-balancer-type> [flags]\n"));
}

}  // namespace
}  // namespace vyr::testing::catalog_commands
