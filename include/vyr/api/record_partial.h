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

// The texts of records read over (not kept) that passed their check, by member (its row in
// the items' table): where the text at the scanner's place starts with the very bytes of one
// of them, it is passed by without a second check, since checking a value looks at nothing
// but its own bytes. A list's items share a few large records that no column shows (a
// server's type with its prices, its image): checking each again cost a third of a table's
// reading. A text that differs at all, a fault included, is checked in full. Each member is
// tried on kTrial texts first and then kept only while at least half of them were repeats.
class CheckedTexts {
 public:
  CheckedTexts() = default;
  CheckedTexts(const CheckedTexts&) = delete;
  CheckedTexts& operator=(const CheckedTexts&) = delete;

  // Reads over the value of member i at the scanner's place as check does: true where check
  // would be.
  bool Check(JsonScanner& s, std::size_t i, bool (*check)(JsonScanner&));

  // Texts shorter than this cost less to check again than to find; at most kSources are kept
  // a member, none longer than kLongest, and no more than kMostKept bytes in all.
  static constexpr std::size_t kShortest = 64;
  static constexpr std::size_t kLongest = std::size_t{64} << 10;
  static constexpr std::size_t kMostKept = std::size_t{1} << 20;
  static constexpr std::size_t kSources = 16;
  static constexpr uint32_t kTrial = 64;

  // How many texts were passed by without being checked again, for tests.
  std::size_t Passed() const { return passed_; }

 private:
  struct Member {
    std::vector<std::string> texts;
    uint32_t tries = 0;
    uint32_t hits = 0;
    uint32_t next = 0;  // the text to give way when kSources are kept
  };
  std::vector<Member> members_;
  std::size_t kept_ = 0;
  std::size_t passed_ = 0;
};

// The bits, as ScanRecordMembers takes them, of the members of the record at r that lie at
// the given places in it (byte offsets from r); every bit where a place is no member's.
uint64_t MembersAt(void* r, std::span<const Field> fields, std::span<const std::size_t> places);

}  // namespace vyr::api
