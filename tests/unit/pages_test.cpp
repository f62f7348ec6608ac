// Blocks of platform/pages.h: usable whole, aligned as promised, and never
// changed by making their pages present.
#include "platform/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace quilm::platform {
namespace {

constexpr std::size_t kHuge = std::size_t{2} * 1024 * 1024;

std::byte Pattern(std::size_t i) { return static_cast<std::byte>((i * 131 + 7) & 0xFF); }

void Fill(std::byte *block, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) block[i] = Pattern(i);
}

// The index of the first byte that lost its pattern, or `size`.
std::size_t First_changed(const std::byte *block, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (block[i] != Pattern(i)) return i;
  return size;
}

TEST(Pages, BlocksAreWholeAndAlignedForTheirSize) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4097}, std::size_t{65536},
                                 std::size_t{65537}, kHuge - 1, kHuge, kHuge + 4097}) {
    for (const bool reserved : {false, true}) {
      SCOPED_TRACE(testing::Message() << "size " << size << (reserved ? ", reserved" : ", allocated"));
      const Pages block = reserved ? Reserve_pages(size) : Allocate_pages(size);
      ASSERT_NE(block.get(), nullptr);
      const auto address = reinterpret_cast<std::uintptr_t>(block.get());
      EXPECT_EQ(address % (size >= kHuge ? kHuge : alignof(std::max_align_t)), 0u);
      EXPECT_EQ(On_huge_pages(block), size >= kHuge);
      Fill(block.get(), size);
      EXPECT_EQ(First_changed(block.get(), size), size);
    }
  }
}

TEST(Pages, MakingPagesPresentKeepsEveryByte) {
  // Stretches that start and end inside pages, cover whole pages, or nothing.
  struct Stretch {
    std::size_t from;
    std::size_t size;
  };
  const Stretch stretches[] = {{0, 0},       {1, 1},        {100, 4096},   {4095, 2},
                               {4096, 8192}, {5000, 70000}, {0, 3 * 65536}};
  const std::size_t size = 3 * 65536 + 123;
  for (const bool reserved : {false, true}) {
    const Pages block = reserved ? Reserve_pages(size) : Allocate_pages(size);
    Fill(block.get(), size);
    for (const Stretch &stretch : stretches) {
      Make_present(block.get() + stretch.from, stretch.size);
      ASSERT_EQ(First_changed(block.get(), size), size) << "after the stretch at " << stretch.from;
    }
  }
  // Memory of another allocator too: its first and last pages hold other data.
  std::vector<std::byte> other(100000);
  Fill(other.data(), other.size());
  Make_present(other.data() + 10, other.size() - 20);
  EXPECT_EQ(First_changed(other.data(), other.size()), other.size());
}

TEST(Pages, BlocksOfAPoolAreWholeAlignedAndDisjoint) {
  // Sizes of an arena's chunks and a source around a megabyte, some of a
  // block of their own, more than one region's worth in all; expectations
  // from none to more than all of them.
  const std::size_t sizes[] = {1001214, 65536,   65536,   131072,    1,      4095,          262144,
                               524288,  1048576, kHuge,   kHuge - 1, 524288, 3 * kHuge + 5, 1048576,
                               1048576, 1048576, 1048576, 1048576,   100,    1048576,       1048576};
  for (const std::size_t expected : {std::size_t{0}, kHuge - 1, 3 * kHuge, 40 * kHuge}) {
    SCOPED_TRACE(testing::Message() << "expected " << expected);
    PagePool pool;
    for (int round = 0; round < 2; ++round) { // the second after a release
      pool.Expect(expected);
      struct Given {
        Pages block;
        std::size_t size;
        std::size_t shift; // of its pattern, so that no two blocks have the same bytes
      };
      std::vector<Given> given;
      for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::size_t size = sizes[i];
        Pages block = i % 2 == 0 ? pool.Allocate(size) : pool.Reserve(size);
        ASSERT_NE(block.get(), nullptr);
        const auto address = reinterpret_cast<std::uintptr_t>(block.get());
        EXPECT_EQ(address % (size >= kHuge ? kHuge : alignof(std::max_align_t)), 0u) << "size " << size;
        // A pool that expects nothing gives small blocks small pages, as blocks of their own.
        EXPECT_TRUE(size >= kHuge ? On_huge_pages(block) : expected != 0 || !On_huge_pages(block))
            << "size " << size;
        for (std::size_t j = 0; j < size; ++j) block[j] = Pattern(j + 13 * i);
        given.push_back({std::move(block), size, 13 * i});
      }
      for (const Given &g : given) {
        std::size_t changed = g.size;
        for (std::size_t j = 0; j < g.size && changed == g.size; ++j)
          if (g.block[j] != Pattern(j + g.shift)) changed = j;
        ASSERT_EQ(changed, g.size) << "a block of " << g.size << " bytes lost its byte " << changed;
      }
      std::sort(given.begin(), given.end(),
                [](const Given &a, const Given &b) { return a.block.get() < b.block.get(); });
      for (std::size_t i = 1; i < given.size(); ++i)
        ASSERT_LE(given[i - 1].block.get() + given[i - 1].size, given[i].block.get());
      given.clear();
      pool.Release();
    }
  }
}

} // namespace
} // namespace quilm::platform
