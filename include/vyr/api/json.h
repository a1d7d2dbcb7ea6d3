// Reading JSON replies: the one adapter over the JSON library's parser, and decoding of
// a whole reply body into a record.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vyr/api/json_free.h"
#include "vyr/api/limits.h"
#include "vyr/base/error.h"

namespace vyr::api {

// The first of the reading limits (limits.h) that a text goes beyond, in the order of the text.
enum class ShapeFault { kNone, kTooDeep, kTooManyValues, kTooManyObjects };

// Which limit text goes beyond, if any (brackets and commas in strings do not count; nor do
// the objects and values of a stack document, the object of a "spec" or "applied_spec" member,
// though its nesting does). Cheap: one pass over the bytes, no parse. The text need not be
// well-formed.
ShapeFault CheckShape(std::string_view text);

// The order in which the keys of an object came in its text, which the tree (whose objects
// hold their keys sorted) does not keep: noted by ParseJSON for the objects that hold keys
// differing only in letter case, where a record's member takes the one that came last.
class KeyOrder {
 public:
  // Where each key noted of an object last came, among those keys: higher is later.
  using Places = std::unordered_map<std::string, std::size_t>;

  // The keys noted of the object obj; null when nothing is noted of it.
  const Places* Of(const nlohmann::json& obj) const;
  // Where key is among places; -1 for a key not noted (one that came before every key noted).
  static long Place(const Places& places, const std::string& key);

  void Note(const nlohmann::json::object_t* obj, Places places);
  void Forget(const nlohmann::json::object_t* obj) { objects_.erase(obj); }
  void Clear() { objects_.clear(); }
  bool Empty() const { return objects_.empty(); }

  // The order that decoding on this thread consults while a Scope of it lives.
  static const KeyOrder* Current();
  class Scope {
   public:
    explicit Scope(const KeyOrder& order);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    const KeyOrder* previous_;
  };

 private:
  // Keyed by the object's members, which stay where they are while the tree is moved.
  std::unordered_map<const nlohmann::json::object_t*, Places> objects_;
};

// Parses text holding exactly one JSON value (white space around it allowed), within the
// reading limits. Byte sequences that are not valid UTF-8 are read as U+FFFD, and so is an
// escaped surrogate that is not half of a pair. A number beyond the range of a double fails
// only what reads it (see OutOfRange), wherever it is. With order, the order of keys that
// differ only in letter case is noted in it. Never throws.
base::Result<nlohmann::json> ParseJSON(std::string_view text, KeyOrder* order = nullptr);

// Whether t is a number as the JSON grammar has it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJSONNumber(std::string_view t);

// Whether j holds a number beyond the range of a double, as ParseJSON holds it: a value of a
// kind that JSON text does not give otherwise. Reading it as anything fails with the error
// that OutOfRange gives, the JSON reader's own.
bool IsOutOfRange(const nlohmann::json& j);
base::Error OutOfRange(const nlohmann::json& j);

// Parses text and decodes it into a new T (any record with a Decode member).
template <class T>
base::Result<T> DecodeJSON(std::string_view text) {
  KeyOrder order;
  base::Result<nlohmann::json> j = ParseJSON(text, &order);
  if (!j) return j.error();
  KeyOrder::Scope scope(order);
  FreesTree<nlohmann::json> freed(*j);
  T out{};
  if (base::Error err = out.Decode(*j)) return err;
  return out;
}

}  // namespace vyr::api
