// The arena's bump: blocks stay where they were handed out and keep their
// bytes, a block that grows at the end moves only when its chunk is full,
// and every request is aligned and disjoint from the others.
#include "front_end/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quilm {
namespace {

struct Record {
  std::uint64_t index;
  std::uint64_t check;
  std::uint64_t pad;
};

TEST(Arena, AGrowingBlockMovesOnlyWhenItsChunkIsFull) {
  for (int round = 0; round < 2; ++round) { // the second on a released arena
    Arena arena;
    Record *items = nullptr;
    std::size_t count = 0;
    std::vector<const Record *> places;
    // To 1.5 MiB, one record at a time as statements grow: the first chunk is
    // 64 KiB, so about 2700 records fit before the first move.
    while (count < 64 * 1024) {
      const std::size_t size = count * sizeof(Record);
      items = static_cast<Record *>(arena.Extend(items, size, size + sizeof(Record), alignof(Record)));
      items[count] = Record{count, ~count, 0};
      ++count;
      if (places.empty() || places.back() != items) places.push_back(items);
      if (count == 2000) {
        ASSERT_EQ(places.size(), 1u) << "moved before its first chunk was full";
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(items[i].index, i);
      ASSERT_EQ(items[i].check, ~i);
    }
    // Each move goes to a chunk of at least twice the size: a few moves only.
    EXPECT_LE(places.size(), 7u);
    arena.Release();
  }
}

#if defined(__linux__)
// How many of the pages of `unit` bytes that lie whole in the `size` bytes
// at `from` are present.
std::size_t Present_pages(const void *from, std::size_t size, std::size_t unit) {
  const auto first = reinterpret_cast<std::uintptr_t>(from);
  const std::uintptr_t start = (first + unit - 1) & ~(unit - 1);
  const std::uintptr_t end = (first + size) & ~(unit - 1);
  if (start >= end) return 0;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> present((end - start) / page);
  if (mincore(reinterpret_cast<void *>(start), end - start, present.data()) != 0) return present.size();
  return static_cast<std::size_t>(
      std::count_if(present.begin(), present.end(), [](unsigned char p) { return (p & 1) != 0; }));
}
#endif

// A block that grows without end, as a long function's statements do, moves
// from the first chunk through chunks of 128 KiB, 512 KiB and 2 MiB (on huge
// pages) to one of 8 MiB. Each old copy's pages go back once it has moved,
// with the chunk's bytes behind it: the 2 MiB copy fills its huge page to
// its end but for a few bytes. The records before it in its chunk, the
// block's own bytes and, with a pool, the pool's other blocks keep their
// bytes.
TEST(Arena, AMovedBlocksOldCopyGoesBackAndNothingElse) {
  constexpr std::size_t kHuge = std::size_t{2} * 1024 * 1024;
  for (const bool pooled : {false, true}) {
    SCOPED_TRACE(pooled ? "a pool expecting 16 MiB" : "chunks of their own");
    platform::PagePool pool;
    pool.Expect(pooled ? std::size_t{16} * 1024 * 1024 : 0);
    Arena own;
    Arena of_pool{pool, 0};
    Arena &arena = pooled ? of_pool : own;
    std::vector<Record *> before;
    for (std::size_t i = 0; i < 100; ++i) {
      before.push_back(arena.New<Record>());
      *before.back() = Record{i, ~i, 7};
    }
    platform::Pages neighbour = pool.Allocate(4096);
    std::memset(neighbour.get(), 0x5A, 4096);
    struct Left {
      const Record *at;
      std::size_t size;
    };
    std::vector<Left> left;
    Record *items = nullptr;
    std::size_t count = 0;
    while (count * sizeof(Record) < 5 * 1024 * 1024) {
      const std::size_t size = count * sizeof(Record);
      Record *const grown =
          static_cast<Record *>(arena.Extend(items, size, size + sizeof(Record), alignof(Record)));
      if (items != nullptr && grown != items) left.push_back({items, size});
      items = grown;
      items[count] = Record{count, ~count, 0};
      ++count;
    }
    // In a pool the chunks that follow the block's first move lie behind it
    // in the arena's zone and extend its chunk: it moves once, past the
    // neighbour.
    ASSERT_EQ(left.size(), pooled && platform::Pools_have_room() ? 1u : 4u);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(items[i].index, i);
      ASSERT_EQ(items[i].check, ~i);
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(before[i]->index, i);
      ASSERT_EQ(before[i]->check, ~i);
      ASSERT_EQ(before[i]->pad, 7u);
    }
    EXPECT_EQ(std::count(neighbour.get(), neighbour.get() + 4096, std::byte{0x5A}), 4096);
#if defined(__linux__)
    if (!pooled) {
      const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      for (const Left &copy : left) {
        SCOPED_TRACE(testing::Message() << "the copy of " << copy.size << " bytes");
        EXPECT_EQ(Present_pages(copy.at, copy.size, page), 0u);
      }
      EXPECT_GT(left.back().size, kHuge - 64);
      EXPECT_GE(Present_pages(items, count * sizeof(Record), page), count * sizeof(Record) / page - 1);
    }
#endif
    arena.Release();
  }
}

// In a large translation's pool an arena's chunks follow one another in its
// zone, so that a block growing without end (a long function's statements)
// grows in place however large it becomes, while the other arena's records
// in their own zone keep their bytes.
TEST(Arena, AGrowingBlockInAZoneNeverMoves) {
  if (!platform::Pools_have_room()) GTEST_SKIP() << "blocks of their own";
  platform::PagePool pool;
  pool.Expect(std::size_t{16} * 1024 * 1024);
  Arena records{pool, 0};
  Arena statements{pool, 1};
  std::vector<Record *> others;
  Record *items = nullptr;
  std::size_t count = 0;
  while (count * sizeof(Record) < 5 * 1024 * 1024) {
    const std::size_t size = count * sizeof(Record);
    Record *const grown =
        static_cast<Record *>(statements.Extend(items, size, size + sizeof(Record), alignof(Record)));
    ASSERT_TRUE(items == nullptr || grown == items) << "moved at " << count << " records";
    items = grown;
    items[count] = Record{count, ~count, 0};
    if (count % 64 == 0) {
      others.push_back(records.New<Record>());
      *others.back() = Record{count, ~count, 9};
    }
    ++count;
  }
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(items[i].index, i);
    ASSERT_EQ(items[i].check, ~i);
  }
  for (std::size_t i = 0; i < others.size(); ++i) {
    ASSERT_EQ(others[i]->index, i * 64);
    ASSERT_EQ(others[i]->pad, 9u);
  }
  records.Release();
  statements.Release();
  pool.Release();
}

