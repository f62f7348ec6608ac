#include "platform/pages.h"

#include <algorithm>
#include <cstdint>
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
// The pool's memory is taken this much at a time: more than a small
// program's blocks below 2 MiB (the source and the arenas' chunks up to 1 MiB)
// come to, so that they lie in one reservation.
constexpr std::size_t kRegionSize = std::size_t{8} * 1024 * 1024;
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

Pages PagePool::Reserve(std::size_t size) {
#if defined(QUILM_PAGE_POOL)
  if (size < kHugePage) {
    const std::size_t rounded = (size + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
    if (cursor_ == nullptr || rounded > static_cast<std::size_t>(end_ - cursor_)) New_region();
    if (cursor_ != nullptr && rounded <= static_cast<std::size_t>(end_ - cursor_)) {
      std::byte *const block = cursor_;
      cursor_ += rounded;
      carved_ += rounded;
      return Pages(block,
                   PagesFree{block + size <= huge_end_ ? PagesFree::kPooledOnHugePages : PagesFree::kPooled});
    }
  }
#endif
  // A block of its own, as without a pool. From one of 2 MiB or more on (a
  // large source, a large chunk) the translation's memory is mostly huge
  // pages and its small blocks a small part of it: the pool makes no more
  // regions, whose huge pages over chunk tails left unused would add to the
  // peak.
  if (size >= kHugePage) expected_ = 0;
  return Reserve_pages(size);
}

Pages PagePool::Allocate(std::size_t size) {
  Pages block = Reserve(size);
  if (size >= kPresentAtOnce) Make_present(block.get(), size);
  return block;
}

void PagePool::Expect(std::size_t bytes) noexcept {
  if (regions_.empty()) expected_ = bytes;
}

void PagePool::New_region() {
#if defined(QUILM_PAGE_POOL)
  // Only while a whole 2 MiB of huge pages is still expected: else blocks of
  // their own, as without a pool. What is left of the last region stays
  // unused (never touched, it costs no memory).
  if (expected_ < carved_ + kHugePage) {
    cursor_ = nullptr;
    end_ = nullptr;
    return;
  }
  regions_.reserve(regions_.size() + 1);
  regions_.emplace_back(static_cast<std::byte *>(::operator new (kRegionSize, std::align_val_t{kHugePage})),
                        PagesFree{kHugePage});
  std::byte *const region = regions_.back().get();
  // Huge pages for each whole 2 MiB of it that the expected use covers;
  // small ones past that, also where the system would give huge pages
  // unasked.
  const std::size_t huge = std::min(kRegionSize, (expected_ - carved_) & ~(kHugePage - 1));
#if defined(MADV_HUGEPAGE)
  madvise(region, huge, MADV_HUGEPAGE);
  if (huge != kRegionSize) madvise(region + huge, kRegionSize - huge, MADV_NOHUGEPAGE);
#endif
  cursor_ = region;
  end_ = region + kRegionSize;
  huge_end_ = region + huge;
#endif
}

void PagePool::Release() noexcept {
  regions_.clear();
  regions_.shrink_to_fit();
  cursor_ = nullptr;
  end_ = nullptr;
  huge_end_ = nullptr;
  carved_ = 0;
  expected_ = 0;
}

} // namespace quilm::platform
