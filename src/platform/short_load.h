// A run of one to eight bytes read as one word, for the lookups that compare
// or hash short names and mnemonics a word at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilm::platform {

// Bytes 0 to 3 at `p` as a little-endian word: one load where the machine is
// little-endian (the compilers see the pattern).
inline std::uint64_t Load32(const char *p) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(p);
  return std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 |
         std::uint64_t{bytes[3]} << 24;
}

// The `n` bytes at `p` (1 to 8) as a little-endian word, zero above them. A
// few loads of those bytes only, which may overlap (overlapping bytes agree,
// so or-ing them builds the word): nothing past them is read, and there is no
// byte loop whose stores a load of the word would wait for.
inline std::uint64_t Load_short(const char *p, std::size_t n) {
  if (n >= 4) return Load32(p) | Load32(p + n - 4) << (8 * (n - 4));
  const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
  return byte(0) | byte(n / 2) | byte(n - 1);
}

} // namespace quilm::platform
