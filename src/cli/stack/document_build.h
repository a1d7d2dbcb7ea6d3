// The value of a stack document built from the parser's events, each checked as it arrives:
// the depth, the budget of values and of the text that aliases copy, anchors and aliases,
// duplicate keys, keys that are no texts, merge keys, and the values that have no JSON form.
#pragma once

#include <cstddef>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/stack/document.h"
#include "cli/stack/document_read.h"
#include "cli/stack/document_scalar.h"
#include "vyr/api/json_free.h"
#include "vyr/base/error.h"

namespace vyr::cli::detail {

// Builds the first document's value from the parser's events, every check made on the way.
class DocBuilder {
 public:
  DocBuilder() = default;
  DocBuilder(const DocBuilder&) = delete;
  DocBuilder& operator=(const DocBuilder&) = delete;
  ~DocBuilder() {
    for (json& v : unplaced_) api::FreeTree(v);
  }

  // The parser's events, in document order: a scalar, the start of a collection (a mapping
  // when map) and its end, an alias. Each fails with the document's first error.
  base::Error scalar(std::string_view text, std::string_view tag, bool plain, const DocMark& m,
                     std::string_view anchor);
  base::Error start(bool map, const DocMark& m, std::string_view anchor);
  base::Error end();
  base::Error alias(std::string_view name, const DocMark& m);
  // After the document: the object it holds and its chosen document, checked for shape and
  // then for the values of the document that have no JSON form.
  base::Result<StackSpec> finish();

 private:
  using Error = base::Error;
  using json = nlohmann::json;

  // A node that has been read whole: its JSON form and what its parent needs to know of it.
  // Its value may be a large tree, freed without taking memory (FreeTree): it may go because
  // memory ran out.
  struct Node {
    Node() = default;
    Node(const Node&) = default;
    Node(Node&&) = default;
    Node& operator=(const Node&) = default;
    Node& operator=(Node&&) = default;
    ~Node() { api::FreeTree(value); }

    enum Kind { kScalar, kList, kMap } kind = kScalar;
    // The JSON form; a scalar that has none (a number out of range, an infinity) holds its text
    // and the error that it gives where the document keeps it.
    json value;
    DocMark mark;
    // A scalar: what it reads as, the text as written (for messages), and whether it is a
    // merge key (a plain << or one tagged !!merge).
    DocScalar scalar;
    std::string written;
    bool merge = false;
    bool textKeyed = true;         // a mapping: every key is a text
    int levels = 0;                // collections nested in it, itself included
    std::optional<Error> problem;  // the first error of its JSON form, in document order
  };

  // An anchored node, for its aliases. The JSON form of a collection stays where the node was
  // put (nlohmann keeps a collection's members in storage of their own, which moving its value
  // does not move), so an alias copies it from there.
  struct Anchor {
    std::size_t id = 0;  // which definition of the name
    bool open = true;    // its collection is still being read: an alias to it would hold itself
    Node node;           // a collection's without its value
    const json::array_t* list = nullptr;
    const json::object_t* map = nullptr;
    std::size_t values = 0;     // values, every use of an alias within it counted
    std::size_t textBytes = 0;  // bytes of text, likewise
  };

  // A collection being read.
  struct Open {
    Node node;
    std::string anchor;
    std::size_t anchorId = 0;
    std::size_t valuesBefore = 0;
    std::size_t textBefore = 0;
    // A mapping: the key read and waiting for its value (nothing for a key that is not a text),
    // and the keys seen so far by identity.
    bool haveKey = false;
    std::optional<std::string> key;
    std::unordered_map<std::string, DocMark> seen;
  };

  static std::string describeKey(const Node& k);
  // Whether the next node is a mapping's key.
  bool atKey() const;
  Error count(std::size_t values, std::size_t text);
  // The JSON form of a scalar; for one that has none, its text and the error it gives.
  static json jsonOf(const DocScalar& s, const DocMark& m, std::optional<Error>* problem);
  static void keepFirst(std::optional<Error>* into, const std::optional<Error>& e);
  // Puts a node that has been read whole into the collection that holds it.
  Error place(Node n);
  Error key(Open& top, Node k);

  // The root's member spec when it is an object with text keys: the document when the root
  // has no resources.
  struct SpecMember {
    std::optional<Error> problem;
  };

  std::vector<Open> open_;
  std::optional<Node> root_;
  std::optional<SpecMember> spec_;
  std::unordered_map<std::string, Anchor> anchors_;
  std::deque<json> unplaced_;
  std::size_t anchorIds_ = 0;
  std::size_t values_ = 0;
  std::size_t text_ = 0;
  std::size_t aliasText_ = 0;
};

}  // namespace vyr::cli::detail
