// The instruction set of the stack machine: 123 instructions and a terminator.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "language/word_key.h"
#include "platform/short_load.h"

namespace quilm {

enum class OperandKind : std::int8_t {
  None = 0,
  Constant = 1,
  Argument = 2,
  Label = 3,
  Local = 4,
  Callee = 5,
  Number = 6
};

struct OpcodeEntry {
  const char *mnemonic;
  std::int8_t has_operand;
  OperandKind operand_kind;
  std::uint8_t opcode;
  std::uint8_t operand_width; // carried data; operands are always 4 bytes
  std::int32_t stack_count;   // carried data
};

inline constexpr int kOpcodeCount = 123;
// No mnemonic is longer: the table is checked against it where it is compiled.
inline constexpr std::size_t kLongestMnemonic = 8;
inline constexpr std::uint8_t kTerminatorOpcode = 0xFF;
inline constexpr std::uint8_t kOpcodeNotFound = 255;

extern const OpcodeEntry OpcodeTable[kOpcodeCount + 1];

// The table index of the row whose mnemonic is exactly `word` (case matters),
// or kOpcodeNotFound.
std::uint8_t Find_opcode(std::string_view word);

// The same for `word` read with its Latin letters a-z as A-Z, as a statement
// word is: no folded copy of the word is made.
std::uint8_t Find_opcode_any_case(std::string_view word);

// The same, where the bytes from the word's start up to `readable_end` (at or
// past the word's end) may be loaded: a word of the program's text.
std::uint8_t Find_opcode_any_case(std::string_view word, const char *readable_end);

// What the parser needs of a mnemonic's row, held in the lookup's own entry:
// finding the row finds these, with no load of the table's row.
// Four bytes, so that it is copied out of the slot and returned as one word.
struct MnemonicMatch {
  std::uint8_t row = kOpcodeNotFound; // kOpcodeNotFound when no row matched
  std::uint8_t opcode = 0;
  bool has_operand = false;
  std::uint8_t unused = 0;
};

namespace detail {

// The mnemonic hash (opcodes.cpp builds it). A word is packed as word_key.h
// lays it out and its Lower_key compared with the mnemonic's: one compare
// tells a match in any case, and the same key chooses the one slot to look in.
inline constexpr int kMnemonicSlotBits = 11;

struct MnemonicEntry {
  std::uint64_t lower_key = 0; // the mnemonic's Lower_key
  MnemonicMatch match;         // its row kOpcodeNotFound in the entry of free slots
  std::uint8_t length = 0;
};

// 2 KiB of entries and 2 KiB of slots holding entry numbers, a byte each; a
// free slot names the entry behind the last row, which no word matches (its
// length is 0). The entries come first, so that an entry's address is the
// table's plus its number times 16, with no offset to add.
struct MnemonicHash {
  MnemonicEntry entries[kOpcodeCount + 1] = {};
  std::uint8_t slots[std::size_t{1} << kMnemonicSlotBits] = {};
  std::uint64_t multiplier = 0;
  // The bytes of a packed word of each length, read beside the slots: one
  // load where a shift by the length would take four instructions.
  std::uint64_t length_masks[kLongestMnemonic + 1] = {};
};
extern const MnemonicHash kMnemonicHash;

constexpr std::size_t Mnemonic_slot(std::uint64_t lower_key, std::uint64_t multiplier) {
  return static_cast<std::size_t>((lower_key * multiplier) >> (64 - kMnemonicSlotBits));
}

// The entry of the mnemonic that the word packed as `packed`, of `length`
// bytes, is in any letter case, or null.
inline const MnemonicEntry *Mnemonic_entry(std::uint64_t packed, std::size_t length) {
  const std::uint64_t key = Lower_key(packed);
  const MnemonicEntry &entry =
      kMnemonicHash.entries[kMnemonicHash.slots[Mnemonic_slot(key, kMnemonicHash.multiplier)]];
  return entry.lower_key == key && entry.length == length ? &entry : nullptr;
}

// The entry of the mnemonic that `word` is in any letter case, or null; the
// bytes from the word's start up to `readable_end` (at or past its end) may
// be loaded. Inline: the parser looks up every code line's word.
inline const MnemonicEntry *Find_mnemonic_any_case(std::string_view word, const char *readable_end) {
  const std::size_t length = word.size();
  if (length - 1 >= kLongestMnemonic) return nullptr; // empty or too long
  // Where eight bytes can be read, one load with those past the word cut
  // off: no branch on the word's length.
  std::uint64_t packed;
  if (std::endian::native == std::endian::little && readable_end - word.data() >= 8) {
    std::memcpy(&packed, word.data(), 8);
    packed &= kMnemonicHash.length_masks[length];
  } else {
    packed = platform::Load_short(word.data(), length);
  }
  return Mnemonic_entry(packed, length);
}

} // namespace detail

// Find_opcode_any_case(word, readable_end), with the row's opcode and whether
// it takes an operand.
inline MnemonicMatch Match_mnemonic_any_case(std::string_view word, const char *readable_end) {
  const detail::MnemonicEntry *entry = detail::Find_mnemonic_any_case(word, readable_end);
  return entry != nullptr ? entry->match : MnemonicMatch{};
}

} // namespace quilm
