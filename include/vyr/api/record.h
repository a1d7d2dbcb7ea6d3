// The codec of API records: the table that describes a record and the codec's entry points. A
// record is described by a table of its members, each with its JSON key, its presence and, for
// free-form values, whether it must be an object; the functions below write a record through an
// Encoder, read it from a JSON tree or straight from JSON text (JsonScanner, which gives up on
// whatever it does not read exactly as the tree path does), turn JSON text straight into the
// JSON that the encoder would write for the record read from it (Transcode), and write a
// parameter record as a query. The templates that do each of these for one member type are in
// headers of their own (record_decode.h, record_scan.h, record_transcode.h, record_same.h,
// record_query.h); record_table.h builds a record's table from them.
//
// Presence: a required member is always written (its zero value if never set); an
// optional member is written only when set; a nullable member is written as null while
// unset. Decoding ignores undeclared members, matches a key exactly or else without
// regard to letter case, leaves a missing member as it is, and turns null into "unset"
// (optional, nullable) or the zero value (required).
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vyr/api/scan.h"
#include "vyr/api/values.h"
#include "vyr/base/error.h"
#include "vyr/output/encoder.h"

namespace vyr::output {
class JsonEncoder;
}  // namespace vyr::output

namespace vyr::api {

class CheckedTexts;

enum class Presence { kRequired, kOptional, kNullable };

// How a member's value is read and written beyond what its C++ type says.
enum class Kind {
  kPlain,
  kObject,  // a free-form member that must be a JSON object
};

namespace detail {

// The values whose sameness a record tests inline, without a call (see JsonScanner's
// PlainTextEnd, ShortIntEnd and BoolEnd): SameValue reads them as those do where those take
// the text. Every other value is kOther.
enum class SameForm : uint8_t { kOther, kText, kInt, kBool };

// The operations of one member type, shared by every member of that type.
struct MemberOps {
  void (*encode)(output::Encoder& e, const void* member);
  base::Error (*decode)(const nlohmann::json& j, void* member, Kind kind);
  bool (*scan)(JsonScanner& s, void* member);
  // What scan reads, read over without keeping it (CheckSlot, record_partial.h).
  bool (*check)(JsonScanner& s);
  bool (*isSet)(const void* member);
  std::string (*query)(const void* member);  // null for types without a query form
  // The JSON of a member value that is not null, straight from its text.
  bool (*transcode)(JsonScanner& s, output::JsonEncoder& e);
  // The member (key and value) as a record writes it when it holds the zero value: what
  // a member that is missing or null reads as.
  void (*encodeZero)(output::Encoder& e, std::string_view key, api::Presence presence);
  // UnknownMember of the member's type.
  base::Error (*unknown)(const nlohmann::json& j);
  // SameValue of the member's type.
  bool (*same)(JsonScanner& s);
  // Whether the zero value counts as set (IsSet): a missing or null member that is not
  // required is then written with it.
  bool (*zeroIsSet)();
  // Whether the value is a record (or an optional one).
  bool record;
};

}  // namespace detail

// One row of a record's member table.
struct Field {
  std::string_view key;
  Presence presence;
  Kind kind;
  const detail::MemberOps* ops;
  void* (*member)(void* record);
  bool plainKey;          // the key holds only bytes that a JSON string holds as they are
  detail::SameForm same;  // SameFormOf the member's type
};

// A member that ScanRecord hands to read instead of reading it into the record.
struct MemberHook {
  const void* member;  // the member in the record being read
  bool (*read)(JsonScanner& s, void* arg);
  void* arg;
};

// Writes the record at r as one object with its members in table order.
void EncodeRecord(output::Encoder& e, const void* r, std::span<const Field> fields);

// Reads the record at r from j, which must be an object (or null, which leaves it as it is).
base::Error DecodeRecord(const nlohmann::json& j, void* r, std::span<const Field> fields);

// Reads the record at r from the scanner: an object (or null, which leaves it as it is)
// whose members are each read into the member of the same key (or by the hook, for its
// member). False, with the scanner failed, where decoding the same text through the tree
// could differ.
bool ScanRecord(JsonScanner& s, void* r, std::span<const Field> fields,
                const MemberHook* hook = nullptr);

// Where the values of some members of records begin in the text the records are read from,
// as ScanRecordMembers notes them: rows has the bit of each member's row noted (bit i for
// fields[i]); members holds, in the order the text gives them, each noted member's row and the
// offset of its value in the text; ends, for each record, where its members end in members
// (kept by the records' reader).
struct MemberPlaces {
  uint64_t rows = 0;
  std::vector<std::pair<std::size_t, std::size_t>> members;
  std::vector<std::size_t> ends;
  void Clear() {
    members.clear();
    ends.clear();
  }
};

// The same where wanted has the bit of a member's row (bit i for fields[i]): a member whose
// bit is clear is read over as it would be read (see record_partial.h), and left as it is in
// the record (r may be null when no bit is set). With checked, a record read over whose text
// was read over before, byte for byte, is passed by without reading it again. With places,
// where each member of places->rows begins is noted in places->members.
bool ScanRecordMembers(JsonScanner& s, void* r, std::span<const Field> fields, uint64_t wanted,
                       const MemberHook* hook = nullptr, CheckedTexts* checked = nullptr,
                       MemberPlaces* places = nullptr);

// The JSON that encoding writes for the record that ScanRecord reads from the scanner (a
// value that is not null); false, with the scanner failed, where ScanRecord would fail or
// where this gives up.
bool TranscodeRecord(JsonScanner& s, output::JsonEncoder& e, std::span<const Field> fields);

// Text that the scanner may read: valid UTF-8 (the tree path replaces the rest).
bool ValidTextForScan(std::string_view text);

// Reads a list reply's text into the payload at payload (of the table fields), as ScanJSON
// would, except the list member at items: each of its elements is read by read(scanner, arg),
// in order; count is the number of elements. False where the scanner would give up or read
// does.
bool ReadItems(std::string_view text, void* payload, std::span<const Field> fields,
               const void* items, bool (*read)(JsonScanner& s, void* arg), void* arg,
               std::size_t& count);

// Decodes text into out straight from the text when the scanner takes it; false when it
// does not, and out must then be decoded through the tree.
template <class T>
bool ScanJSON(std::string_view text, T& out) {
  if (!ValidTextForScan(text)) return false;
  JsonScanner s(text);
  return out.Scan(s) && s.End();
}

// The query text of a parameter record: its required members and its set optional members
// in table order, as escaped key=value pairs joined by "&".
std::string EncodeQuery(const void* r, std::span<const Field> fields);

}  // namespace vyr::api
