#include "platform/pages.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quilm::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;

} // namespace

void PagesFree::operator()(std::byte *block) const noexcept {
  ::operator delete (block, std::align_val_t{alignment});
}

Pages Allocate_pages(std::size_t size) {
  const std::size_t alignment = size >= kHugePage ? kHugePage : alignof(std::max_align_t);
  Pages block(static_cast<std::byte *>(::operator new (size, std::align_val_t{alignment})),
              PagesFree{alignment});
#if defined(MADV_HUGEPAGE)
  // Advice only: without huge pages the block works the same.
  if (alignment == kHugePage) madvise(block.get(), size & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
  return block;
}

} // namespace quilm::platform
