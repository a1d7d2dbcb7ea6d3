/*
 * Tests the repeatable -o/--output flag that addOutputFlag registers on a command: how raw values
 * are collected, how options() and structured() turn them into a format or a usage error, and how
 * renderList prints rows as a table, JSON or YAML. Most tests build a fresh flag through parsed(),
 * then point a CLI's Out at a StringWriter, an always-failing writer or a recorder, so the exact
 * bytes and the number of writes can be checked. withDescribeLayout is checked to swap Out during
 * its callback and put it back afterwards, and readFileArg to read "-" from In.
 */
#include "cli/output_flag.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/result.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/output/describe.h"

namespace vyr::cli {
namespace {

// A minimal record with one integer and one string, enough to see numbers stay unquoted in JSON
// and each field become a table column.
struct Row {
  int64_t id;
  std::string name;
  // Members are written as id then name, and the JSON and YAML cases below expect exactly that key
  // order.
  void Encode(output::Encoder& e) const {
    e.BeginObject();
    output::RequiredMember(e, "id", id);
    output::RequiredMember(e, "name", name);
    e.EndObject();
  }
};

// The first list is the default column order, and it is also the "available" list quoted in the
// unknown-column error; each cell function turns a Row into its text.
output::Table<Row> rowTable() {
  return output::NewTable<Row>({"id", "name"},
                               {{"id", [](const Row& r) { return std::to_string(r.id); }},
                                {"name", [](const Row& r) { return r.name; }}});
}

// A command with the flag, parsed from args the way the parser fills it.
std::shared_ptr<outputFlag> parsed(const std::vector<std::string>& args, std::string help = {}) {
  // The shared_ptr returned by addOutputFlag keeps the flag and its parsed values alive after this
  // local command is destroyed on return.
  cmd::Command c("list");
  auto f = addOutputFlag(c, std::move(help));
  auto rest = c.Scope().Parse(args);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
  // void.
  EXPECT_OK(rest);
  return f;
}

// Checks the flag is local to the command, takes -o, and uses the default usage text when help is
// empty but the given text otherwise.
TEST(OutputFlagTest, Registration) {
  cmd::Command c("list");
  auto f = addOutputFlag(c, "");
  cmd::Flag* flag = c.Flags().Lookup("output");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->shorthand, 'o');
  EXPECT_EQ(flag->kind, cmd::FlagKind::StringArray);
  EXPECT_EQ(flag->usage, "output format: json, yaml, noheader, columns=a,b,c (repeatable)");
  // A null persistent lookup means subcommands of "list" do not inherit -o.
  EXPECT_EQ(c.PersistentFlags().Lookup("output"), nullptr);
  cmd::Command d("describe");
  addOutputFlag(d, "output format: json or yaml");
  EXPECT_EQ(d.Flags().Lookup("output")->usage, "output format: json or yaml");
  // One value per use, never split at commas.
  auto g = parsed({"-o", "columns=a,b", "--output", "noheader", "--output=json"});
  // Short, long-separated and long-with-equals forms all append to the same vector in the order
  // given.
  EXPECT_EQ(g->values, (std::vector<std::string>{"columns=a,b", "noheader", "json"}));
}

// Matching is case-sensitive, so "JSON" is rejected and the message lists the accepted forms.
TEST(OutputFlagTest, OptionsFailuresAreUsageErrors) {
  auto f = parsed({"-o", "JSON"});
  auto o = f->options();
  ASSERT_FALSE(o.ok());
  EXPECT_TRUE(o.error().Is<base::UsageError>());
  EXPECT_EQ(o.error().Message(),
            "invalid output option \"JSON\" (use json, yaml, noheader or columns=a,b)");
}

// structured() serves commands that accept only json or yaml: no flag, "table" and an empty value
// mean plain output, the last json/yaml wins, and noheader or columns= are refused with a message
// that depends on whether a structured format was also given.
TEST(OutputFlagTest, Structured) {
  struct Case {
    std::vector<std::string> args;
    output::OutputFormat format;
    bool structured;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, output::OutputFormat::kTable, false, ""},
      {{"-o", "table"}, output::OutputFormat::kTable, false, ""},
      {{"-o", ""}, output::OutputFormat::kTable, false, ""},
      {{"-o", "json"}, output::OutputFormat::kJSON, true, ""},
      {{"-o", "json", "-o", "yaml"}, output::OutputFormat::kYAML, true, ""},
      {{"-o", "noheader"},
       output::OutputFormat::kTable,
       false,
       "this command supports only -o json or -o yaml"},
      {{"-o", "columns=id"},
       output::OutputFormat::kTable,
       false,
       "this command supports only -o json or -o yaml"},
      {{"-o", "json", "-o", "noheader"},
       output::OutputFormat::kTable,
       false,
       "noheader and columns= only apply to table output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto s = parsed(c.args)->structured();
    if (c.error.empty()) {
      ASSERT_OK(s);
      EXPECT_EQ(s->format, c.format);
      EXPECT_EQ(s->structured, c.structured);
    } else {
      ASSERT_ERROR(s, c.error);
      EXPECT_TRUE(s.error().Is<base::UsageError>());
    }
  }
}

// Column width is the widest cell plus three spaces, the last column unpadded: with no rows "ID"
// gives 2+3=5, with id 123 it gives 3+3=6, and for columns=name,id "web-1" gives 5+3=8.
TEST(OutputFlagTest, RenderList) {
  struct Case {
    std::vector<std::string> args;
    std::vector<Row> rows;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{}, {}, "ID   NAME\n"},
      {{"-o", "noheader"}, {}, ""},
      {{"-o", "json"}, {}, "[]\n"},
      {{"-o", "yaml"}, {}, "[]\n"},
      {{}, {{5, "web-1"}, {123, "db"}}, "ID    NAME\n5     web-1\n123   db\n"},
      {{"-o", "columns=name,id"}, {{5, "web-1"}}, "NAME    ID\nweb-1   5\n"},
      {{"-o", "json", "-o", "yaml"},
       {{2, "b"}, {1, "a"}},
       "- id: 2\n  name: b\n- id: 1\n  name: a\n"},
      {{"-o", "json"},
       {{1000000000, "x"}},
       "[\n  {\n    \"id\": 1000000000,\n    \"name\": \"x\"\n  }\n]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    base::StringWriter out;
    CLI cli;
    cli.Out = &out;
    auto f = parsed(c.args);
    // renderList returns an error value, so false means success.
    ASSERT_FALSE(renderList(cli, *f, rowTable(), c.rows));
    EXPECT_EQ(out.str(), c.out);
  }
}

// Absent rows render as an empty JSON list, the same as an empty vector.
TEST(OutputFlagTest, RenderListAbsentRows) {
  base::StringWriter out;
  CLI cli;
  cli.Out = &out;
  ASSERT_FALSE(
      renderList(cli, *parsed({"-o", "json"}), rowTable(), std::optional<std::vector<Row>>{}));
  EXPECT_EQ(out.str(), "[]\n");
}

// Every write fails with a fixed message, to see how renderList and withDescribeLayout pass write
// errors on.
class FailingWriter : public base::Writer {
 public:
  base::Error Write(std::string_view) override { return base::NewError("write: broken pipe"); }
};

TEST(OutputFlagTest, RenderListFailures) {
  base::StringWriter out;
  CLI cli;
  cli.Out = &out;
  base::Error err =
      renderList(cli, *parsed({"-o", "columns=nope"}), rowTable(), std::vector<Row>{{1, "a"}});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is<base::UsageError>());
  EXPECT_EQ(err.Message(), "unknown column \"nope\" (available: id, name)");
  // The unknown column is caught before the header is written, so nothing reaches the writer.
  EXPECT_EQ(out.str(), "");
  err = renderList(cli, *parsed({"-o", "bogus"}), rowTable(), std::vector<Row>{});
  EXPECT_TRUE(err.Is<base::UsageError>());

