// The pages of `vyr api --paginate`, merged into one reply: the first page's members in their
// order, its list holding the items of every page, and the last page's meta. The items are
// written straight from each page's text into the held list, which indents them on the way
// out: no tree of every value is built. A page whose text the straight road does not take
// as the tree would read it goes through the tree, alone.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/expect.h"
#include "cli/raw/raw.h"
#include "vyr/api/json.h"
#include "vyr/api/json_free.h"
#include "vyr/api/limits.h"
#include "vyr/api/record_partial.h"
#include "vyr/api/record_transcode.h"
#include "vyr/api/scan.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/base/plain.h"
#include "vyr/base/utf8.h"
#include "vyr/output/held_list.h"

namespace vyr::cli {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(const char* from, const char* to) {
  while (from < to && isSpace(*from)) ++from;
  while (to > from && isSpace(to[-1])) --to;
  return std::string_view(from, static_cast<std::size_t>(to - from));
}

// A number as the tree reads it (parseReply) and encodeOrdered writes it: an integer that
// fits in 64 bits as that integer, any other number as its text.
void number(std::string_view text, output::JsonEncoder& e) {
  bool integer = true;
  for (char c : text) integer = integer && c != '.' && c != 'e' && c != 'E';
  if (integer && !text.empty() && text.front() == '-') {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size()) return e.Int(v);
  } else if (integer) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size()) return e.Uint(v);
  }
  e.Raw(text);
}

}  // namespace

bool PagedReply::transcode(api::JsonScanner& s, uint16_t code) {
  output::JsonEncoder& e = *held_;
  // White space before the value is read over, as every reading step would.
  std::string_view rest = s.Rest();
  while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return s.Fail();
  s.Seek(rest.data());
  switch (rest.front()) {
    case '{':
    case '[':
      return held(s, rest, code);
    case '"':
      // The usual text, as it stands, as TranscodeText writes it.
      if (const char* end = s.PlainTextEnd()) {
        e.PlainString(rest.substr(1, static_cast<std::size_t>(end - rest.data()) - 2));
        s.Seek(end);
        return true;
      }
      return api::detail::TranscodeText(s, e);
    case 'n':
      if (!s.Null()) return s.Fail();
      e.Null();
      return true;
    case 't':
    case 'f': {
      bool v = false;
      if (!s.Bool(v)) return false;
      e.Bool(v);
      return true;
    }
    default: {
      // An integer in its shortest form is written as it stands, as number writes it.
      if (const char* end = s.ShortIntEnd()) {
        e.Raw(rest.substr(0, static_cast<std::size_t>(end - rest.data())));
        s.Seek(end);
        return true;
      }
      const char* from = s.Position();
      if (!s.Skip()) return false;
      number(trimmed(from, s.Position()), e);
      return true;
    }
  }
}

bool PagedReply::held(api::JsonScanner& s, std::string_view rest, uint16_t code) {
  Kind* k = depth_ < kKindDepths ? &kindOf(code) : nullptr;
  // An object or array that many items share (a server's image, its type with the prices)
  // is held once. What is written for a value depends on its bytes alone, and on its depth
  // for the depth limit: its kind is its key and its depth. An item is not of a kind that
  // repeats.
  if (k == nullptr || code == 0 || (k->tries >= kTrial && k->hits * 2 < k->tries)) {
    return container(s, rest.front(), code, k);
  }
  ++k->tries;
  if (std::size_t n = held_->RepeatOf(k, rest)) {
    ++k->hits;
    s.Seek(rest.data() + n);
    return true;
  }
  const output::JsonEncoder::Mark mark = held_->Here();
  if (!container(s, rest.front(), code, k)) return false;
  held_->KeepRepeat(
      k, std::string_view(rest.data(), static_cast<std::size_t>(s.Position() - rest.data())), mark);
  return true;
}

