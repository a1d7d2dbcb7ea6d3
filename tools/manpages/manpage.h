// Manual pages made from the command tree: the words, usage lines, descriptions and flag texts
// that the help prints, set in the man macros, so that a page never says other than the help.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vyr/cmd/command.h"

namespace vyr::manpages {

// Text for a roff text line: backslashes and hyphens escaped, a period or apostrophe that
// would start a line (and so a request) made plain, and characters beyond ASCII named by
// their code points, so that the page reads the same whatever encoding the formatter assumes.
std::string Escape(std::string_view text);

// Help prose in man paragraphs: blank lines part paragraphs; the lines of a paragraph are
// filled, except runs of indented lines (commands, lists), which keep their lines and spacing.
std::string Paragraphs(std::string_view text);

// A section of its own, for pages that carry more than the command tree holds.
struct Section {
  struct Entry {
    std::string term;  // shown in bold
    std::string text;  // help prose (see Paragraphs)
  };
  std::string title;
  std::string intro;  // help prose before the entries, if any
  std::vector<Entry> entries;
};

// What the heading of every page shows besides its name.
struct PageInfo {
  std::string date;
  std::string source;  // "vyr 1.2.3"
};

// The page's name: the command path with hyphens ("vyr-server-list").
std::string PageName(const cmd::Command& c);

// The page of one command, its extra sections after the options, before SEE ALSO. The
// command is built (with its help flag) if it was not yet.
std::string Page(cmd::Command& c, const PageInfo& info, const std::vector<Section>& extra = {});

// The extra sections of the root's page: the environment, exit status, files, and what the
// program sends where.
std::vector<Section> RootSections();

// The extra sections of a command's page: the root's, and the exit status of a command whose
// exit status is not the root's (one with --detailed-exitcode).
std::vector<Section> Sections(const cmd::Command& c);

}  // namespace vyr::manpages
