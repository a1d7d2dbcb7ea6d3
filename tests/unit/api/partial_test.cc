// Reading only some members of each item of a list reply (the table's sink, SomeMembers)
// against reading the reply whole: where the partial reading takes a text, the whole reading takes
// it too and each member read is the member the whole reading gives, the others left as they are;
// and it takes exactly the texts the whole reading takes, however few members it reads, also
// where the reply is checked first and its members read only where the check found them.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server_text.h"
#include "support/result.h"
#include "support/trick.h"
#include "vyr/api/json.h"
#include "vyr/api/list_read.h"
#include "vyr/api/record_partial.h"
#include "vyr/api/responses.h"
#include "vyr/api/types.h"
#include "vyr/output/json.h"

namespace vyr::api::partial {
namespace {

using servertext::kServer;
using servertext::serverWith;

std::string page(const std::vector<std::string>& items) {
  std::string s = R"({"servers": [)";
  for (std::size_t i = 0; i < items.size(); ++i) s += (i > 0 ? ", " : "") + items[i];
  return s + R"(], "meta": {"pagination": {"page": 1, "next_page": 2}}})";
}

// A member's value as JSON text.
std::string memberText(const Field& f, const Server& s) {
  output::JsonEncoder e(output::JsonOptions{false, false});
  f.ops->encode(e, f.member(const_cast<Server*>(&s)));
  return e.Take();
}

// The sets of members read: none, each one alone, those of the default table, all of them.
std::vector<uint64_t> memberSets() {
  const std::size_t n = Server::Fields().size();
  std::vector<uint64_t> sets = {0, ~uint64_t{0}};
  for (std::size_t i = 0; i < n; ++i) sets.push_back(uint64_t{1} << i);
  Server probe;
  char* at = reinterpret_cast<char*>(&probe);
  std::vector<std::size_t> places;
  for (void* m : {static_cast<void*>(&probe.id), static_cast<void*>(&probe.name),
                  static_cast<void*>(&probe.status), static_cast<void*>(&probe.public_net),
                  static_cast<void*>(&probe.private_net), static_cast<void*>(&probe.location),
                  static_cast<void*>(&probe.created)}) {
    places.push_back(static_cast<std::size_t>(static_cast<char*>(m) - at));
  }
  uint64_t shown = MembersAt(&probe, Server::Fields(), places);
  EXPECT_EQ(std::popcount(shown), 7);
  sets.push_back(shown);
  return sets;
}

// The places in a server of the members of wanted, as a table's columns give them; none for
// every member.
std::optional<std::vector<std::size_t>> placesOf(uint64_t wanted) {
  if (wanted == ~uint64_t{0}) return std::nullopt;
  Server probe;
  const std::span<const Field> fields = Server::Fields();
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if ((wanted >> i & 1) == 0) continue;
    places.push_back(static_cast<std::size_t>(static_cast<char*>(fields[i].member(&probe)) -
                                              reinterpret_cast<char*>(&probe)));
  }
  return places;
}

// The list of servers read by the table's sink, one reply after another: each reply's items.
class TableReading {
 public:
  explicit TableReading(uint64_t wanted)
      : places_(placesOf(wanted)),
        sink_(lists::ListServers, places_ ? &*places_ : nullptr,
              [this](const void* item) { items_.push_back(*static_cast<const Server*>(item)); }) {}

  bool Read(std::string_view text, ListServersPayload& payload, std::vector<Server>& items,
            std::size_t& count) {
    items_.clear();
    const bool took = ScanPage(lists::ListServers, text, &payload, sink_, count);
    items = items_;
    return took;
  }
  // The same reply checked first, as the reader checks a page that a table reads while the
  // next one is awaited (every member read over, where the table's members begin noted), then
  // read from the places noted alone.
  bool ReadChecked(std::string_view text, std::vector<Server>& items) {
    static const std::vector<std::size_t> kNone;
    SomeMembers checker(lists::ListServers, &kNone, [](const void*) {});
    MemberPlaces places;
    places.rows = sink_.Rows();
    checker.Note(&places);
    ListServersPayload payload;
    std::size_t count = 0;
    if (!ScanPage(lists::ListServers, text, &payload, checker, count)) return false;
    EXPECT_EQ(places.ends.size(), count);
    items_.clear();
    const bool read = sink_.ReadNoted(text, places);
    items = items_;
    // The places of other members are not taken.
    places.rows ^= 1;
    EXPECT_FALSE(sink_.ReadNoted(text, places));
    return read;
  }
  // The texts of the records read over that were passed by, over every reply.
  std::size_t Passed() const { return sink_.Passed(); }

