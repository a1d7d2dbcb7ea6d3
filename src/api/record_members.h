// The members of a record read from JSON text: finding each one's row by its key and walking an
// object's members, shared by scanning, transcoding and the test of text written as it was read.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "vyr/api/record.h"
#include "vyr/api/scan.h"
#include "vyr/base/strings.h"
#include "vyr/base/word.h"

namespace vyr::api::detail {

inline constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

// Where the value of f at the scanner's place ends when it is one of the usual scalars, tested
// inline, in the form it is written in (where SameValue is true and ends); else null, and
// SameValue decides.
[[gnu::always_inline]] inline const char* usualSameEnd(const JsonScanner& s, const Field& f) {
  switch (f.same) {
    case detail::SameForm::kText:
      return s.PlainTextEnd();
    case detail::SameForm::kInt:
      return s.ShortIntEnd();
    case detail::SameForm::kBool:
      return s.BoolEnd();
    case detail::SameForm::kOther:
      break;
  }
  return nullptr;
}

// findField's search once the member at next is not key's: every member, from next on.
inline std::size_t findFieldElsewhere(JsonScanner& s, std::span<const Field> fields,
                                      std::string_view key, std::size_t next) {
  for (std::size_t k = 0; k < fields.size(); ++k) {
    std::size_t i = next + k < fields.size() ? next + k : next + k - fields.size();
    const std::string_view name = fields[i].key;
    if (name.size() == key.size() && base::SameBytes(name.data(), key.data(), key.size())) return i;
  }
  for (const Field& f : fields) {
    if (base::EqualFold(f.key, key)) {
      s.Fail();
      return kNoField;
    }
  }
  return kNoField;
}

// The member of key, looked for from next on (members usually come in table order); kNoField
// for a key of no member. A key that matches a member only without regard to case fails the
// scanner: the tree path decides between such keys. The usual case, the member at next, is
// tested inline.
inline std::size_t findField(JsonScanner& s, std::span<const Field> fields, std::string_view key,
                             std::size_t next) {
  if (next < fields.size() && fields[next].key.size() == key.size() &&
      base::SameBytes(fields[next].key.data(), key.data(), key.size())) {
    return next;
  }
  return findFieldElsewhere(s, fields, key, next);
}

// Whether the next member is the one at next, its key written as it is (see
// JsonScanner::NextMemberIs), read over if so.
inline bool nextIs(JsonScanner& s, std::span<const Field> fields, std::size_t next,
                   std::string_view& key, bool& first) {
  return next < fields.size() && fields[next].plainKey &&
         s.NextMemberIs(fields[next].key, key, first);
}

// Walks the members of the object the scanner is in, from its place (first as NextMember keeps
// it): a member the record does not declare is skipped; for one it declares, on(index) reads
// it or keeps its place and sets next past it (the key of the next member is looked for from
// there, where it usually is); on also gets the member's key as read. False where on is (it ends
// the walk) or the scanner failed.
template <class On>
inline bool walkMembers(JsonScanner& s, std::span<const Field> fields, bool& first,
                        const std::size_t& next, On&& on) {
  std::string_view key;
  for (;;) {
    // The usual member, the one at next written as it is, is matched by its key's bytes at once:
    // the member findField finds first for its key. (One call of on, which is inlined.)
    std::size_t found = next;
    if (!nextIs(s, fields, next, key, first)) {
      if (s.EndsObject() || !s.NextMember(key, first)) break;
      found = findField(s, fields, key, next);
      if (s.Failed()) return false;
      if (found == kNoField) {
        if (!s.Skip()) return false;
        continue;
      }
    }
    if (!on(found, key)) return false;
  }
  return !s.Failed();
}

// Whether a member that is missing is written as nothing.
inline bool leftOut(const Field& f) {
  return f.presence == api::Presence::kOptional && !f.ops->zeroIsSet();
}

}  // namespace vyr::api::detail
