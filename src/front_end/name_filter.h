// A filter of new names in front of a program-wide name table (the labels',
// the named values') while the parser appends to its list.
// Those tables outgrow the cache, and probing one for a name that is new, as
// nearly every label and named value is, costs a miss that nothing can fetch
// ahead: the next name is not known until its line is read. The filter, a few
// bits per slot of the table, is a sixteenth of the table's size and far more
// often in cache. A name whose bits are not all set is certainly new: its
// record joins the list at once and the table a little later, from a short
// batch whose slots were fetched ahead. A name whose bits are all set may be
// a repeat: it is looked for exactly, in the batch and in the table, so every
// search finds what a search of the whole list would. The batch is inserted
// whenever the parse ends, by an error too: the table then holds every record
// of its list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "front_end/model.h"

namespace quilm {

// What a NameFilter does that does not depend on the record type.
class NameFilterBase {
public:
  NameFilterBase(const NameFilterBase &) = delete;
  NameFilterBase &operator=(const NameFilterBase &) = delete;
  ~NameFilterBase() { Insert_pending(); }

  // Puts the records of the batch into the table. Never allocates: room for
  // them was made before each joined the batch.
  void Insert_pending() noexcept;

  // The records waiting for the table, oldest first: a ring, so that each
  // is inserted this many names after its slot was fetched.
  static constexpr std::uint32_t kBatch = 16;
  static_assert((kBatch & (kBatch - 1)) == 0, "a ring indexed modulo a power of two");
  // Filter bits per slot of the table.
  static constexpr std::size_t kBitsPerSlot = 8;

  // Asks for the filter word of a name of this hash, which a search reads first.
  void Fetch(std::uint32_t hash) const noexcept;

protected:
  NameFilterBase() = default;

  // Whether a name of this hash may be in the table or the batch.
  bool Might_hold(std::uint32_t hash) const noexcept { return marks_.Might_hold(hash); }
  // Starts filtering `table`, which holds every record of its list.
  void Attach(NameTable &table);
  // Room in the table for the batch and one record more: when the table must
  // grow, the batch is inserted first and the filter sized anew.
  void Make_room() {
    if (4 * (table_->used + pending_count_ + 1) > 3 * (table_->mask + 1)) Grow();
  }
  // The record of the batch of this hash and size for which `same` holds, or null.
  template <class Same> void *Find_pending(std::uint32_t hash, std::uint32_t size, Same same) const {
    for (std::uint32_t k = 0; k < pending_count_; ++k) {
      const Pending &pending = pending_[(pending_first_ + k) % kBatch];
      if (pending.hash == hash && pending.size == size && same(pending.record)) return pending.record;
    }
    return nullptr;
  }
  // A record whose name is new joins the batch (after Make_room).
  void Defer(void *record, std::uint32_t hash, std::uint32_t size) noexcept;

  NameTable *table_ = nullptr; // the table filtered, once the list has one

private:
  // Grows the table, which sets the bits of its names in a new filter of its size.
  void Grow();
  // Sets the bits of every name of the table, in a new filter of its size.
  void Fill();
  // The filter's words for a table of `slots` slots.
  static std::size_t Words_for(std::size_t slots) noexcept {
    return slots * kBitsPerSlot / 64 > 0 ? slots * kBitsPerSlot / 64 : 1;
  }

  struct Pending {
    void *record;
    std::uint32_t hash;
    std::uint32_t size;
  };
  void Insert(const Pending &pending) noexcept;

  std::unique_ptr<std::uint64_t[]> bits_;
  NameTable::Marks marks_{nullptr, 0}; // of bits_
  Pending pending_[kBatch];
  std::uint32_t pending_first_ = 0;
  std::uint32_t pending_count_ = 0;
};

// The filter of one list of records named by `name`.
template <class T> class NameFilter : public NameFilterBase {
public:
  explicit NameFilter(List<T> &list) : list_(list) {}

  // Asks for what a Find of `name` reads first, so that one a little later
  // need not wait for it.
  void Fetch(std::string_view name) {
    if (Filtering()) NameFilterBase::Fetch(Hash_name(name));
  }

  // The first record of the list named `name`, or null.
  T *Find(std::string_view name) {
    if (!Filtering()) return Find_by_name(list_, name);
    const std::uint32_t hash = Hash_name(name);
    last_name_ = name;
    last_hash_ = hash;
    if (!Might_hold(hash)) return nullptr;
    // In the batch or in the table, never in both; the batch stays, its
    // slots still on their way.
    if (void *pending = Find_pending(hash, static_cast<std::uint32_t>(name.size()), [&](const void *record) {
          return Same_name(static_cast<const T *>(record)->name, name);
        }))
      return static_cast<T *>(pending);
    return Find_in_table<T>(*table_, name, hash);
  }

  // Appends `record`, whose name the list does not hold yet.
  void Append(T *record) { Append(record, record->name); }

  // The same, `name` being the record's name (which a label's record keeps
  // no size of).
  void Append(T *record, std::string_view name) {
    if (!Filtering()) {
      Append_named(list_, record);
      return;
    }
    // The name that Find just hashed, as a search followed by an append gives.
    const std::uint32_t hash =
        name.data() == last_name_.data() && name.size() == last_name_.size() ? last_hash_ : Hash_name(name);
    Make_room();
    Defer(record, hash, static_cast<std::uint32_t>(name.size()));
    list_.Append(record);
  }

  // The record named `name`; when there is none, appends the record that
  // `make` returns (bearing that name) and returns null.
  template <class Make> T *Find_or_append(std::string_view name, Make make) {
    if (T *found = Find(name)) return found;
    Append(make(), name);
    return nullptr;
  }

private:
  // A short list is walked, as ever; once it has a table, the filter is in front of it.
  bool Filtering() {
    if (table_ != nullptr) return true;
    if (list_.names == nullptr) return false;
    Attach(*list_.names);
    return true;
  }

  List<T> &list_;
  std::string_view last_name_;
  std::uint32_t last_hash_ = 0;
};

} // namespace quilm