 private:
  std::optional<std::vector<std::size_t>> places_;
  std::vector<Server> items_;
  SomeMembers sink_;
};

// The same reply read with the members of wanted and no texts held: each item on its own.
bool readAlone(std::string_view text, ListServersPayload& payload, uint64_t wanted,
               std::vector<Server>& items, std::size_t& count) {
  struct Reading {
    uint64_t wanted;
    std::vector<Server>& items;
  } reading{wanted, items};
  return ReadItems(
      text, &payload, ListServersPayload::Fields(), &payload.servers,
      [](JsonScanner& s, void* arg) {
        Reading& r = *static_cast<Reading*>(arg);
        // A null item reads as the zero record.
        Server item;
        if (!s.Null() && !ScanRecordMembers(s, &item, Server::Fields(), r.wanted)) return false;
        r.items.push_back(item);
        return true;
      },
      &reading, count);
}

struct partialCase {
  std::string name;
  std::string server;  // one item, put twice into a page
  bool taken;          // whether reading the page whole straight from the text takes it
};

void check(const partialCase& c) {
  const std::string text = page({c.server, c.server});
  ListServersPayload whole;
  const bool wholeTaken = ScanJSON(text, whole);
  ASSERT_EQ(wholeTaken, c.taken) << c.name;
  const Server zero;
  for (uint64_t wanted : memberSets()) {
    SCOPED_TRACE(c.name + ", members " + std::to_string(wanted));
    ListServersPayload payload;
    std::vector<Server> items;
    std::size_t count = 0;
    bool took = readAlone(text, payload, wanted, items, count);
    EXPECT_EQ(took, wholeTaken);
    // The same through the table's sink, which holds the texts of the records read over: the
    // second item's are those of the first and are passed by, to the same result.
    ListServersPayload again;
    std::vector<Server> againItems;
    std::size_t againCount = 0;
    TableReading table(wanted);
    EXPECT_EQ(table.Read(text, again, againItems, againCount), wholeTaken);
    // Checked, then read from where the check found the members: the same items again.
    std::vector<Server> notedItems;
    EXPECT_EQ(TableReading(wanted).ReadChecked(text, notedItems), wholeTaken);
    if (!took || !wholeTaken) continue;
    EXPECT_EQ(againCount, 2u);
    EXPECT_TRUE(againItems == items);
    EXPECT_TRUE(notedItems == items);
    EXPECT_TRUE(again.meta == whole.meta);
    EXPECT_TRUE(again.servers.empty());
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(items.size(), whole.servers.size());
    EXPECT_TRUE(payload.meta == whole.meta);
    EXPECT_TRUE(payload.servers.empty());
    std::span<const Field> fields = Server::Fields();
    for (std::size_t k = 0; k < items.size(); ++k) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool read = (wanted >> i & 1) != 0;
        EXPECT_EQ(memberText(fields[i], items[k]),
                  memberText(fields[i], read ? whole.servers[k] : zero))
            << fields[i].key;
      }
    }
  }
}

