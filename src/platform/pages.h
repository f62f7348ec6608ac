// Large blocks of memory for one translation: the source text, the arenas'
// chunks and the name tables' slots. Fresh memory costs a page fault per page the first time it is
// touched, so a block of 2 MiB or more is aligned to 2 MiB and, where the
// system has them, backed by huge pages: filling it then costs few faults and
// releasing it few unmappings.
#pragma once

#include <cstddef>
#include <memory>

namespace quilm::platform {

struct PagesFree {
  // Of a block of its own; kPooled or kPooledOnHugePages for a block of a
  // PagePool, which frees it with the others.
  std::size_t alignment;
  void operator()(std::byte *block) const noexcept;

  static constexpr std::size_t kPooled = 0;
  static constexpr std::size_t kPooledOnHugePages = 1;
};
using Pages = std::unique_ptr<std::byte[], PagesFree>;

// Whether the block lies on huge pages (where the system gives them): its
// pages need not be made present ahead.
bool On_huge_pages(const Pages &block) noexcept;

// An uninitialised block of `size` bytes that the caller writes whole at once
// (the source read into it, a name table's slots cleared): its pages are made
// present in one request, which costs less than a fault for each. Throws
// std::bad_alloc.
Pages Allocate_pages(std::size_t size);

// The same block, its pages left to come as they are first touched: for one
// that fills up as it is used (an arena's chunk), see Make_present.
Pages Reserve_pages(std::size_t size);

// Advice only: makes the pages holding the `size` bytes at `from` present, as
// writing them would, so that a stretch about to be written costs one request
// instead of a fault a page. Their contents stay as they are.
void Make_present(std::byte *from, std::size_t size) noexcept;

// Advice only: the memory of the whole pages among the `size` bytes at `from`
// goes back to the system, for a stretch of a block that is read no more (an
// arena's block that has moved): the bytes of those pages read as zero after,
// or, where the platform has no such call, keep what they held. The pages
// that the stretch shares with other bytes stay as they are. On a block on
// huge pages (`on_huge_pages`) only whole huge pages go: a part of one would
// split it and return little.
void Return_pages(std::byte *from, std::size_t size, bool on_huge_pages) noexcept;

// Whether a PagePool has memory of its own in this build: not where the
// platform has no use for it, nor under a sanitizer, which checks blocks of
// their own.
bool Pools_have_room() noexcept;

// The blocks of one translation (the source in file mode, the arenas'
// chunks), carved one behind the other from one reservation sized from the
// expected use (`Expect`), on huge pages, and released together. Blocks of
// their own take small pages below 2 MiB and for each tail past a whole
// 2 MiB, and in this system a small page costs about five times its share of
// a huge page, to make present and again to release: a small program paid
// more per MB than a large one. A large translation's reservation has a zone
// for each arena, its blocks end to end, so that an arena's chunks join into
// one: huge pages for each whole 2 MiB of the expected use (in the first
// zone, which holds the source), small ones for the 2 MiB past it or past
// the zone's first block, where the zone may end and its last huge page
// would be mostly unused (unless the first block to reach into them covers
// them whole), and for the last huge page of a block written whole (but the
// source, which the records follow), and huge ones again past that. A small
// translation's blocks share one zone, on huge pages as far as the expected
// use covers whole ones and small ones past that, until it asks for a block
// of 2 MiB: from then on, as without an expectation (a buffer), past the
// room, and where the platform or a sanitizer build has no use for the pool,
// every block is one of its own, as Reserve_pages gives it. So the peak
// memory stays as it was.
class PagePool {
public:
  static constexpr unsigned kZones = 2;

  PagePool() = default;
  PagePool(const PagePool &) = delete;
  PagePool &operator=(const PagePool &) = delete;
  ~PagePool() { Release(); }

  // As Reserve_pages and Allocate_pages, from `zone` (below kZones). Throw
  // std::bad_alloc.
  Pages Reserve(std::size_t size, unsigned zone = 0);
  Pages Allocate(std::size_t size, unsigned zone = 0);
  // Whether the next block of `zone` starts at `end`.
  bool Continues(const std::byte *end, unsigned zone) const noexcept {
    return zones_[zoned_ ? zone : 0].cursor == end && end != nullptr;
  }
  // The size of an arena's next chunk in `zone`, `size` or less but more
  // than `at_least`: a chunk that would end inside the zone's stretch on
  // small pages ends where the stretch begins instead, so that the next
  // chunk starts it and, when that one covers it whole (the arena has come
  // to chunks of 2 MiB: the zone is going on), the stretch takes huge pages.
  // Otherwise which chunk reached into it would depend on where the source
  // happened to end.
  std::size_t Chunk_size(std::size_t size, std::size_t at_least, unsigned zone) const noexcept;
  // How many bytes of blocks the translation is expected to use at least;
  // only a pool with no block yet takes it (Release forgets it).
  void Expect(std::size_t bytes) noexcept;
  // Frees every block of the pool at once: none of them may be used after.
  void Release() noexcept;

private:
  struct Zone {
    std::byte *start = nullptr; // 2 MiB-aligned
    std::byte *cursor = nullptr;
    std::byte *end = nullptr;
    // Its stretch on small pages, set at its first block.
    std::byte *small_from = nullptr;
    std::byte *small_to = nullptr;
  };

  // Reserves the room for the expected use, or none.
  void New_region();
  // Advises the zone's pages at its first block, which ends at `first_end`.
  static void Advise(Zone &zone, std::size_t expected, const std::byte *first_end) noexcept;

  std::byte *region_ = nullptr; // as mapped
  std::size_t region_size_ = 0;
  bool reserved_ = false; // once the first block is asked for
  bool zoned_ = false;    // each zone its own, else every block in the first
  std::size_t expected_ = 0;
  Zone zones_[kZones];
};

} // namespace quilm::platform
