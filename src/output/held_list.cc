// The held list: its store, and its text written out indented.
#include "vyr/output/held_list.h"

#include "output/held_text.h"

namespace vyr::output {

namespace detail {

HeldStore::HeldStore() : held_(std::make_unique<HeldText>()) {}
HeldStore::~HeldStore() = default;
TextStore& HeldStore::store() { return *held_; }

}  // namespace detail

HeldList::HeldList() : JsonEncoder(JsonOptions{false, false}, store(), this) {}
HeldList::~HeldList() = default;

void HeldList::Rewind(const Mark& m) {
  // Cuts that lie past the mark, in text or in repeats, point into text that is gone, so they are
  // dropped before the store rewinds.
  while (!settled_.empty() &&
         (settled_.back().at > m.size || settled_.back().repeats > m.repeats)) {
    settled_.pop_back();
  }
  JsonEncoder::Rewind(m);
}

const std::string& HeldList::str() {
  // The store's text is rebuilt into one string, so cuts taken against its blocks and splices no
  // longer hold.
  settled_.clear();
  return JsonEncoder::str();
}

std::string HeldList::Take() {
  settled_.clear();
  return JsonEncoder::Take();
}

base::Error HeldList::WriteIndentedTo(base::Writer& w, std::string_view suffix) const {
  // When writeInParts handles the write, its error is returned and nothing is indented here.
  if (base::Error err; writeInParts(w, suffix, err)) return err;
  JsonIndenter out(w, held_->KeyTexts());
  // There is one entry for each text held once, shared by every FeedPiece call.
  std::vector<JsonIndenter::Indented> indented(held_->Kept());
  held_->EachPiece([&](std::string_view piece, int64_t kept) {
    out.FeedPiece(piece, kept, indented);
    return true;
  });
  return out.Finish(suffix);
}

}  // namespace vyr::output
