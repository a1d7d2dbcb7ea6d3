// Reading records straight from JSON text, and which text the scanner may read at all.
#include "vyr/api/record_scan.h"

#include <cstddef>
#include <span>
#include <string_view>

#include "api/record_members.h"
#include "vyr/api/json.h"
#include "vyr/api/record.h"
#include "vyr/api/record_partial.h"
#include "vyr/base/plain.h"
#include "vyr/base/utf8.h"

namespace vyr::api {

using detail::walkMembers;

bool detail::ScanTime(JsonScanner& s, base::Time& out) {
  // Parsed at once, so a view of the text does: no copy of it for every record.
  std::string_view text;
  if (!s.TextView(text)) return false;
  base::Result<base::Time> t = base::Time::Parse(text);
  if (!t) return s.Fail();
  out = *t;
  return true;
}

bool ReadItems(std::string_view text, void* payload, std::span<const Field> fields,
               const void* items, bool (*read)(JsonScanner& s, void* arg), void* arg,
               std::size_t& count) {
  // The plain build reads every page the record way.
  if (base::kPlain || !ValidTextForScan(text)) return false;
  struct Arg {
    bool (*read)(JsonScanner& s, void* arg);
    void* arg;
    std::size_t* count;
  } each{read, arg, &count};
  MemberHook hook{items,
                  [](JsonScanner& s, void* a) -> bool {
                    auto* x = static_cast<Arg*>(a);
                    if (s.Null()) return true;
                    if (!s.BeginArray()) return false;
                    bool first = true;
                    while (s.NextElement(first)) {
                      ++*x->count;
                      if (!x->read(s, x->arg)) return false;
                    }
                    return !s.Failed();
                  },
                  &each};
  JsonScanner s(text);
  return ScanRecord(s, payload, fields, &hook) && s.End();
}

bool ValidTextForScan(std::string_view text) {
  // A text beyond the reading limits is left to the tree path, which refuses it before
  // decoding anything. A shorter text cannot go beyond them: an object takes two bytes at
  // least, and so does a value with its comma.
  if (text.size() > 2 * kMaxJSONObjects && CheckShape(text) != ShapeFault::kNone) return false;
  return base::ValidUTF8(text);
}

bool ScanRecordMembers(JsonScanner& s, void* r, std::span<const Field> fields, uint64_t wanted,
                       const MemberHook* hook, CheckedTexts* checked, MemberPlaces* places) {
  if (s.Null()) return true;
  if (fields.size() > 64) return s.Fail();
  if (!s.BeginObject()) return false;
  uint64_t seen = 0;
  std::size_t next = 0;
  bool first = true;
  return walkMembers(s, fields, first, next, [&](std::size_t found, std::string_view) {
    uint64_t bit = uint64_t{1} << found;
    if ((seen & bit) != 0) return s.Fail();  // a repeated member: the tree keeps the last
    seen |= bit;
    next = found + 1;
    if (places != nullptr && (places->rows & bit) != 0)
      places->members.emplace_back(found, s.Offset());
    if ((wanted & bit) == 0) {
      const detail::MemberOps& ops = *fields[found].ops;
      if (checked != nullptr && ops.record) return checked->Check(s, found, ops.check);
      return ops.check(s);
    }
    void* m = fields[found].member(r);
    if (hook != nullptr && m == hook->member) return hook->read(s, hook->arg) || s.Fail();
    return fields[found].ops->scan(s, m);
  });
}

bool ScanRecord(JsonScanner& s, void* r, std::span<const Field> fields, const MemberHook* hook) {
  return ScanRecordMembers(s, r, fields, ~uint64_t{0}, hook);
}

}  // namespace vyr::api
