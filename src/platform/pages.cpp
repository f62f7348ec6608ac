#include "platform/pages.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quilm::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;
// Below this a block is a few pages, often of memory the allocator holds
// already: the request would cost more than the faults it saves.
constexpr std::size_t kPresentAtOnce = std::size_t{64} * 1024;

// A sanitizer checks the bounds of blocks of their own only.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define QUILM_PAGE_POOL 1
#endif
#else
#define QUILM_PAGE_POOL 1
#endif
#endif

#if defined(QUILM_PAGE_POOL)
// The pool's room: this many times the expected use, and this much more.
constexpr std::size_t kRoomFactor = 4;
constexpr std::size_t kRoomFloor = std::size_t{64} * 1024 * 1024;
// The room of a small translation: more than its blocks below 2 MiB (the
// source and the arenas' chunks up to 1 MiB) come to.
constexpr std::size_t kSmallRoom = std::size_t{8} * 1024 * 1024;
// From this expected use on, each arena has a zone of its own.
constexpr std::size_t kZonedFrom = std::size_t{4} * 1024 * 1024;
// Past this no room could be had anyway; below it the room's size does not wrap.
constexpr std::size_t kLargestExpectation = std::numeric_limits<std::size_t>::max() / 64;
constexpr std::size_t kPoolAlignment = 64;
#endif

#if defined(__linux__)
// Older headers lack the name; an older kernel refuses the advice, and the
// pages then come by faults as before.
#if !defined(MADV_POPULATE_WRITE)
constexpr int MADV_POPULATE_WRITE = 23;
#endif

std::uintptr_t Page_size() noexcept {
  static const std::uintptr_t size = [] {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::uintptr_t>(page) : std::uintptr_t{4096};
  }();
  return size;
}
#endif

} // namespace

void PagesFree::operator()(std::byte *block) const noexcept {
  if (alignment != kPooled && alignment != kPooledOnHugePages)
    ::operator delete (block, std::align_val_t{alignment});
}

bool On_huge_pages(const Pages &block) noexcept {
  const std::size_t alignment = block.get_deleter().alignment;
  return alignment == kHugePage || alignment == PagesFree::kPooledOnHugePages;
}

Pages Reserve_pages(std::size_t size) {
  const std::size_t alignment = size >= kHugePage ? kHugePage : alignof(std::max_align_t);
  Pages block(static_cast<std::byte *>(::operator new (size, std::align_val_t{alignment})),
              PagesFree{alignment});
#if defined(MADV_HUGEPAGE)
  // Advice only: without huge pages the block works the same.
  if (alignment == kHugePage) madvise(block.get(), size & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
  return block;
}

Pages Allocate_pages(std::size_t size) {
  Pages block = Reserve_pages(size);
  if (size >= kPresentAtOnce) Make_present(block.get(), size);
  return block;
}

void Make_present(std::byte *from, std::size_t size) noexcept {
#if defined(__linux__)
  if (size == 0) return;
  // Every page holding a byte of the stretch is mapped and writable, the first
  // and the last too, though they may hold other blocks' bytes.
  const std::uintptr_t page = Page_size();
  const auto start = reinterpret_cast<std::uintptr_t>(from) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(from) + size + page - 1) & ~(page - 1);
  madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)size;
#endif
}

void Return_pages(std::byte *from, std::size_t size, bool on_huge_pages) noexcept {
#if defined(__linux__)
  const std::uintptr_t unit = on_huge_pages ? std::uintptr_t{kHugePage} : Page_size();
  const auto first = reinterpret_cast<std::uintptr_t>(from);
  const std::uintptr_t start = (first + unit - 1) & ~(unit - 1);
  const std::uintptr_t end = (first + size) & ~(unit - 1);
  if (start < end) madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
#else
  (void)from;
  (void)size;
  (void)on_huge_pages;
#endif
}

bool Pools_have_room() noexcept {
#if defined(QUILM_PAGE_POOL)
  return true;
#else
  return false;
#endif
}

