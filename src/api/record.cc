#include "vyr/api/record.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vyr/api/json.h"
#include "vyr/api/url.h"
#include "vyr/base/strings.h"
#include "vyr/base/utf8.h"
#include "vyr/base/word.h"
#include "vyr/output/numbers.h"

namespace vyr::api {
namespace {

const char* typeName(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    default:
      return "number";
  }
}

// The error of a member that failed to decode, with its path inside the value.
class DecodeErrorInfo : public base::ErrorInfo {
 public:
  DecodeErrorInfo(std::string path, std::string what)
      : path_(std::move(path)), what_(std::move(what)) {}
  std::string Message() const override {
    if (path_.empty()) return "json: cannot decode value: " + what_;
    return "json: cannot decode " + path_ + ": " + what_;
  }
  const std::string& path() const { return path_; }
  const std::string& what() const { return what_; }

 private:
  std::string path_;
  std::string what_;
};

base::Error prefixed(const base::Error& err, std::string head) {
  const auto* info = dynamic_cast<const DecodeErrorInfo*>(err.Info());
  if (info == nullptr) return err;
  const std::string& path = info->path();
  if (!path.empty()) {
    if (path[0] != '[') head += '.';
    head += path;
  }
  return base::MakeError<DecodeErrorInfo>(std::move(head), info->what());
}

}  // namespace

namespace detail {

base::Error DecodeError(std::string_view path, std::string_view what) {
  return base::MakeError<DecodeErrorInfo>(std::string(path), std::string(what));
}

base::Error WrongKind(const nlohmann::json& j, std::string_view want) {
  return DecodeError("", fmt::format("expected {}, got {}", want, typeName(j)));
}

base::Error PrefixError(const base::Error& err, std::string_view key) {
  return prefixed(err, std::string(key));
}

base::Error PrefixError(const base::Error& err, std::size_t index) {
  return prefixed(err, "[" + std::to_string(index) + "]");
}

const nlohmann::json* FindMember(const nlohmann::json& j, std::string_view key) {
  auto it = j.find(std::string(key));
  if (it != j.end()) return &*it;
  const nlohmann::json* found = nullptr;
  for (const auto& [k, v] : j.items()) {
    if (base::EqualFold(k, key)) found = &v;
  }
  return found;
}

base::Error DecodeInt(const nlohmann::json& j, int64_t& out) {
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
    return {};
  }
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return DecodeError("", fmt::format("number {} out of range for a 64-bit integer", u));
    }
    out = static_cast<int64_t>(u);
    return {};
  }
  if (j.is_number_float()) {
    return DecodeError("", fmt::format("number {} is not an integer", j.dump()));
  }
  return WrongKind(j, "an integer");
}

base::Error DecodeBool(const nlohmann::json& j, bool& out) {
  if (!j.is_boolean()) return WrongKind(j, "a boolean");
  out = j.get<bool>();
  return {};
}

base::Error DecodeFloat(const nlohmann::json& j, float& out) {
  if (!j.is_number()) return WrongKind(j, "a number");
  auto d = j.get<double>();
  auto f = static_cast<float>(d);
  if (std::isinf(f)) {
    return DecodeError("", fmt::format("number {} out of range for a 32-bit number", j.dump()));
  }
  out = f;
  return {};
}

base::Error DecodeText(const nlohmann::json& j, std::string& out) {
  if (!j.is_string()) return WrongKind(j, "a string");
  out = j.get_ref<const std::string&>();
  return {};
}

base::Error DecodeTime(const nlohmann::json& j, base::Time& out) {
  if (!j.is_string()) return WrongKind(j, "an RFC 3339 time");
  base::Result<base::Time> t = base::Time::Parse(j.get_ref<const std::string&>());
  if (!t) return DecodeError("", t.error().Message());
  out = *t;
  return {};
}