bool PagedReply::container(api::JsonScanner& s, char c, uint16_t code, Kind* k) {
  output::JsonEncoder& e = *held_;
  if (++depth_ > api::kMaxJSONDepth) return s.Fail();
  if (c == '[') {
    if (!s.BeginArray()) return false;
    e.BeginArray();
    bool first = true;
    // The elements of an array are of one kind, named by the array's key.
    while (s.NextElement(first)) {
      if (!transcode(s, code)) return false;
    }
    if (s.Failed()) return false;
    e.EndArray();
    --depth_;
    return true;
  }
  if (!s.BeginObject()) return false;
  e.BeginObject();
  // A key that comes twice keeps its first place in the tree and takes the last value:
  // such an object goes through the tree. A key with a code is found again by its code's
  // mark, the others by their text.
  const uint32_t object = ++objects_;
  std::optional<api::detail::MapKeys> keys;
  bool first = true;
  std::string_view key;
  // The objects of a kind mostly have the same keys in the same order: the key that the last
  // object of the kind had at a place is tested first, in place.
  std::size_t at = 0;
  for (;; ++at) {
    uint16_t keyCode = 0;
    bool plain = true;
    if (k != nullptr && at < k->keys.size() && s.NextMemberIs(keyText_[k->keys[at]], key, first)) {
      keyCode = k->keys[at];
    } else {
      if (!s.NextMember(key, first)) break;
      plain = s.LastTextPlain();
      keyCode = plain || plainBytes(key) ? codeOf(key) : 0;
      if (k != nullptr && keyCode != 0 && at <= k->keys.size() && at < kExpectedKeys) {
        if (at == k->keys.size()) {
          k->keys.push_back(keyCode);
        } else {
          k->keys[at] = keyCode;
        }
      }
    }
    if (keyCode != 0) {
      if (seen_[keyCode] == object) return s.Fail();
      seen_[keyCode] = object;
    } else {
      if (!keys) keys.emplace();
      if (!keys->Add(key, plain)) return s.Fail();
    }
    if (plain && keyCode != 0) {
      // A member whose value is the usual text, integer or boolean goes in in one piece, as
      // its key and transcode would write it.
      const char* from = s.Position();
      const char* end = nullptr;
      if (!s.Rest().empty()) {
        switch (*from) {
          case '"':
            end = s.PlainTextEnd();
            break;
          case 't':
          case 'f':
            end = s.BoolEnd();
            break;
          default:
            end = s.ShortIntEnd();
            break;
        }
      }
      if (end != nullptr) {
        held_->CodedMember(keyCode, std::string_view(from, static_cast<std::size_t>(end - from)));
        s.Seek(end);
        continue;
      }
      held_->CodedKey(keyCode);
    } else if (plain) {
      e.PlainKey(key);
    } else {
      e.Key(key);
    }
    if (!transcode(s, keyCode)) return false;
  }
  if (s.Failed() || (keys && !keys->Distinct())) return s.Fail();
  e.EndObject();
  --depth_;
  return true;
}

PagedReply::Kind& PagedReply::kindOf(uint16_t code) {
  const std::size_t at = std::size_t{code} * kKindDepths + static_cast<std::size_t>(depth_);
  if (kindAt_.size() <= at) kindAt_.resize(at + 1, nullptr);
  if (kindAt_[at] == nullptr) kindAt_[at] = &kinds_.emplace_back();
  return *kindAt_[at];
}

