/*
 * Holds the instruction table and, while compiling, derives from it the hash through which a word
 * finds its row. The lambda packs the mnemonics, searches for a multiplier that keeps them apart,
 * and fills the slots and entries that the header's inline lookups read. The any-case lookups
 * answer straight from the matching entry, while Find_opcode goes back to the table to check the
 * letter case as well. The table and hash are constants, so lookups need no setup call and change
 * no shared state.
 */
#include "language/opcodes.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "language/word_key.h"
#include "platform/short_load.h"

namespace quilm {

// Rows in table order: the index is what the program model stores, the opcode
// byte what reaches the object file.
constexpr OpcodeEntry OpcodeTable[kOpcodeCount + 1] = {
    {"NOP", 0, OperandKind::None, 0x00, 0, 0},        {"PUSHC", 1, OperandKind::Constant, 0x0B, 4, 0},
    {"DROP", 0, OperandKind::None, 0x0C, 0, 1},       {"DUP", 0, OperandKind::None, 0x7A, 0, 1},
    {"SAVEV", 0, OperandKind::None, 0x0D, 0, 2},      {"SETDVS", 0, OperandKind::None, 0x0E, 0, 2},
    {"DELDVS", 0, OperandKind::None, 0x0F, 0, 1},     {"LOADV", 0, OperandKind::None, 0x10, 0, 1},
    {"SETDVL", 0, OperandKind::None, 0x11, 0, 2},     {"DELDVL", 0, OperandKind::None, 0x12, 0, 1},
    {"CPA", 1, OperandKind::Number, 0x13, 4, 0},      {"SAVEVL", 1, OperandKind::Local, 0x14, 4, 1},
    {"LOADVL", 1, OperandKind::Local, 0x15, 4, 0},    {"SAVEAL", 1, OperandKind::Argument, 0x16, 4, 1},
    {"LOADAL", 1, OperandKind::Argument, 0x17, 4, 0}, {"SAVEA", 0, OperandKind::None, 0x18, 0, 2},
    {"SETDAS", 0, OperandKind::None, 0x19, 0, 2},     {"DELDAS", 0, OperandKind::None, 0x1A, 0, 1},
    {"LOADA", 0, OperandKind::None, 0x1B, 0, 1},      {"SETDAL", 0, OperandKind::None, 0x1C, 0, 2},
    {"DELDAL", 0, OperandKind::None, 0x1D, 0, 1},     {"ADD", 0, OperandKind::None, 0x1F, 0, 2},
    {"SUB", 0, OperandKind::None, 0x20, 0, 2},        {"MUL", 0, OperandKind::None, 0x21, 0, 2},
    {"DIV", 0, OperandKind::None, 0x22, 0, 2},        {"ADDS", 0, OperandKind::None, 0x29, 0, 2},
    {"FINDS", 0, OperandKind::None, 0x2A, 0, 2},      {"MIDS", 0, OperandKind::None, 0x2B, 0, 3},
    {"LENS", 0, OperandKind::None, 0x2C, 0, 3},       {"CONS", 0, OperandKind::None, 0x32, 0, 2},
    {"CAR", 0, OperandKind::None, 0x33, 0, 1},        {"CDR", 0, OperandKind::None, 0x34, 0, 1},
    {"RPLACA", 0, OperandKind::None, 0x35, 0, 2},     {"RPLACD", 0, OperandKind::None, 0x36, 0, 2},
    {"MKT", 0, OperandKind::None, 0x3C, 0, 1},        {"ADDT", 0, OperandKind::None, 0x3D, 0, 2},
    {"RSZT", 0, OperandKind::None, 0x99, 0, 2},       {"CPYT", 0, OperandKind::None, 0x9A, 0, 2},
    {"SETT", 0, OperandKind::None, 0x3E, 0, 3},       {"GETT", 0, OperandKind::None, 0x3F, 0, 2},
    {"DELT", 0, OperandKind::None, 0x40, 0, 1},       {"LENT", 0, OperandKind::None, 0x41, 0, 1},
    {"MKF", 0, OperandKind::None, 0x65, 0, 0},        {"COMPF", 0, OperandKind::None, 0x66, 0, 2},
    {"DELF", 0, OperandKind::None, 0x67, 0, 1},       {"MKFR", 0, OperandKind::None, 0x68, 0, 1},
    {"CPFR", 0, OperandKind::None, 0x69, 0, 2},       {"ADDFRF", 0, OperandKind::None, 0x6A, 0, 2},
    {"DELFRF", 0, OperandKind::None, 0x6B, 0, 1},     {"SETDFR", 0, OperandKind::None, 0x6C, 0, 2},
    {"DELDFR", 0, OperandKind::None, 0x6D, 0, 1},     {"SETDFRS", 0, OperandKind::None, 0x6E, 0, 3},
    {"DELDFRS", 0, OperandKind::None, 0x6F, 0, 2},    {"SETDFRL", 0, OperandKind::None, 0x70, 0, 3},
    {"DELDFRL", 0, OperandKind::None, 0x71, 0, 2},    {"SETDFRC", 0, OperandKind::None, 0x72, 0, 3},
    {"DELDFRC", 0, OperandKind::None, 0x73, 0, 2},    {"SAVEFRF", 0, OperandKind::None, 0x74, 0, 3},
    {"LOADFRF", 0, OperandKind::None, 0x75, 0, 2},    {"CALLFRF", 0, OperandKind::None, 0x76, 0, 2},
    {"MKST", 0, OperandKind::None, 0x46, 0, 1},       {"STST", 0, OperandKind::None, 0x47, 0, 1},
    {"DELST", 0, OperandKind::None, 0x48, 0, 0},      {"MKENV", 0, OperandKind::None, 0x49, 0, 0},
    {"STENV", 0, OperandKind::None, 0x4A, 0, 1},      {"DELENV", 0, OperandKind::None, 0x4B, 0, 0},
    {"JE", 1, OperandKind::Label, 0x50, 4, 2},        {"JLNG", 1, OperandKind::Label, 0x84, 4, 1},
    {"JFLT", 1, OperandKind::Label, 0x85, 4, 1},      {"JSTR", 1, OperandKind::Label, 0x86, 4, 1},
    {"JSYM", 1, OperandKind::Label, 0x87, 4, 1},      {"JLST", 1, OperandKind::Label, 0x88, 4, 1},
    {"JTPL", 1, OperandKind::Label, 0x89, 4, 1},      {"JF", 1, OperandKind::Label, 0x51, 4, 1},
    {"JNIL", 1, OperandKind::Label, 0x52, 4, 1},      {"JZ", 1, OperandKind::Label, 0x53, 4, 1},
    {"JNF", 1, OperandKind::Label, 0x8A, 4, 1},       {"JNNIL", 1, OperandKind::Label, 0x8B, 4, 1},
    {"JNZ", 1, OperandKind::Label, 0x8C, 4, 1},       {"JMP", 1, OperandKind::Label, 0x7B, 4, 0},
    {"ENTER", 0, OperandKind::None, 0x78, 0, 0},      {"CALLV", 0, OperandKind::None, 0x54, 0, 1},
    {"CALL", 1, OperandKind::Callee, 0x79, 4, 0},     {"RET", 0, OperandKind::None, 0x55, 0, 0},
    {"PROC", 0, OperandKind::None, 0x56, 0, 1},       {"END", 0, OperandKind::None, 0x57, 0, 0},
    {"SETENV", 0, OperandKind::None, 0x59, 0, 1},     {"LOAD", 0, OperandKind::None, 0x5A, 0, 1},
    {"SAVE", 0, OperandKind::None, 0x5B, 0, 2},       {"EXEC", 0, OperandKind::None, 0x58, 0, 1},
    {"EQUAL", 0, OperandKind::None, 0x7D, 0, 2},      {"NGT", 0, OperandKind::None, 0x7E, 0, 2},
    {"NLT", 0, OperandKind::None, 0x7F, 0, 2},        {"NEQ", 0, OperandKind::None, 0x80, 0, 2},
    {"STREQ", 0, OperandKind::None, 0x81, 0, 2},      {"SYMEQ", 0, OperandKind::None, 0x8D, 0, 2},
    {"LSTEQ", 0, OperandKind::None, 0x82, 0, 2},      {"TPLEQ", 0, OperandKind::None, 0x83, 0, 2},
    {"LNG2FLT", 0, OperandKind::None, 0x8E, 0, 2},    {"FLT2LNG", 0, OperandKind::None, 0x8F, 0, 2},
    {"LNG2STR", 0, OperandKind::None, 0x90, 0, 2},    {"FLT2STR", 0, OperandKind::None, 0x91, 0, 2},
    {"STR2FLT", 0, OperandKind::None, 0x92, 0, 2},    {"STR2LNG", 0, OperandKind::None, 0x93, 0, 2},
    {"SYM2STR", 0, OperandKind::None, 0x94, 0, 2},    {"STR2SYM", 0, OperandKind::None, 0x95, 0, 2},
    {"LAND", 0, OperandKind::None, 0x96, 0, 2},       {"LOR", 0, OperandKind::None, 0x97, 0, 2},
    {"LNOT", 0, OperandKind::None, 0x9B, 0, 1},       {"GETF", 0, OperandKind::None, 0x9C, 0, 1},
    {"CALLP", 0, OperandKind::None, 0x9D, 0, 1},      {"EQU", 0, OperandKind::None, 0x9E, 0, 2},
    {"NEG", 0, OperandKind::None, 0x9F, 0, 1},        {"SETIF", 1, OperandKind::Number, 0xA0, 0, 1},
    {"SETIFN", 0, OperandKind::None, 0xA6, 0, 2},     {"GETIF", 1, OperandKind::Number, 0xA1, 0, 0},
    {"CALLI", 1, OperandKind::Number, 0xA2, 0, 0},    {"BREAK", 1, OperandKind::Number, 0xA3, 0, 0},
    {"NGE", 0, OperandKind::None, 0xA4, 0, 2},        {"NLE", 0, OperandKind::None, 0xA5, 0, 2},
    {"CLEAR", 1, OperandKind::Constant, 0xA7, 4, 0},  {"TATOM", 0, OperandKind::None, 0xA8, 0, 1},
    {"STATOM", 0, OperandKind::None, 0xA9, 0, 1},     {"", 0, OperandKind::None, kTerminatorOpcode, 0, 0},
};

namespace detail {

// A mnemonic of up to kLongestMnemonic bytes is packed into one word,
// zero-padded (word_key.h): a lookup compares words, never measures a C
// string. A perfect hash of the packed mnemonics: a multiplier, found at
// compile time, sends every mnemonic to a slot of its own, so a lookup reads
// one slot and compares one key, without probing. An entry holds its
// mnemonic's key and length beside the row's fields that the parser reads,
// so that a lookup compares and answers with what one load of the entry
// brings.
//
// Multipliers are tried in a fixed order until one leaves no two mnemonics in
// one slot; a repeated mnemonic would keep its first row, as a walk from row 0
// finds.
constexpr MnemonicHash kMnemonicHash = [] {
  // Keys keep the mnemonics' own letter case; folding happens where a slot is chosen. The
  // terminator row has no key, since the loops stop at kOpcodeCount.
  std::array<std::uint64_t, kOpcodeCount> keys{};
  for (int row = 0; row < kOpcodeCount; ++row) {
    const std::string_view mnemonic = OpcodeTable[row].mnemonic;
    // A throw reached during constant evaluation is a compile error, so a bad row stops the build
    // and nothing is thrown at run time. Beyond eight bytes, Pack would shift by 64 or more, which
    // is undefined.
    if (mnemonic.empty() || mnemonic.size() > kLongestMnemonic) throw "no such mnemonic can be looked up";
    // Lower_key tells the cases of a letter apart from other bytes for
    // mnemonics of upper case letters and digits.
    for (const char c : mnemonic)
      if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) throw "a mnemonic of letters and digits only";
    // The first letter lands in the lowest byte: "DUP" (0x44, 0x55, 0x50) packs to 0x505544.
    keys[static_cast<std::size_t>(row)] = Pack(mnemonic);
  }
  // The defaults matter for the entry at index kOpcodeCount: the search never writes it, so it
  // keeps length 0 and the row kOpcodeNotFound that free slots rely on.
  MnemonicHash hash;
  // Starts at 1 because length 0 would shift by 64, which is undefined; that mask stays zero. For
  // length 3 the shift is 40, leaving 0xFFFFFF.
  for (std::size_t length = 1; length <= kLongestMnemonic; ++length)
    hash.length_masks[length] = ~std::uint64_t{0} >> (64 - 8 * length);
  // The start value is fixed, so the same table yields the same multiplier in every build.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    state += 0x9E3779B97F4A7C15ULL; // splitmix64
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    // An odd multiplier maps different 64-bit keys to different products, so two keys can collide
    // only through the top bits that Mnemonic_slot keeps.
    hash.multiplier = (z ^ (z >> 31)) | 1;
    // Slots taken by a failed attempt must be freed before the next. Entries need no reset,
    // because a slot names an entry only after this attempt has written it.
    for (std::uint8_t &slot : hash.slots) slot = static_cast<std::uint8_t>(kOpcodeCount);
    bool collided = false;
    for (std::size_t row = 0; row < kOpcodeCount && !collided; ++row) {
      // Hashing the folded key sends "DUP" and "dup" to the same slot. It is a reference, so the
      // assignment below claims the slot itself.
      std::uint8_t &slot = hash.slots[Mnemonic_slot(Lower_key(keys[row]), hash.multiplier)];
      if (slot == kOpcodeCount) {
        slot = static_cast<std::uint8_t>(row);
        // Entries are indexed by row and slots hold row numbers, so a lookup goes from key to slot
        // to entry. Rows run from 0 to 122 and never equal kOpcodeNotFound.
        hash.entries[row] = {
            Lower_key(keys[row]),
            {static_cast<std::uint8_t>(row), OpcodeTable[row].opcode, OpcodeTable[row].has_operand > 0},
            static_cast<std::uint8_t>(std::string_view(OpcodeTable[row].mnemonic).size())};
      } else {
        // An equal key here is a repeated mnemonic, not a collision: the slot keeps naming the
        // earlier row, and the later row's entry stays unwritten. A different key ends this
        // attempt.
        collided = hash.entries[slot].lower_key != Lower_key(keys[row]);
      }
    }
    // Only an attempt that placed every row is returned; one cut short leaves rows without a slot.
    if (!collided) return hash;
  }
  throw "no multiplier separates the mnemonics";
}();

