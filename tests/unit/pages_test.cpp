// Blocks of platform/pages.h: usable whole, aligned as promised, never
// changed by making their pages present, and changed by returning pages only
// in the whole pages of the stretch returned.
#include "platform/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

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

TEST(Pages, ReturningPagesClearsOnlyTheWholePagesOfTheStretch) {
#if defined(__linux__)
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#else
  const std::size_t page = 4096;
#endif
  const std::size_t p = page;
  const std::size_t h = kHuge;
  // A stretch and the whole pages inside it (of the unit its block's pages
  // have), which alone may change; a stretch shorter than a page or a huge
  // page, or across a page's boundary only, returns nothing.
  struct Case {
    std::size_t from;
    std::size_t size;
    bool huge;
    std::size_t cleared_from;
    std::size_t cleared_end;
  };
  const Case cases[] = {
      {0, 0, false, 0, 0},
      {1, p, false, 0, 0},
      {p - 1, 2, false, 0, 0},
      {1, 2 * p, false, p, 2 * p},
      {p, p, false, p, 2 * p},
      {3 * p + 5, 10 * p - 9, false, 4 * p, 12 * p},
      {h - 3 * p + 1, 5 * p, false, h - 2 * p, h + 2 * p},
      {p, h, true, 0, 0},
      {1, h, true, 0, 0},
      {h - 1, h + 2, true, h, 2 * h},
      {0, 3 * h, true, 0, 3 * h},
  };
  const std::size_t size = 3 * kHuge;
  const Pages block = Reserve_pages(size);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << ", " << c.size << " bytes"
                                    << (c.huge ? " on huge pages" : ""));
    Fill(block.get(), size);
    Return_pages(block.get() + c.from, c.size, c.huge);
    for (std::size_t i = 0; i < size; ++i) {
      const bool cleared = i >= c.cleared_from && i < c.cleared_end;
#if defined(__linux__)
      // The system takes them back: they read as zero.
      const std::byte expected = cleared ? std::byte{0} : Pattern(i);
#else
      const std::byte expected = Pattern(i);
      (void)cleared;
#endif
      ASSERT_EQ(block[i], expected) << "byte " << i;
    }
  }
  // Memory of another allocator: only its whole pages are the stretch's.
  std::vector<std::byte> other(5 * p);
  Fill(other.data(), other.size());
  const auto address = reinterpret_cast<std::uintptr_t>(other.data());
  const std::size_t head = (p - address % p) % p; // bytes before its first whole page
  Return_pages(other.data() + head + 1, 3 * p, false);
  for (std::size_t i = 0; i < other.size(); ++i) {
#if defined(__linux__)
    const bool cleared = i >= head + p && i < head + 3 * p;
#else
    const bool cleared = false;
#endif
    ASSERT_EQ(other[i], cleared ? std::byte{0} : Pattern(i)) << "byte " << i;
  }
}

