// A hint to the processor that `address` will be read soon: the passes that
// follow records scattered over the arena ask for the next ones while they
// work on this one. Only a hint: it never faults, and does nothing where the
// compiler has no such builtin.
#pragma once

namespace quilm::platform {

inline void Prefetch(const void *address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  static_cast<void>(address);
#endif
}

} // namespace quilm::platform
