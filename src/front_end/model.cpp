#include "front_end/model.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace quilm {

namespace {

// Past this no chunk could be had anyway; below it no size arithmetic here wraps.
constexpr std::size_t kLargestRequest = std::numeric_limits<std::size_t>::max() / 8;

constexpr std::size_t kFirstTableSlots = 16;
static_assert(3 * kFirstTableSlots / 4 > kWalkedListLength, "a new table takes the list it replaces");
// From this size on a table's block is one of its own on huge pages, where
// pages not yet used cost nothing: it then grows in place.
constexpr std::size_t kInPlaceTableBytes = std::size_t{2} * 1024 * 1024;
// From this size on a table's block is mapped for it alone (on small pages
// below kInPlaceTableBytes), and pages not yet used cost nothing there too:
// it takes room for the doublings up to that size and grows in place,
// instead of a block, a copy and a release for each.
constexpr std::size_t kRoomyTableBytes = std::size_t{64} * 1024;

// Puts `slot` in the first free slot from its hash on, as a growth places
// every record again, and sets its marks.
void Place(NameTable::Slot *slots, std::size_t mask, const NameTable::Slot &slot,
           const NameTable::Marks *marks) {
  std::size_t at = slot.hash & mask;
  while (slots[at].record != nullptr) at = (at + 1) & mask;
  slots[at] = slot;
  if (marks != nullptr) marks->Set(slot.hash);
}

} // namespace

void *Arena::Allocate_slow(std::size_t size, std::size_t alignment) {
  if (size > kLargestRequest) throw std::bad_alloc();
  if (cursor_ != nullptr) {
    // Room in the chunk past its present part: the next stretch made present.
    const auto at = reinterpret_cast<std::byte *>(
        (reinterpret_cast<std::uintptr_t>(cursor_) + alignment - 1) & ~(alignment - 1));
    if (at < chunk_end_ && size < static_cast<std::size_t>(chunk_end_ - at)) {
      Present_up_to(at + size);
      cursor_ = at + size;
      return at;
    }
  }
  chunks_.reserve(chunks_.size() + 1);
  const std::size_t wanted = size + alignment;
  // A chunk of the pool that the next one would extend is extended.
  const bool extends = pool_ != nullptr && cursor_ != nullptr && pool_->Continues(chunk_end_, zone_);
  if (wanted > next_chunk_size_ / 4 && extends) {
    // By the request alone, written whole by the caller: the records after
    // it extend the chunk again.
    chunks_.push_back(New_block(wanted, true));
    Join(wanted, platform::On_huge_pages(chunks_.back()));
    return Allocate(size, alignment);
  }
  if (wanted > next_chunk_size_ / 4 && cursor_ != nullptr) {
    // A chunk of its own, written whole by the caller; the current chunk stays the one to bump.
    chunks_.push_back(New_block(wanted, true));
    const auto at =
        (reinterpret_cast<std::uintptr_t>(chunks_.back().get()) + alignment - 1) & ~(alignment - 1);
    return reinterpret_cast<void *>(at);
  }
  Start_chunk(wanted);
  return Allocate(size, alignment);
}

void Arena::Start_chunk(std::size_t at_least) {
  static_assert(kFirstChunkSize > kPresentStretch);
  std::size_t chunk = next_chunk_size_;
  while (chunk <= at_least) chunk *= 2;
  if (next_chunk_size_ < kLargestChunkSize) next_chunk_size_ *= 2;
  if (pool_ != nullptr) chunk = pool_->Chunk_size(chunk, at_least, zone_);
  chunks_.reserve(chunks_.size() + 1);
  chunks_.push_back(New_block(chunk, false));
  std::byte *const start = chunks_.back().get();
  const bool on_huge_pages = platform::On_huge_pages(chunks_.back());
  if (start == chunk_end_ && cursor_ != nullptr) {
    // Behind the last chunk: one chunk, its last block still growing in place.
    Join(chunk, on_huge_pages);
    return;
  }
  cursor_ = start;
  chunk_end_ = cursor_ + chunk;
  chunk_on_huge_pages_ = on_huge_pages;
  huge_from_ = on_huge_pages ? cursor_ : chunk_end_;
  // Huge pages come cheaply by faults; small ones a stretch at a time, but
  // for the first stretch of the first chunk, which comes by faults: a small
  // program touches only a page or two of it.
  if (chunk >= kHugeChunkSize || chunk_on_huge_pages_) {
    end_ = chunk_end_;
  } else {
    end_ = chunks_.size() == 1 ? cursor_ + kPresentStretch : cursor_;
  }
}

