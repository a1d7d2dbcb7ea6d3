// Writing the JSON of a record read from JSON text straight from the text: members in table
// order, text written as it was read where the encoder takes it, and values that repeat.
#include "vyr/api/record_transcode.h"

#include <cstdint>
#include <string_view>

#include "api/record_members.h"
#include "vyr/api/record.h"
#include "vyr/api/record_same.h"
#include "vyr/output/held_list.h"
#include "vyr/output/json.h"

namespace vyr::api {
namespace {

using detail::leftOut;
using detail::usualSameEnd;
using detail::walkMembers;

void writeKey(output::JsonEncoder& e, const Field& f) {
  if (f.plainKey) {
    e.PlainKey(f.key);
  } else {
    e.Key(f.key);
  }
}

// For a held list: the end of the value at the scanner's place
// when it is to be written as the very text it was read from (without white space), else
// null. A record is not looked at: it is written member by member, which copies what it can.
[[gnu::noinline]] const char* probedSameEnd(JsonScanner& s, const Field& f) {
  // A record that is not null, known from its first byte, is not looked at.
  const std::string_view rest = s.Rest();
  if (f.ops->record && !rest.empty() && rest[0] != 'n' &&
      static_cast<unsigned char>(rest[0]) > ' ') {
    return nullptr;
  }
  return s.Probe([&](JsonScanner& probe) {
    if (probe.Null()) return f.presence == Presence::kNullable && !f.ops->zeroIsSet();
    return !f.ops->record && f.ops->same(probe);
  });
}
// The usual scalars are tested inline in the member loop, without a call.
[[gnu::always_inline]] inline const char* sameEnd(JsonScanner& s, const Field& f) {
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

// Where the text of the member whose key was just read starts, the scanner at its value, when
// the key is written as it was read: plain (a view of the text itself) with its quotes and
// the colon right after it; else null.
const char* keyStart(const JsonScanner& s, std::string_view key) {
  if (!s.LastTextPlain() || s.Position() != key.data() + key.size() + 2) return nullptr;
  return key.data() - 1;
}

// For a held list: members written as their text (keys and
// values) from the key of the first to the end of the last, as one piece when they end. A
// member that is next in the text goes on with them.
struct Run {
  const char* from = nullptr;
  const char* to = nullptr;
  uint32_t count = 0;

  void add(output::HeldList* h, const char* keyAt, const char* end) {
    if (count > 0 && keyAt == to + 1) {  // only the comma between
      ++count;
    } else {
      flush(h);
      from = keyAt;
      count = 1;
    }
    to = end;
  }
  // Called before every member that is not written as its text: tested inline, the usual
  // case being that there is nothing to write.
  [[gnu::always_inline]] void flush(output::HeldList* h) {
    if (count != 0) write(h);
  }
  [[gnu::noinline]] void write(output::HeldList* h) {
    h->RawMembers(std::string_view(from, static_cast<std::size_t>(to - from)), count);
    count = 0;
  }
};

// Writes a member whose value is at at (its key at keyAt, null where it is not written as it
// was read; the end of its value at to where the value is written as it was read, else null).
// With codes (the held list h holds keys as codes, see KeyCodes), code is the key's slot there.
// keyAt, to and code are null where e is no held list (h null).
bool writeMemberElse(JsonScanner& s, output::JsonEncoder& e, output::HeldList* h, Run& run,
                     const Field& f, const char* keyAt, const char* to, uint16_t* code) {
  if (code != nullptr && f.plainKey) {
    if (*code == output::HeldList::kNoCode) *code = h->KeyCode(f.key);
    if (*code != 0) {
      run.flush(h);
      if (to != nullptr) {
        h->CodedMember(*code,
                       std::string_view(s.Position(), static_cast<std::size_t>(to - s.Position())));
        s.Seek(to);
        return true;
      }
      if (s.Null()) {
        f.ops->encodeZero(e, f.key, f.presence);
        return true;
      }
      h->CodedKey(*code);
      return f.ops->transcode(s, e);
    }
  }
  if (keyAt != nullptr && to != nullptr) {
    run.add(h, keyAt, to);
    s.Seek(to);
    return true;
  }
  run.flush(h);
  if (to != nullptr) {
    writeKey(e, f);
    h->Raw(std::string_view(s.Position(), static_cast<std::size_t>(to - s.Position())));
    s.Seek(to);
    return true;
  }
  return transcodeMember(s, e, f);
}

// The same, with the usual member of a held list tested inline: a key with its code, a value
// written as it was read.
inline bool writeMember(JsonScanner& s, output::JsonEncoder& e, output::HeldList* h, Run& run,
                        const Field& f, const char* keyAt, const char* to, uint16_t* code) {
  if (code != nullptr && to != nullptr && f.plainKey && *code != output::HeldList::kNoCode &&
      *code != 0) {
    run.flush(h);
    h->CodedMember(*code,
                   std::string_view(s.Position(), static_cast<std::size_t>(to - s.Position())));
    s.Seek(to);
    return true;
  }
  return writeMemberElse(s, e, h, run, f, keyAt, to, code);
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
bool transcodeUnordered(JsonScanner& s, output::JsonEncoder& e, output::HeldList* h,
                        std::span<const Field> fields, Places& m, bool first, std::size_t next,
                        std::size_t last) {
  const bool copy = h != nullptr;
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
  uint16_t* codes = copy ? h->KeyCodes(fields.data(), fields.size()) : nullptr;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if ((m.seen & (uint64_t{1} << i)) == 0) {
      if (copy && leftOut(fields[i])) continue;
      run.flush(h);
      fields[i].ops->encodeZero(e, fields[i].key, fields[i].presence);
      continue;
    }
    s.Seek(m.at[i]);
    if (!writeMember(s, e, h, run, fields[i], m.keyAt[i], m.to[i],
                     codes != nullptr ? codes + i : nullptr)) {
      return false;
    }
  }
  run.flush(h);
  s.Seek(end);
  e.EndObject();
  return true;
}

}  // namespace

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
  // A held list takes members read in the form it writes them as their text, a run of them in
  // one piece.
  output::HeldList* h = e.Held();
  const bool copy = h != nullptr;
  uint16_t* codes = copy ? h->KeyCodes(fields.data(), fields.size()) : nullptr;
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
      run.flush(h);
      fields[next].ops->encodeZero(e, fields[next].key, fields[next].presence);
    }
    next = found + 1;
    return writeMember(s, e, h, run, fields[found], m.keyAt[found], m.to[found],
                       codes != nullptr ? codes + found : nullptr);
  });
  if (unordered) return transcodeUnordered(s, e, h, fields, m, first, next, last);
  if (!walked) return false;
  for (; next < fields.size(); ++next) {
    if (copy && leftOut(fields[next])) continue;
    run.flush(h);
    fields[next].ops->encodeZero(e, fields[next].key, fields[next].presence);
  }
  run.flush(h);
  e.EndObject();
  return true;
}

}  // namespace