Pages PagePool::Reserve(std::size_t size, unsigned zone) {
#if defined(QUILM_PAGE_POOL)
  if (!reserved_) New_region();
  Zone &z = zones_[zoned_ ? zone : 0];
  // A small translation that asks for a block of 2 MiB (a chunk or a table)
  // has grown past what it was expected to use: from then on each block is
  // one of its own, huge pages from 2 MiB on, so that no huge page over the
  // end of a small zone adds to the peak.
  if (!zoned_ && size >= kHugePage) z.cursor = nullptr;
  const std::size_t rounded = (size + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
  if (z.cursor != nullptr && rounded >= size && rounded <= static_cast<std::size_t>(z.end - z.cursor)) {
    std::byte *const block = z.cursor;
    if (block == z.start && zoned_) Advise(z, &z == zones_ ? expected_ : 0, block + size);
    z.cursor += rounded;
    if (zoned_ && block <= z.small_from && block + size >= z.small_to && z.small_from != z.small_to) {
      // The first block in the stretch on small pages covers it whole: the
      // zone goes on past it.
#if defined(MADV_HUGEPAGE)
      madvise(z.small_from, static_cast<std::size_t>(z.small_to - z.small_from), MADV_HUGEPAGE);
#endif
      z.small_from = z.end;
      z.small_to = z.end;
    }
    const bool on_huge_pages = block + size <= z.small_from || block >= z.small_to;
    return Pages(block, PagesFree{on_huge_pages ? PagesFree::kPooledOnHugePages : PagesFree::kPooled});
  }
#else
  (void)zone;
#endif
  return Reserve_pages(size);
}

Pages PagePool::Allocate(std::size_t size, unsigned zone) {
  Pages block = Reserve(size, zone);
#if defined(QUILM_PAGE_POOL) && defined(MADV_HUGEPAGE)
  const Zone &z = zones_[zoned_ ? zone : 0];
  std::byte *const end = block.get() + size;
  auto *const last =
      reinterpret_cast<std::byte *>(reinterpret_cast<std::uintptr_t>(end) & ~std::uintptr_t{kHugePage - 1});
  if (zoned_ && block.get_deleter().alignment == PagesFree::kPooledOnHugePages && block.get() != z.start &&
      block.get() < last && last < end && end <= z.end) {
    // A block written whole (a long literal's bytes) is known to end here,
    // and what follows it may never come: the huge page it ends in, which
    // nothing has touched yet, would be mostly unused. Small pages for it.
    // (The zone's first block, the source, is followed by the records.) The
    // blocks carved into that page are still told to lie on huge pages: they
    // then come by faults, a page at a time.
    madvise(last, std::min(kHugePage, static_cast<std::size_t>(z.end - last)), MADV_NOHUGEPAGE);
    block.get_deleter().alignment = PagesFree::kPooled;
  }
#endif
  if (size >= kPresentAtOnce) Make_present(block.get(), size);
  return block;
}

std::size_t PagePool::Chunk_size(std::size_t size, std::size_t at_least, unsigned zone) const noexcept {
#if defined(QUILM_PAGE_POOL)
  if (!zoned_) return size;
  const Zone &z = zones_[zone];
  if (z.cursor == nullptr || z.cursor >= z.small_from || z.small_from == z.small_to) return size;
  // Before the stretch, or covering it as Reserve tells: kept.
  const auto before = static_cast<std::size_t>(z.small_from - z.cursor);
  const std::size_t rounded = (size + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
  if (rounded <= before || size >= static_cast<std::size_t>(z.small_to - z.cursor) || before <= at_least)
    return size;
  return before;
#else
  (void)at_least;
  (void)zone;
  return size;
#endif
}

void PagePool::Expect(std::size_t bytes) noexcept {
  if (!reserved_) expected_ = bytes;
}

void PagePool::New_region() {
  reserved_ = true;
#if defined(QUILM_PAGE_POOL)
  const std::size_t expected = std::min(expected_, kLargestExpectation);
  // A small translation's blocks share the huge pages of its expected use,
  // and past them are blocks of their own: the last huge page of a zone may
  // be mostly unused, and one is a large part of its memory. A larger one
  // has a zone for each arena, with room for several times the whole
  // expected use in each (address space costs nothing until it is touched;
  // a translation that outgrows a zone goes on with blocks of their own).
  zoned_ = expected >= kZonedFrom;
  const std::size_t huge = expected & ~(kHugePage - 1);
  if (huge == 0) return;
  const std::size_t room =
      zoned_ ? (kRoomFactor * expected + kRoomFloor + kHugePage - 1) & ~(kHugePage - 1) : kSmallRoom;
  const std::size_t size = (zoned_ ? kZones : 1) * room + kHugePage;
  void *const mapped =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return;
  region_ = static_cast<std::byte *>(mapped);
  region_size_ = size;
  auto *start = reinterpret_cast<std::byte *>((reinterpret_cast<std::uintptr_t>(mapped) + kHugePage - 1) &
                                              ~std::uintptr_t{kHugePage - 1});
  for (Zone &z : zones_) {
    z.start = start;
    z.cursor = start;
    z.end = start + room;
    z.small_from = z.end;
    z.small_to = z.end;
    if (!zoned_) {
      // Huge pages as far as the expected use covers whole ones; small ones
      // past that, also where the system would give huge pages unasked.
      z.small_from = start + huge;
#if defined(MADV_HUGEPAGE)
      madvise(start, huge, MADV_HUGEPAGE);
      madvise(z.small_from, room - huge, MADV_NOHUGEPAGE);
#endif
      break;
    }
    start += room;
  }
#endif
}

void PagePool::Advise(Zone &zone, std::size_t expected, const std::byte *first_end) noexcept {
#if defined(QUILM_PAGE_POOL)
  // Huge pages for each whole 2 MiB that the zone is expected to use. Past
  // that, small ones for the next 2 MiB, and for the rest of the zone's first
  // block: the blocks may end there, where the last huge page would be mostly
  // unused. Past them the zone has used as much as an arena whose chunks
  // became blocks of 2 MiB and more, of their own on huge pages, and so
  // huge pages again.
  const auto room = static_cast<std::size_t>(zone.end - zone.start);
  const std::size_t small_from = std::min(room, expected & ~(kHugePage - 1));
  const auto first = static_cast<std::size_t>(first_end - zone.start);
  const std::size_t small_to =
      std::min(room, std::max(small_from + kHugePage, (first + kHugePage - 1) & ~(kHugePage - 1)));
  zone.small_from = zone.start + small_from;
  zone.small_to = zone.start + small_to;
#if defined(MADV_HUGEPAGE)
  // Small pages asked for too, where the system would give huge ones unasked.
  if (small_from != 0) madvise(zone.start, small_from, MADV_HUGEPAGE);
  if (small_to != small_from) madvise(zone.small_from, small_to - small_from, MADV_NOHUGEPAGE);
  if (small_to != room) madvise(zone.small_to, room - small_to, MADV_HUGEPAGE);
#endif
#else
  (void)zone;
  (void)expected;
  (void)first_end;
#endif
}

void PagePool::Release() noexcept {
#if defined(QUILM_PAGE_POOL)
  if (region_ != nullptr) munmap(region_, region_size_);
#endif
  region_ = nullptr;
  region_size_ = 0;
  reserved_ = false;
  zoned_ = false;
  expected_ = 0;
  for (Zone &z : zones_) z = Zone{};
}

} // namespace quilm::platform
