#include "front_end/name_filter.h"

#include "platform/prefetch.h"

namespace quilm {

void NameFilterBase::Insert(const Pending &pending) noexcept {
  // Every name of the batch is new, to the table and to the rest of the
  // batch: the first free slot is its place.
  NameTable &table = *table_;
  std::size_t i = pending.hash & table.mask;
  while (table.slots[i].record != nullptr) i = (i + 1) & table.mask;
  table.slots[i] = {pending.hash, pending.size, pending.record};
  ++table.used;
}

void NameFilterBase::Insert_pending() noexcept {
  for (std::uint32_t k = 0; k < pending_count_; ++k) Insert(pending_[(pending_first_ + k) % kBatch]);
  pending_first_ = 0;
  pending_count_ = 0;
}

void NameFilterBase::Fetch(std::uint32_t hash) const noexcept {
  platform::Prefetch(&marks_.words[hash & marks_.mask]);
}

void NameFilterBase::Attach(NameTable &table) {
  table_ = &table;
  Fill();
}

void NameFilterBase::Grow() {
  Insert_pending();
  // The table doubles, placing every record again: the bits of the new
  // filter are set there, without a walk of the grown slots. A failure
  // leaves the table and the filter as they were.
  const std::size_t words = Words_for(2 * (table_->mask + 1));
  auto bits = std::make_unique<std::uint64_t[]>(words);
  const NameTable::Marks marks{bits.get(), words - 1};
  table_->Grow(&marks);
  bits_ = std::move(bits);
  marks_ = marks;
}

void NameFilterBase::Fill() {
  const std::size_t slots = table_->mask + 1;
  const std::size_t words = Words_for(slots);
  bits_ = std::make_unique<std::uint64_t[]>(words);
  marks_ = {bits_.get(), words - 1};
  for (std::size_t i = 0; i < slots; ++i) {
    // Without a branch: a free slot (about half of them, at random) adds no bit.
    const NameTable::Slot &slot = table_->slots[i];
    const std::uint64_t present = slot.record != nullptr ? ~std::uint64_t{0} : 0;
    marks_.words[slot.hash & marks_.mask] |= NameTable::Marks::Bits_of(slot.hash) & present;
  }
}

void NameFilterBase::Defer(void *record, std::uint32_t hash, std::uint32_t size) noexcept {
  marks_.Set(hash);
  // Its slot's line and the next, where a probe past a few taken slots goes on.
  const std::size_t slot = hash & table_->mask;
  platform::Prefetch(&table_->slots[slot]);
  platform::Prefetch(&table_->slots[((slot | 3) + 1) & table_->mask]);
  // A full batch inserts its oldest record, whose slot was fetched kBatch
  // names ago, and takes this one in its place.
  if (pending_count_ == kBatch) {
    Insert(pending_[pending_first_]);
    pending_[pending_first_] = {record, hash, size};
    pending_first_ = (pending_first_ + 1) % kBatch;
    return;
  }
  pending_[(pending_first_ + pending_count_++) % kBatch] = {record, hash, size};
}

} // namespace quilm
