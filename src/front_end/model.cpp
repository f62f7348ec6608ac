#include "front_end/model.h"

#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quilm {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;

} // namespace

void Arena::ChunkFree::operator()(std::byte *chunk) const noexcept {
  ::operator delete (chunk, std::align_val_t{alignment});
}

Arena::Chunk Arena::New_chunk(std::size_t size) {
  const std::size_t alignment = size >= kHugePage ? kHugePage : alignof(std::max_align_t);
  Chunk chunk(static_cast<std::byte *>(::operator new (size, std::align_val_t{alignment})),
              ChunkFree{alignment});
#if defined(MADV_HUGEPAGE)
  // Advice only: without huge pages the chunk works the same.
  if (alignment == kHugePage) madvise(chunk.get(), size & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
  return chunk;
}

void *Arena::Allocate_slow(std::size_t size, std::size_t alignment) {
  chunks_.reserve(chunks_.size() + 1);
  const std::size_t wanted = size + alignment;
  if (wanted > next_chunk_size_ / 4 && cursor_ != nullptr) {
    // A chunk of its own; the current chunk stays the one to bump.
    chunks_.push_back(New_chunk(wanted));
    const auto at =
        (reinterpret_cast<std::uintptr_t>(chunks_.back().get()) + alignment - 1) & ~(alignment - 1);
    return reinterpret_cast<void *>(at);
  }
  std::size_t chunk = next_chunk_size_;
  while (chunk <= wanted) chunk *= 2;
  if (next_chunk_size_ < kLargestChunkSize) next_chunk_size_ *= 2;
  chunks_.push_back(New_chunk(chunk));
  cursor_ = chunks_.back().get();
  end_ = cursor_ + chunk;
  return Allocate(size, alignment);
}

std::string_view Arena::Copy(std::string_view text) {
  char *copy = static_cast<char *>(Allocate(text.size() + 1, 1));
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return {copy, text.size()};
}

void Arena::Release() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  cursor_ = nullptr;
  end_ = nullptr;
  next_chunk_size_ = kFirstChunkSize;
}

std::size_t NameIndex::Hash(const void *list, std::string_view name) noexcept {
  // FNV-1a over the name, seeded by the list.
  std::uint64_t h =
      0xcbf29ce484222325ULL ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(list));
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

std::size_t NameIndex::Probe(std::size_t hash, const void *list, std::string_view name) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot &slot = slots_[i];
    if (slot.record == nullptr) return i;
    if (slot.hash == hash && slot.list == list && std::string_view(slot.name, slot.size) == name) return i;
  }
}

void *NameIndex::Find(const void *list, std::string_view name) const noexcept {
  if (slots_.empty()) return nullptr;
  return slots_[Probe(Hash(list, name), list, name)].record;
}

void NameIndex::Insert(const void *list, std::string_view name, void *record) {
  if (2 * (used_ + 1) > slots_.size()) Grow();
  const std::size_t hash = Hash(list, name);
  Slot &slot = slots_[Probe(hash, list, name)];
  if (slot.record != nullptr) return;
  slot = {hash, list, name.data(), name.size(), record};
  ++used_;
}

void NameIndex::Grow() {
  std::vector<Slot> old(slots_.empty() ? 1024 : 2 * slots_.size(), Slot{});
  old.swap(slots_);
  for (const Slot &slot : old) {
    if (slot.record == nullptr) continue;
    slots_[Probe(slot.hash, slot.list, {slot.name, slot.size})] = slot;
  }
}

void NameIndex::Release() noexcept {
  std::vector<Slot>().swap(slots_);
  used_ = 0;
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
  program.names.Release();
  program.arena.Release();
}

} // namespace quilm
