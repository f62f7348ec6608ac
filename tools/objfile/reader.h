// Reading an object file of functional code into plain records, checking
// every size, entry, descriptor and instruction the format fixes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/object_format.h"

namespace quilm::objfile {

// One entry of a constant pool. `text` points into the bytes that were read.
struct Constant {
  std::uint32_t offset = 0; // of the type byte, in the file
  std::uint32_t size = 0;   // of the whole entry
  ConstType type = ConstType::Empty;
  std::int32_t integer = 0;
  std::uint64_t real_bits = 0;
  std::string_view text; // without the final NUL
  double Real() const;
};

struct Pool {
  std::uint32_t offset = 0; // of the first entry
  std::uint32_t size = 0;
  std::vector<Constant> entries;
};

// A global variable, argument or local variable.
struct Descriptor {
  std::uint32_t offset = 0;
  std::uint32_t name = 0;  // constant index, naming a Symbol
  std::uint32_t value = 0; // name + 1, or kNoValueIndex
  bool Has_value() const { return value != kNoValueIndex; }
};

struct CallDescriptor {
  std::uint32_t offset = 0;
  std::uint32_t name = 0;
};

struct Instruction {
  std::uint32_t offset = 0;  // in the function's code
  std::uint8_t op_index = 0; // row of OpcodeTable
  std::uint32_t operand = 0; // when the row has one
};

struct Function {
  std::uint32_t offset = 0; // of the record
  std::string_view name;    // without its NUL
  Pool pool;
  std::uint32_t arg_offset = 0, local_offset = 0, call_offset = 0, code_offset = 0;
  std::vector<Descriptor> args;
  std::vector<Descriptor> locals;
  std::vector<CallDescriptor> calls;
  std::uint32_t code_size = 0;
  std::vector<Instruction> code;
};

struct ObjectImage {
  std::uint32_t size = 0;
  bool has_globals = false;
  Pool global_pool;
  std::uint32_t descriptor_offset = 0;
  std::vector<Descriptor> globals;
  std::vector<Function> functions;
};

// Where reading or writing stopped, and what was expected there.
struct Problem {
  std::uint32_t offset = 0;
  std::string what;
};

// "0000004: bad signature": the offset as seven hexadecimal digits.
std::string Format_problem(const Problem &problem);

// Whether a file of `size` bytes fits the format (its offsets are u32); the
// problem otherwise, so that a file can be rejected before it is read.
bool Check_file_size(std::uint64_t size, Problem &problem);

// Reads `bytes` into `file` (which keeps pointing into them). Returns false
// with the first violation in `problem`. Linear in the size of the input.
bool Read_object_file(std::span<const std::uint8_t> bytes, ObjectImage &file, Problem &problem);

// The name of a descriptor or call descriptor: the Symbol at its index.
inline std::string_view Name_of(const Pool &pool, std::uint32_t index) { return pool.entries[index].text; }

} // namespace quilm::objfile
