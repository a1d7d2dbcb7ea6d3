// The reader of a whole list: an operation that lists items, described as data (the
// generator writes one ListOperation for each), read page after page into a sink chosen by
// what the reader's caller makes of the items. Each page goes from the reply's text straight
// into the sink where the sink reads text and the text allows it; otherwise the page is taken
// back from the sink and decoded as the typed reply decodes it, and its items are handed over
// one by one. One reader, compiled once, for every list of every kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/api/http.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::output {
class JsonEncoder;
}  // namespace vyr::output

namespace vyr::api {

class ClientInterface;
class CheckedTexts;
class JsonScanner;
struct Field;
struct MemberPlaces;

// The items one page asks for: page counts from 1, none for a list without pages.
inline constexpr int64_t kPerPage = 50;

// The most reply text the pages of one list may hold together. A list is held whole before it
// is printed: records of large texts take about twice their text in a table, 1.4 times as
// JSON and 3 times as YAML, records of many small values (a page of a million labels) up to 22
// and 30 times. At this bound a list stays near a gigabyte, below 8 in the worst form, while a
// list of the most items the lists allow, at a few kilobytes each, fits.
inline constexpr std::size_t kMaxListBytes = std::size_t{256} << 20;

// What one page told: how many items it held, the reply's next page, and the length of the
// reply's text.
struct PageEnd {
  std::size_t items = 0;
  std::optional<int64_t> next;
  std::size_t bytes = 0;
};

// Fetches page 1 upward until a page comes back empty, without a next page, or with a next
// page not larger than itself; the first error ends it, and so do the bounds of one list (its
// items, pages and text).
base::Error EachPage(const std::function<base::Result<PageEnd>(int64_t page)>& fetch);

// What a list's request asks beyond the parameters its caller gives: a label selector (sent
// when not empty, to operations that take one) and the page (sent with kPerPage, to
// operations with pages).
struct ListAsk {
  std::string_view selector;
  int64_t page = 0;
};

// One operation that lists items, as the generator describes it.
struct ListOperation {
  std::string_view label;  // the operation as errors name it: "GET /servers"
  int success;             // the status of its success reply
  bool pages;              // it takes page and per_page
  bool selects;            // it takes label_selector
  // The reply's member table, and the row of the member that holds the items.
  std::span<const Field> (*reply)();
  std::size_t items;
  // The item's member table; an item is made in place and destroyed in storage of the
  // item's size and alignment.
  std::span<const Field> (*item)();
  std::size_t itemSize;
  std::size_t itemAlign;
  void (*makeItem)(void* at);
  void (*dropItem)(void* at);
  // A reply's payload, made empty and destroyed; its next page; its items.
  void* (*makeReply)();
  void (*dropReply)(void* reply);
  std::optional<int64_t> (*next)(const void* reply);
  std::size_t (*count)(const void* reply);
  void* (*at)(void* reply, std::size_t i);
  // Sends one request: params (null: none) is the operation's parameter record, copied and
  // completed by ask.
  base::Result<HttpResponse> (*send)(ClientInterface& client, const base::Context& ctx,
                                     const void* params, const ListAsk& ask);
  // Decodes a reply into the payload as the typed reply does: its errors are the typed
  // reply's, and a reply without the success payload is "unexpected API response".
  base::Error (*parse)(HttpResponse resp, void* reply);
};

// Where a list's items go as the reader reads them.
class ListSink {
 public:
  virtual ~ListSink() = default;

