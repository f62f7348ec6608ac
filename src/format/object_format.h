// The object file of functional code: every number that its writer (codegen,
// the object writer) and its reader (tools/objfile) must agree on. Numbers are
// little-endian and packed without alignment.
//
//   file       signature, global section, u32 function count, functions
//   global     u32 pool size 0 when there are no globals; otherwise the pool
//              (u32 size, entries) and the descriptor table (u32 size, descriptors)
//   function   u32 name size (text + NUL), name, NUL; then the pool, the
//              argument, local-variable and call tables and the code, each as
//              u32 size and bytes
#pragma once

#include <cstdint>

namespace quilm {

inline constexpr std::uint8_t kSignature[4] = {0x46, 0x43, 0x00, 0x01};

// A constant's type, also the type byte of its pool entry; Empty has no entry.
enum class ConstType : std::uint8_t {
  Empty = 0,
  Integer = 1,
  Float = 2,
  String = 3,
  Symbol = 4,
  List = 5,
  Tuple = 6
};

inline constexpr std::uint8_t Type_code(ConstType type) { return static_cast<std::uint8_t>(type); }

// Pool entries, behind their type byte:
//   Integer                 u32 (the value's two's complement)
//   Float                   u64 (the double's bits)
//   Symbol                  u8 length (text + NUL), text, NUL
//   String, List, Tuple     u32 length (text + NUL), text, NUL
inline constexpr std::uint32_t kIntegerEntrySize = 1 + 4;
inline constexpr std::uint32_t kFloatEntrySize = 1 + 8;
inline constexpr std::uint32_t kSymbolHeadSize = 1 + 1;
inline constexpr std::uint32_t kTextHeadSize = 1 + 4;
// A Symbol's length byte holds the text's length plus one.
inline constexpr std::uint32_t kLongestSymbol = 254;

// The first byte of every descriptor: each names a Symbol of the pool.
inline constexpr std::uint8_t kSymbolCode = Type_code(ConstType::Symbol);

// A variable's descriptor (global, argument, local variable): the symbol
// code, u32 index of its name, u32 index of its value (the name's plus one)
// or kNoValueIndex.
inline constexpr std::uint32_t kDescriptorSize = 9;
inline constexpr std::uint32_t kDescriptorNameAt = 1;
inline constexpr std::uint32_t kDescriptorValueAt = 5;
inline constexpr std::uint32_t kNoValueIndex = 0x00FFFFFF;

// A call descriptor: the symbol code and u32 index of the called name.
inline constexpr std::uint32_t kCallDescriptorSize = 5;
inline constexpr std::uint32_t kCallNameAt = 1;

// An instruction: its opcode byte, then a u32 operand when it has one.
inline constexpr std::uint32_t kOperandSize = 4;

} // namespace quilm
