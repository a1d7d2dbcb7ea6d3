#include <algorithm>

#include "vyr/cmd/command.h"

namespace vyr::cmd {

namespace {

std::string trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                        s.back() == '\r' || s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return std::string(s);
}

// The flag lines of one block: sorted by long name, descriptions aligned three blanks after
// the longest flag part, continuation lines of a description at the same column.
std::string flagLines(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t width = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    std::string part =
        f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name : "      --" + f->name;
    std::string_view word = ValueWord(f->kind);
    if (!word.empty()) part += " " + std::string(word);
    std::string desc = f->HelpUsage();
    width = std::max(width, part.size());
    lines.emplace_back(std::move(part), std::move(desc));
  }
  std::string out;
  const std::string indent(width + 3, ' ');
  for (auto& [part, desc] : lines) {
    out += part;
    out.append(width + 3 - part.size(), ' ');
    for (char c : desc) {
      out += c;
      if (c == '\n') out += indent;
    }
    out += '\n';
  }
  return trimRight(out);
}

}  // namespace

std::string Command::HelpText() {
  Build();
  addHelpFlag();
  const std::string desc = trimRight(longDesc.empty() ? shortDesc : longDesc);
  const std::string useLine = UseLine();
  const bool listed = HasListedSubCommands();
  const std::string path = listed ? CommandPath() : std::string();
  std::size_t width = 11;
  std::vector<Listed> subs;
  if (listed) {
    subs = listedChildren();
    for (const Listed& c : subs) width = std::max(width, c.word.size());
  }
  const std::string blanks(width, ' ');
  std::vector<Flag*> localFlags = LocalFlags(), inheritedFlags = InheritedFlags();
  const std::string own =
      localFlags.empty()
          ? std::string()
          : flagLines(std::vector<const Flag*>(localFlags.begin(), localFlags.end()));
  const std::string inherited =
      inheritedFlags.empty()
          ? std::string()
          : flagLines(std::vector<const Flag*>(inheritedFlags.begin(), inheritedFlags.end()));

  // Two passes over the same pieces: the first sizes the text, the second writes it into
  // memory taken once. Appended piece by piece, the text would be copied into ever larger
  // blocks, each a fresh one, whose pages a start that shows help would all touch.
  std::string out;
  for (int pass = 0; pass < 2; ++pass) {
    std::size_t size = 0;
    auto put = [&](std::string_view piece) {
      if (pass == 0)
        size += piece.size();
      else
        out += piece;
    };
    // A titled block of its own: a blank line, the title, then the block's text.
    auto section = [&](bool shown, std::string_view title, std::string_view text) {
      if (!shown) return;
      put("\n\n");
      put(title);
      put(text);
    };
    if (!desc.empty()) {
      put(desc);
      put("\n\n");
    }
    put("Usage:\n  ");
    put(useLine);
    if (listed) {
      put("\n  ");
      put(path);
      put(" [command]");
    }
    if (!aliases.empty()) {
      put("\n\nAliases:\n  ");
      put(word());
      for (const auto& a : aliases) {
        put(", ");
        put(a);
      }
    }
    section(!example.empty(), "Examples:\n", example);
    if (listed) {
      auto line = [&](const Listed& c) {
        put("\n  ");
        put(c.word);
        put(std::string_view(blanks).substr(0, width - c.word.size()));
        put(" ");
        put(c.shortDesc);
      };
      auto shown = [](const Listed& c) { return !c.hidden || c.help; };
      if (groups_.empty()) {
        put("\n\nAvailable Commands:");
        for (const Listed& c : subs)
          if (shown(c)) line(c);
      } else {
        for (const Group& g : groups_) {
          put("\n\n");
          put(g.title);
          for (const Listed& c : subs)
            if (shown(c) && c.groupID == g.id) line(c);
        }
        bool ungrouped = false;
        for (const Listed& c : subs) ungrouped = ungrouped || (shown(c) && c.groupID.empty());
        if (ungrouped) {
          put("\n\nAdditional Commands:");
          for (const Listed& c : subs)
            if (shown(c) && c.groupID.empty()) line(c);
        }
      }
    }
    section(!localFlags.empty(), "Flags:\n", own);
    section(!inheritedFlags.empty(), "Global Flags:\n", inherited);
    if (listed) {
      put("\n\nUse \"");
      put(path);
      put(" [command] --help\" for more information about a command.");
    }
    put("\n");
    if (pass == 0) out.reserve(size);
  }
  return out;
}

base::Error Command::Help() { return Out().Write(HelpText()); }

}  // namespace vyr::cmd
