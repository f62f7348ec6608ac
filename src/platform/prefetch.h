// A hint to the processor that `address` will be read soon: the passes that
// follow records scattered over the arena ask for the next ones while they
// work on this one. Only a hint: it never faults, and does nothing where the
// compiler has no such builtin.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilm::platform {

inline void Prefetch(const void *address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  static_cast<void>(address);
#endif
}

// The `bytes` that begin `offset` bytes past `address`, a cache line at a
// time: a stretch of records well ahead of a walk. The addresses are only
// computed, never formed as pointers into the object, so the stretch may lie
// past its end.
inline void Prefetch_ahead(const void *address, std::size_t offset, std::size_t bytes) {
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(address) + offset;
  for (std::size_t at = 0; at < bytes; at += 64) Prefetch(reinterpret_cast<const void *>(from + at));
}

// The stretch of memory ahead of a walk over records that were made one
// behind the other in the walk's order (with others between them): each step
// asks for the cache lines up to `Ahead` bytes past its record that it has not
// asked for yet. A record that lies behind the stretch or far past it (in
// another chunk) starts the stretch again from itself. Addresses only, as
// above.
template <std::uintptr_t Ahead> class StretchAhead {
public:
  void Fetch_past(const void *record) {
    const auto at = reinterpret_cast<std::uintptr_t>(record);
    if (fetched_ < at || fetched_ > at + 2 * Ahead) fetched_ = at;
    for (; fetched_ < at + Ahead; fetched_ += 64) Prefetch(reinterpret_cast<const void *>(fetched_));
  }

private:
  std::uintptr_t fetched_ = 0; // asked for up to here
};

} // namespace quilm::platform