bool PagedReply::plainBytes(std::string_view key) {
  for (char c : key) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

uint16_t PagedReply::codeOf(std::string_view key) {
  // The held text keeps a plain key as a code of two bytes, made once a key. The codes are
  // found again in a small table by a hash of a few of the key's bytes: a list's items have
  // the same few dozen keys.
  std::size_t h = key.size() * 31;
  if (!key.empty()) {
    h += static_cast<unsigned char>(key.front()) * 7u + static_cast<unsigned char>(key.back()) +
         static_cast<unsigned char>(key[key.size() / 2]) * 131u;
  }
  Coded& slot = codes_[h % codes_.size()];
  if (slot.key != key) {
    auto it = allCodes_.find(key);
    if (it == allCodes_.end()) {
      keys_.emplace_front(key);
      const uint16_t code = held_->KeyCode(key);
      it = allCodes_.emplace(keys_.front(), code).first;
      if (code != 0) {
        keyText_.resize(std::size_t{code} + 1);
        keyText_[code] = keys_.front();
        seen_.resize(std::size_t{code} + 1, 0);
      }
    }
    slot = Coded{it->first, it->second};
  }
  return slot.code;
}

PagedReply::PagedReply(std::string label) : label_(std::move(label)) {
  held_ = std::make_unique<output::HeldList>();
}

PagedReply::~PagedReply() = default;

base::Result<api::PageEnd> PagedReply::Add(int64_t page, const api::HttpResponse& resp) {
  // The plain build reads every page through its tree.
  if constexpr (!base::kPlain) {
    if (std::optional<api::PageEnd> end = straight(page, resp)) return *end;
  }
  return throughTree(page, resp);
}

std::optional<api::PageEnd> PagedReply::straight(int64_t page, const api::HttpResponse& resp) {
  std::string_view body = resp.body;
  // A text beyond the reading limits goes through the tree, which shows it as it came. A
  // text of fewer bytes than the most objects holds fewer objects and values than the limits:
  // only its depth is to be checked, member by member as they are read.
  if (!base::ValidUTF8(body)) return std::nullopt;
  if (body.size() > api::kMaxJSONObjects && api::CheckShape(body) != api::ShapeFault::kNone) {
    return std::nullopt;
  }
  // One pass over the reply's members: the list (the first member other than meta whose value
  // is an array) written into the held items as it is read, the others kept as their text.
  struct Member {
    std::string key;
    std::string_view text;
  };
  std::vector<Member> members;
  std::size_t list = 0;
  bool listed = false;
  const output::HeldList::Mark mark = held_->Here();
  auto refuse = [&]() -> std::optional<api::PageEnd> {
    held_->Rewind(mark);
    return std::nullopt;
  };
  api::PageEnd end{0, std::nullopt, body.size()};
  api::JsonScanner s(body);
  if (!s.BeginObject()) return std::nullopt;
  api::detail::MapKeys keys;
  bool first = true;
  std::string_view key;
  while (s.NextMember(key, first)) {
    if (!keys.Add(key, s.LastTextPlain())) return refuse();
    Member m{std::string(key), {}};
    const char* from = s.Position();
    const std::string_view ahead = trimmed(from, from + s.Rest().size());
    if (!listed && m.key != "meta" && !ahead.empty() && ahead.front() == '[') {
      if (page > 1 && m.key != key_) return refuse();
      listed = true;
      list = members.size();
      if (page == 1) beginItems(m.key);
      bool firstItem = true;
      if (!s.BeginArray()) return refuse();
      while (s.NextElement(firstItem)) {
        ++end.items;
        // Each item is a value at the depth of 2, in the reply's object and its list.
        depth_ = 2;
        if (!transcode(s, 0)) return refuse();
      }
      if (s.Failed()) return refuse();
      m.text = trimmed(from, s.Position());
    } else {
      if (!s.Skip()) return refuse();
      m.text = trimmed(from, s.Position());
      if (api::CheckShape(m.text) != api::ShapeFault::kNone) return refuse();
    }
    members.push_back(std::move(m));
  }
  if (s.Failed() || !keys.Distinct() || !s.End() || !listed) return refuse();
  std::optional<OrderedJSON> meta;
  std::vector<std::pair<std::string, OrderedJSON>> head;
  for (std::size_t i = 0; i < members.size(); ++i) {
    OrderedJSON v;
    if (i != list && (page == 1 || members[i].key == "meta")) {
      v = parseReply(members[i].text);
      if (v.is_discarded()) return refuse();
    }
    if (members[i].key == "meta") meta = std::move(v);
    if (page == 1) head.emplace_back(members[i].key, OrderedJSON());
    if (page == 1 && i != list && members[i].key != "meta") head.back().second = std::move(v);
  }
  if (page == 1) head_ = std::move(head);
  if (meta) {
    end.next = nextPage(*meta);
    meta_ = std::move(meta);
  }
  return end;
}

void PagedReply::beginItems(const std::string& key) {
  key_ = key;
  held_->BeginObject();
  held_->Key(key_);
  held_->BeginArray();
}

base::Result<api::PageEnd> PagedReply::throughTree(int64_t page, const api::HttpResponse& resp) {
  OrderedJSON doc = parseReply(resp.body);
  api::FreesTree<OrderedJSON> freed(doc);
  std::string member = listMember(doc);
  if (page == 1 && member.empty()) {
    asCame_ = true;
    return api::PageEnd{};
  }
  if (member.empty() || (page > 1 && member != key_)) {
    return unexpectedResponse(label_, resp.status);
  }
  api::PageEnd end{doc[member].size(), std::nullopt, resp.body.size()};
  if (doc.contains("meta")) end.next = nextPage(doc["meta"]);
  if (page == 1) {
    beginItems(member);
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      const bool later = it.key() == member || it.key() == "meta";
      head_.emplace_back(it.key(), later ? OrderedJSON() : std::move(it.value()));
    }
  }
  for (const OrderedJSON& item : doc[member]) encodeOrdered(*held_, item);
  if (doc.contains("meta")) meta_ = std::move(doc["meta"]);
  return end;
}

