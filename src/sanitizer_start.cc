// Linked into vyr in the sanitizer build only. Every start of that program reads megabytes it
// has not touched yet: the address sanitizer pads and registers the program's globals (and,
// where the undefined-behaviour checks report with messages, their many records), writing the
// shadow of .data, and at exit the leak check reads every writable segment of every module,
// the sanitizer run-times' own untouched .bss (some 12 MB) included. Taken a page fault at a
// time, that is thousands of faults a start, dear on a virtual machine, and the end-to-end
// tests start the program about a thousand times. So before the sanitizer's registration runs,
// the pages are mapped in one call per range instead: the same pages, holding the same bytes,
// with nothing checked differently. A kernel without these madvise requests refuses them, and
// the program starts as before.
#include <link.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Pages {
  std::uintptr_t begin;
  std::uintptr_t end;
};

Pages Around(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t page) {
  return {begin & ~(page - 1), (end + page - 1) & ~(page - 1)};
}

void Advise(Pages p, int advice) {
  if (p.end > p.begin) {
    // Only a hint: a refusal leaves the pages to be faulted in as they are touched.
    (void)::madvise(reinterpret_cast<void*>(p.begin), p.end - p.begin, advice);
  }
}

int MapWritableSegments(dl_phdr_info* info, std::size_t, void*) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  std::size_t scale = 0;
  std::size_t offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  const bool program = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0 || ph.p_memsz == 0) continue;
    const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    const std::uintptr_t end = begin + ph.p_memsz;
    // Read by the leak check at exit; written pages are copied on write as before.
    Advise(Around(begin, end, page), MADV_POPULATE_READ);
    // The program's own globals are the ones the sanitizer registers, poisoning the shadow of
    // the padding between them all through the segment.
    if (program) {
      Advise(Around((begin >> scale) + offset, (end >> scale) + offset, page), MADV_POPULATE_WRITE);
    }
  }
  return 0;
}

// Priority 98: before the sanitizer's global registration, which runs at 99, and after its
// run-time has started (it starts from the pre-initialisers).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wprio-ctor-dtor"
__attribute__((constructor(98))) void MapAhead() {
  ::dl_iterate_phdr(MapWritableSegments, nullptr);
}
#pragma GCC diagnostic pop

}  // namespace