TEST(Pages, BlocksOfAPoolAreWholeAlignedAndDisjoint) {
  // Sizes of an arena's chunks and a source around a megabyte, some of a
  // block of their own, more than a small translation's room in all;
  // expectations from none through a small translation's (one zone, blocks
  // of their own from the first of 2 MiB on) to more than all of them.
  const std::size_t sizes[] = {1001214, 65536,   65536,   131072,    1,      4095,          262144,
                               524288,  1048576, kHuge,   kHuge - 1, 524288, 3 * kHuge + 5, 1048576,
                               1048576, 1048576, 1048576, 1048576,   100,    1048576,       1048576};
  for (const std::size_t expected : {std::size_t{0}, kHuge - 1, kHuge + kHuge / 2, 3 * kHuge, 40 * kHuge}) {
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
      const std::byte *pooled_end = nullptr; // of the last block of the pool's own memory
      bool own_since = false;                // a block of its own came, in one zone
      for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::size_t size = sizes[i];
        Pages block = i % 2 == 0 ? pool.Allocate(size) : pool.Reserve(size);
        ASSERT_NE(block.get(), nullptr);
        const auto address = reinterpret_cast<std::uintptr_t>(block.get());
        const bool pooled = block.get_deleter().alignment <= PagesFree::kPooledOnHugePages;
        // Only a pool expecting at least a huge page's worth has memory of its own.
        EXPECT_TRUE(!pooled || expected >= kHuge) << "size " << size;
        if (pooled) {
          // End to end with the pool's block before it, as long as none of its own came between.
          EXPECT_EQ(address % 64, 0u) << "size " << size;
          if (pooled_end != nullptr) {
            EXPECT_EQ(block.get(), pooled_end) << "size " << size;
          }
          EXPECT_FALSE(own_since) << "size " << size;
          pooled_end = block.get() + (size + 63) / 64 * 64;
        } else {
          EXPECT_EQ(address % (size >= kHuge ? kHuge : alignof(std::max_align_t)), 0u) << "size " << size;
          // Small pages below 2 MiB, as blocks of their own.
          EXPECT_EQ(On_huge_pages(block), size >= kHuge) << "size " << size;
          own_since = own_since || pooled_end != nullptr;
        }
        // A translation expecting more than all of them has each in its
        // pool's memory, where pools have memory of their own.
        if (expected == 40 * kHuge && Pools_have_room()) {
          EXPECT_TRUE(pooled) << "size " << size;
        }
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

// The blocks of each zone of a large translation's pool lie end to end, so
// that the next one continues the last; the zones never meet, and each
// block keeps its bytes.
TEST(Pages, EachZoneOfAPoolIsOneRun) {
  if (!Pools_have_room()) GTEST_SKIP() << "blocks of their own";
  PagePool pool;
  pool.Expect(20 * kHuge);
  struct Given {
    Pages block;
    std::size_t size;
    unsigned zone;
  };
  std::vector<Given> given;
  const std::byte *ends[PagePool::kZones] = {};
  // A source, then chunks of both arenas in turn, the second's from 64 KiB on.
  const std::size_t sizes[] = {3 * kHuge + 17, 65536, 65536, 131072, 131072, 262144, 100, 4 * kHuge, 1};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const unsigned zone = i == 0 ? 0 : static_cast<unsigned>(i % PagePool::kZones);
    SCOPED_TRACE(testing::Message() << "block " << i << " in zone " << zone);
    if (ends[zone] != nullptr) {
      EXPECT_TRUE(pool.Continues(ends[zone], zone));
      EXPECT_FALSE(pool.Continues(ends[zone] + 64, zone));
    }
    Pages block = pool.Reserve(sizes[i], zone);
    ASSERT_LE(block.get_deleter().alignment, PagesFree::kPooledOnHugePages);
    if (ends[zone] != nullptr) {
      EXPECT_EQ(block.get(), ends[zone]);
    }
    ends[zone] = block.get() + (sizes[i] + 63) / 64 * 64;
    for (std::size_t j = 0; j < sizes[i]; j += 4096) block[j] = Pattern(i + j);
    block[sizes[i] - 1] = Pattern(i);
    given.push_back({std::move(block), sizes[i], zone});
  }
  for (std::size_t i = 0; i < given.size(); ++i) {
    for (std::size_t j = 0; j + 1 < given[i].size; j += 4096) ASSERT_EQ(given[i].block[j], Pattern(i + j));
    ASSERT_EQ(given[i].block[given[i].size - 1], Pattern(i));
    for (std::size_t k = 0; k < given.size(); ++k) {
      if (k == i) continue;
      const bool apart = given[i].block.get() + given[i].size <= given[k].block.get() ||
                         given[k].block.get() + given[k].size <= given[i].block.get();
      ASSERT_TRUE(apart) << "blocks " << i << " and " << k;
    }
  }
  given.clear();
  pool.Release();
  // Released, it expects nothing again: a block of its own.
  const Pages own = pool.Reserve(4096, 1);
  EXPECT_GT(own.get_deleter().alignment, PagesFree::kPooledOnHugePages);
}

// In a large translation's pool the 2 MiB past a zone's expected use (the
// statements' zone expects none) are small pages, where the zone may end,
// unless the first block to reach into them covers them whole: then the zone
// goes on past them, on huge pages.
TEST(Pages, AZonesFirstStretchPastItsExpectedUseIsSmallUnlessCovered) {
  if (!Pools_have_room()) GTEST_SKIP() << "blocks of their own";
  struct Case {
    std::size_t first; // the size of the statements' zone's first block
    bool huge;
  };
  // A first block that ends inside a stretch may be where the zone ends: its
  // last stretch is on small pages too.
  const Case cases[] = {
      {65536, false}, {kHuge - 64, false}, {kHuge, true}, {3 * kHuge, true}, {3 * kHuge + 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "a first block of " << c.first << " bytes");
    PagePool pool;
    pool.Expect(20 * kHuge);
    const Pages block = pool.Reserve(c.first, 1);
    EXPECT_EQ(On_huge_pages(block), c.huge);
    block[0] = std::byte{1};
    block[c.first - 1] = std::byte{2};
    EXPECT_EQ(block[0], std::byte{1});
  }
}

// An arena's chunk that would end inside the stretch on small pages past a
// zone's expected use ends where the stretch begins instead, so that the next
// one starts it and, of 2 MiB, covers it and takes it onto huge pages. A chunk
// that ends before the stretch or covers it, one that must hold more than the
// room before the stretch, one of the statements' zone (whose stretch is its
// start) and one of a small translation keep their size.
TEST(Pages, AChunkEndingInsideTheStretchEndsWhereItBegins) {
  if (!Pools_have_room()) GTEST_SKIP() << "blocks of their own";
  constexpr std::size_t kExpected = 20 * kHuge;  // the stretch from here to 2 MiB past it
  constexpr std::size_t kBefore = 3 * kHuge / 4; // left between the source and the stretch
  struct Case {
    std::size_t expected;
    unsigned zone;
    std::size_t size;
    std::size_t at_least;
    std::size_t chunk;
  };
  const Case cases[] = {
      {kExpected, 0, kHuge / 4, 0, kHuge / 4},     // ends before the stretch
      {kExpected, 0, kHuge, 0, kBefore},           // ends inside it: cut short
      {kExpected, 0, kHuge, kBefore - 1, kBefore}, // cut short, still more than it must hold
      {kExpected, 0, kHuge, kBefore, kHuge},       // it must hold more
      {kExpected, 0, 3 * kHuge, 0, 3 * kHuge},     // covers it
      {kExpected, 1, kHuge, 0, kHuge},             // the statements' zone
      {3 * kHuge / 2, 0, kHuge / 2, 0, kHuge / 2}, // a small translation
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "zone " << c.zone << ", " << c.size << " bytes, at least "
                                    << c.at_least << ", " << c.expected << " expected");
    PagePool pool;
    pool.Expect(c.expected);
    const std::size_t source = c.expected >= kExpected ? kExpected - kBefore : c.expected / 2;
    const Pages first = pool.Allocate(source);
    const Pages statements = pool.Reserve(65536, 1);
    const std::size_t chunk = pool.Chunk_size(c.size, c.at_least, c.zone);
    EXPECT_EQ(chunk, c.chunk);
    if (c.zone == 0 && c.expected == kExpected && chunk == kBefore) {
      // The next chunk starts the stretch and covers it: huge pages.
      const Pages cut = pool.Reserve(chunk, 0);
      const Pages next = pool.Reserve(kHuge, 0);
      EXPECT_EQ(next.get(), first.get() + kExpected);
      EXPECT_TRUE(On_huge_pages(next));
      next[0] = std::byte{1};
      next[kHuge - 1] = std::byte{2};
      EXPECT_EQ(next[0], std::byte{1});
    }
  }
}

// A block written whole past a zone's first block ends where it ends: the
// huge page it ends in would be mostly unused if nothing followed, so that
// one is small pages; a block that ends with a huge page, or lies within
// one, stays on huge pages.
TEST(Pages, ABlockWrittenWholeEndsOnSmallPages) {
  if (!Pools_have_room()) GTEST_SKIP() << "blocks of their own";
  struct Case {
    std::size_t size;
    bool huge;
  };
  const std::size_t first = 65536;
  const Case cases[] = {{3 * kHuge + 5, false}, {3 * kHuge - first, true}, {4096, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes");
    PagePool pool;
    pool.Expect(20 * kHuge);
    const Pages before = pool.Reserve(first);
    const Pages block = pool.Allocate(c.size);
    ASSERT_EQ(block.get(), before.get() + first);
    EXPECT_EQ(On_huge_pages(block), c.huge);
    EXPECT_EQ(block[c.size - 1], std::byte{0});
    block[c.size - 1] = std::byte{3};
    // What follows it is still of the zone, end to end.
    const Pages after = pool.Reserve(100);
    EXPECT_EQ(after.get(), block.get() + (c.size + 63) / 64 * 64);
  }
}

} // namespace
} // namespace quilm::platform
