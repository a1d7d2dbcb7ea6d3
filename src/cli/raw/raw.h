// The pieces of `vyr api`, the raw request to the endpoint: where a path leads, the body
// that -F fields make, the -H headers, and the texts it shows of a reply.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <forward_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyr/api/http.h"
#include "vyr/api/list_read.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"
#include "vyr/output/json.h"

namespace vyr::output {
class HeldList;
}  // namespace vyr::output

namespace vyr::api {
class JsonScanner;
}  // namespace vyr::api

namespace vyr::cli {

// A JSON document with its members in the order they came.
using OrderedJSON = nlohmann::ordered_json;

// The URL that path (relative to the endpoint: "/servers", "servers?name=web") names below
// server, the client's base URL ending in "/". A URL of its own (a scheme, "//host"), a path
// that resolves above the endpoint, a backslash, an encoded dot, slash or backslash, or a
// control character is refused as a usage error before anything is sent: the token goes
// nowhere else. A fragment is left out; bytes a URL cannot hold are escaped.
base::Result<std::string> rawURL(std::string_view server, std::string_view path);

// url with the query member page set to page, and per_page to perPage unless the query
// already has one; the other members stay as they are.
std::string withPage(std::string_view url, int64_t page, int64_t perPage);

// One -F value: "true", "false" and "null" are those JSON values, a JSON number is that
// number, anything else a text. Fails on text that is not valid UTF-8.
base::Result<OrderedJSON> fieldValue(std::string_view key, std::string_view text);

// Splits "key=value"; a usage error without "=" or without a key.
base::Result<std::pair<std::string, std::string>> splitField(std::string_view field);

// One -H header "Name: value". Refused: no colon, a name that is not a header name, any
// control character, and the headers that vyr itself sets to reach the endpoint
// (Authorization, Host).
base::Result<api::Header> parseHeaderFlag(std::string_view text);

// The method of the request: -X upper-cased, else GET, or POST when a body is given.
base::Result<std::string> rawMethod(std::string_view given, bool hasBody);

// The error of a reply of 400 or above: the API's error, or for a body that is not one, the
// body shortened to one line (the reason phrase when empty), with the code http_<status>.
base::Error rawReplyError(const api::HttpResponse& resp);

// A JSON number held as the text it came as, which encodeOrdered writes as it is: a binary
// value of this subtype, a kind that no JSON text is read into.
inline constexpr std::uint8_t kNumberText = 'N';
OrderedJSON numberText(std::string_view text);

// Writes a JSON document, re-indented with two blanks, members in their order.
void encodeOrdered(output::JsonEncoder& e, const OrderedJSON& v);

// The document of a JSON reply body; nothing (null discarded) for a body that is not JSON.
// Numbers other than 64-bit integers are held as their text (numberText), and bytes that are
// not UTF-8 are read as U+FFFD.
OrderedJSON parseReply(std::string_view body);

// The key of the list a reply holds: its first member other than "meta" whose value is an
// array; empty when it has none.
std::string listMember(const OrderedJSON& reply);

// The pages of one list read with --paginate, merged as one reply: the first page's members in
// their order, its list holding every page's items, and the last page's meta (a meta that only
// later pages have comes last). Each page's items are held as compact text, written straight
// from the page's text where that writes what the tree would, else through the tree of that
// page alone; they are indented on the way out.
class PagedReply {
 public:
  // label names the request in errors: "GET /servers".
  explicit PagedReply(std::string label);
  ~PagedReply();
  PagedReply(const PagedReply&) = delete;
  PagedReply& operator=(const PagedReply&) = delete;

  // Takes one page's reply (pages from 1 in order): what it told the page loop. A first page
  // that holds no list ends the loop and is to be printed as it came (AsCame); a later page
  // without the first page's list is an unexpected response.
  base::Result<api::PageEnd> Add(int64_t page, const api::HttpResponse& resp);
  bool AsCame() const { return asCame_; }

  // Writes the merged reply, indented, after the last page.
  base::Error WriteTo(base::Writer& w);

 private:
  std::optional<api::PageEnd> straight(int64_t page, const api::HttpResponse& resp);
  base::Result<api::PageEnd> throughTree(int64_t page, const api::HttpResponse& resp);
  // Begins the held items: the list of key.
  void beginItems(const std::string& key);
  // Writes the value at the scanner into the held items as encodeOrdered writes what
  // parseReply reads from its text: false (the scanner failed, the text to be taken back)
  // where the two could differ, such as an object with a key twice. The text must be valid
  // UTF-8 within the reading limits.
  // code: the code of the key the value is read under (of the array's key for its elements),
  // 0 for none.
  bool transcode(api::JsonScanner& s, uint16_t code);
  int depth_ = 0;  // the depth of the value transcode reads, in the reply
  // The objects and arrays are told apart by the key they are read under and their depth, up
  // to kKindDepths: the values held once (HeldList::RepeatOf) by kind, and the keys that the
  // objects of a kind had. A kind is tried for repeats on kTrial values, then only while at
  // least half of them repeat.
  static constexpr int kKindDepths = 8;
  static constexpr uint32_t kTrial = 64;
  static constexpr std::size_t kExpectedKeys = 64;
  struct Kind {
    uint32_t tries = 0;
    uint32_t hits = 0;
    std::vector<uint16_t> keys;  // the codes of the last object's keys, in order
  };
  Kind& kindOf(uint16_t code);  // at depth_
  // The object or array at the scanner (rest: the text from its first byte), held once
  // where it repeats; then container.
  bool held(api::JsonScanner& s, std::string_view rest, uint16_t code);
  // The object or array (c its first byte) at the scanner, as transcode writes it; k its
  // kind, null beyond kKindDepths.
  bool container(api::JsonScanner& s, char c, uint16_t code, Kind* k);
  std::deque<Kind> kinds_;
  std::vector<Kind*> kindAt_;  // by code and depth
  // The code of a key that holds only bytes a JSON string holds as they are (0: none).
  uint16_t codeOf(std::string_view key);
  static bool plainBytes(std::string_view key);
  static std::optional<int64_t> nextPage(const OrderedJSON& meta);

  std::string label_;
  // The items, as the one member of an object: {"<key>":[...]}.
  std::unique_ptr<output::HeldList> held_;
  std::string key_;
  // The first page's members in order, the list's and meta's without their values.
  std::vector<std::pair<std::string, OrderedJSON>> head_;
  std::optional<OrderedJSON> meta_;  // the last page's meta
  // The code of each plain key in the held items (0: written as text), and the last ones
  // found, by a hash of the key.
  struct Coded {
    std::string_view key;
    uint16_t code = 0;
  };
  std::unordered_map<std::string_view, uint16_t> allCodes_;
  std::array<Coded, 512> codes_{};
  std::forward_list<std::string> keys_;
  // By code: the key's text, and the object it was last read in (a key twice in one object).
  std::vector<std::string_view> keyText_;
  std::vector<uint32_t> seen_;
  uint32_t objects_ = 0;
  bool asCame_ = false;
};

}  // namespace vyr::cli
