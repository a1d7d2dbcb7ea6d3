// A long held list indented on two threads at once: the text is cut into parts at the ends of
// its pages, where the indent begins afresh one level deep, and a second thread indents some of
// the parts into memory of its own while this one indents the others straight to the writer
// and writes the second thread's parts out in their places.
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>

#include "vyr/output/json.h"

namespace vyr::output {

namespace {

// Below this much held text (a list of some 15,000 servers) one thread indents it in less time
// than a second one takes to start and to get the memory it writes into.
constexpr std::size_t kInPartsFrom = 8 * 1024 * 1024;
// The held text of a part, about: the indented form of one is several times as long, and two
// of them are held at a time.
constexpr std::size_t kPartText = 64 * 1024;
// The first block of a held part; it grows by blocks of HeldText::Block::kHuge.
constexpr std::size_t kFirstPartBlock = 1024 * 1024;

}  // namespace

void JsonEncoder::Settle() {
  if (!WritesTextAsRead() || sink_ != nullptr) return;
  // Only between two elements of the outermost array is the indent's state known.
  if (counts_.size() != 1 || counts_.back() == 0 || afterKey_) return;
  settled_.push_back(held_.End());
}

// The second thread's side: the parts it indents, into one of two held texts each, which the
// writing thread gives back once written.
class JsonEncoder::Parts {
 public:
  Parts(const JsonEncoder& e, const std::vector<Settled>& cuts) : e_(e), cuts_(cuts) {
    // The second thread's parts, and the held text each goes into: every other part. Its two
    // held texts are reused, their pages present after its first two parts, and this thread
    // also writes every part out, so the second one keeps up with half.
    slot_.assign(Count(), kMine);
    std::size_t k = 0;
    for (std::size_t i = 0; i < Count(); ++i) {
      if (i % 2 == 1) slot_[i] = k++ % 2;
    }
  }
  // Whether part i is the second thread's.
  bool Theirs(std::size_t i) const { return slot_[i] != kMine; }
  ~Parts() {
    if (!started_) return;
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    pthread_join(thread_, nullptr);
  }
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;

  // Starts the thread with every signal blocked, so that signals keep going to the thread
  // that handles them; false when there is no thread to be had.
  bool Start() {
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    started_ = pthread_create(&thread_, nullptr, &Parts::main, this) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started_;
  }

  // Waits for part i (one of the second thread's) and writes it to w, err the write's
  // failure. False, with nothing written, when the second thread could not indent it for want
  // of memory: that part and every part after it are then the caller's.
  bool WritePart(std::size_t i, base::Writer& w, base::Error& err) {
    Held& h = held_[slot_[i]];
    {
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [&] { return h.part == i || lost_; });
      if (h.part != i) return false;
    }
    for (const Block& b : h.blocks) {
      if (b.size == 0) break;
      if ((err = w.Write(std::string_view(b.data(), b.size)))) break;
    }
    {
      std::lock_guard<std::mutex> l(m_);
      h.part = kFree;
    }
    cv_.notify_all();
    return true;
  }

  // The parts: from cut i - 1 (the start for the first) to cut i (the end for the last).
  std::size_t Count() const { return cuts_.size() + 1; }
  // Feeds part i to out, with the indented forms of the repeated values in indented.
  void Indent(std::size_t i, JsonIndenter& out,
              std::vector<JsonIndenter::Indented>& indented) const {
    Settled from = i == 0 ? Settled{} : cuts_[i - 1];
    Settled to = i + 1 < Count() ? cuts_[i] : e_.held_.End();
    e_.held_.EachPieceBetween(from, to, [&](std::string_view piece, int64_t kept) {
      out.FeedPiece(piece, kept, indented);
      return true;
    });
  }

 private:
  using Block = HeldText::Block;
  static constexpr std::size_t kFree = static_cast<std::size_t>(-1);

  // A part's indented text, each write kept whole.
  struct Held final : base::Writer {
    base::Error Write(std::string_view data) override {
      while (!data.empty()) {
        if (used == blocks.size()) {
          std::size_t cap = blocks.empty() ? kFirstPartBlock : Block::kHuge;
          blocks.emplace_back(std::max(cap, data.size()));
        }
        Block& b = blocks[used];
        if (b.capacity() - b.size < data.size()) {
          ++used;
          continue;
        }
        b.Append(data.data(), data.size());
        break;
      }
      return {};
    }
    void Clear() {
      for (Block& b : blocks) b.size = 0;
      used = 0;
    }
    std::vector<Block> blocks;  // kept for the next part, their pages present
    std::size_t used = 0;       // the block being filled
    std::size_t part = kFree;   // the part it holds, under the lock
  };
  // The held text to write into next, as the indenter's writer.
  struct Into final : base::Writer {
    base::Error Write(std::string_view data) override { return to->Write(data); }
    Held* to = nullptr;
  };

  static constexpr std::size_t kMine = 2;
  std::vector<std::size_t> slot_;  // per part: the held text of a part of the second thread's

  static void* main(void* self) {
    auto* parts = static_cast<Parts*>(self);
    try {
      parts->run();
    } catch (const std::bad_alloc&) {
      // Nothing may leave the thread; the part it was on never counts as done.
      {
        std::lock_guard<std::mutex> l(parts->m_);
        parts->lost_ = true;
      }
      parts->cv_.notify_all();
    }
    return nullptr;
  }

  void run() {
    Into into;
    const std::vector<std::string>& keys = e_.held_.KeyTexts();
    // Each part after the first starts one level deep, between two elements.
    JsonIndenter out(into, keys.empty() ? nullptr : keys.data(), 1);
    std::vector<JsonIndenter::Indented> indented(e_.held_.Kept());
    for (std::size_t i = 0; i < Count(); ++i) {
      if (!Theirs(i)) continue;
      Held& h = held_[slot_[i]];
      {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return stop_ || h.part == kFree; });
        if (stop_) return;
      }
      h.Clear();
      into.to = &h;
      Indent(i, out, indented);
      // A held text takes every write.
      static_cast<void>(out.Finish({}));
      {
        std::lock_guard<std::mutex> l(m_);
        h.part = i;
      }
      cv_.notify_all();
    }
  }

  const JsonEncoder& e_;
  const std::vector<Settled>& cuts_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;  // under the lock: the writing ended early
  bool lost_ = false;  // under the lock: the second thread stopped for want of memory
  pthread_t thread_{};
  bool started_ = false;
  Held held_[2];
};

bool JsonEncoder::writeInParts(base::Writer& w, std::string_view suffix, base::Error& err) const {
  if (held_.Size() < kInPartsFrom || settled_.empty()) return false;
  // The cuts: settled points about kPartText apart.
  std::vector<Settled> cuts;
  std::size_t cut = 0;
  for (const Settled& s : settled_) {
    if (s.at < cut + kPartText) continue;
    cuts.push_back(s);
    cut = s.at;
  }
  if (cuts.empty()) return false;
  Parts parts(*this, cuts);
  if (!parts.Start()) return false;
  const std::vector<std::string>& keys = held_.KeyTexts();
  JsonIndenter out(w, keys.empty() ? nullptr : keys.data());
  std::vector<JsonIndenter::Indented> indented(held_.Kept());
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    bool last = i + 1 == parts.Count();
    if (parts.Theirs(i) && parts.WritePart(i, w, err)) {
      if (!err && last && !suffix.empty()) err = w.Write(suffix);
    } else {
      parts.Indent(i, out, indented);
      err = out.Finish(last ? suffix : std::string_view());
    }
    if (err) break;
  }
  return true;
}

}  // namespace vyr::output
