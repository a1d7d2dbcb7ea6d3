// The pieces of one part of a held list's text, for the writers that cut it at settled points.
#pragma once

#include <cstddef>
#include <vector>

#include "output/held_text.h"
#include "vyr/output/held_list.h"

namespace vyr::output {

template <class Each>
void HeldList::eachPieceOfPart(const std::vector<Settled>& cuts, std::size_t i, Each&& each) const {
  const Settled from = i == 0 ? Settled{} : cuts[i - 1];
  const Settled to = i < cuts.size() ? cuts[i] : held_->End();
  held_->EachPieceBetween(from, to, each);
}

}  // namespace vyr::output