  // Whether the sink reads items from the reply's text (Scan); without, every page is decoded
  // and handed over by Take.
  virtual bool ReadsText() const { return true; }
  // A page's text is about to be read: what Scan adds from here on may be taken back.
  // first is true for the first page of the list.
  virtual void BeginPage(bool first) { (void)first; }
  // Reads one item (a value, or null) at the scanner: false where the text cannot be taken,
  // and the page is then taken back (TakeBack) and decoded instead.
  virtual bool Scan(JsonScanner& s) = 0;
  virtual void TakeBack() {}
  // An item of a decoded page, which the sink may move from.
  virtual void Take(void* item) = 0;
  // Whether each page is first checked (its items read over as decoding reads them) and read by
  // the sink only while the next page's request is on its way, or once the list has ended (see
  // ReadList): for a sink whose reading of a page costs well beyond that check.
  virtual bool ReadsWhileWaiting() const { return false; }
  // For such a sink: the rows of the item's members it reads (bit i for row i of the item's
  // member table), where the check notes each one's value begins; and the reading of a page
  // that passed the check from those places alone. False where a value there is not read, and
  // the page is then taken back and decoded.
  virtual uint64_t Rows() const { return ~uint64_t{0}; }
  virtual bool ReadNoted(std::string_view text, const MemberPlaces& places) {
    (void)text;
    (void)places;
    return false;
  }
};

// Reads every page of op's list into sink: params is the operation's parameter record (null:
// none), selector its label selector. A list with pages is read page after page within the
// bounds of one list; the first failed page ends it, its error returned.
base::Error ReadList(const ListOperation& op, ClientInterface& client, const base::Context& ctx,
                     const void* params, std::string_view selector, ListSink& sink);

// Reads a reply's text into payload (op's reply payload) as the typed reply's scan would,
// except the items: each element of the items member is read by sink.Scan, in order; count is
// the number of elements. False where the scanner would give up or the sink does. ReadList
// reads so each page whose text the sink reads.
bool ScanPage(const ListOperation& op, std::string_view text, void* payload, ListSink& sink,
              std::size_t& count);

// The sink of the JSON of the items: each written as an element of the array e is in, as
// encoding the item writes it, straight from the text where the text allows.
class JsonItems final : public ListSink {
 public:
  JsonItems(const ListOperation& op, output::JsonEncoder& e);
  ~JsonItems() override;

  void BeginPage(bool first) override;
  bool Scan(JsonScanner& s) override;
  void TakeBack() override;
  void Take(void* item) override;

 private:
  struct State;
  const ListOperation& op_;
  output::JsonEncoder& e_;
  std::unique_ptr<State> state_;
};

// The sink of items read only as far as some of their members (the others read over as the
// decoder reads them, and left as a new item has them): each item handed to add, as a
// record of op's item type. places are the byte offsets of the members wanted in an item;
// none given: every member. mark and rewind, when given, keep and take back what add made of
// a page that is taken back.
class SomeMembers final : public ListSink {
 public:
  SomeMembers(const ListOperation& op, const std::vector<std::size_t>* places,
              std::function<void(const void*)> add, std::function<void()> mark = {},
              std::function<void()> rewind = {});
  ~SomeMembers() override;

  void BeginPage(bool first) override;
  bool Scan(JsonScanner& s) override;
  void TakeBack() override;
  void Take(void* item) override;

  // How many texts of the records read over were passed by without being checked again, for
  // tests.
  std::size_t Passed() const;

  // Reads each page while the next one is awaited (ListSink::ReadsWhileWaiting): for a
  // table, whose rows cost well beyond the check.
  void ReadWhileWaiting() { whileWaiting_ = true; }
  bool ReadsWhileWaiting() const override { return whileWaiting_; }
  uint64_t Rows() const override { return wanted_; }
  // Each item's wanted members read where places says they begin, nothing else read again:
  // for a text that this sink, or one that read as it does, has read with Note.
  bool ReadNoted(std::string_view text, const MemberPlaces& places) override;
  // Notes into places, as the items are read, where the members of places->rows begin and
  // where each item's members end.
  void Note(MemberPlaces* places) { places_ = places; }

 private:
  const ListOperation& op_;
  uint64_t wanted_ = ~uint64_t{0};
  std::function<void(const void*)> add_;
  std::function<void()> mark_, rewind_;
  std::unique_ptr<CheckedTexts> checked_;
  std::unique_ptr<std::byte[]> storage_;
  void* item_ = nullptr;  // the item's place in storage_
  bool whileWaiting_ = false;
  MemberPlaces* places_ = nullptr;
};

// The sink of whole records, decoded as the typed reply decodes them: each handed to take,
// which may move from it.
class Records final : public ListSink {
 public:
  explicit Records(std::function<void(void*)> take) : take_(std::move(take)) {}

  bool ReadsText() const override;
  bool Scan(JsonScanner& s) override;
  void Take(void* item) override;

 private:
  std::function<void(void*)> take_;
};

// Every item of op's list as records of T, op's item type.
template <class T>
base::Result<std::vector<T>> ReadRecords(const ListOperation& op, ClientInterface& client,
                                         const base::Context& ctx, const void* params,
                                         std::string_view selector) {
  std::vector<T> all;
  Records sink([&all](void* item) { all.push_back(std::move(*static_cast<T*>(item))); });
  if (base::Error err = ReadList(op, client, ctx, params, selector, sink)) return err;
  return all;
}

}  // namespace vyr::api
