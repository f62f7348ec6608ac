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

namespace detail {

// One step of the hash: a word of the name mixed in by a multiply.
inline std::uint64_t Hash_step(std::uint64_t h, std::uint64_t word) noexcept {
  h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 31);
}

inline std::uint64_t Load_word(const char *p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

} // namespace detail

inline std::uint32_t Hash_name(std::string_view name) noexcept {
  // Eight bytes a step, the order of the bytes in a step immaterial. A name
  // of eight bytes or more ends with a step of its last eight, which overlaps
  // the step before unless the size is a multiple of eight: a name of eight
  // to sixteen bytes, as most labels and named values are, is two loads and
  // two steps without a branch on its size. A shorter one is one step of its
  // bytes with zero above them.
  const std::size_t n = name.size();
  const char *p = name.data();
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  if (n >= 8) {
    h = detail::Hash_step(h, detail::Load_word(p));
    for (std::size_t at = 8; at + 8 < n; at += 8) h = detail::Hash_step(h, detail::Load_word(p + at));
    h = detail::Hash_step(h, detail::Load_word(p + n - 8));
  } else if (n > 0) {
    h = detail::Hash_step(h, platform::Load_short(p, n));
  }
  h ^= h >> 29;
  h *= 0x94D049BB133111EBULL;
  return static_cast<std::uint32_t>(h >> 32);
}

} // namespace quilm
