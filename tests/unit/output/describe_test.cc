#include "vyr/output/describe.h"

#include <gtest/gtest.h>

#include "vyr/base/io.h"
#include "vyr/output/tabwriter.h"

namespace vyr::output {
namespace {

// Runs a describe function the way the describe command does: through an aligned writer
// with padding 1 over the output.
std::string describe(const std::function<void(describer&)>& fn) {
  base::StringWriter out;
  TabWriter tw(out, 0, 1);
  describer d(tw);
  fn(d);
  EXPECT_FALSE(tw.Flush());
  return out.str();
}

TEST(DescriberTest, Layout) {
  std::string got = describe([](describer& d) {
    d.line("ID", "{}", 42);
    d.line("Name", "{}", "web");
    d.line("Created", "{}", "Mon Jan  2 15:04:05 UTC 2006 (1h ago)");
    d.section("Protection", [&] { d.line("Delete", "{}", "no"); });
    d.labels(std::map<std::string, std::string>{{"env", "prod"}, {"team", ""}});
  });
  EXPECT_EQ(got,
            "ID:      42\n"
            "Name:    web\n"
            "Created: Mon Jan  2 15:04:05 UTC 2006 (1h ago)\n"
            "Protection:\n"
            "  Delete: no\n"
            "Labels:\n"
            "  env:  prod\n"
            "  team: -\n");
}

TEST(DescriberTest, EmptyValueShowsDash) {
  EXPECT_EQ(describe([](describer& d) {
              d.line("Description", "{}", "");
              d.line("IP", "{}", "1.2.3.4");
            }),
            "Description: -\n"
            "IP:          1.2.3.4\n");
}

TEST(DescriberTest, NoLabelsAlignsWithKeyLines) {
  EXPECT_EQ(describe([](describer& d) {
              d.line("ID", "{}", 1);
              d.labels(std::map<std::string, std::string>{});
            }),
            "ID:     1\n"
            "Labels: No labels\n");
  EXPECT_EQ(
      describe([](describer& d) { d.labels(std::optional<std::map<std::string, std::string>>{}); }),
      "Labels: No labels\n");
}

TEST(DescriberTest, LabelsInByteOrder) {
  EXPECT_EQ(describe([](describer& d) {
              d.labels(std::map<std::string, std::string>{{"b", "1"}, {"B", "2"}, {"a", "3"}});
            }),
            "Labels:\n"
            "  B: 2\n"
            "  a: 3\n"
            "  b: 1\n");
}

TEST(DescriberTest, EmptyLabelKeyEndsTheBlock) {
  EXPECT_EQ(
      describe([](describer& d) {
        d.labels(std::map<std::string, std::string>{{"", "bare"}, {"long-key", "x"}, {"k", "y"}});
        d.line("After", "{}", 1);
      }),
      "Labels:\n"
      "  bare\n"
      "  k:        y\n"
      "  long-key: x\n"
      "After:      1\n");
}

// Only a line without a tab ends an alignment block: the key lines after a section's body
// align with the lines inside it.
TEST(DescriberTest, NestedSections) {
  EXPECT_EQ(describe([](describer& d) {
              d.line("Name", "{}", "lb");
              d.section("Services", [&] {
                d.section("Service 80", [&] {
                  d.line("Protocol", "{}", "http");
                  d.line("Port", "{}", 80);
                });
              });
              d.line("Algorithm", "{}", "round_robin");
              d.depth = 1;
              d.line("Raised", "{}", "by hand");
              d.depth = 0;
            }),
            "Name: lb\n"
            "Services:\n"
            "  Service 80:\n"
            "    Protocol: http\n"
            "    Port:     80\n"
            "Algorithm:    round_robin\n"
            "  Raised:     by hand\n");
}

TEST(DescriberTest, WidthsCountCodePoints) {
  EXPECT_EQ(describe([](describer& d) {
              d.line("Stra\u00dfe", "{}", 1);
              d.line("Ort", "{}", 2);
            }),
            "Stra\u00dfe: 1\n"
            "Ort:    2\n");
}

TEST(DescriberTest, ControlsInTheirVisibleForm) {
  // Keys, titles and values alike: nothing steers the terminal, and the alignment counts the
  // visible form. A key keeps no tab; a value keeps its line feeds and tabs, which end its
  // line and start a cell in the aligned writer.
  EXPECT_EQ(describe([](describer& d) {
              d.line("Name", "{}", "evil\rgood\x1b]0;owned\x07");
              d.line("Description", "{}", "two\nlines\tand a tab");
              d.line("", "{}",
                     "\xc2\x9b"
                     "2J plain");
              d.section("Errors\x1b[8m", [&] {
                d.line("- k\u202eey", "{}", "bad\xff byte");
                d.line("- other", "{}", "ok");
              });
              d.labels(std::map<std::string, std::string>{{"a\tb", "\u2066x\u2069"}});
            }),
            "Name:        evil\\x0dgood\\x1b]0;owned\\x07\n"
            "Description: two\n"
            "lines        and a tab\n"
            "\\u009b2J plain\n"
            "Errors\\x1b[8m:\n"
            "  - k\\u202eey: bad\ufffd byte\n"
            "  - other:     ok\n"
            "Labels:\n"
            "  a\\x09b: \\u2066x\\u2069\n");
}

}  // namespace
}  // namespace vyr::output