Arena::Chunk Arena::New_block(std::size_t size, bool allocate) {
  if (pool_ != nullptr) return allocate ? pool_->Allocate(size, zone_) : pool_->Reserve(size, zone_);
  return allocate ? platform::Allocate_pages(size) : platform::Reserve_pages(size);
}

void Arena::Join(std::size_t size, bool on_huge_pages) noexcept {
  chunk_end_ += size;
  chunk_on_huge_pages_ = chunk_on_huge_pages_ && on_huge_pages;
  // A block on huge pages extends the chunk's last stretch on them, which
  // began at this block when the chunk ended on small pages.
  if (!on_huge_pages) huge_from_ = chunk_end_;
  if (chunk_on_huge_pages_) end_ = chunk_end_;
}

bool Arena::Grow_last(std::byte *bytes, std::size_t size, std::size_t grown) noexcept {
  if (bytes + size != cursor_ || grown - size >= static_cast<std::size_t>(chunk_end_ - cursor_)) return false;
  // In place, past the present part of the chunk.
  Present_up_to(bytes + grown);
  cursor_ = bytes + grown;
  return true;
}

void Arena::Present_up_to(std::byte *needed) noexcept {
  if (needed < end_) return;
  std::byte *const present =
      static_cast<std::size_t>(chunk_end_ - needed) > kPresentStretch ? needed + kPresentStretch : chunk_end_;
  // Only what lies on small pages is asked for: huge pages come cheaply by
  // faults, and a request a stretch would cost a call each that finds them
  // present. The stretches stay as they were, for Adopt weighs its block
  // against them.
  if (end_ < huge_from_)
    platform::Make_present(end_, static_cast<std::size_t>(std::min(present, huge_from_) - end_));
  end_ = present;
}

void *Arena::Extend_slow(void *block, std::size_t size, std::size_t grown, std::size_t alignment) {
  // No block yet (a function's first statement): a plain request, which the
  // bump almost always meets.
  if (block == nullptr) return Allocate(grown, alignment);
  if (grown > kLargestRequest) throw std::bad_alloc();
  auto *bytes = static_cast<std::byte *>(block);
  const bool last = bytes + size == cursor_;
  if (Grow_last(bytes, size, grown)) return block;
  // Moved to where it can go on growing in place: a chunk with room for
  // twice its size, so that a block growing without end moves O(log) times.
  // The last allocation moves only when its chunk has no room, which is then
  // left: nothing reads the old copy or writes behind it again, and its
  // pages go back (the chunk's earlier bytes hold other blocks).
  std::byte *const left_end = chunk_end_;
  const bool left_on_huge_pages = chunk_on_huge_pages_;
  const std::size_t room = static_cast<std::size_t>(chunk_end_ - cursor_);
  if (grown + alignment >= room) {
    Start_chunk(2 * grown + alignment);
    // The chunk was extended: in place after all.
    if (last && Grow_last(bytes, size, grown)) return block;
  }
  void *moved = Allocate(grown, alignment);
  std::memcpy(moved, block, size);
  if (last) platform::Return_pages(bytes, static_cast<std::size_t>(left_end - bytes), left_on_huge_pages);
  return moved;
}

std::string_view Arena::Copy(std::string_view text) {
  char *copy = static_cast<char *>(Allocate(text.size() + 1, 1));
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return {copy, text.size()};
}

void Arena::Adopt(platform::Pages block, std::size_t size) {
  // Against the room whose pages are present: the block's are, and the rest
  // of a chunk would cost new pages (on huge pages, past the one the bump is in).
  std::byte *present = end_;
  if (chunk_on_huge_pages_) {
    present = reinterpret_cast<std::byte *>((reinterpret_cast<std::uintptr_t>(cursor_) + kHugeChunkSize) &
                                            ~std::uintptr_t{kHugeChunkSize - 1});
    present = std::min(present, chunk_end_);
  }
  if (size <= static_cast<std::size_t>(present - cursor_)) return;
  chunks_.reserve(chunks_.size() + 1);
  chunks_.push_back(std::move(block));
  cursor_ = chunks_.back().get();
  chunk_end_ = cursor_ + size;
  chunk_on_huge_pages_ = platform::On_huge_pages(chunks_.back());
  huge_from_ = chunk_on_huge_pages_ ? cursor_ : chunk_end_;
  end_ = chunk_end_;
}