// In a zone a request too large for the chunk extends it by the request
// alone, written whole: the records before and after it lie end to end with
// it and keep their bytes.
TEST(Arena, ALargeRequestInAZoneExtendsTheChunk) {
  if (!platform::Pools_have_room()) GTEST_SKIP() << "blocks of their own";
  platform::PagePool pool;
  pool.Expect(std::size_t{64} * 1024 * 1024);
  Arena arena{pool, 0};
  std::vector<Record *> before;
  for (std::size_t i = 0; i < 4000; ++i) { // past the first chunk of 64 KiB
    before.push_back(arena.New<Record>());
    *before.back() = Record{i, ~i, 3};
  }
  constexpr std::size_t kLarge = std::size_t{3} << 20;
  auto *const large = static_cast<std::byte *>(arena.Allocate(kLarge, 64));
  std::memset(large, 0x6B, kLarge);
  Record *const after = arena.New<Record>();
  *after = Record{7, 8, 9};
  EXPECT_EQ(reinterpret_cast<std::byte *>(after), large + kLarge);
  EXPECT_LT(large - reinterpret_cast<std::byte *>(before.back() + 1), 64);
  // The zone goes on behind the request (with room for its alignment): the
  // chunks of 64 and 128 KiB, then the request, and no more.
  const auto *const zone_start = reinterpret_cast<const std::byte *>(before.front());
  EXPECT_TRUE(pool.Continues(zone_start + 192 * 1024 + kLarge + 64, 0));
  EXPECT_EQ(std::count(large, large + kLarge, std::byte{0x6B}), static_cast<std::ptrdiff_t>(kLarge));
  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(before[i]->index, i);
    ASSERT_EQ(before[i]->check, ~i);
  }
  EXPECT_EQ(after->pad, 9u);
  arena.Release();
  pool.Release();
}