TEST(PartialTest, MembersReadAreThoseOfTheWholeReading) {
  VYR_CHECKS_A_TRICK();
  const std::vector<partialCase> cases = {
      {"every member", kServer, true},
      {"every member and an unknown one",
       serverWith(R"("volumes": [])",
                  R"("volumes": [], "zz": {"a": [1, -2.5e-3, true, null, "x\u0041", {}, []]})"),
       true},
      {"empty object", "{}", true},
      {"null item", "null", true},
      {"members out of order, unknown members of every kind",
       R"( { "zz": {"a": [1, -2.5e-3, true, null, "x\u0041", {}, []]}, "status": "off",
             "id": 1, "extra": null, "labels": {} } )",
       true},
      {"null for required, nullable and optional members",
       R"({"id": null, "name": null, "image": null, "labels": null, "volumes": null,
           "backup_window": null, "public_net": null, "created": null, "server_type": null})",
       true},
      {"numbers in every form", serverWith(R"("memory": 0.5)", R"("memory": 1E-1)"), true},
      {"negative zero", serverWith(R"("id": 42)", R"("id": -0)"), true},
      {"largest integer", serverWith(R"("disk_size": 5)", R"("disk_size": 9223372036854775807)"),
       true},
      {"many labels",
       serverWith(R"("env": "prod")",
                  [] {
                    std::string labels;
                    for (int i = 0; i < 40; ++i)
                      labels += "\"k" + std::to_string(i) + "\": \"v\", ";
                    return labels + R"("env": "prod")";
                  }()),
       true},
      // Refused by the whole reading: refused whichever members are read.
      {"key in another letter case", serverWith(R"("locked")", R"("Locked")"), false},
      {"repeated member", serverWith(R"("locked": false)", R"("locked": false, "locked": true)"),
       false},
      {"repeated label", serverWith(R"("env": "prod")", R"("env": "prod", "env": "dev")"), false},
      {"repeated label with an escape",
       serverWith(R"("env": "prod")", R"("t\u00e9am": "x", "env": "prod")"), false},
      {"repeated label among many",
       serverWith(R"("env": "prod")",
                  [] {
                    std::string labels;
                    for (int i = 0; i < 40; ++i)
                      labels += "\"k" + std::to_string(i) + "\": \"v\", ";
                    return labels + R"("k7": "again", "env": "prod")";
                  }()),
       false},
      {"repeated member of a nested record",
       serverWith(R"("cores": 2)", R"("cores": 2, "cores": 3)"), false},
      {"text for an integer", serverWith(R"("disk_size": 5)", R"("disk_size": "5")"), false},
      {"fraction for an integer", serverWith(R"("id": 42)", R"("id": 42.0)"), false},
      {"integer beyond 64 bits", serverWith(R"("disk": 40)", R"("disk": 9223372036854775808)"),
       false},
      {"float out of range", serverWith(R"("memory": 0.5)", R"("memory": 1e39)"), false},
      {"number for a text", serverWith(R"("os_version": "12")", R"("os_version": 12)"), false},
      {"bad time", serverWith("2023-01-01T00:00:00Z", "yesterday"), false},
      {"object for a list", serverWith(R"("volumes": [])", R"("volumes": {})"), false},
      {"list for a record", serverWith(R"("protection": {"delete": true})", R"("protection": [])"),
       false},
      {"text for a map", serverWith(R"("labels": {"os": "debian"})", R"("labels": "os")"), false},
      {"number for a label", serverWith(R"("os": "debian")", R"("os": 1)"), false},
      {"lone surrogate", serverWith(R"(\ud83d\ude00)", R"(\ud83d)"), false},
      {"bad escape", serverWith(R"(\/)", R"(\x)"), false},
      {"control character in a text", serverWith("Bern DC", "Bern\x01 DC"), false},
      {"invalid UTF-8", serverWith("Bern DC", "Bern\xff DC"), false},
      {"bad literal in an unknown member",
       serverWith(R"("volumes": [])", R"("volumes": [], "zz": nul)"), false},
  };
  for (const partialCase& c : cases) check(c);
}

