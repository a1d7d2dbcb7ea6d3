#include "vyr/api/json_free.h"

#include <vector>

namespace vyr::api {

namespace {

using nlohmann::json;

// A value still to copy, and the null value it is copied into.
struct Step {
  const json* from;
  json* into;
};

// A collection is copied as one of null members, each of which is a step to take. The places
// of the members do not move once made: a list's room is taken first, and a map's members stay
// where they are put.
void takeList(const json::array_t& list, json& into, std::vector<Step>& todo) {
  into = json::array();
  auto& copy = *into.get_ptr<json::array_t*>();
  copy.reserve(list.size());
  todo.reserve(todo.size() + list.size());
  for (const json& v : list) {
    copy.emplace_back();
    todo.push_back({&v, &copy.back()});
  }
}

void takeMap(const json::object_t& map, json& into, std::vector<Step>& todo) {
  into = json::object();
  auto& copy = *into.get_ptr<json::object_t*>();
  todo.reserve(todo.size() + map.size());
  for (const auto& [key, v] : map) {
    auto at = copy.emplace_hint(copy.end(), key, nullptr);
    todo.push_back({&v, &at->second});
  }
}

void take(const Step& step, std::vector<Step>& todo) {
  if (const auto* list = step.from->get_ptr<const json::array_t*>()) {
    takeList(*list, *step.into, todo);
  } else if (const auto* map = step.from->get_ptr<const json::object_t*>()) {
    takeMap(*map, *step.into, todo);
  } else {
    *step.into = *step.from;
  }
}

// Copies into what first puts there and every step it leaves.
template <class First>
void copyInto(json& into, const First& first) {
  FreeTree(into);
  into = nullptr;
  try {
    std::vector<Step> todo;
    first(todo);
    while (!todo.empty()) {
      Step step = todo.back();
      todo.pop_back();
      take(step, todo);
    }
  } catch (...) {
    FreeTree(into);
    throw;
  }
}

}  // namespace

void CopyTree(const json& from, json& into) {
  copyInto(into, [&](std::vector<Step>& todo) { take({&from, &into}, todo); });
}

void CopyTree(const json::array_t& from, json& into) {
  copyInto(into, [&](std::vector<Step>& todo) { takeList(from, into, todo); });
}

void CopyTree(const json::object_t& from, json& into) {
  copyInto(into, [&](std::vector<Step>& todo) { takeMap(from, into, todo); });
}

}  // namespace vyr::api