base::Error DecodeFree(const nlohmann::json& j, nlohmann::json& out, Kind kind) {
  if (kind == Kind::kObject && !j.is_object()) return WrongKind(j, "an object");
  out = j;
  // Numbers of free-form values are double-precision values; walked without recursion
  // so that deep nesting cannot exhaust the stack.
  std::vector<nlohmann::json*> todo{&out};
  while (!todo.empty()) {
    nlohmann::json* v = todo.back();
    todo.pop_back();
    if (v->is_number_integer()) {
      *v = v->get<double>();
    } else if (v->is_structured()) {
      for (auto& child : *v) todo.push_back(&child);
    }
  }
  return {};
}

void AppendQueryPair(std::string& q, std::string_view key, std::string_view value) {
  if (!q.empty()) q += '&';
  q += EscapeQueryComponent(key);
  q += '=';
  q += EscapeQueryComponent(value);
}

}  // namespace detail

void EncodeRecord(output::Encoder& e, const void* r, std::span<const Field> fields) {
  // The member accessors take a mutable record; encoding only reads through them.
  void* rec = const_cast<void*>(r);
  e.BeginObject();
  for (const Field& f : fields) {
    detail::EncodeMember(e, f.key, f.presence, f.ops->isSet, f.ops->encode, f.member(rec));
  }
  e.EndObject();
}

base::Error DecodeRecord(const nlohmann::json& j, void* r, std::span<const Field> fields) {
  if (j.is_null()) return {};
  if (!j.is_object()) return detail::WrongKind(j, "an object");
  for (const Field& f : fields) {
    const nlohmann::json* v = detail::FindMember(j, f.key);
    if (v == nullptr) continue;
    if (base::Error err = f.ops->decode(*v, f.member(r), f.kind)) {
      return detail::PrefixError(err, f.key);
    }
  }
  return {};
}

base::Error detail::UnknownRecordMember(const nlohmann::json& j, std::span<const Field> fields) {
  for (const auto& item : j.items()) {
    const std::string& key = item.key();
    bool known = std::any_of(fields.begin(), fields.end(),
                             [&](const Field& f) { return base::EqualFold(key, f.key); });
    if (!known) return DecodeError("", fmt::format("unknown member {}", base::Quote(key)));
  }
  for (const Field& f : fields) {
    const nlohmann::json* v = FindMember(j, f.key);
    if (v == nullptr) continue;
    if (base::Error err = f.ops->unknown(*v)) return PrefixError(err, f.key);
  }
  return {};
}

bool detail::ScanTime(JsonScanner& s, base::Time& out) {
  std::string text;
  if (!s.Text(text)) return false;
  base::Result<base::Time> t = base::Time::Parse(text);
  if (!t) return s.Fail();
  out = *t;
  return true;
}

bool ValidTextForScan(std::string_view text) {
  // A text beyond the reading limits is left to the tree path, which refuses it before
  // decoding anything. A shorter text cannot go beyond them: an object takes two bytes at
  // least, and so does a value with its comma.
  if (text.size() > 2 * kMaxJSONObjects && CheckShape(text) != ShapeFault::kNone) return false;
  return base::ValidUTF8(text);
}