bool TranscodeRecord(JsonScanner& s, output::JsonEncoder& e, std::span<const Field> fields) {
  // A record that reads as one already written (the same bytes, read as the same record)
  // is written as it was then: reading depends on nothing but those bytes, since the whole
  // reply was checked as text before. A record is read only up to its closing brace, so the
  // text that starts with the same bytes holds the same record.
  output::HeldList* h = e.Held();
  if (h == nullptr) return transcodeRecord(s, e, fields, e.Here());
  if (std::size_t n = h->RepeatOf(fields.data(), s.Rest())) {
    s.Seek(s.Position() + n);
    return true;
  }
  const char* from = s.Position();
  // A record of a kind that seldom repeats and holds no repeats, read in the very form it is
  // written in, is written as its text in one piece: member by member it would come out the
  // same. The test only reads.
  if (h->TriesWhole(fields.data())) {
    const char* end = s.Probe([&](JsonScanner& p) { return detail::SameRecord(p, fields); });
    h->TriedWhole(fields.data(), end != nullptr);
    if (end != nullptr) {
      h->Raw(std::string_view(from, static_cast<std::size_t>(end - from)));
      s.Seek(end);
      return true;
    }
  }
  output::JsonEncoder::Mark mark = h->Here();
  if (!transcodeRecord(s, e, fields, mark)) return false;
  h->KeepRepeat(fields.data(),
                std::string_view(from, static_cast<std::size_t>(s.Position() - from)), mark);
  return true;
}

}  // namespace vyr::api
