// The held list: the compact JSON text of a whole list, held until its last page has come and
// then written out indented or as YAML. It holds the text as it was read where it can, values
// that many items share once, keys as codes, and records whole; it is the encoder the list's
// pages are read into, the record way or straight from their text (api/record_transcode.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/base/word.h"
#include "vyr/output/indenter.h"
#include "vyr/output/json.h"
#include "vyr/output/key_codes.h"

namespace vyr::output {

class HeldText;

namespace detail {

// The held list's text, made before the encoder that writes into it.
class HeldStore {
 protected:
  HeldStore();
  ~HeldStore();
  TextStore& store();
  std::unique_ptr<HeldText> held_;
};

}  // namespace detail

// Compact, with HTML characters as they are: the form in which a value read from compact JSON
// text may be written as the very bytes it was read from.
class HeldList final : private detail::HeldStore, public JsonEncoder, public KeyCodeForm {
 public:
  HeldList();
  ~HeldList() override;

  // Count members of the object being written, given as the text this list writes for them
  // with the commas between them (see Raw).
  void RawMembers(std::string_view text, uint32_t count) {
    beforeValue();
    put(text);
    counts_.back() += count - 1;
  }

  // Keys held as codes: a plain key (see PlainKey) is held as two bytes that no JSON text holds,
  // and the key is put back in their place wherever the text is read (str, WriteTo,
  // WriteIndentedTo, WriteYamlTo). A long list's keys are half its text.
  //
  // The codes of kind's n keys (any pointer that tells kinds apart), kNoCode where a key has
  // none yet: the caller fills them in with KeyCode. Null when the list holds no codes.
  static constexpr uint16_t kNoCode = 0xFFFF;
  uint16_t* KeyCodes(const void* kind, std::size_t n);
  // The code of a plain key; 0 when there are no more codes (the key is then written as text).
  uint16_t KeyCode(std::string_view key);
  // A key by its code, as PlainKey writes the key.
  void CodedKey(uint16_t code) {
    member(code, 0);
    afterKey_ = true;
  }
  // A member of the object being written, its key by its code, its value given as Raw takes it.
  void CodedMember(uint16_t code, std::string_view value) {
    base::CopyBytes(member(code, value.size()), value.data(), value.size());
  }

  // Values that repeat (a record that many items of a list share) are held once. The text
  // written for a value read from a source text is kept under that source text and the value's
  // kind (any pointer that tells kinds apart); a later value of the same kind whose source text
  // is the same is written as the text kept. The caller vouches that a value of one kind read
  // from one source text is always written as one text. A kind whose values seldom repeat is
  // soon no longer kept.
  //
  // The length of a kept source text of kind that rest starts with, its text then written as
  // the next value; 0 when there is none (nothing written).
  std::size_t RepeatOf(const void* kind, std::string_view rest);
  // Keeps the text written since mark (taken just before one value of kind, which was read
  // from source and is written whole) for RepeatOf.
  void KeepRepeat(const void* kind, std::string_view source, const Mark& mark);

  // Records written as the very text they were read from, whole: for a kind that is no longer
  // kept and none of whose values written so far held a repeat, the caller may test whether a
  // value's source text is what this list would write for it and then give it as Raw, in one
  // piece, instead of writing it part by part. Whether to test the next value of kind that
  // way; a kind whose values mostly fail the test is soon no longer tested.
  bool TriesWhole(const void* kind);
  // The outcome of that test for a value of kind: whether it was written whole.
  void TriedWhole(const void* kind, bool whole);

  // A point to take back to (see JsonEncoder::Mark), with the repeats found so far.
  Mark Here() const {
    Mark m = JsonEncoder::Here();
    m.found = found_;
    return m;
  }

  // Takes back to a mark, forgetting the settled points after it (see Settle).
  void Rewind(const Mark& m) override;
  // The whole text (the text is made anew, its keys written out: the settled points go).
  const std::string& str() override;
  std::string Take() override;

  // Tells the list that the text so far ends an element of the outermost array (a page of a
  // list's items): the indent of the text may be begun afresh there, one level deep, and a
  // long text is written out on two threads, cut at such points. A Rewind to before it
  // forgets it.
  void Settle();

  // Writes the whole text to w as an indented encoder (without HTML escapes) would have
  // written it, through a small buffer, then suffix: a long list is held compact, a third
  // smaller, and is indented only on its way out.
  base::Error WriteIndentedTo(base::Writer& w, std::string_view suffix = {}) const;
  // Writes the whole text, an array, as the one YAML document that YAML (yaml.h) writes for
  // the value it holds: an element at a time, through a small buffer. A long one that was
  // settled goes out on two threads, as WriteIndentedTo's.
  base::Error WriteYamlTo(base::Writer& w) const;

 private:
  // Writes the separator and the code of a member's key, and gives room for n bytes after it.
  char* member(uint16_t code, std::size_t n) {
    if (text().Full()) spill();
    const std::size_t comma = counts_.back()++ > 0 ? 1 : 0;
    char* p = room(comma + 2 + n);
    *p = ',';  // taken back by the code when there is no comma
    p += comma;
    PutCode(p, code);
    return p + 2;
  }

  // The settled points (see Settle).
  using Settled = detail::TextStore::Point;
  std::vector<Settled> settled_;
  // Where a text held from at least from bytes is cut into parts to be written on two threads:
  // settled points, part i from cut i - 1 (the start for the first) to cut i (the end for the
  // last). None for a shorter text.
  std::vector<Settled> partCuts(std::size_t from) const;
  // Calls each(piece, kept) for the pieces of part i (src/output/held_parts.h).
  template <class Each>
  void eachPieceOfPart(const std::vector<Settled>& cuts, std::size_t i, Each&& each) const;
  // WriteIndentedTo and WriteYamlTo in parts cut at settled points, some of them written on a
  // second thread; false when the text is too short for that or there is no thread to be had
  // (nothing written).
  bool writeInParts(base::Writer& w, std::string_view suffix, base::Error& err) const;
  bool writeYamlInParts(base::Writer& w, base::Error& err) const;

  std::size_t found_ = 0;  // the repeats RepeatOf found
  struct RepeatKind {
    const void* kind = nullptr;
    uint32_t tries = 0;
    uint32_t hits = 0;
    uint32_t slot = 0;   // the next source to give up for a new one
    bool inner = false;  // a value of the kind held a repeat
    uint32_t wholeTries = 0;
    uint32_t wholeHits = 0;
    std::vector<std::pair<std::string, uint32_t>> sources;  // and the index of its held text
  };
  std::vector<RepeatKind> kinds_;
  struct CodedKind {
    const void* kind = nullptr;
    std::vector<uint16_t> codes;
  };
  std::vector<CodedKind> codedKinds_;
  // Per hash of a kind's pointer, the index of the kind last found there (see kindIndex).
  using KindSlots = uint32_t[16];
  KindSlots codedSlots_ = {};
  KindSlots kindSlots_ = {};
  // The index of kind in kinds (of RepeatKind or CodedKind), or kinds.size() when it is not
  // there.
  template <class Kind>
  static std::size_t kindIndex(const std::vector<Kind>& kinds, KindSlots& slots, const void* kind);
  RepeatKind* keeping(const void* kind);
  // The kind, unless it is no longer kept.
  static RepeatKind* admitted(RepeatKind& k);
};

}  // namespace vyr::output
