// Trees freed and copied without taking memory.
#include "vyr/api/json_free.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "support/memory_room.h"

// A namespace of its own: the short names below must not meet another test's in a unity batch.
namespace vyr::api::json_free_test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Lists and maps alternating, levels deep, a text at the bottom.
template <class J>
J nested(int levels) {
  J v = "bottom";
  for (int i = 0; i < levels; ++i) {
    J outer = i % 2 ? J::object() : J::array();
    if (i % 2) {
      outer["k"] = std::move(v);
    } else {
      outer.push_back(std::move(v));
    }
    v = std::move(outer);
  }
  return v;
}

template <class J>
std::vector<std::pair<std::string, J>> trees() {
  J wide = J::array();
  for (int i = 0; i < 200; ++i) wide.push_back(nested<J>(i % 25));
  J mixed = J::parse(R"({"b": {"x": [1, 2.5, null, true, {"y": []}], "z": {}}, "a": "text"})");
  mixed["a long text"] = std::string(300, 't');
  mixed["numbers"] = J::array();
  for (int i = 0; i < 1000; ++i) mixed["numbers"].push_back(i);
  std::vector<std::pair<std::string, J>> out;
  out.emplace_back("a text", J("abc"));
  out.emplace_back("a number", J(12));
  out.emplace_back("null", J());
  out.emplace_back("an empty list", J::array());
  out.emplace_back("an empty map", J::object());
  out.emplace_back("members of every kind", std::move(mixed));
  out.emplace_back("200 trees of 0 to 24 levels", std::move(wide));
  // Deeper than the way down FreeTree keeps: found again from the top below it.
  out.emplace_back("1500 levels", nested<J>(1500));
  return out;
}

template <class J>
void expectFreed(const char* form) {
  for (auto& [name, tree] : trees<J>()) {
    SCOPED_TRACE(std::string(form) + ": " + name);
    const bool collection = tree.is_structured();
    const J scalar = collection ? J() : tree;
    FreeTree(tree);
    if (collection) {
      EXPECT_TRUE(tree.empty());
      EXPECT_TRUE(tree.is_structured());
    } else {
      EXPECT_EQ(tree, scalar);
    }
  }
}

TEST(FreeTreeTest, LeavesEveryCollectionEmpty) {
  expectFreed<json>("json");
  expectFreed<ordered_json>("ordered");
}

TEST(CopyTreeTest, CopiesAreTheirSources) {
  for (const auto& [name, tree] : trees<json>()) {
    SCOPED_TRACE(name);
    json into = nested<json>(40);  // what the copy replaces
    CopyTree(tree, into);
    EXPECT_TRUE(into == tree);
    if (tree.is_array()) {
      json fromList = "replaced";
      CopyTree(tree.get_ref<const json::array_t&>(), fromList);
      EXPECT_TRUE(fromList == tree);
    }
    if (tree.is_object()) {
      json fromMap = json::array({1, 2});
      CopyTree(tree.get_ref<const json::object_t&>(), fromMap);
      EXPECT_TRUE(fromMap == tree);
    }
  }
}

bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// Runs body in a child that has room bytes of memory left (testing::LeaveRoom) once prepare
// has run, and gives its exit code (-1 when a signal ended it). Only exit codes leave the
// child.
int withRoom(std::size_t room, const std::function<void()>& prepare,
             const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return -2;
  if (child == 0) {
    prepare();
    testing::LeaveRoom(room);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 100,000 small maps in a list: the library's own destructor would take a list of 1.6 MB of
// what it still has to free.
template <class J>
J manyMaps() {
  J list = J::array();
  for (int i = 0; i < 100000; ++i) list.push_back(J{{"n", i}, {"text", "a text past the short"}});
  return list;
}

TEST(FreeTreeTest, TakesNoMemoryWhereNoneIsLeft) {
  if (underSanitizer()) GTEST_SKIP() << "the address sanitizer reserves the address space";
  json tree;
  ordered_json ordered;
  auto prepare = [&] {
    tree = manyMaps<json>();
    ordered = manyMaps<ordered_json>();
  };
  auto body = [&] {
    FreeTree(tree);
    FreeTree(ordered);
    return tree.empty() && ordered.empty() ? 0 : 3;
  };
  EXPECT_EQ(withRoom(0, prepare, body), 0);
}

TEST(CopyTreeTest, ACopyThatRunsOutOfMemoryLeavesNothing) {
  if (underSanitizer()) GTEST_SKIP() << "the address sanitizer reserves the address space";
  json from;
  json into = "before";
  auto prepare = [&] { from = manyMaps<json>(); };
  auto body = [&] {
    try {
      CopyTree(from, into);
    } catch (const std::bad_alloc&) {
      return into.empty() ? 0 : 4;
    }
    return 3;  // the copy had room
  };
  EXPECT_EQ(withRoom(std::size_t{1} << 20, prepare, body), 0);
}

}  // namespace
}  // namespace vyr::api::json_free_test
