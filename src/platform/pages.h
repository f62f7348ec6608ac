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
  std::size_t alignment;
  void operator()(std::byte *block) const noexcept;
};
using Pages = std::unique_ptr<std::byte[], PagesFree>;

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

} // namespace quilm::platform