namespace {

constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

// Where the value of f at the scanner's place ends when it is one of the usual scalars, tested
// inline, in the form it is written in (where SameValue is true and ends); else null, and
// SameValue decides.
inline const char* usualSameEnd(const JsonScanner& s, const Field& f) {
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
std::size_t findFieldElsewhere(JsonScanner& s, std::span<const Field> fields, std::string_view key,
                               std::size_t next) {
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

// Walks the members of the object the scanner is in, from its place (first as NextMember keeps
// it): a member the record does not declare is skipped; for one it declares, on(index) reads
// it or keeps its place and sets next past it (the key of the next member is looked for from
// there, where it usually is); on also gets the member's key as read. False where on is (it ends
// the walk) or the scanner failed.
template <class On>
inline bool walkMembers(JsonScanner& s, std::span<const Field> fields, bool& first,
                        const std::size_t& next, On&& on) {
  std::string_view key;
  while (s.NextMember(key, first)) {
    std::size_t found = findField(s, fields, key, next);
    if (s.Failed()) return false;
    if (found == kNoField) {
      if (!s.Skip()) return false;
      continue;
    }
    if (!on(found, key)) return false;
  }
  return !s.Failed();
}

void writeKey(output::JsonEncoder& e, const Field& f) {
  if (f.plainKey) {
    e.PlainKey(f.key);
  } else {
    e.Key(f.key);
  }
}

// For an encoder that writes text as it was read: the end of the value at the scanner's place
// when it is to be written as the very text it was read from (without white space), else
// null. A record is not looked at: it is written member by member, which copies what it can.
const char* probedSameEnd(JsonScanner& s, const Field& f) {
  return s.Probe([&](JsonScanner& probe) {
    if (probe.Null()) return f.presence == Presence::kNullable && !f.ops->zeroIsSet();
    return !f.ops->record && f.ops->same(probe);
  });
}
inline const char* sameEnd(JsonScanner& s, const Field& f) {
  if (const char* end = usualSameEnd(s, f)) return end;
  return probedSameEnd(s, f);
}

// One member's value, null or not, and its key as the record writes them.
bool transcodeMember(JsonScanner& s, output::JsonEncoder& e, const Field& f) {
  if (s.Null()) {
    f.ops->encodeZero(e, f.key, f.presence);
    return true;
  }
  writeKey(e, f);
  return f.ops->transcode(s, e);
}

// Whether a member that is missing is written as nothing.
bool leftOut(const Field& f) { return f.presence == Presence::kOptional && !f.ops->zeroIsSet(); }

// Where the text of the member whose key was just read starts, the scanner at its value, when
// the key is written as it was read: plain (a view of the text itself) with its quotes and
// the colon right after it; else null.
const char* keyStart(const JsonScanner& s, std::string_view key) {
  if (!s.LastTextPlain() || s.Position() != key.data() + key.size() + 2) return nullptr;
  return key.data() - 1;
}

// For an encoder that writes text as it was read: members written as their text (keys and
// values) from the key of the first to the end of the last, as one piece when they end. A
// member that is next in the text goes on with them.
struct Run {
  const char* from = nullptr;
  const char* to = nullptr;
  uint32_t count = 0;

  void add(output::JsonEncoder& e, const char* keyAt, const char* end) {
    if (count > 0 && keyAt == to + 1) {  // only the comma between
      ++count;
    } else {
      flush(e);
      from = keyAt;
      count = 1;
    }
    to = end;
  }
  void flush(output::JsonEncoder& e) {
    if (count == 0) return;
    e.RawMembers(std::string_view(from, static_cast<std::size_t>(to - from)), count);
    count = 0;
  }
};

// Writes a member whose value is at at (its key at keyAt, null where it is not written as it
// was read; the end of its value at to where the value is written as it was read, else null).
// With codes (the encoder holds keys as codes, see KeyCodes), code is the key's slot there.
bool writeMemberElse(JsonScanner& s, output::JsonEncoder& e, Run& run, const Field& f,
                     const char* keyAt, const char* to, uint16_t* code) {
  if (code != nullptr && f.plainKey) {
    if (*code == output::JsonEncoder::kNoCode) *code = e.KeyCode(f.key);
    if (*code != 0) {
      run.flush(e);
      if (to != nullptr) {
        e.CodedMember(*code,
                      std::string_view(s.Position(), static_cast<std::size_t>(to - s.Position())));
        s.Seek(to);
        return true;
      }
      if (s.Null()) {
        f.ops->encodeZero(e, f.key, f.presence);
        return true;
      }
      e.CodedKey(*code);
      return f.ops->transcode(s, e);
    }
  }
  if (keyAt != nullptr && to != nullptr) {
    run.add(e, keyAt, to);
    s.Seek(to);
    return true;
  }
  run.flush(e);
  if (to != nullptr) {
    writeKey(e, f);
    e.Raw(std::string_view(s.Position(), static_cast<std::size_t>(to - s.Position())));
    s.Seek(to);
    return true;
  }
  return transcodeMember(s, e, f);
}

// The same, with the usual member of a held list tested inline: a key with its code, a value
// written as it was read.
inline bool writeMember(JsonScanner& s, output::JsonEncoder& e, Run& run, const Field& f,
                        const char* keyAt, const char* to, uint16_t* code) {
  if (code != nullptr && to != nullptr && f.plainKey && *code != output::JsonEncoder::kNoCode &&
      *code != 0) {
    run.flush(e);
    e.CodedMember(*code,
                  std::string_view(s.Position(), static_cast<std::size_t>(to - s.Position())));
    s.Seek(to);
    return true;
  }
  return writeMemberElse(s, e, run, f, keyAt, to, code);
}

// The members seen of a record being written: for member i when bit i of seen is set, the
// place of its value, and for an encoder that writes text as it was read, where its key
// starts and its value ends when they are written as they were read (see keyStart, sameEnd).
struct Places {
  const char* at[64];
  const char* keyAt[64];
  const char* to[64];
  uint64_t seen = 0;

  // The key is not looked at after its value is probed (which may read other keys over it).
  [[gnu::always_inline]] void note(JsonScanner& s, std::size_t i, std::string_view key,
                                   const Field& f, bool copy) {
    seen |= uint64_t{1} << i;
    at[i] = s.Position();
    keyAt[i] = copy ? keyStart(s, key) : nullptr;
    to[i] = copy ? sameEnd(s, f) : nullptr;
  }
};

// The rest of a record whose members do not come in table order, from the scanner's place
// inside it (first as NextMember keeps it), the member just seen not yet read over: the
// places of the members not yet seen are found, then every member is read from its place in
// table order.
bool transcodeUnordered(JsonScanner& s, output::JsonEncoder& e, std::span<const Field> fields,
                        Places& m, bool first, std::size_t next, std::size_t last, bool copy) {
  auto over = [&](std::size_t i) {
    return m.to[i] != nullptr ? (s.Seek(m.to[i]), true) : s.Skip();
  };
  if (!over(last)) return false;
  bool walked = walkMembers(s, fields, first, next, [&](std::size_t found, std::string_view key) {
    if ((m.seen & (uint64_t{1} << found)) != 0) return s.Fail();  // a repeated member
    m.note(s, found, key, fields[found], copy);
    next = found + 1;
    return over(found);
  });
  if (!walked) return false;
  const char* end = s.Position();
  e.BeginObject();
  Run run;
  uint16_t* codes = copy ? e.KeyCodes(fields.data(), fields.size()) : nullptr;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if ((m.seen & (uint64_t{1} << i)) == 0) {
      if (copy && leftOut(fields[i])) continue;
      run.flush(e);
      fields[i].ops->encodeZero(e, fields[i].key, fields[i].presence);
      continue;
    }
    s.Seek(m.at[i]);
    if (!writeMember(s, e, run, fields[i], m.keyAt[i], m.to[i],
                     codes != nullptr ? codes + i : nullptr)) {
      return false;
    }
  }
  run.flush(e);
  s.Seek(end);
  e.EndObject();
  return true;
}

}  // namespace

bool ScanRecord(JsonScanner& s, void* r, std::span<const Field> fields, const MemberHook* hook) {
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
    void* m = fields[found].member(r);
    if (hook != nullptr && m == hook->member) return hook->read(s, hook->arg) || s.Fail();
    return fields[found].ops->scan(s, m);
  });
}

