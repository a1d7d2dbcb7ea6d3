#include "manpage.h"

#include <fmt/format.h>

#include <algorithm>

#include "vyr/base/strings.h"
#include "vyr/base/utf8.h"

namespace vyr::manpages {

namespace {

using cmd::Command;
using cmd::Flag;

bool indented(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// The code point of the well-formed sequence at s[i], and its length.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, n};
}

std::string bold(std::string_view text) { return "\\fB" + Escape(text) + "\\fR"; }

// "-o, --output string", as the help's flag column shows it.
std::string flagTerm(const Flag& f) {
  std::string term;
  if (f.shorthand) term = bold(std::string("-") + f.shorthand) + ", ";
  term += bold("--" + f.name);
  std::string_view word = cmd::ValueWord(f.kind);
  if (!word.empty()) term += " \\fI" + Escape(word) + "\\fR";
  return term;
}

std::string flagEntries(std::vector<Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    out += ".TP\n" + flagTerm(*f) + "\n";
    // Continuation lines of a usage stay lines of their own, as in the help.
    std::vector<std::string> lines = base::Split(f->HelpUsage(), "\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += ".br\n";
      out += Escape(base::TrimSpace(lines[i])) + "\n";
    }
  }
  return out;
}

std::vector<Command*> listedChildren(Command& c) {
  std::vector<Command*> out;
  for (const auto& sub : c.Commands())
    if (!sub->hidden) out.push_back(sub.get());
  std::sort(out.begin(), out.end(),
            [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

std::string commandEntry(const Command& c) {
  return ".TP\n" + bold(c.Name()) + "\n" + Escape(c.shortDesc) + "\n";
}

std::string seeAlso(const Command& c) { return bold(PageName(c)) + "(1)"; }

// The NAME line gives the name, then what it is: a short help that starts with the name
// ("vyr is the ...") would say it twice.
std::string whatItIs(std::string_view name, std::string_view shortDesc) {
  const std::string lead = std::string(name) + " is ";
  if (base::HasPrefix(shortDesc, lead)) shortDesc.remove_prefix(lead.size());
  return std::string(shortDesc);
}

// The usage line names the options once. The help appends " [flags]" to a use text that says
// "[options]" already; the synopsis keeps the place the use text gives them (before the
// arguments after "--" of ssh, say) under the help's word for them.
std::string synopsisLine(std::string use) {
  constexpr std::string_view kAppended = " [flags]", kOwn = "[options]";
  const std::size_t own = use.find(kOwn);
  if (own == std::string::npos || !base::HasSuffix(use, kAppended)) return use;
  use.resize(use.size() - kAppended.size());
  return use.replace(own, kOwn.size(), "[flags]");
}

}  // namespace

std::string Escape(std::string_view text) {
  std::string valid = base::ToValidUTF8(text);
  std::string out;
  for (std::size_t i = 0; i < valid.size();) {
    char ch = valid[i];
    if (static_cast<unsigned char>(ch) >= 0x80) {
      auto [cp, n] = decode(valid, i);
      out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(cp));
      i += n;
      continue;
    }
    bool lineStart = out.empty() || out.back() == '\n';
    if (lineStart && (ch == '.' || ch == '\'')) out += "\\&";
    if (ch == '\\') {
      out += "\\e";
    } else if (ch == '-') {
      out += "\\-";
    } else {
      out += ch;
    }
    ++i;
  }
  return out;
}

std::string Paragraphs(std::string_view text) {
  std::string out;
  for (const std::string& para : base::Split(base::TrimSpace(text), "\n\n")) {
    if (base::TrimSpace(para).empty()) continue;
    out += ".PP\n";
    bool literal = false;
    for (const std::string& line : base::Split(para, "\n")) {
      if (base::TrimSpace(line).empty()) continue;
      bool keep = indented(line);
      if (keep != literal) out += keep ? ".nf\n" : ".fi\n";
      literal = keep;
      out += Escape(keep ? line : std::string(base::TrimSpace(line))) + "\n";
    }
    if (literal) out += ".fi\n";
  }
  return out;
}

std::string PageName(const cmd::Command& c) {
  std::string name = c.Name();
  for (const Command* p = c.Parent(); p != nullptr; p = p->Parent()) name = p->Name() + "-" + name;
  return name;
}

std::string Page(cmd::Command& c, const PageInfo& info, const std::vector<Section>& extra) {
  // The help text adds the help flag, as a run does, so the options list it too.
  (void)c.HelpText();
  const std::string name = PageName(c);
  std::string out =
      fmt::format(".TH \"{}\" 1 \"{}\" \"{}\" \"User Commands\"\n", Escape(base::ToUpper(name)),
                  Escape(info.date), Escape(info.source));
  // Flag names, paths and variables read best whole: no hyphenation, a ragged right edge.
  out += ".nh\n.ad l\n";
  out += ".SH NAME\n" + Escape(name) + " \\- " + Escape(whatItIs(name, c.shortDesc)) + "\n";

  out += ".SH SYNOPSIS\n.nf\n";
  const std::string path = c.CommandPath();
  std::string use = synopsisLine(c.UseLine());
  if (base::HasPrefix(use, path)) {
    out += bold(path) + Escape(use.substr(path.size())) + "\n";
  } else {
    out += Escape(use) + "\n";
  }
  const bool listed = c.HasListedSubCommands();
  if (listed) out += bold(path) + " [command]\n";
  out += ".fi\n";

  out += ".SH DESCRIPTION\n" + Paragraphs(c.longDesc.empty() ? c.shortDesc : c.longDesc);

  if (!c.aliases.empty()) {
    std::vector<std::string> words{bold(c.Name())};
    for (const auto& a : c.aliases) words.push_back(bold(a));
    out += ".SH ALIASES\n" + base::Join(words, ", ") + "\n";
  }
  if (!c.example.empty()) {
    out += ".SH EXAMPLES\n.nf\n";
    // The lines as the help prints them, indentation and blank lines all.
    std::string_view example = c.example;
    while (!example.empty() && example.back() == '\n') example.remove_suffix(1);
    for (const std::string& line : base::Split(example, "\n")) {
      out += base::TrimSpace(line).empty() ? ".sp\n" : Escape(line) + "\n";
    }
    out += ".fi\n";
  }

  std::vector<Command*> subs = listedChildren(c);
  if (listed) {
    out += ".SH COMMANDS\n";
    if (c.Groups().empty()) {
      for (const Command* s : subs) out += commandEntry(*s);
    } else {
      auto block = [&](std::string_view title, std::string_view id) {
        std::string entries;
        for (const Command* s : subs)
          if (s->groupID == id) entries += commandEntry(*s);
        if (entries.empty()) return;
        std::string heading(title);
        if (base::HasSuffix(heading, ":")) heading.pop_back();
        out += ".SS " + Escape(heading) + "\n" + entries;
      };
      for (const cmd::Group& g : c.Groups()) block(g.title, g.id);
      block("Additional Commands", "");
    }
  }

  std::vector<Flag*> own = c.LocalFlags(), inherited = c.InheritedFlags();
  if (!own.empty()) out += ".SH OPTIONS\n" + flagEntries(own);
  if (!inherited.empty()) out += ".SH GLOBAL OPTIONS\n" + flagEntries(inherited);

  for (const Section& s : extra) {
    out += ".SH " + Escape(base::ToUpper(s.title)) + "\n";
    if (!s.intro.empty()) out += Paragraphs(s.intro);
    for (const auto& e : s.entries) {
      out += ".TP\n" + bold(e.term) + "\n";
      // The first paragraph of an entry is its tag's text; later ones are paragraphs below it.
      std::string body = Paragraphs(e.text);
      if (base::HasPrefix(body, ".PP\n")) body.erase(0, 4);
      for (std::size_t at = 0; (at = body.find("\n.PP\n", at)) != std::string::npos;) {
        body.replace(at, 5, "\n.IP\n");
      }
      out += body;
    }
  }

  std::vector<std::string> related;
  if (const Command* parent = c.Parent()) related.push_back(seeAlso(*parent));
  for (const Command* s : subs) related.push_back(seeAlso(*s));
  if (!related.empty()) out += ".SH SEE ALSO\n" + base::Join(related, ",\n") + "\n";
  return out;
}

}  // namespace vyr::manpages
