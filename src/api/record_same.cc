// Whether a record read from JSON text is written as the very text read.
#include "vyr/api/record_same.h"

#include <string>
#include <string_view>

#include "api/record_members.h"
#include "vyr/base/plain.h"
#include "vyr/base/word.h"
#include "vyr/output/numbers.h"

namespace vyr::api {

bool detail::SameRecord(JsonScanner& s, std::span<const Field> fields) {
  if (fields.size() > 64 || !s.BeginObject()) return false;
  // A member left out is written unless it is optional with an unset zero value; a null
  // one is written as null only when it is nullable with an unset zero value.
  std::size_t next = 0;  // the members before next are read or left out
  bool first = true;
  std::string_view key;
  for (;;) {
    // Only keys of the record in table order, each once, written as the record writes them:
    // the usual one, the member at next, matched by its bytes at once.
    std::size_t found = next;
    if (!nextIs(s, fields, next, key, first)) {
      if (s.EndsObject() || !s.NextMember(key, first)) break;
      if (!s.LastTextPlain()) return false;
      while (found < fields.size() &&
             (fields[found].key.size() != key.size() ||
              !base::SameBytes(fields[found].key.data(), key.data(), key.size()))) {
        ++found;
      }
      if (found == fields.size()) return false;
      for (; next < found; ++next) {
        if (!leftOut(fields[next])) return false;
      }
    }
    const Field& f = fields[found];
    next = found + 1;
    if (s.Null()) {
      if (f.presence != api::Presence::kNullable || f.ops->zeroIsSet()) return false;
      continue;
    }
    if (const char* end = usualSameEnd(s, f)) {
      s.Seek(end);
    } else if (!f.ops->same(s)) {
      return false;
    }
  }
  if (s.Failed()) return false;
  for (; next < fields.size(); ++next) {
    if (!leftOut(fields[next])) return false;
  }
  return true;
}

bool detail::SameInt(JsonScanner& s) {
  // Every integer that JSON allows is written back as it is, but for minus zero.
  if (const char* end = s.ShortIntEnd()) {  // the usual case
    s.Seek(end);
    return true;
  }
  const char* from = s.Position();
  int64_t v = 0;
  if (!s.Int(v)) return false;
  return v != 0 || std::string_view(from, static_cast<std::size_t>(s.Position() - from)) == "0";
}

bool detail::SameFloat(JsonScanner& s) {
  const char* from = s.Position();
  float v = 0;
  if (!s.Float(v)) return false;
  std::string text;
  output::AppendJsonFloat(text, v);
  return text == std::string_view(from, static_cast<std::size_t>(s.Position() - from));
}

bool detail::SameTime(JsonScanner& s) {
  std::string_view text;
  if (!s.TextView(text) || !s.LastTextPlain()) return false;
  // The usual form, which a time read from it is formatted as: whole seconds, at zero offset,
  // written with "T" and "Z". Every record of a list holds one or more times, and making and
  // formatting one costs more than this test.
  if (!base::kPlain && base::Time::ParsesInUsualForm(text)) return true;
  base::Result<base::Time> t = base::Time::Parse(text);
  if (!t) return false;
  // Beyond these years the encoder fails.
  int64_t year = t->Year();
  return year >= 0 && year <= 9999 && t->Format() == text;
}

}  // namespace vyr::api
