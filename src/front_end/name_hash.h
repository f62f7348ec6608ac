// The hash of a name, for the name tables. Inline: the program-wide lookups
// of the parser and of resolution hash one name each, and a call for each
// cost more than the few multiplies of the hash itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/short_load.h"

namespace quilm {

inline std::uint32_t Hash_name(std::string_view name) noexcept {
  // Eight bytes a step, each step mixed by a multiply; the order of the bytes
  // in a step does not matter, only that equal names hash alike.
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ name.size();
  const char *p = name.data();
  std::size_t left = name.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  if (left > 0) {
    // The last bytes as one word, zero above them.
    const std::uint64_t word = platform::Load_short(p, left);
    h = (h ^ word) * 0x94D049BB133111EBULL;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return static_cast<std::uint32_t>(h >> 32);
}

} // namespace quilm
