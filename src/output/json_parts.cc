// A long held list indented on two threads at once (see parts.h): the text is cut into parts
// at the ends of its pages, where the indent begins afresh one level deep.
#include "output/held_parts.h"
#include "output/held_text.h"
#include "output/parts.h"
#include "vyr/base/plain.h"
#include "vyr/output/held_list.h"

namespace vyr::output {

namespace {

// Below this much held text (a list of some 15,000 servers) one thread indents it in less time
// than a second one takes to start and to get the memory it writes into.
constexpr std::size_t kInPartsFrom = base::kPlain ? static_cast<std::size_t>(-1) : 8 * 1024 * 1024;
// The held text of a part, about: its indented or YAML form is several times as long, and two
// of them are held at a time.
constexpr std::size_t kPartText = 64 * 1024;

}  // namespace

void HeldList::Settle() {
  // Only between two elements of the outermost array is the indent's state known.
  if (counts_.size() != 1 || counts_.back() == 0 || afterKey_) return;
  settled_.push_back(held_->End());
}

std::vector<HeldList::Settled> HeldList::partCuts(std::size_t from) const {
  std::vector<Settled> cuts;
  if (held_->Size() < from) return cuts;
  // Settled points about kPartText apart.
  std::size_t cut = 0;
  for (const Settled& s : settled_) {
    if (s.at < cut + kPartText) continue;
    cuts.push_back(s);
    cut = s.at;
  }
  return cuts;
}

namespace {

// The held text to write into next, as an indenter's writer.
struct Into final : base::Writer {
  base::Error Write(std::string_view data) override { return to->Write(data); }
  base::Writer* to = nullptr;
};

}  // namespace

bool HeldList::writeInParts(base::Writer& w, std::string_view suffix, base::Error& err) const {
  const std::vector<Settled> cuts = partCuts(kInPartsFrom);
  if (cuts.empty()) return false;
  const std::vector<std::string>& keys = held_->KeyTexts();
  // Feeds part i to out, with the indented forms of the repeated values in indented.
  auto indent = [&](std::size_t i, JsonIndenter& out,
                    std::vector<JsonIndenter::Indented>& indented) {
    eachPieceOfPart(cuts, i, [&](std::string_view piece, int64_t kept) {
      out.FeedPiece(piece, kept, indented);
      return true;
    });
  };
  // The second thread's: each part after the first starts one level deep, between two
  // elements.
  Into into;
  JsonIndenter theirs(into, keys, 1);
  std::vector<JsonIndenter::Indented> theirIndented(held_->Kept());
  detail::Parts parts(cuts.size() + 1, [&](std::size_t i, base::Writer& to) {
    into.to = &to;
    indent(i, theirs, theirIndented);
    // A held part takes every write.
    static_cast<void>(theirs.Finish({}));
    return base::Error{};
  });
  if (!parts.Start()) return false;
  JsonIndenter out(w, keys);
  std::vector<JsonIndenter::Indented> indented(held_->Kept());
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    bool last = i + 1 == parts.Count();
    if (parts.Theirs(i) && parts.WritePart(i, w, err)) {
      if (!err && last && !suffix.empty()) err = w.Write(suffix);
    } else {
      indent(i, out, indented);
      err = out.Finish(last ? suffix : std::string_view());
    }
    if (err) break;
  }
  return true;
}

}  // namespace vyr::output