// A wrong mask would leave bytes of the following text in the packed word, and the lookup would
// then miss valid mnemonics.
static_assert(kMnemonicHash.length_masks[1] == 0xFF && kMnemonicHash.length_masks[3] == 0xFFFFFF &&
              kMnemonicHash.length_masks[kLongestMnemonic] == ~std::uint64_t{0});

} // namespace detail

std::uint8_t Find_opcode(std::string_view word) {
  // Also keeps the empty mnemonic of the terminator row from ever being found.
  if (word.empty() || word.size() > kLongestMnemonic) return kOpcodeNotFound;
  // The row of the word in any case, if its case is the mnemonic's.
  const std::uint64_t packed = platform::Load_short(word.data(), word.size());
  const detail::MnemonicEntry *entry = detail::Mnemonic_entry(packed, word.size());
  // The entry holds only the folded key, so the exact case is checked against the table: "dup"
  // reaches row 3, but its 0x707564 differs from the 0x505544 of "DUP". The null test must come
  // first, as the entry is read next.
  if (entry == nullptr || Pack(OpcodeTable[entry->match.row].mnemonic) != packed) return kOpcodeNotFound;
  return entry->match.row;
}

std::uint8_t Find_opcode_any_case(std::string_view word) {
  // With the word's own end as the limit, no byte behind it is loaded. A miss needs no test here,
  // since a default MnemonicMatch already carries kOpcodeNotFound. The result is a table index,
  // not an opcode byte: "DUP" gives 3, not 0x7A.
  return Match_mnemonic_any_case(word, word.data() + word.size()).row;
}

std::uint8_t Find_opcode_any_case(std::string_view word, const char *readable_end) {
  // A short word may be read here with a full eight-byte load, so `readable_end` must not lie past
  // memory the caller can read.
  return Match_mnemonic_any_case(word, readable_end).row;
}

} // namespace quilm
