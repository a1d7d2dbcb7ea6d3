#include "output/parts.h"

#include <algorithm>
#include <csignal>
#include <new>

namespace vyr::output::detail {

namespace {

// The first block of a held part; it grows by blocks of Block::kHuge.
constexpr std::size_t kFirstPartBlock = 1024 * 1024;

}  // namespace

Parts::Parts(std::size_t count, Writing theirs) : theirs_(std::move(theirs)) {
  // The second thread's parts, and the held text each goes into: every other part. Its two
  // held texts are reused, their pages present after its first two parts, and this thread
  // also writes every part out, so the second one keeps up with half.
  slot_.assign(count, kMine);
  std::size_t k = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 2 == 1) slot_[i] = k++ % 2;
  }
}

Parts::~Parts() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;
  }
  cv_.notify_all();
  pthread_join(thread_, nullptr);
}

bool Parts::Start() {
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  started_ = pthread_create(&thread_, nullptr, &Parts::main, this) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started_;
}

bool Parts::WritePart(std::size_t i, base::Writer& w, base::Error& err) {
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
  if (!err) err = h.err;
  {
    std::lock_guard<std::mutex> l(m_);
    h.part = kFree;
  }
  cv_.notify_all();
  return true;
}

base::Error Parts::Held::Write(std::string_view data) {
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

void Parts::Held::Clear() {
  for (Block& b : blocks) b.size = 0;
  used = 0;
  err = {};
}

void* Parts::main(void* self) {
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

void Parts::run() {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (!Theirs(i)) continue;
    Held& h = held_[slot_[i]];
    {
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [&] { return stop_ || h.part == kFree; });
      if (stop_) return;
    }
    h.Clear();
    h.err = theirs_(i, h);
    {
      std::lock_guard<std::mutex> l(m_);
      h.part = i;
    }
    cv_.notify_all();
  }
}

}  // namespace vyr::output::detail
