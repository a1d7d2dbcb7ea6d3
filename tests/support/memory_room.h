// Memory that runs out on purpose, for the tests of what a run does when it cannot have what it
// needs. Only for a child process (fork) of its own: what is taken is never given back.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace vyr::testing {

// The address space this process has mapped, in bytes.
inline std::size_t MappedBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

namespace detail {
inline void* volatile taken = nullptr;  // the blocks LeaveRoom takes, chained
}  // namespace detail

// Leaves room bytes of address space for allocations to have, and nothing in the free memory
// of the heap: the address space is capped where it is mapped now, the heap's free memory is
// taken in blocks ever smaller, and then the cap is raised by room. Whatever the tests before
// left in the heap, what an allocation can have then is the same.
inline void LeaveRoom(std::size_t room) {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = MappedBytes();
  setrlimit(RLIMIT_AS, &limit);
  for (std::size_t size = std::size_t{64} << 10; size >= sizeof(void*); size /= 2) {
    while (void* p = std::malloc(size)) {
      *static_cast<void**>(p) = detail::taken;
      detail::taken = p;
    }
  }
  limit.rlim_cur = MappedBytes() + room;
  setrlimit(RLIMIT_AS, &limit);
}

}  // namespace vyr::testing
