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

base::Error HeldList::WriteIndentedTo(base::Writer& w, std::string_view suffix) const {
  JsonIndenter out(w, held_->KeyTexts());
  std::vector<JsonIndenter::Indented> indented(held_->Kept());
  held_->EachPiece([&](std::string_view piece, int64_t kept) {
    out.FeedPiece(piece, kept, indented);
    return true;
  });
  return out.Finish(suffix);
}

}  // namespace vyr::output