// On huge pages the room that counts is what is left of the huge page the
// bump is in: a block larger than that is adopted though the chunk has room
// for it past that page, whose memory is not there yet.
TEST(Arena, AnAdoptedBlockIsBumpedWhenItHasMorePresentRoom) {
  if (!platform::Pools_have_room()) GTEST_SKIP() << "blocks of their own";
  constexpr std::size_t kHuge = std::size_t{2} * 1024 * 1024;
  platform::PagePool pool;
  pool.Expect(std::size_t{64} * 1024 * 1024);
  Arena arena{pool, 0};
  // Past 5 MiB of records (chunks of 4 MiB), a quarter of a huge page before its end.
  Record *last = nullptr;
  std::size_t used = 0;
  while (used < 5 * kHuge / 2 || reinterpret_cast<std::uintptr_t>(last) % kHuge < 3 * kHuge / 4) {
    last = arena.New<Record>();
    *last = Record{used, ~used, 1};
    used += sizeof(Record);
  }
  platform::Pages block = platform::Allocate_pages(kHuge / 2);
  const std::byte *const start = block.get();
  arena.Adopt(std::move(block), kHuge / 2);
  EXPECT_EQ(reinterpret_cast<const std::byte *>(arena.New<Record>()), start);
  EXPECT_EQ(last->pad, 1u);
  arena.Release();
  pool.Release();
}

// Requests of many sizes and alignments, each block filled and checked.
void Expect_requests_aligned_disjoint_and_kept(Arena &arena) {
  struct Given {
    std::uint8_t *at;
    std::size_t size;
    std::uint8_t fill;
  };
  std::vector<Given> given;
  // Sizes that end near stretch and chunk ends, and some large enough for a
  // chunk of their own.
  const std::size_t sizes[] = {1, 7, 24, 100, 4095, 4096, 4097, 16 * 1024, 20000, 70000, 300000};
  const std::size_t alignments[] = {1, 2, 8, 16, 64};
  for (std::size_t i = 0; i < 600; ++i) {
    const std::size_t size = sizes[(i * 7) % std::size(sizes)];
    const std::size_t alignment = alignments[(i * 3) % std::size(alignments)];
    auto *at = static_cast<std::uint8_t *>(arena.Allocate(size, alignment));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignment, 0u);
    const auto fill = static_cast<std::uint8_t>(i * 37 + 1);
    std::memset(at, fill, size);
    given.push_back({at, size, fill});
  }
  for (const Given &g : given)
    ASSERT_EQ(std::count(g.at, g.at + g.size, g.fill), static_cast<std::ptrdiff_t>(g.size));
  std::sort(given.begin(), given.end(), [](const Given &a, const Given &b) { return a.at < b.at; });
  for (std::size_t i = 1; i < given.size(); ++i) ASSERT_LE(given[i - 1].at + given[i - 1].size, given[i].at);
}

TEST(Arena, RequestsAreAlignedDisjointAndKeepTheirBytes) {
  // Chunks of their own, and chunks of a pool that expects more than they
  // come to (its huge pages) or nothing.
  for (const int pooled : {0, 1, 2}) {
    SCOPED_TRACE(pooled == 0   ? "chunks of their own"
                 : pooled == 1 ? "a pool expecting 16 MiB"
                               : "a pool expecting none");
    platform::PagePool pool;
    pool.Expect(pooled == 1 ? std::size_t{16} * 1024 * 1024 : 0);
    Arena own;
    Arena of_pool{pool, 0};
    Expect_requests_aligned_disjoint_and_kept(pooled == 0 ? own : of_pool);
  }
}

// A block adopted with more room than the chunk has left is where the next
// records go, from its start, until it is full; one with less is freed and
// the chunk goes on. Either way the earlier records keep their bytes.
TEST(Arena, AnAdoptedBlockIsBumpedWhenItHasMoreRoom) {
  constexpr std::size_t kLarge = std::size_t{1} << 20; // more than the first chunk of 64 KiB
  for (const std::size_t size : {kLarge, std::size_t{4096}}) {
    SCOPED_TRACE(size);
    Arena arena;
    auto *before = static_cast<Record *>(arena.Allocate(sizeof(Record), alignof(Record)));
    *before = Record{1, 2, 3};
    platform::Pages block = platform::Allocate_pages(size);
    const std::byte *const start = block.get();
    arena.Adopt(std::move(block), size);
    const bool adopted = size == kLarge;
    std::vector<Record *> records;
    for (std::size_t i = 0; i < size / sizeof(Record); ++i) {
      auto *record = static_cast<Record *>(arena.Allocate(sizeof(Record), alignof(Record)));
      *record = Record{i, ~i, 0};
      records.push_back(record);
    }
    const auto *first = reinterpret_cast<const std::byte *>(records.front());
    EXPECT_EQ(first == start, adopted);
    if (adopted) {
      // Every one of them in the block, one behind the other.
      for (std::size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(reinterpret_cast<const std::byte *>(records[i]), start + i * sizeof(Record));
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i]->index, i);
      ASSERT_EQ(records[i]->check, ~i);
    }
    EXPECT_EQ(before->index, 1u);
    EXPECT_EQ(before->check, 2u);
    arena.Release();
  }
}

} // namespace
} // namespace quilm