void Arena::Release() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  cursor_ = nullptr;
  end_ = nullptr;
  chunk_end_ = nullptr;
  huge_from_ = nullptr;
  chunk_on_huge_pages_ = false;
  next_chunk_size_ = kFirstChunkSize;
}

void NameTable::Grow(const Marks *marks) {
  // 16 slots first: most tables are a function's arguments or locals, a list
  // just past the walked length, and 16 slots hold twelve names.
  const std::size_t size = slots == nullptr ? kFirstTableSlots : 2 * (mask + 1);
  if (size > kLargestRequest / sizeof(Slot)) throw std::bad_alloc();
  if (size <= room && Grow_in_place(marks)) return;
  // A large table takes room for two doublings more, its pages left to come
  // as they are used: the next two grow in place, without the old slots
  // beside the new ones and without new pages for what the old ones held. A
  // middle-sized one as much, but short of kInPlaceTableBytes, so that its
  // pages stay small ones: a huge page would be mostly unused.
  const std::size_t bytes = size * sizeof(Slot);
  std::size_t reserved = size;
  if (bytes >= kInPlaceTableBytes) {
    reserved = 4 * size;
  } else if (bytes >= kRoomyTableBytes) {
    reserved = std::min(4 * size, kInPlaceTableBytes / sizeof(Slot) - 1);
  }
  platform::Pages grown_storage =
      reserved > size ? platform::Reserve_pages(reserved * sizeof(Slot)) : platform::Allocate_pages(bytes);
  if (reserved > size) platform::Make_present(grown_storage.get(), bytes);
  // Every slot zeroed: free.
  Slot *const grown = reinterpret_cast<Slot *>(grown_storage.get());
  std::uninitialized_value_construct_n(grown, size);
  const std::size_t grown_mask = size - 1;
  if (slots != nullptr) {
    for (std::size_t i = 0; i <= mask; ++i)
      if (slots[i].record != nullptr) Place(grown, grown_mask, slots[i], marks);
  }
  storage = std::move(grown_storage);
  slots = grown;
  mask = grown_mask;
  room = reserved;
}

bool NameTable::Grow_in_place(const Marks *marks) {
  const std::size_t old_size = mask + 1;
  // The records of the run that wraps into the first slots are set aside
  // first: a record moved to the new half's end may wrap into the first
  // slots, and must not step over one that is still to move.
  std::size_t wrapped = 0;
  while (wrapped < old_size && slots[wrapped].record != nullptr) ++wrapped;
  constexpr std::size_t kSetAside = 64;
  if (wrapped > kSetAside) return false;
  Slot set_aside[kSetAside];
  std::copy_n(slots, wrapped, set_aside);
  std::uninitialized_value_construct_n(slots, wrapped);
  auto *const upper = slots + old_size;
  platform::Make_present(reinterpret_cast<std::byte *>(upper), old_size * sizeof(Slot));
  std::uninitialized_value_construct_n(upper, old_size);
  mask = 2 * old_size - 1;
  // In slot order past the free slot: a record whose place stays in the old
  // half finds every slot between it and its place already moved, so it never
  // steps over one still to move, and the slot it leaves is free for it.
  for (std::size_t i = wrapped + 1; i < old_size; ++i) {
    if (slots[i].record == nullptr) continue;
    const Slot slot = slots[i];
    slots[i] = Slot{};
    Place(slots, mask, slot, marks);
  }
  for (std::size_t k = 0; k < wrapped; ++k) Place(slots, mask, set_aside[k], marks);
  return true;
}

void Give_slots_to_arena(NameTable &table) {
  const std::size_t size = table.slots != nullptr ? (table.mask + 1) * sizeof(NameTable::Slot) : 0;
  The_program().arena.Adopt(std::move(table.storage), size);
  table = NameTable{};
}

NameTable &New_name_table() {
  auto &tables = The_program().name_tables;
  tables.push_back(std::make_unique<NameTable>());
  return *tables.back();
}

std::string_view Long_operand_text(const InstrNode &statement) {
  const char *const start = statement.operand;
  const char *end = start;
  while (*end != ' ' && *end != '\r') ++end;
  return {start, static_cast<std::size_t>(end - start)};
}

Program &The_program() {
  static Program program;
  return program;
}

void Empty_model() {
  Program &program = The_program();
  program.lines = {};
  program.functions = {};
  program.labels = {};
  program.named_values = {};
  program.global_area = nullptr;
  program.name_tables.clear();
  program.name_tables.shrink_to_fit();
  program.arena.Release();
  program.statement_arena.Release();
  program.pages.Release();
}

} // namespace quilm
