// Freeing a JSON tree without taking memory. The JSON library's own destructor frees a tree
// through a list of the values it still has to free, which it allocates; when the tree goes
// because memory ran out (as the stack unwinds from a failed allocation) that list cannot be
// had, and a destructor cannot fail: the process would end at once. A tree that may be large
// is freed with FreeTree first, or held by a FreesTree, so that what is left for the library's
// destructor is empty; and copied with CopyTree, since a copy of the library's that fails
// frees what it had copied with that destructor.
#pragma once

#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

namespace vyr::api {

namespace detail {

template <class J>
bool holdsValues(const J& v) {
  return (v.is_array() || v.is_object()) && !v.empty();
}

// Frees the last members of the collection v that hold no values of their own, up to one that
// does, which it gives (nothing once v is empty). Freeing a text, a number or an empty
// collection takes no memory, nor does taking the last member off a list or a map.
template <class J>
J* freeLastLeaves(J& v) noexcept {
  if (auto* list = v.template get_ptr<typename J::array_t*>()) {
    for (; !list->empty(); list->pop_back()) {
      if (holdsValues(list->back())) return &list->back();
    }
  } else if (auto* map = v.template get_ptr<typename J::object_t*>()) {
    for (; !map->empty(); map->erase(std::prev(map->end()))) {
      if (holdsValues(std::prev(map->end())->second)) return &std::prev(map->end())->second;
    }
  }
  return nullptr;
}

}  // namespace detail

// Frees every value inside tree, depth first from its last member, with no allocation: the
// way down is kept in a fixed array, and below its depth found again from the top. tree is
// left an empty collection (or the scalar it was).
template <class J>
void FreeTree(J& tree) noexcept {
  constexpr int kKept = 1024;  // deeper than any tree this program reads
  J* above[kKept];
  int depth = 0;
  J* at = &tree;
  for (;;) {
    if (J* next = detail::freeLastLeaves(*at)) {
      if (depth < kKept) above[depth] = at;
      ++depth;
      at = next;
      continue;
    }
    if (depth == 0) return;
    --depth;
    if (depth < kKept) {
      at = above[depth];
    } else {
      depth = 0;
      at = &tree;
    }
  }
}

// Frees the tree it watches with FreeTree when it goes out of scope, however the scope ends.
template <class J>
class FreesTree {
 public:
  explicit FreesTree(J& tree) : tree_(tree) {}
  ~FreesTree() { FreeTree(tree_); }
  FreesTree(const FreesTree&) = delete;
  FreesTree& operator=(const FreesTree&) = delete;

 private:
  J& tree_;
};

// Makes into a copy of from. A copy that fails (memory ran out) leaves into empty, freed with
// FreeTree, and throws what the allocation threw. Walked without recursion, so that deep
// nesting cannot exhaust the stack.
void CopyTree(const nlohmann::json& from, nlohmann::json& into);
// The same for a list or a map held apart from its value.
void CopyTree(const nlohmann::json::array_t& from, nlohmann::json& into);
void CopyTree(const nlohmann::json::object_t& from, nlohmann::json& into);

}  // namespace vyr::api