std::optional<int64_t> PagedReply::nextPage(const OrderedJSON& meta) {
  if (meta.is_object() && meta.contains("pagination")) {
    const OrderedJSON& p = meta["pagination"];
    if (p.is_object() && p.contains("next_page") && p["next_page"].is_number_integer()) {
      return p["next_page"].get<int64_t>();
    }
  }
  return std::nullopt;
}

namespace {

// Writes on to w what it is given without its first skip bytes.
class Skipping final : public base::Writer {
 public:
  Skipping(base::Writer& w, std::size_t skip) : w_(w), skip_(skip) {}

  base::Error Write(std::string_view data) override {
    const std::size_t skipped = std::min(skip_, data.size());
    skip_ -= skipped;
    data.remove_prefix(skipped);
    return data.empty() ? base::Error() : w_.Write(data);
  }

 private:
  base::Writer& w_;
  std::size_t skip_;
};

}  // namespace

base::Error PagedReply::WriteTo(base::Writer& w) {
  held_->EndArray();
  // The merged reply's members in order: the first page's, with the last page's meta; a meta
  // that only a later page had comes last, as the tree adds it.
  std::vector<std::pair<std::string, OrderedJSON>> members;
  for (auto& [k, v] : head_) {
    members.emplace_back(k, k == "meta" && meta_ ? *meta_ : std::move(v));
  }
  if (meta_ &&
      std::none_of(head_.begin(), head_.end(), [](const auto& m) { return m.first == "meta"; })) {
    members.emplace_back("meta", *meta_);
  }
  // The members after the list are written into the held text after the items, so that the
  // held object, indented, is the merged reply from its list to its end. The members before
  // it are indented with an empty list after them, which is the last member there: the held
  // items go where that empty list is. They are held as the list member of an object, at the
  // depth of the reply's members, and written without the start of the object around them.
  OrderedJSON before = OrderedJSON::object();
  bool after = false;
  for (auto& [k, v] : members) {
    if (k == key_) {
      after = true;
    } else if (after) {
      held_->Key(k);
      encodeOrdered(*held_, v);
    } else {
      before[k] = std::move(v);
    }
  }
  held_->EndObject();
  if (held_->Err()) return held_->Err();
  before[key_] = OrderedJSON::array();
  output::JsonEncoder e(output::JsonOptions::Indented());
  encodeOrdered(e, before);
  if (e.Err()) return e.Err();
  const std::string text = e.Take();
  output::JsonOptions compact = output::JsonOptions::Indented();
  compact.indent = false;
  output::JsonEncoder k(compact);
  k.String(key_);
  const std::string keyText = k.Take();
  // The text ends with the list, its last member: "[]\n}".
  const std::string end = "\n  " + keyText + ": []\n}";
  if (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) {
    return base::NewError("the merged reply lost its list");
  }
  if (base::Error err = w.Write(std::string_view(text).substr(0, text.size() - 4))) return err;
  // "{\n  <key>: " before the items.
  Skipping items(w, 4 + keyText.size() + 2);
  return held_->WriteIndentedTo(items, "\n");
}

}  // namespace vyr::cli
