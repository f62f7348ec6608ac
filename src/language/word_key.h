// A word of up to eight bytes as one number, and its Latin letters folded to
// upper case (or, for the mnemonic hash, told apart from other bytes) all at
// once: the mnemonic and directive lookups compare such keys, never a word
// byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quilm {

// Byte i of the key is byte i of the word, counted from the low end; the rest
// is zero. The same layout as platform::Load_short, which reads one at run time.
constexpr std::uint64_t Pack(std::string_view word) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < word.size(); ++i)
    key |= std::uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
  return key;
}

// The bytes a-z of a packed key as A-Z, all eight at once: a byte's top bit
// marks it when it lies at or above 'a', not above 'z', and below 0x80.
constexpr std::uint64_t Fold_key(std::uint64_t key) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kTop = 0x8080808080808080ULL;
  constexpr std::uint64_t kEach = 0x0101010101010101ULL;
  const std::uint64_t low = key & kLow7; // no sum below carries into the next byte
  const std::uint64_t from_a = low + (0x80 - 'a') * kEach;
  const std::uint64_t past_z = low + (0x80 - 'z' - 1) * kEach;
  const std::uint64_t lower = from_a & ~past_z & ~key & kTop;
  return key - (lower >> 2); // 0x80 >> 2 is the 0x20 between a and A
}
static_assert(Fold_key(Pack("a`z{AZ\x7F\xE1")) == Pack("A`Z{AZ\x7F\xE1"));
static_assert(Fold_key(Pack("pushc")) == Pack("PUSHC") && Fold_key(Pack("zzzzzzzz")) == Pack("ZZZZZZZZ"));

// A packed key with 0x20 set in every byte that has 0x40 set: three
// operations. Among words of upper case letters and digits it tells the cases
// of a letter apart from nothing else, where Fold_key's exact folding takes a
// dozen: a byte becomes a lower-case letter x just when it is x in either
// case; digits, zero and 0x10-0x1F, which have 0x40 clear, stay; and a byte
// of 0x80 or above stays above 0x7F. So two such keys are equal, one of them
// a mnemonic's, just when the words are equal once folded.
constexpr std::uint64_t Lower_key(std::uint64_t key) { return key | (key & 0x4040404040404040ULL) >> 1; }
static_assert(Lower_key(Pack("Lng2flT")) == Pack("lng2flt") &&
              Lower_key(Pack("\x12@[\xC1")) == Pack("\x12`{\xE1"));

} // namespace quilm