  FailingWriter broken;
  cli.Out = &broken;
  err = renderList(cli, *parsed({}), rowTable(), std::vector<Row>{{1, "a"}});
  ASSERT_TRUE(err);
  // A failed table write comes back as a usage error carrying the writer's message, unlike the
  // YAML case that follows.
  EXPECT_TRUE(err.Is<base::UsageError>());
  EXPECT_EQ(err.Message(), "write: broken pipe");
  // A failed JSON or YAML write is not a usage error.
  err = renderList(cli, *parsed({"-o", "yaml"}), rowTable(), std::vector<Row>{{1, "a"}});
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.Is<base::UsageError>());
}

// Values start one space past the longest "Label:", which is "Labels:" at 7 characters, so "ID:"
// gets 5 spaces; empty labels print "No labels".
TEST(OutputFlagTest, DescribeLayoutSwapsOut) {
  base::StringWriter out;
  CLI cli;
  cli.Out = &out;
  base::Error err = withDescribeLayout(cli, [&] {
    EXPECT_NE(cli.Out, &out);
    output::describer d(*cli.Out);
    d.line("ID", "{}", 42);
    d.line("Name", "{}", "web");
    d.labels(std::map<std::string, std::string>{});
  });
  ASSERT_FALSE(err);
  EXPECT_EQ(cli.Out, &out);
  EXPECT_EQ(out.str(), "ID:     42\nName:   web\nLabels: No labels\n");

  FailingWriter broken;
  cli.Out = &broken;
  err = withDescribeLayout(cli, [&] { output::describer(*cli.Out).line("ID", "{}", 1); });
  EXPECT_EQ(err.Message(), "write: broken pipe");
  // Out is restored to the original writer even when the final write fails.
  EXPECT_EQ(cli.Out, &broken);
}

