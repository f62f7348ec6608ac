// The instruction set of the stack machine: 123 instructions and a terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Find_opcode_any_case(word, readable_end), with the row's opcode and whether
// it takes an operand.
MnemonicMatch Match_mnemonic_any_case(std::string_view word, const char *readable_end);

} // namespace quilm
