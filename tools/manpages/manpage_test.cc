/*
 * Checks the exact roff that the manual page functions produce. Escape is tested on backslashes,
 * hyphens, a period or apostrophe that starts a line, and characters beyond ASCII. Paragraphs is
 * tested on how it splits prose into filled and literal blocks. Whole pages are tested on a small
 * tree with persistent and local flags, an alias, an example, a parent with a hidden child, and on
 * NAME and SYNOPSIS wording. Each table test runs its cases under SCOPED_TRACE, so a failing case
 * names its input.
 */
#include "manpage.h"

#include <gtest/gtest.h>

namespace vyr::manpages {
namespace {

// In the last case the stray 0xFF byte comes out as U+FFFD. decode reads only well-formed
// sequences, so the byte must already be replaced before Escape walks the text.
TEST(ManpageTest, EscapeKeepsTextFromBeingRead) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain words", "plain words"},
      {"--output json", "\\-\\-output json"},
      {"C:\\path", "C:\\epath"},
      {".hidden request", "\\&.hidden request"},
      {"'quoted request", "\\&'quoted request"},
      {"a.b 'c' d.", "a.b 'c' d."},  // only at the start of a line
      {"one\n.two\n'three", "one\n\\&.two\n\\&'three"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80", "caf\\[u00E9] \\[u2014] \\[u1F600]"},
      {"bad \xff byte", "bad \\[uFFFD] byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Escape(c.in), c.want);
  }
}

// The third case shows that a paragraph made only of indented lines still opens with .PP before
// .nf. The fourth shows a paragraph switching back to filled text, with .fi placed before "and so
// on.".
TEST(ManpageTest, ParagraphsFillProseAndKeepIndentedLines) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"One line.", ".PP\nOne line.\n"},
      {"First line\nsame paragraph.\n\nSecond.",
       ".PP\nFirst line\nsame paragraph.\n.PP\nSecond.\n"},
      {"Run:\n\n  vyr context create x\n  vyr server list\n\nThen more.",
       ".PP\nRun:\n.PP\n.nf\n  vyr context create x\n  vyr server list\n.fi\n.PP\nThen more.\n"},
      {"Columns:\n  id\n  name\nand so on.", ".PP\nColumns:\n.nf\n  id\n  name\n.fi\nand so on.\n"},
      {"\n\nTrimmed.\n\n\n\n", ".PP\nTrimmed.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Paragraphs(c.in), c.want);
  }
}

