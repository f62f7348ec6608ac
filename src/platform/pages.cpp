#include "platform/pages.h"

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
  ::operator delete (block, std::align_val_t{alignment});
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

} // namespace quilm::platform
