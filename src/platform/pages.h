// Large blocks of memory for one translation: the source text, the arenas'
// chunks and the name tables' slots. Fresh memory costs a page fault per page the first time it is
// touched, so a block of 2 MiB or more is aligned to 2 MiB and, where the
// system has them, backed by huge pages: filling it then costs few faults and
// releasing it few unmappings.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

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

// The blocks below 2 MiB of one translation (the source of a small program,
// the arenas' first chunks), side by side in 2 MiB-aligned memory of the
// pool's own, on huge pages, and released together. A block of its own that
// size takes small pages, and in this system each small page costs about five
// times what its share of a huge page does, to make present and again to
// release: a small program paid more per MB than a large one, whose memory is
// mostly huge pages. Only what the translation is expected to use (`Expect`)
// is pooled, 2 MiB at a time where that whole stretch is expected to be used,
// so that the peak memory stays as it was; past that, and once the
// translation has a block of 2 MiB or more (a large program, whose chunks
// soon are too), every block is one of its own, as Reserve_pages gives it. So
// is every block where the platform or a sanitizer build has no use for the
// pool.
class PagePool {
public:
  PagePool() = default;
  PagePool(const PagePool &) = delete;
  PagePool &operator=(const PagePool &) = delete;
  ~PagePool() { Release(); }

  // As Reserve_pages and Allocate_pages. Throw std::bad_alloc.
  Pages Reserve(std::size_t size);
  Pages Allocate(std::size_t size);
  // How many bytes of blocks the translation is expected to use at least;
  // only a pool with no block yet takes it (Release forgets it).
  void Expect(std::size_t bytes) noexcept;
  // Frees every block of the pool at once: none of them may be used after.
  void Release() noexcept;

private:
  // Makes a new region the one to carve from, or none.
  void New_region();

  std::vector<Pages> regions_;  // of the pool's own memory
  std::byte *cursor_ = nullptr; // in the last region
  std::byte *end_ = nullptr;
  std::byte *huge_end_ = nullptr; // of its huge pages
  std::size_t carved_ = 0;        // bytes handed out, from the first region on
  std::size_t expected_ = 0;
};

} // namespace quilm::platform