// In the expected page the help flag comes first under OPTIONS only because the flags are sorted
// by name ("help" < "limit" < "output"). The two-line usage of --limit is kept as two lines joined
// by .br. The persistent --where flag appears under GLOBAL OPTIONS. SEE ALSO names only the
// parent, because list has no children.
TEST(ManpageTest, APageHoldsTheHelpTexts) {
  cmd::Command root("tool", "tool does things");
  std::string where;
  root.PersistentFlags().String(&where, "where", 0, "", "where to go");
  auto& group = root.AddCommand(std::make_unique<cmd::Command>("box", "Manage boxes"));
  auto& list = group.AddCommand(std::make_unique<cmd::Command>("list [flags]", "List boxes"));
  list.aliases = {"ls"};
  list.longDesc = "List the boxes.\n\n  tool box list -o json";
  list.example = "  tool box ls";
  list.run = [](cmd::Command&, const cmd::Args&) { return base::Error(); };
  std::string output;
  int64_t limit = 0;
  list.Flags().String(&output, "output", 'o', "table", "output format");
  list.Flags().Int(&limit, "limit", 0, 0, "most boxes\nshown");
  // The hidden child must not show up in the parent's COMMANDS section or in its SEE ALSO list.
  group.AddCommand(std::make_unique<cmd::Command>("secret", "Hidden")).hidden = true;

  EXPECT_EQ(PageName(list), "tool-box-list");
  // No extra sections are passed here, so OPTIONS and GLOBAL OPTIONS are followed directly by SEE
  // ALSO. The hyphens in the heading's date and name come out escaped as \-.
  EXPECT_EQ(Page(list, {"2024-05-01", "tool 1.0"}),
            ".TH \"TOOL\\-BOX\\-LIST\" 1 \"2024\\-05\\-01\" \"tool 1.0\" \"User Commands\"\n"
            ".nh\n.ad l\n"
            ".SH NAME\ntool\\-box\\-list \\- List boxes\n"
            ".SH SYNOPSIS\n.nf\n\\fBtool box list\\fR [flags]\n.fi\n"
            ".SH DESCRIPTION\n.PP\nList the boxes.\n.PP\n.nf\n  tool box list \\-o json\n.fi\n"
            ".SH ALIASES\n\\fBlist\\fR, \\fBls\\fR\n"
            ".SH EXAMPLES\n.nf\n  tool box ls\n.fi\n"
            ".SH OPTIONS\n"
            ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nhelp for list\n"
            ".TP\n\\fB\\-\\-limit\\fR \\fIint\\fR\nmost boxes\n.br\nshown\n"
            ".TP\n\\fB\\-o\\fR, \\fB\\-\\-output\\fR \\fIstring\\fR\noutput format (default "
            "\"table\")\n"
            ".SH GLOBAL OPTIONS\n.TP\n\\fB\\-\\-where\\fR \\fIstring\\fR\nwhere to go\n"
            ".SH SEE ALSO\n\\fBtool\\-box\\fR(1)\n");

  // The extra section's title "Files" is set upper-case as FILES. It lands after the options and
  // before SEE ALSO, which lists the parent first and then the listed children, joined by ",\n".
  std::string page = Page(group, {"", "tool 1.0"}, {{"Files", "", {{"~/.tool", "Its state."}}}});
  // The group has a listed child, so the synopsis gains a second line ending in [command].
  EXPECT_NE(page.find(".SH SYNOPSIS\n.nf\n\\fBtool box\\fR [flags]\n\\fBtool box\\fR [command]\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(".SH COMMANDS\n.TP\n\\fBlist\\fR\nList boxes\n.SH"), std::string::npos)
      << page;  // the hidden command is not listed
  EXPECT_NE(page.find(".SH FILES\n.TP\n\\fB~/.tool\\fR\nIts state.\n.SH SEE ALSO\n"
                      "\\fBtool\\fR(1),\n\\fBtool\\-box\\-list\\fR(1)\n"),
            std::string::npos)
      << page;
}

// A short help loses its leading "tool is " only when it begins with exactly that text. "tool box
// tool" and "toolkit is not tool" both keep their full wording. A use text that already says
// [flags] passes through unchanged.
TEST(ManpageTest, NameAndSynopsisSayEachThingOnce) {
  struct Case {
    std::string shortDesc, use, name, synopsis;
  } cases[] = {
      // The name once: a short help that begins with it goes on after "<name> is ".
      {"tool is the box tool", "tool", "tool \\- the box tool", "\\fBtool\\fR [flags]"},
      {"tool box tool", "tool", "tool \\- tool box tool", "\\fBtool\\fR [flags]"},
      {"toolkit is not tool", "tool", "tool \\- toolkit is not tool", "\\fBtool\\fR [flags]"},
      // The options once, where the use text puts them, by the help's word.
      {"x", "tool [options] <box>", "tool \\- x", "\\fBtool\\fR [flags] <box>"},
      {"x", "tool [options] <box> [-- <args>...]", "tool \\- x",
       "\\fBtool\\fR [flags] <box> [\\-\\- <args>...]"},
      {"x", "tool [flags] <box>", "tool \\- x", "\\fBtool\\fR [flags] <box>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortDesc + " / " + c.use);
    cmd::Command root(c.use, c.shortDesc);
    std::string page = Page(root, {"", "tool 1.0"});
    EXPECT_NE(page.find(".SH NAME\n" + c.name + "\n.SH SYNOPSIS\n.nf\n" + c.synopsis + "\n.fi\n"),
              std::string::npos)
        << page;
  }
}

}  // namespace
}  // namespace vyr::manpages
