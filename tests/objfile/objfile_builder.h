// Object files spelled out byte by byte, for the reader and disassembler tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quilm_test::objbytes {

inline std::string U32(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift & 0xFF);
  return bytes;
}

inline std::string Symbol(std::string_view text) {
  return std::string(1, '\x04') + static_cast<char>(text.size() + 1) + std::string(text) + '\0';
}
// A type or opcode byte and the u32 numbers behind it.
inline std::string Tagged(int tag, std::initializer_list<std::uint32_t> numbers) {
  std::string bytes(1, static_cast<char>(tag));
  for (const std::uint32_t number : numbers) bytes += U32(number);
  return bytes;
}
inline std::string Integer(std::int32_t value) { return Tagged(1, {static_cast<std::uint32_t>(value)}); }
inline std::string Float_bits(std::uint64_t bits) {
  return Tagged(2, {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)});
}
inline std::string Float(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return Float_bits(bits);
}
// A String (3), List (5) or Tuple (6) entry.
inline std::string Text(int type, std::string_view text) {
  return std::string(1, static_cast<char>(type)) + U32(static_cast<std::uint32_t>(text.size() + 1)) +
         std::string(text) + '\0';
}

inline constexpr std::uint32_t kNone = 0x00FFFFFF;
inline std::string Descriptor(std::uint32_t name, std::uint32_t value) { return Tagged(4, {name, value}); }
inline std::string Call(std::uint32_t name) { return Tagged(4, {name}); }
inline std::string Op(int opcode) { return Tagged(opcode, {}); }
inline std::string Op(int opcode, std::uint32_t operand) { return Tagged(opcode, {operand}); }

inline std::string Block(std::string_view bytes) {
  return U32(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}

struct FunctionBytes {
  std::string name;
  std::string pool, args, locals, calls, code;
};

inline std::string Function(const FunctionBytes &f) {
  return Block(f.name + '\0') + Block(f.pool) + Block(f.args) + Block(f.locals) + Block(f.calls) +
         Block(f.code);
}

// The whole file: the global pool and descriptors (none when both are empty),
// then the functions.
inline std::string Object(std::string_view global_pool, std::string_view global_descriptors,
                          const std::vector<FunctionBytes> &functions) {
  std::string bytes("FC\x00\x01", 4);
  if (global_pool.empty() && global_descriptors.empty())
    bytes += U32(0);
  else
    bytes += Block(global_pool) + Block(global_descriptors);
  bytes += U32(static_cast<std::uint32_t>(functions.size()));
  for (const FunctionBytes &f : functions) bytes += Function(f);
  return bytes;
}

// One function F whose code pushes each of `entries` once.
inline std::string Pushing(const std::vector<std::string> &entries) {
  FunctionBytes f{"F", {}, {}, {}, {}, {}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    f.pool += entries[i];
    f.code += Op(0x0B, static_cast<std::uint32_t>(i));
  }
  f.code += Op(0x55);
  return Object({}, {}, {f});
}

} // namespace quilm_test::objbytes
