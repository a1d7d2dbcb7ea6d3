// A large block of memory, its pages made present a part at a time.
#include "vyr/output/block.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace vyr::output {

namespace {

// Blocks come from the system a part at a time, each part's pages made present in one call
// as the text reaches it: a long document then costs a few calls instead of a page fault
// every few kilobytes, and a short one holds little more than its own size (at most a part).
constexpr std::size_t kBlockPart = 256 * 1024;
// Blocks of whole huge pages (from 2 MB: all but the first) are placed on huge-page bounds and
// offered to the kernel for huge pages: on a virtual machine the first touch of every small
// page costs a trap to the host, which is most of what holding a long document costs (a 2 MB
// block of small pages took 4 ms here, as one huge page 0.2 ms). A document that reaches them
// is long enough (1 MB held at least) that a huge page's rounding adds little to its memory;
// where the kernel declines, the pages come small as before.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

Block::Block(std::size_t capacity) {
  const bool huge = capacity >= kHugePage && capacity % kHugePage == 0;
  const std::size_t span = huge ? capacity + kHugePage : capacity;
  void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();  // as std::string would fail
  data_ = static_cast<char*>(p);
  capacity_ = capacity;
  if (!huge) return;
  // The mapping is made a huge page larger than the block, and what lies outside the
  // aligned block is given back.
  auto at = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = (at + kHugePage - 1) & ~(kHugePage - 1);
  std::size_t head = aligned - at;
  if (head > 0) munmap(p, head);
  if (span - head > capacity)
    munmap(reinterpret_cast<char*>(aligned) + capacity, span - head - capacity);
  data_ = reinterpret_cast<char*>(aligned);
#if defined(MADV_HUGEPAGE) && !defined(VYR_PLAIN)
  madvise(data_, capacity, MADV_HUGEPAGE);
#endif
}

Block::Block(Block&& o) noexcept
    : size(o.size), data_(o.data_), capacity_(o.capacity_), present_(o.present_) {
  o.data_ = nullptr;
  o.capacity_ = 0;
  o.size = 0;
  o.present_ = 0;
}

Block& Block::operator=(Block&& o) noexcept {
  if (this != &o) {
    if (data_ != nullptr) munmap(data_, capacity_);
    data_ = o.data_;
    capacity_ = o.capacity_;
    size = o.size;
    present_ = o.present_;
    o.data_ = nullptr;
    o.capacity_ = 0;
    o.size = 0;
    o.present_ = 0;
  }
  return *this;
}

Block::~Block() {
  if (data_ != nullptr) munmap(data_, capacity_);
}

std::size_t Block::Reserve(std::size_t n) {
  // The parts that n bytes reach first. Where the system cannot make pages present ahead
  // (before Linux 5.14), they come one fault at a time as they are written.
  if (n > present_) {
    std::size_t to = std::min((n + kBlockPart - 1) / kBlockPart * kBlockPart, capacity_);
#if defined(MADV_POPULATE_WRITE) && !defined(VYR_PLAIN)
    madvise(data_ + present_, to - present_, MADV_POPULATE_WRITE);
#endif
    present_ = to;
  }
  return present_;
}

void Block::Append(const char* p, std::size_t n) {
  Reserve(size + n);
  std::memcpy(data_ + size, p, n);
  size += n;
}

}  // namespace vyr::output
