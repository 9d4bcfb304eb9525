#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace velmora::huge_pages {

// Buffers at least this large are worth the hint below.
inline constexpr std::size_t kWorthFrom = std::size_t{4} << 20;

// A large buffer written once into fresh memory page by page: asking for huge pages on the
// aligned part of its reservation turns thousands of page faults into a few. A hint only.
inline void advise(const char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// Makes the pages of `size` bytes from `data` at once (the last one when it is whole), as
// the buffer is about to be written there: one call instead of a fault per page, which costs
// far more on some virtual machines. Contents are left as they are. A hint only.
inline void populate(const char* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace velmora::huge_pages
