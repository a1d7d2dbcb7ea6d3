// Reading only some members of records straight from JSON text: the others are checked as
// scanning reads them, without being kept, so that the text is taken exactly where scanning
// takes it. For a reader that needs a few members of many records, such as a list's table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vyr/api/free_value.h"
#include "vyr/api/record.h"
#include "vyr/api/record_traits.h"
#include "vyr/api/scan.h"
#include "vyr/api/values.h"
#include "vyr/base/time.h"

namespace vyr::api {
struct Field;
}

namespace vyr::api::detail {

// True only where ScanSlot and ScanValue of a T would be true on the same text, reading as
// far as they read; false (the scanner failed) where they would fail, and also in a few rare
// cases where they would not (a map with a key written with escapes): the caller then reads
// the text the whole way.

// The keys of one map as they are read, to find a repeated one.
class MapKeys {
 public:
  MapKeys() = default;
  MapKeys(const MapKeys&) = delete;
  MapKeys& operator=(const MapKeys&) = delete;

  // Takes the next key (plain: a view of the text itself, which stays; else the scanner's
  // copy, which does not): false when it is one of the few before.
  bool Add(std::string_view key, bool plain);
  // After the last key: whether no key came twice.
  bool Distinct();

 private:
  static constexpr std::size_t kFew = 16;
  std::string_view few_[kFew];
  std::size_t n_ = 0;
  std::vector<std::string_view> many_;  // every key, once there are more than a few
  std::forward_list<std::string> copies_;
};

template <class T>
bool CheckSlot(JsonScanner& s);
bool CheckRecord(JsonScanner& s, std::span<const Field> fields);
bool CheckTime(JsonScanner& s);

template <class T>
bool CheckValue(JsonScanner& s) {
  if constexpr (requires { T::Fields(); }) {
    return CheckRecord(s, T::Fields());
  } else if constexpr (std::is_same_v<T, FreeValue>) {
    return s.Fail();
  } else if constexpr (std::is_same_v<T, bool>) {
    bool v = false;
    return s.Bool(v);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    int64_t v = 0;
    return s.Int(v);
  } else if constexpr (std::is_same_v<T, float>) {
    float v = 0;
    return s.Float(v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_base_of_v<OpenEnum<T>, T>) {
    std::string_view v;
    return s.TextView(v);
  } else if constexpr (std::is_same_v<T, base::Time>) {
    return CheckTime(s);
  } else if constexpr (IsList<T>::value) {
    if (!s.BeginArray()) return false;
    bool first = true;
    while (s.NextElement(first)) {
      if (!CheckSlot<typename T::value_type>(s)) return false;
    }
    return !s.Failed();
  } else if constexpr (IsMap<T>::value) {
    if (!s.BeginObject()) return false;
    MapKeys keys;
    bool first = true;
    std::string_view key;
    while (s.NextMember(key, first)) {
      // A repeated key: the tree keeps only one of them.
      if (!keys.Add(key, s.LastTextPlain())) return s.Fail();
      if (!CheckSlot<typename T::mapped_type>(s)) return false;
    }
    if (s.Failed()) return false;
    return keys.Distinct() || s.Fail();
  } else {
    static_assert(alwaysFalse<T>, "no checking for this member type");
  }
}

template <class T>
bool CheckSlot(JsonScanner& s) {
  if (s.Null()) return true;
  return CheckValue<typename UnwrapOptional<T>::type>(s);
}

}  // namespace vyr::api::detail

namespace vyr::api {

// The bits, as ScanRecordMembers takes them, of the members of the record at r that lie at
// the given places in it (byte offsets from r); every bit where a place is no member's.
uint64_t MembersAt(void* r, std::span<const Field> fields, std::span<const std::size_t> places);

// Reads a list reply's text into payload, as ScanJSON would, except the list member: each of
// its items is read into a record of its own with the members of wanted (ScanRecordMembers)
// and handed to each, in order; count is the number of items. False where the scanner would
// give up; each may then have had a part of the items.
template <class P, class T, class Each>
bool ScanListItems(std::string_view text, P& payload, List<T> P::*member, uint64_t wanted,
                   Each&& each, std::size_t& count) {
  static_assert(
      requires { T::Fields(); }, "the items of a list are records");
  return ReadListItems(
      text, payload, member,
      [&](JsonScanner& s) {
        // A null item reads as the zero record.
        T item;
        if (!s.Null() && !ScanRecordMembers(s, &item, T::Fields(), wanted)) return false;
        each(static_cast<const T&>(item));
        return true;
      },
      count);
}

}  // namespace vyr::api
