// Reading only some members of records from JSON text, the others checked as they would be read.
#include "vyr/api/record_partial.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "vyr/api/record.h"
#include "vyr/base/plain.h"

namespace vyr::api {

bool detail::MapKeys::Add(std::string_view key, bool plain) {
  // A key that is not plain is copied into copies_, so the view stored below refers to that copy.
  if (!plain) key = copies_.emplace_front(key);
  if (!many_.empty()) {
    many_.push_back(key);
    return true;
  }
  // Up to kFew keys are checked for duplicates here, and a duplicate returns false. Once the limit
  // is passed, all keys move to many_, true is returned without any check, and Distinct must
  // decide.
  for (std::size_t i = 0; i < n_; ++i) {
    if (few_[i] == key) return false;
  }
  if (n_ < kFew) {
    few_[n_++] = key;
    return true;
  }
  many_.assign(few_, few_ + n_);
  many_.push_back(key);
  return true;
}

bool detail::MapKeys::Distinct() {
  if (many_.empty()) return true;
  // When every key still fits in few_, Add has already rejected duplicates, so true is returned
  // without sorting.
  std::sort(many_.begin(), many_.end());
  return std::adjacent_find(many_.begin(), many_.end()) == many_.end();
}

bool detail::CheckRecord(JsonScanner& s, std::span<const Field> fields) {
  // A null record makes the scan validate members without storing them.
  return ScanRecordMembers(s, nullptr, fields, 0);
}

bool detail::CheckTime(JsonScanner& s) {
  std::string_view text;
  if (!s.TextView(text)) return false;
  if (!base::Time::Parse(text)) return s.Fail();
  return true;
}

bool CheckedTexts::Check(JsonScanner& s, std::size_t i, bool (*check)(JsonScanner&)) {
  if (i >= members_.size()) members_.resize(i + 1);
  Member& m = members_[i];
  // Cached texts are tried during the first kTrial checks of a member, and afterwards only while
  // at least half of them hit: 10 tries with 5 hits keeps trying. When base::kPlain is set, every
  // check runs in full.
  const bool trying = !base::kPlain && (m.tries < kTrial || m.hits * 2 >= m.tries);
  if (!trying) return check(s);
  ++m.tries;
  const std::string_view rest = s.Rest();
  for (const std::string& text : m.texts) {
    // Text identical to text that passed before is skipped without being checked again.
    if (text.size() <= rest.size() && std::memcmp(text.data(), rest.data(), text.size()) == 0) {
      ++m.hits;
      ++passed_;
      s.Seek(rest.data() + text.size());
      return true;
    }
  }
  if (!check(s)) return false;
  const std::size_t size = static_cast<std::size_t>(s.Position() - rest.data());
  // Texts shorter than kShortest or longer than kLongest are not kept. Each member keeps at most
  // kSources texts, replaced in turn, and all members together keep at most kMostKept bytes.
  if (size < kShortest || size > kLongest) return true;
  if (m.texts.size() < kSources) {
    if (kept_ + size > kMostKept) return true;
    m.texts.emplace_back(rest.substr(0, size));
    kept_ += size;
    return true;
  }
  std::string& old = m.texts[m.next];
  if (kept_ - old.size() + size > kMostKept) return true;
  kept_ = kept_ - old.size() + size;
  old.assign(rest.substr(0, size));
  m.next = (m.next + 1) % kSources;
  return true;
}

// Each byte offset in places sets the bit of the field at that offset. Offsets of fields 0 and 3
// give 9. An offset that matches no field, or a field at index 64 or beyond, gives every bit set.
uint64_t MembersAt(void* r, std::span<const Field> fields, std::span<const std::size_t> places) {
  constexpr uint64_t kEvery = ~uint64_t{0};
  uint64_t bits = 0;
  for (std::size_t place : places) {
    std::size_t i = 0;
    while (i < fields.size() && static_cast<char*>(fields[i].member(r)) - static_cast<char*>(r) !=
                                    static_cast<std::ptrdiff_t>(place)) {
      ++i;
    }
    if (i == fields.size() || i >= 64) return kEvery;
    bits |= uint64_t{1} << i;
  }
  return bits;
}

}  // namespace vyr::api