namespace {

// mark is the encoder's place before the record.
bool transcodeRecord(JsonScanner& s, output::JsonEncoder& e, std::span<const Field> fields,
                     const output::JsonEncoder::Mark& mark) {
  if (fields.size() > 64) return s.Fail();
  if (!s.BeginObject()) return false;
  e.BeginObject();
  Places m;
  std::size_t next = 0;  // the members before next are written
  bool first = true;
  bool unordered = false;
  std::size_t last = 0;
  // An encoder that writes text as it was read takes members read in the form it writes
  // them as their text, a run of them in one piece.
  const bool copy = e.WritesTextAsRead();
  uint16_t* codes = copy ? e.KeyCodes(fields.data(), fields.size()) : nullptr;
  Run run;
  bool walked = walkMembers(s, fields, first, next, [&](std::size_t found, std::string_view key) {
    if (found < next) {
      // Out of table order, or repeated: what was written is taken back, the places of the
      // remaining members are found from here, and the record is written in table order.
      e.Rewind(mark);
      if ((m.seen & (uint64_t{1} << found)) != 0) return s.Fail();  // a repeated member
      m.note(s, found, key, fields[found], copy);
      next = found + 1;
      last = found;
      unordered = true;
      return false;
    }
    m.note(s, found, key, fields[found], copy);
    for (; next < found; ++next) {
      if (copy && leftOut(fields[next])) continue;
      run.flush(e);
      fields[next].ops->encodeZero(e, fields[next].key, fields[next].presence);
    }
    next = found + 1;
    return writeMember(s, e, run, fields[found], m.keyAt[found], m.to[found],
                       codes != nullptr ? codes + found : nullptr);
  });
  if (unordered) return transcodeUnordered(s, e, fields, m, first, next, last, copy);
  if (!walked) return false;
  for (; next < fields.size(); ++next) {
    if (copy && leftOut(fields[next])) continue;
    run.flush(e);
    fields[next].ops->encodeZero(e, fields[next].key, fields[next].presence);
  }
  run.flush(e);
  e.EndObject();
  return true;
}

}  // namespace

