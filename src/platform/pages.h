// Large blocks of memory for one translation: the source text and the arenas'
// chunks. Fresh memory costs a page fault per page the first time it is
// touched, so a block of 2 MiB or more is aligned to 2 MiB and, where the
// system has them, backed by huge pages: filling it then costs few faults and
// releasing it few unmappings.
#pragma once

#include <cstddef>
#include <memory>

namespace quilm::platform {

struct PagesFree {
  std::size_t alignment;
  void operator()(std::byte *block) const noexcept;
};
using Pages = std::unique_ptr<std::byte[], PagesFree>;

// An uninitialised block of `size` bytes; throws std::bad_alloc.
Pages Allocate_pages(std::size_t size);

} // namespace quilm::platform
