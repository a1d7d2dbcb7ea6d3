#include "vyr/api/list_read.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "vyr/api/client.h"
#include "vyr/api/error.h"
#include "vyr/api/record.h"
#include "vyr/api/record_partial.h"
#include "vyr/api/reply.h"
#include "vyr/api/scan.h"
#include "vyr/base/errors.h"
#include "vyr/base/plain.h"
#include "vyr/output/held_list.h"
#include "vyr/output/json.h"

namespace vyr::api {

namespace {

// A list whose every page names a larger next page would never end, its items held all the
// while. Far beyond any account, a list stops at this many items, or pages (full pages of
// that many items; a list of small pages reaches it sooner).
constexpr std::size_t kMaxListItems = 100'000;
constexpr int64_t kMaxListPages = 2'000;

// Whether a list's pages are checked before their sink reads them, so that the sink reads
// each one while the next is awaited (see readPage).
constexpr bool kCheckFirst = !base::kPlain;

// A reply's payload for as long as a page is read.
class Reply {
 public:
  explicit Reply(const ListOperation& op) : op_(op), p_(op.makeReply()) {}
  ~Reply() { op_.dropReply(p_); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  void* get() const { return p_; }

 private:
  const ListOperation& op_;
  void* p_;
};

// A page that has passed its check (see readPage), whose items the sink is still to read, with
// where the check found the members the sink reads.
struct Deferred {
  HttpResponse resp;
  MemberPlaces places;
  bool first = false;
  bool pending = false;
  base::Error err;  // what reading it gave, where it failed
};

// The sink reads a page that passed its check: from the places noted in its text, else decoded.
void readDeferred(const ListOperation& op, ClientInterface& client, ListSink& sink, Deferred& d) {
  d.pending = false;
  sink.BeginPage(d.first);
  if (sink.ReadNoted(d.resp.body, d.places)) {
    client.Reuse(std::move(d.resp.body));
    return;
  }
  sink.TakeBack();
  Reply reply(op);
  if (base::Error err = op.parse(std::move(d.resp), reply.get())) {
    d.err = err;
    return;
  }
  const std::size_t n = op.count(reply.get());
  for (std::size_t i = 0; i < n; ++i) sink.Take(op.at(reply.get(), i));
}

// One page: from the text where the sink reads it and the reply is the success one in JSON,
// else decoded and its items handed over. With a checker (a sink that reads the items over as
// decoding reads them, keeping none, noting into checking where the members the sink reads
// begin), a page whose text passes it is what the pages end with at once, and the sink reads it
// later from those places (into deferred): while the reply of the next page is awaited, or once
// the list has ended. The request for the next page goes out only after a page has passed, as
// before; a page that does not pass is read as it always was. The page read before this one, if
// it waits in deferred, is read while this one's reply comes.
base::Result<PageEnd> readPage(const ListOperation& op, ClientInterface& client,
                               const base::Context& ctx, const void* params, const ListAsk& ask,
                               ListSink& sink, bool first, SomeMembers* checker = nullptr,
                               MemberPlaces* checking = nullptr, Deferred* deferred = nullptr) {
  const bool handed = deferred != nullptr && deferred->pending;
  if (handed) {
    client.Meanwhile(
        [&op, &client, &sink, deferred] { readDeferred(op, client, sink, *deferred); });
  }
  base::Result<HttpResponse> resp = op.send(client, ctx, params, ask);
  if (handed) {
    // Work the sender never reached (the request failed before it was sent) is taken back,
    // and read here, as it is where the sender did not wait.
    client.Meanwhile(nullptr);
    if (deferred->pending) readDeferred(op, client, sink, *deferred);
    // A page read before this one fails first.
    if (deferred->err) return deferred->err;
  }
  if (!resp.ok()) return resp.error();
  const std::size_t bytes = resp->body.size();
  if (checker != nullptr && resp->status == op.success && IsJSONReply(*resp)) {
    Reply reply(op);
    std::size_t count = 0;
    checking->Clear();
    if (ScanPage(op, resp->body, reply.get(), *checker, count)) {
      PageEnd end{count, op.next(reply.get()), bytes};
      deferred->resp = std::move(*resp);
      std::swap(deferred->places, *checking);
      deferred->first = first;
      deferred->pending = true;
      return end;
    }
  }
  sink.BeginPage(first);
  // The plain build reads every page the record way.
  if (!base::kPlain && sink.ReadsText() && resp->status == op.success && IsJSONReply(*resp)) {
    Reply reply(op);
    std::size_t count = 0;
    if (ScanPage(op, resp->body, reply.get(), sink, count)) {
      client.Reuse(std::move(resp->body));
      return PageEnd{count, op.next(reply.get()), bytes};
    }
    sink.TakeBack();
  }
  Reply reply(op);
  if (base::Error err = op.parse(std::move(*resp), reply.get())) return err;
  const std::size_t n = op.count(reply.get());
  for (std::size_t i = 0; i < n; ++i) sink.Take(op.at(reply.get(), i));
  return PageEnd{n, op.next(reply.get()), bytes};
}

// Storage for one item of op's type.
std::unique_ptr<std::byte[]> itemStorage(const ListOperation& op, void*& item) {
  std::size_t size = op.itemSize + op.itemAlign;
  auto storage = std::make_unique<std::byte[]>(size);
  void* at = storage.get();
  item = std::align(op.itemAlign, op.itemSize, at, size);
  return storage;
}

}  // namespace

bool ScanPage(const ListOperation& op, std::string_view text, void* payload, ListSink& sink,
              std::size_t& count) {
  const std::span<const Field> fields = op.reply();
  return ReadItems(
      text, payload, fields, fields[op.items].member(payload),
      [](JsonScanner& s, void* a) { return static_cast<ListSink*>(a)->Scan(s); }, &sink, count);
}

base::Error EachPage(const std::function<base::Result<PageEnd>(int64_t page)>& fetch) {
  int64_t page = 1;
  std::size_t items = 0;
  std::size_t bytes = 0;
  for (int64_t pages = 1;; ++pages) {
    base::Result<PageEnd> end = fetch(page);
    if (!end.ok()) return end.error();
    items += end->items;
    if (items > kMaxListItems) {
      return base::Errorf("the API's list is too long (more than {} items)", kMaxListItems);
    }
    // Each page is below the reply limit, but pages of large items reach the memory of the
    // machine long before the item and page counts: what the pages hold together is bounded
    // by their text.
    bytes += end->bytes;
    if (bytes > kMaxListBytes) {
      return base::Errorf("the API's list is too long (more than {} MiB)", kMaxListBytes >> 20);
    }
    if (end->items == 0 || !end->next || *end->next <= page) return {};
    if (pages == kMaxListPages) {
      return base::Errorf("the API's list is too long (more than {} pages)", kMaxListPages);
    }
    page = *end->next;
  }
}

base::Error ReadList(const ListOperation& op, ClientInterface& client, const base::Context& ctx,
                     const void* params, std::string_view selector, ListSink& sink) {
  ListAsk ask{op.selects ? selector : std::string_view()};
  if (!op.pages) return readPage(op, client, ctx, params, ask, sink, true).error();
  // A sink that asks for it reads each page while the next one is on its way: each page is
  // checked first, as decoding reads it, noting where the members the sink reads begin
  // (kCheckFirst; the plain build reads every page the record way, at once).
  std::optional<SomeMembers> checker;
  static const std::vector<std::size_t> kNoMembers;
  Deferred deferred;
  MemberPlaces checking;
  if (kCheckFirst && sink.ReadsText() && sink.ReadsWhileWaiting()) {
    checker.emplace(op, &kNoMembers, [](const void*) {});
    checking.rows = sink.Rows();
    deferred.places.rows = checking.rows;
    checker->Note(&checking);
  }
  base::Error err = EachPage([&](int64_t page) -> base::Result<PageEnd> {
    const bool first = ask.page == 0;
    ask.page = page;
    return readPage(op, client, ctx, params, ask, sink, first, checker ? &*checker : nullptr,
                    &checking, &deferred);
  });
  // The last page, or the one after which the list stopped at a bound.
  if (deferred.pending) readDeferred(op, client, sink, deferred);
  if (deferred.err) return deferred.err;
  return err;
}

// ---- the JSON of the items ----

struct JsonItems::State {
  output::JsonEncoder::Mark mark;
  std::unique_ptr<std::byte[]> storage;
  void* zero = nullptr;  // the item a null reads as
};

JsonItems::JsonItems(const ListOperation& op, output::JsonEncoder& e)
    : op_(op), e_(e), state_(std::make_unique<State>()) {}

JsonItems::~JsonItems() {
  if (state_->zero != nullptr) op_.dropItem(state_->zero);
}

void JsonItems::BeginPage(bool first) {
  // The pages before this one are checked and final: a held list may begin its indent afresh
  // where they end.
  if (output::HeldList* held = e_.Held(); held != nullptr && !first) held->Settle();
  state_->mark = e_.Here();
}

bool JsonItems::Scan(JsonScanner& s) {
  if (s.Null()) {
    if (state_->zero == nullptr) {
      state_->storage = itemStorage(op_, state_->zero);
      op_.makeItem(state_->zero);
    }
    EncodeRecord(e_, state_->zero, op_.item());
    return true;
  }
  return TranscodeRecord(s, e_, op_.item());
}

void JsonItems::TakeBack() { e_.Rewind(state_->mark); }

void JsonItems::Take(void* item) { EncodeRecord(e_, item, op_.item()); }

// ---- items read in part ----

SomeMembers::SomeMembers(const ListOperation& op, const std::vector<std::size_t>* places,
                         std::function<void(const void*)> add, std::function<void()> mark,
                         std::function<void()> rewind)
    : op_(op),
      add_(std::move(add)),
      mark_(std::move(mark)),
      rewind_(std::move(rewind)),
      checked_(std::make_unique<CheckedTexts>()) {
  storage_ = itemStorage(op_, item_);
  if (places != nullptr) {
    op_.makeItem(item_);
    wanted_ = MembersAt(item_, op_.item(), *places);
    op_.dropItem(item_);
  }
}

SomeMembers::~SomeMembers() = default;

void SomeMembers::BeginPage(bool) {
  if (mark_) mark_();
}

bool SomeMembers::Scan(JsonScanner& s) {
  // A null item reads as the new record.
  op_.makeItem(item_);
  const bool read = s.Null() || ScanRecordMembers(s, item_, op_.item(), wanted_, nullptr,
                                                  checked_.get(), places_);
  if (read) add_(item_);
  op_.dropItem(item_);
  if (places_ != nullptr) places_->ends.push_back(places_->members.size());
  return read;
}

bool SomeMembers::ReadNoted(std::string_view text, const MemberPlaces& places) {
  // The places of other members than these would leave some of them unread.
  if (places.rows != wanted_) return false;
  const std::span<const Field> fields = op_.item();
  JsonScanner s(text);
  std::size_t m = 0;
  for (const std::size_t end : places.ends) {
    op_.makeItem(item_);
    bool read = true;
    for (; read && m < end; ++m) {
      const auto [row, at] = places.members[m];
      s.Seek(text.data() + at);
      read = fields[row].ops->scan(s, fields[row].member(item_));
    }
    if (read) add_(item_);
    op_.dropItem(item_);
    if (!read) return false;
  }
  return true;
}

void SomeMembers::TakeBack() {
  if (rewind_) rewind_();
}

void SomeMembers::Take(void* item) { add_(item); }

std::size_t SomeMembers::Passed() const { return checked_->Passed(); }

// ---- whole records ----

bool Records::ReadsText() const { return false; }
bool Records::Scan(JsonScanner&) { return false; }
void Records::Take(void* item) { take_(item); }

}  // namespace vyr::api