bool TranscodeRecord(JsonScanner& s, output::JsonEncoder& e, std::span<const Field> fields) {
  // A record that reads as one already written (the same bytes, read as the same record)
  // is written as it was then: reading depends on nothing but those bytes, since the whole
  // reply was checked as text before. A record is read only up to its closing brace, so the
  // text that starts with the same bytes holds the same record.
  if (std::size_t n = e.RepeatOf(fields.data(), s.Rest())) {
    s.Seek(s.Position() + n);
    return true;
  }
  const char* from = s.Position();
  output::JsonEncoder::Mark mark = e.Here();
  if (!transcodeRecord(s, e, fields, mark)) return false;
  e.KeepRepeat(fields.data(), std::string_view(from, static_cast<std::size_t>(s.Position() - from)),
               mark);
  return true;
}

bool detail::SameRecord(JsonScanner& s, std::span<const Field> fields) {
  if (fields.size() > 64 || !s.BeginObject()) return false;
  // A member left out is written unless it is optional with an unset zero value; a null
  // one is written as null only when it is nullable with an unset zero value.
  std::size_t next = 0;  // the members before next are read or left out
  bool first = true;
  std::string_view key;
  while (s.NextMember(key, first)) {
    // Only keys of the record in table order, each once, written as the record writes them.
    if (!s.LastTextPlain()) return false;
    std::size_t found = next;
    while (found < fields.size() &&
           (fields[found].key.size() != key.size() ||
            !base::SameBytes(fields[found].key.data(), key.data(), key.size()))) {
      ++found;
    }
    if (found == fields.size()) return false;
    for (; next < found; ++next) {
      if (!leftOut(fields[next])) return false;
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
  base::Result<base::Time> t = base::Time::Parse(text);
  if (!t) return false;
  // The usual form, which a time read from it is formatted as: whole seconds, at zero offset,
  // written with "T" and "Z" (the reading took the other places as digits in their ranges).
  if (text.size() == 20 && text[10] == 'T' && text[19] == 'Z') return true;
  // Beyond these years the encoder fails.
  int64_t year = t->Year();
  return year >= 0 && year <= 9999 && t->Format() == text;
}

std::string EncodeQuery(const void* r, std::span<const Field> fields) {
  void* rec = const_cast<void*>(r);
  std::string q;
  for (const Field& f : fields) {
    const void* m = f.member(rec);
    if (f.ops->query == nullptr) continue;
    if (f.presence == Presence::kRequired || f.ops->isSet(m)) {
      detail::AppendQueryPair(q, f.key, f.ops->query(m));
    }
  }
  return q;
}

}  // namespace vyr::api