// Each section ends a block of aligned lines; the blocks still leave together, in one write.
TEST(OutputFlagTest, DescribeLayoutWritesOnce) {
  // Keeps every Write call separately and never fails, so the test can count writes.
  struct Recorder : base::Writer {
    std::vector<std::string> writes;
    base::Error Write(std::string_view data) override {
      writes.emplace_back(data);
      return {};
    }
  } out;
  CLI cli;
  cli.Out = &out;
  base::Error err = withDescribeLayout(cli, [&] {
    output::describer d(*cli.Out);
    d.line("ID", "{}", 1);
    d.section("Server Type", [&] {
      d.line("Name", "{}", "vs2");
      d.line("Cores", "{}", 2);
    });
    d.line("Locked", "{}", "no");
    d.labels(std::map<std::string, std::string>{{"env", "prod"}});
  });
  ASSERT_FALSE(err);
  // "ID" forms a block of its own, so it is padded only to its own width, while Name and Cores
  // align to "Cores:".
  EXPECT_EQ(out.writes,
            std::vector<std::string>{"ID: 1\nServer Type:\n  Name:  vs2\n  Cores: 2\nLocked:  no\n"
                                     "Labels:\n  env: prod\n"});
}

TEST(ReadFileArgTest, DashReadsIn) {
  base::StringReader in("from stdin");
  CLI cli;
  cli.In = &in;
  // "-" reads all of In instead of a file.
  auto got = cli.readFileArg("-");
  ASSERT_OK(got);
  EXPECT_EQ(*got, "from stdin");
  // A file below a folder of the test's own that it never creates: missing whatever else is
  // on the machine.
  char tmpl[] = "/tmp/vyr-readfile-XXXXXX";
  // mkdtemp replaces the X characters in place and creates the directory, returning null on
  // failure.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string missing = dir + "/missing/file";
  got = cli.readFileArg(missing);
  // Removed before the assertions, since a failing ASSERT returns early; the directory is still
  // empty because "missing" is never created.
  rmdir(tmpl);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is<base::UsageError>());
  // The error names the operation and the path, followed by the system's message.
  EXPECT_EQ(got.error().Message(), "open " + missing + ": no such file or directory");
}

}  // namespace
}  // namespace vyr::cli