// The records a table does not show, held by their texts over the items and replies of one
// list: a text passed before is passed by only where its bytes are all there again.
TEST(PartialTest, RecordsReadOverArePassedByOnlyWhenTheirTextRepeats) {
  VYR_CHECKS_A_TRICK();
  // The members of the default table: a server's type and image are read over.
  const uint64_t shown = memberSets().back();
  const std::string good = kServer;
  // The same type up to its last price, whose net is then a number instead of a text of as
  // many bytes: passed by for the text before, it would be read over to the right place.
  const std::string lateFault = serverWith(R"("net": "4.9900")", R"("net": 4.990000)");
  // The same image with a number of as many bytes for its architecture, its first member.
  const std::string earlyFault = serverWith(R"("architecture": "x86")", R"("architecture": 86e00)");
  const std::string otherType = serverWith(R"("cores": 2)", R"("cores": 4)");
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> replies;  // each reply's items
    std::vector<bool> taken;                        // whether each reply is taken
    std::size_t passed;                             // the records passed by, over all
  };
  const std::vector<Case> cases = {
      {"one reply", {{good, good, good}}, {true}, 4},
      {"a type that differs", {{good, otherType, good, otherType}}, {true}, 5},
      {"a fault late in a repeat", {{good, lateFault}}, {false}, 1},
      {"a fault in the first", {{lateFault, good}}, {false}, 0},
      {"a fault early in a repeat", {{good, earlyFault}}, {false}, 0},
      {"held from a reply to the next", {{good}, {good, good}}, {true, true}, 4},
      {"a fault in the next reply", {{good}, {lateFault}}, {true, false}, 1},
      {"a reply given up keeps what passed", {{good, lateFault}, {good}}, {false, true}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableReading table(shown);
    for (std::size_t r = 0; r < c.replies.size(); ++r) {
      const std::string text = page(c.replies[r]);
      ListServersPayload whole;
      ASSERT_EQ(ScanJSON(text, whole), c.taken[r]) << "reply " << r;
      ListServersPayload payload;
      std::vector<Server> items;
      std::size_t count = 0;
      const bool took = table.Read(text, payload, items, count);
      EXPECT_EQ(took, c.taken[r]) << "reply " << r;
      if (!took || !c.taken[r]) continue;
      ListServersPayload alone;
      std::vector<Server> aloneItems;
      EXPECT_TRUE(readAlone(text, alone, shown, aloneItems, count));
      EXPECT_TRUE(items == aloneItems) << "reply " << r;
    }
    EXPECT_EQ(table.Passed(), c.passed);
  }
}

// Records whose texts seldom repeat, more than are held and past the trial: the items are
// those read without holding any.
TEST(PartialTest, RecordsThatSeldomRepeat) {
  VYR_CHECKS_A_TRICK();
  const uint64_t shown = memberSets().back();
  std::vector<std::string> items;
  for (int i = 0; i < 3 * static_cast<int>(CheckedTexts::kTrial); ++i) {
    // Each server's type differs; its image is the same throughout.
    items.push_back(serverWith(R"("disk": 40)", R"("disk": )" + std::to_string(100 + i)));
  }
  const std::string text = page(items);
  TableReading table(shown);
  ListServersPayload payload;
  std::vector<Server> got;
  std::size_t count = 0;
  ASSERT_TRUE(table.Read(text, payload, got, count));
  std::vector<Server> alone;
  ASSERT_TRUE(readAlone(text, payload, shown, alone, count));
  EXPECT_EQ(got.size(), items.size());
  EXPECT_TRUE(got == alone);
  // Every image after the first.
  EXPECT_EQ(table.Passed(), items.size() - 1);
}

TEST(PartialTest, ListsOfNoItems) {
  VYR_CHECKS_A_TRICK();
  for (const char* text : {R"({"servers": [], "meta": {}})", R"({"servers": null})", "{}"}) {
    SCOPED_TRACE(text);
    ListServersPayload payload;
    std::size_t count = 0;
    std::vector<Server> seen;
    EXPECT_TRUE(TableReading(0).Read(text, payload, seen, count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(seen.size(), 0u);
  }
  ListServersPayload payload;
  std::size_t count = 0;
  std::vector<Server> seen;
  EXPECT_FALSE(TableReading(0).Read(R"({"servers": {}})", payload, seen, count));
}

}  // namespace
}  // namespace vyr::api::partial
