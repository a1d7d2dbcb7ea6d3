#include "vyr/output/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/result.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/output/options.h"
#include "vyr/output/tabwriter.h"

namespace vyr::output {
namespace {

struct Row {
  int id;
  std::string name;
  std::string status;
};

Table<Row> serverTable() {
  return NewTable<Row>({"id", "name", "status"},
                       {
                           {"id", [](const Row& r) { return std::to_string(r.id); }},
                           {"name", [](const Row& r) { return r.name; }},
                           {"status", [](const Row& r) { return r.status; }},
                           {"private_net", [](const Row&) { return std::string("10.0.0.2"); }},
                           {"age", [](const Row&) { return std::string(); }},
                       });
}

std::string render(const Table<Row>& t, const std::vector<Row>& rows, bool noHeader = false,
                   const std::vector<std::string>& cols = {}) {
  base::StringWriter w;
  base::Error err = t.Render(w, rows, noHeader, cols);
  EXPECT_FALSE(err) << err.Message();
  return w.str();
}

TEST(TableTest, DefaultColumnsAligned) {
  EXPECT_EQ(render(serverTable(), {{5, "web-1", "running"}, {123, "db", "off"}}),
            "ID    NAME    STATUS\n"
            "5     web-1   running\n"
            "123   db      off\n");
}

TEST(TableTest, ChosenColumnsAndHeaderSwitch) {
  Table<Row> t = serverTable();
  std::vector<Row> rows = {{5, "web-1", "running"}};
  EXPECT_EQ(render(t, rows, false, {"name", "id"}), "NAME    ID\nweb-1   5\n");
  EXPECT_EQ(render(t, rows, true, {"name", "id"}), "web-1   5\n");
  EXPECT_EQ(render(t, rows, false, {"name", "name"}), "NAME    NAME\nweb-1   web-1\n");
  EXPECT_EQ(render(t, rows, false, {"private_net", "age"}), "PRIVATE NET   AGE\n10.0.0.2      -\n");
  // One column: no padding at all.
  EXPECT_EQ(render(t, {{5, "web-1", ""}, {6, "x", ""}}, false, {"name"}), "NAME\nweb-1\nx\n");
}

TEST(TableTest, EmptyList) {
  EXPECT_EQ(render(serverTable(), {}), "ID   NAME   STATUS\n");
  EXPECT_EQ(render(serverTable(), {}, true), "");
}

TEST(TableTest, Cells) {
  Table<Row> t = serverTable();
  // Empty cells print "-"; a tab inside a cell becomes a blank.
  EXPECT_EQ(render(t, {{1, "", "a\tb"}}), "ID   NAME   STATUS\n1    -      a b\n");
  // Widths count code points.
  EXPECT_EQ(render(t, {{1, "caf\u00e9\u2026", "x"}, {22, "ab", "y"}}),
            "ID   NAME    STATUS\n1    caf\u00e9\u2026   x\n22   ab      y\n");
  // The last column is never padded, however long.
  EXPECT_EQ(render(t, {{1, "a", "a-very-long-status"}, {2, "b", "s"}}),
            "ID   NAME   STATUS\n1    a      a-very-long-status\n2    b      s\n");
  // A line break inside a cell ends the output line there; the rest of the row continues on
  // a new line that aligns from the first column on.
  EXPECT_EQ(render(t, {{1, "two\nlines", "ok"}, {2, "b", "s"}}),
            "ID      NAME   STATUS\n"
            "1       two\n"
            "lines   ok\n"
            "2       b   s\n");
  // Every other control shows in its visible form; the widths count the visible form.
  EXPECT_EQ(render(t, {{1, "evil\rgood", "\x1b]0;owned\x07"},
                       {2, "exe.\u202etxt", std::string("a\0b\xff", 4)},
                       {3, "web-\u00e9", "\u2026"}}),
            "ID   NAME            STATUS\n"
            "1    evil\\x0dgood    \\x1b]0;owned\\x07\n"
            "2    exe.\\u202etxt   a\\x00b\ufffd\n"
            "3    web-\u00e9           \u2026\n");
}

TEST(TableTest, UnknownColumnFailsBeforeOutput) {
  base::StringWriter w;
  base::Error err = serverTable().Render(w, {{5, "web-1", "running"}}, false, {"name", "ipv4"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "unknown column \"ipv4\" (available: age, id, name, private_net, status)");
  EXPECT_EQ(w.str(), "");
  // A default that names no column fails the same way.
  Table<Row> t = NewTable<Row>({"id", "nope"}, {{"id", [](const Row&) { return "1"; }}});
  err = t.Render(w, {}, false, {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "unknown column \"nope\" (available: id)");
  EXPECT_EQ(w.str(), "");
}

TEST(TableTest, ColumnNamesAndLookup) {
  Table<Row> t = serverTable();
  EXPECT_EQ(t.ColumnNames(),
            (std::vector<std::string>{"age", "id", "name", "private_net", "status"}));
  EXPECT_NE(t.column("name"), nullptr);
  EXPECT_EQ(t.column("Name"), nullptr);
  Table<Row> dup = NewTable<Row>({"a"}, {{"a", [](const Row&) { return "first"; }},
                                         {"a", [](const Row&) { return "second"; }}});
  EXPECT_EQ(render(dup, {{1, "", ""}}, true), "first\n");
  EXPECT_EQ(dup.ColumnNames(), (std::vector<std::string>{"a", "a"}));
}

// A row type that cannot be made without arguments, with members of several sizes and
// alignments: each member's place is where the member of a real row lies, and a column of one
// member reads the cell from there.
struct PlacedRow {
  explicit PlacedRow(char k) : kind(k) {}
  char kind;
  std::string name;
  bool on = false;
  double weight = 0;
  std::vector<int> ids;
};

TEST(TableTest, MemberPlacesAreThoseOfARealRow) {
  const PlacedRow row('k');
  const char* start = reinterpret_cast<const char*>(&row);
  auto at = [&](const void* member) {
    return static_cast<std::size_t>(static_cast<const char*>(member) - start);
  };
  EXPECT_EQ(PlaceOf(&PlacedRow::kind), 0u);
  EXPECT_EQ(PlaceOf(&PlacedRow::name), at(&row.name));
  EXPECT_EQ(PlaceOf(&PlacedRow::on), at(&row.on));
  EXPECT_EQ(PlaceOf(&PlacedRow::weight), at(&row.weight));
  EXPECT_EQ(PlaceOf(&PlacedRow::ids), at(&row.ids));
  EXPECT_EQ(Reads(&PlacedRow::ids, &PlacedRow::kind).at,
            (std::vector<std::size_t>{at(&row.ids), 0}));
  AnyColumn name(
      "name", PlaceOf(&PlacedRow::name),
      +[](const void* m) { return *static_cast<const std::string*>(m) + "!"; });
  PlacedRow named('n');
  named.name = "web";
  EXPECT_EQ(name.CellOf(&named), "web!");
  EXPECT_EQ(name.reads.at, std::vector<std::size_t>{at(&row.name)});
}

class BrokenPipeWriter : public base::Writer {
 public:
  base::Error Write(std::string_view) override { return base::NewError("write: broken pipe"); }
};

TEST(TableTest, WriteFailureIsReturned) {
  BrokenPipeWriter w;
  EXPECT_EQ(serverTable().Render(w, {{1, "a", "b"}}, false, {}).Message(), "write: broken pipe");
  // Also when the aligned writer had to write out before the end (one-column lines).
  EXPECT_EQ(serverTable().Render(w, {{1, "a", "b"}, {2, "c", "d"}}, false, {"id"}).Message(),
            "write: broken pipe");
}

// Rows held for a list (Rows without a writer) over several blocks of held lines: the rows
// taken back at marks on either side of a block's end, a line longer than a block, a line
// feed in a late cell. The text is the one written as the rows come.
TEST(TableTest, HeldRowsOverManyBlocks) {
  const Table<Row> t = serverTable();
  std::vector<Row> rows;
  for (int i = 0; i < 40000; ++i) {
    rows.push_back({i, std::string(static_cast<std::size_t>(i % 37), 'n') + "\xc3\xa9",
                    i % 5 ? "running" : ""});
  }
  // Longer than the first blocks, in the last column, which is not padded.
  rows[25000].status = std::string(700 << 10, 'w');
  struct Case {
    const char* what;
    std::size_t rows;
    bool lineFeed;
  } cases[] = {{"all rows", rows.size(), false},
               {"before the long line", 24999, false},
               {"a line feed at the end", rows.size(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Row> shown(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(c.rows));
    if (c.lineFeed) shown.back().status = "two\nlines";
    base::Result<TableRows<Row>> held = t.Rows(false, {});
    ASSERT_TRUE(held.ok());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      // Every 3,000 rows the next 1,000 are added twice, the first time taken back.
      if (i % 3000 == 0 && i + 1000 <= shown.size()) {
        TableRows<Row>::Mark mark = held->Here();
        for (std::size_t k = i; k < i + 1000; ++k) held->Add(rows[(k * 7) % rows.size()]);
        held->Rewind(std::move(mark));
      }
      held->Add(shown[i]);
    }
    base::StringWriter w;
    ASSERT_FALSE(held->Finish(w));
    EXPECT_TRUE(w.str() == render(t, shown)) << w.str().size();
  }
}

TEST(TabWriterTest, Blocks) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"no tabs\n", "no tabs\n"},
      {"a\tb\nccc\td\n", "a   b\nccc d\n"},
      // A line with fewer cells ends the block of that column.
      {"a\tb\tc\nlong\td\nx\tyy\tz\n", "a    b c\nlong d\nx    yy z\n"},
      {"aaaa\tb\nbreak\nc\td\n", "aaaa b\nbreak\nc d\n"},
      // Text after the last line feed is written at the flush, aligned with the rest.
      {"a\tb\nccc\td", "a   b\nccc d"},
      {"a\t\n", "a \n"},
      {"\tx\n\ty\n", " x\n y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    base::StringWriter w;
    TabWriter tw(w, 0, 1);
    ASSERT_FALSE(tw.Write(c.in));
    ASSERT_FALSE(tw.Flush());
    EXPECT_EQ(w.str(), c.out);
    // Written in pieces, the text comes out the same.
    base::StringWriter w2;
    TabWriter tw2(w2, 0, 1);
    for (char ch : c.in) ASSERT_FALSE(tw2.Write(std::string_view(&ch, 1)));
    ASSERT_FALSE(tw2.Flush());
    EXPECT_EQ(w2.str(), c.out);
  }
}

TEST(TabWriterTest, MinimumWidthAndFill) {
  base::StringWriter w;
  TabWriter tw(w, 6, 1, '.');
  ASSERT_FALSE(tw.Write("a\tb\nabcdefg\tc\n"));
  ASSERT_FALSE(tw.Flush());
  EXPECT_EQ(w.str(), "a.......b\nabcdefg.c\n");
}

TEST(OptionsTest, Accepted) {
  struct Case {
    std::vector<std::string> values;
    OutputFormat format;
    std::vector<std::string> columns;
    bool noHeader;
  };
  const std::vector<Case> cases = {
      {{}, OutputFormat::kTable, {}, false},
      {{""}, OutputFormat::kTable, {}, false},
      {{"table"}, OutputFormat::kTable, {}, false},
      {{"  table \t"}, OutputFormat::kTable, {}, false},
      {{"\u00a0json\u3000"}, OutputFormat::kJSON, {}, false},
      {{"yaml", "json"}, OutputFormat::kJSON, {}, false},
      {{"json", "yaml"}, OutputFormat::kYAML, {}, false},
      {{"noheader"}, OutputFormat::kTable, {}, true},
      {{"json", "table", "noheader"}, OutputFormat::kTable, {}, true},
      {{"columns=Name,ID"}, OutputFormat::kTable, {"name", "id"}, false},
      {{"columns=a", "columns=b"}, OutputFormat::kTable, {"b"}, false},
      {{"columns= name , , id"}, OutputFormat::kTable, {"name", "id"}, false},
      {{"columns=name,name"}, OutputFormat::kTable, {"name", "name"}, false},
      {{" columns=id", "noheader"}, OutputFormat::kTable, {"id"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Join(c.values, "|"));
    auto o = ParseOptions(c.values);
    ASSERT_OK(o);
    EXPECT_EQ(o->Format, c.format);
    EXPECT_EQ(o->Columns, c.columns);
    EXPECT_EQ(o->NoHeader, c.noHeader);
  }
}

TEST(OptionsTest, Rejected) {
  struct Case {
    std::vector<std::string> values;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"JSON"}, "invalid output option \"JSON\" (use json, yaml, noheader or columns=a,b)"},
      {{"Columns=id"},
       "invalid output option \"Columns=id\" (use json, yaml, noheader or columns=a,b)"},
      {{" json,noheader "},
       "invalid output option \"json,noheader\" (use json, yaml, noheader or columns=a,b)"},
      {{"wide\t"}, "invalid output option \"wide\" (use json, yaml, noheader or columns=a,b)"},
      {{"a\"b"}, "invalid output option \"a\\\"b\" (use json, yaml, noheader or columns=a,b)"},
      {{"columns="}, "-o columns= needs at least one column"},
      {{"columns= , ,"}, "-o columns= needs at least one column"},
      // The first bad value ends parsing; later ones are not looked at.
      {{"columns=", "bogus"}, "-o columns= needs at least one column"},
      {{"bogus", "columns="},
       "invalid output option \"bogus\" (use json, yaml, noheader or columns=a,b)"},
      {{"noheader", "json"}, "noheader and columns= only apply to table output"},
      {{"json", "noheader"}, "noheader and columns= only apply to table output"},
      {{"yaml", "columns=id"}, "noheader and columns= only apply to table output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Join(c.values, "|"));
    auto o = ParseOptions(c.values);
    ASSERT_ERROR(o, c.message);
    EXPECT_FALSE(o.error().Is<base::UsageError>());
  }
}

TEST(OptionsTest, StructuredFormat) {
  auto choice = [](std::vector<std::string> values) {
    auto o = ParseOptions(values);
    EXPECT_OK(o);
    return structuredFormat(*o);
  };
  auto c = choice({});
  ASSERT_OK(c);
  EXPECT_EQ(c->format, OutputFormat::kTable);
  EXPECT_FALSE(c->structured);
  c = choice({"table"});
  ASSERT_OK(c);
  EXPECT_FALSE(c->structured);
  c = choice({"yaml"});
  ASSERT_OK(c);
  EXPECT_EQ(c->format, OutputFormat::kYAML);
  EXPECT_TRUE(c->structured);
  for (auto values : {std::vector<std::string>{"noheader"}, {"columns=id"}}) {
    c = choice(values);
    ASSERT_ERROR(c, "this command supports only -o json or -o yaml");
    EXPECT_TRUE(c.error().Is<base::UsageError>());
  }
}

}  // namespace
}  // namespace vyr::output
