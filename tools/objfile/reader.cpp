/*
 * Decodes an object file in one forward pass and stops at the first violation. Read_object_file
 * builds a Reader, whose cursor moves over sized blocks; each block is bounded against the file
 * first and its contents are then parsed within the block. Pools come before the tables that index
 * them, and the tables before the code whose operands index those, so each index is checked
 * against data already read. Names and texts in the result are views into the input bytes.
 */
#include "objfile/reader.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "language/opcodes.h"

namespace quilm::objfile {
namespace {

// The opcode byte of every instruction, mapped back to its table row.
const std::array<std::int16_t, 256> &Rows_by_opcode() {
  // Built once, on the first call.
  static const std::array<std::int16_t, 256> rows = [] {
    std::array<std::int16_t, 256> table{};
    // Zero is a valid row number, so bytes without an instruction need -1 to be recognised as
    // unknown.
    table.fill(-1);
    for (int i = 0; i < kOpcodeCount; ++i) table[OpcodeTable[i].opcode] = static_cast<std::int16_t>(i);
    return table;
  }();
  return rows;
}

// Builds message pieces: "unknown opcode " with 255 gives "unknown opcode 255". The precision in
// the format is needed because a string_view need not end in a NUL. Results beyond 159 characters
// are cut.
std::string Text_of(std::string_view what, std::uint64_t a) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%.*s%llu", static_cast<int>(what.size()), what.data(),
                static_cast<unsigned long long>(a));
  return buffer;
}

// A cursor over the bytes plus the place to report to. Methods return false once a problem is
// recorded, and callers must then stop, since the cursor and the records may be half advanced.
class Reader {
public:
  Reader(std::span<const std::uint8_t> bytes, Problem &problem) : bytes_(bytes), problem_(problem) {}

  bool Read(ObjectImage &file);

private:
  // Returns false so that a check can report and leave in a single return statement.
  bool Reject(std::uint32_t offset, std::string what) {
    problem_.offset = offset;
    problem_.what = std::move(what);
    return false;
  }
  // The cast keeps the full value because Read refuses files whose size does not fit 32 bits, and
  // the cursor never passes the end.
  std::uint32_t Left() const { return static_cast<std::uint32_t>(bytes_.size() - at_); }
  // Whether `count` bytes of `what` remain; reports the shortfall otherwise.
  bool Need(std::uint64_t count, std::string_view what) {
    // Compares with what is left instead of adding to the cursor, so a huge count cannot wrap
    // around. With 10 bytes and the cursor at 8, a request for 4 reports 2 remaining.
    if (count <= Left()) return true;
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, "file ends inside %.*s: expected %llu bytes, %u remain",
                  static_cast<int>(what.size()), what.data(), static_cast<unsigned long long>(count), Left());
    return Reject(at_, buffer);
  }
  // Little-endian and unchecked: the caller must know that four bytes exist at `at`. Each byte is
  // widened before its shift, since a byte from 0x80 up shifted by 24 would not fit an int.
  std::uint32_t U32_at(std::uint32_t at) const {
    return static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
  }
  bool U32(std::uint32_t &value, std::string_view what) {
    if (!Need(4, what)) return false;
    value = U32_at(at_);
    at_ += 4;
    return true;
  }
  // A u32 size and the block of that many bytes behind it.
  bool Block(std::uint32_t &start, std::uint32_t &size, std::string_view what) {
    // The size field gets its own name in messages, to tell a cut-off size from a cut-off block. A
    // size of 0 succeeds here, and callers that need content check for it. Because `start` lies
    // just behind the size field, `start - 4` is where complaints about the size point.
    std::string size_name = std::string(what) + " size";
    if (!U32(size, size_name)) return false;
    if (!Need(size, what)) return false;
    start = at_;
    at_ += size;
    return true;
  }
  bool Read_pool(Pool &pool, std::string_view what);
  bool Read_descriptors(std::uint32_t start, std::uint32_t size, const Pool &pool,
                        std::vector<Descriptor> &out, std::string_view what);
  bool Read_calls(std::uint32_t start, std::uint32_t size, const Pool &pool,
                  std::vector<CallDescriptor> &out);
  bool Read_code(std::uint32_t start, Function &function);
  bool Read_function(Function &function);

  std::span<const std::uint8_t> bytes_;
  Problem &problem_;
  // Offset of the next unread byte, at most the file size.
  std::uint32_t at_ = 0;
};

bool Reader::Read_pool(Pool &pool, std::string_view what) {
  std::uint32_t start = 0;
  // Moves the cursor past the whole pool at once; the loop below walks the entries with its own
  // `at`.
  if (!Block(start, pool.size, what)) return false;
  pool.offset = start;
  const std::uint32_t end = start + pool.size;
  std::uint32_t at = start;
  // The checks below keep each entry inside the pool, so `at` lands exactly on `end`. An empty
  // pool passes with no entries.
  while (at < end) {
    Constant entry;
    entry.offset = at;
    const std::uint8_t type = bytes_[at];
    entry.type = static_cast<ConstType>(type);
    // Cannot go below zero, as the loop condition leaves at least the type byte.
    const std::uint32_t left = end - at - 1;  // behind the type byte
    std::uint32_t payload = 0;                // bytes behind the type byte
    std::uint32_t text_at = 0, text_size = 0; // text with its NUL
    switch (entry.type) {
    case ConstType::Integer:
      if (left < kIntegerEntrySize - 1)
        return Reject(at, "integer entry runs past the end of the pool: expected 4 bytes");
      entry.integer = static_cast<std::int32_t>(U32_at(at + 1));
      payload = kIntegerEntrySize - 1;
      break;
    case ConstType::Float:
      if (left < kFloatEntrySize - 1)
        return Reject(at, "float entry runs past the end of the pool: expected 8 bytes");
      // The low word comes first. The high word is widened before the shift, which would otherwise
      // exceed its 32 bits.
      entry.real_bits = U32_at(at + 1) | static_cast<std::uint64_t>(U32_at(at + 5)) << 32;
      payload = kFloatEntrySize - 1;
      break;
    case ConstType::Symbol:
      if (left < kSymbolHeadSize - 1)
        return Reject(at, "symbol entry runs past the end of the pool: expected a length byte");
      text_size = bytes_[at + 1];
      // The stored length counts the NUL, so an empty symbol has length 1 and 0 is invalid.
      if (text_size == 0) return Reject(at + 1, "symbol length 0: expected at least 1 for the NUL");
      if (text_size > left - (kSymbolHeadSize - 1))
        return Reject(at + 1, Text_of("symbol runs past the end of the pool: length ", text_size));
      text_at = at + kSymbolHeadSize;
      payload = kSymbolHeadSize - 1 + text_size;
      break;
    case ConstType::String:
    case ConstType::List:
    case ConstType::Tuple: {
      if (left < kTextHeadSize - 1)
        return Reject(at, "text entry runs past the end of the pool: expected a 4-byte length");
      text_size = U32_at(at + 1);
      if (text_size == 0) return Reject(at + 1, "text length 0: expected at least 1 for the NUL");
      // The length may be anything up to 0xFFFFFFFF, so adding the head size to it could wrap and
      // pass. Subtracting from `left` cannot, as the check above made sure that the head fits.
      if (text_size > left - (kTextHeadSize - 1))
        return Reject(at + 1, Text_of("text runs past the end of the pool: length ", text_size));
      text_at = at + kTextHeadSize;
      payload = kTextHeadSize - 1 + text_size;
      break;
    }
    default: return Reject(at, Text_of("bad constant type ", type) + ": expected 1 to 6");
    }
    // Still 0 for integers and floats, which carry no text.
    if (text_size > 0) {
      const std::uint32_t nul = text_at + text_size - 1;
      // Only the last byte must be a NUL; earlier ones stay part of the text. "foo" is stored with
      // length 4: the NUL is at text_at + 3 and the view spans 3 characters.
      if (bytes_[nul] != 0) return Reject(nul, "text does not end in a NUL byte");
      entry.text = std::string_view(reinterpret_cast<const char *>(bytes_.data()) + text_at, text_size - 1);
    }
    // At least 1 because of the type byte, so the loop always advances.
    entry.size = 1 + payload;
    at += entry.size;
    pool.entries.push_back(entry);
  }
  return true;
}

bool Reader::Read_descriptors(std::uint32_t start, std::uint32_t size, const Pool &pool,
                              std::vector<Descriptor> &out, std::string_view what) {
  // Whole records only, which keeps the reads in the loop inside the block.
  if (size % kDescriptorSize != 0)
    return Reject(start - 4, std::string(what) + Text_of(" size ", size) + " is not a multiple of 9");
  const std::size_t count = pool.entries.size();
  for (std::uint32_t at = start; at < start + size; at += kDescriptorSize) {
    Descriptor descriptor;
    descriptor.offset = at;
    descriptor.name = U32_at(at + kDescriptorNameAt);
    descriptor.value = U32_at(at + kDescriptorValueAt);
    if (bytes_[at] != kSymbolCode)
      return Reject(at, Text_of("bad descriptor type ", bytes_[at]) + ": expected 4");
    // Must come before the type test below, which uses the index on the pool.
    if (descriptor.name >= count)
      return Reject(at + kDescriptorNameAt,
                    Text_of("name index ", descriptor.name) + Text_of(" outside the pool of ", count));
    if (pool.entries[descriptor.name].type != ConstType::Symbol)
      return Reject(at + kDescriptorNameAt,
                    Text_of("name index ", descriptor.name) + " does not name a symbol");
    // A value directly follows its name in the pool: name index 3 allows value index 4 or
    // kNoValueIndex. The name index is already known to be below the count, so adding one cannot
    // wrap. In a pool of 5, name index 4 leaves no room for a value, and 5 is rejected.
    if (descriptor.value != kNoValueIndex &&
        (descriptor.value != descriptor.name + 1 || descriptor.value >= count))
      return Reject(
          at + kDescriptorValueAt,
          Text_of("value index ", descriptor.value) +
              Text_of(": expected 0x00FFFFFF or the name index plus one inside the pool of ", count));
    out.push_back(descriptor);
  }
  return true;
}

// Works like Read_descriptors, without a value. The name is not compared with the functions of
// this file, so a call may name one that the file does not define.
bool Reader::Read_calls(std::uint32_t start, std::uint32_t size, const Pool &pool,
                        std::vector<CallDescriptor> &out) {
  if (size % kCallDescriptorSize != 0)
    return Reject(start - 4, Text_of("call table size ", size) + " is not a multiple of 5");
  const std::size_t count = pool.entries.size();
  for (std::uint32_t at = start; at < start + size; at += kCallDescriptorSize) {
    CallDescriptor call;
    call.offset = at;
    call.name = U32_at(at + kCallNameAt);
    if (bytes_[at] != kSymbolCode)
      return Reject(at, Text_of("bad call descriptor type ", bytes_[at]) + ": expected 4");
    if (call.name >= count)
      return Reject(at + kCallNameAt,
                    Text_of("name index ", call.name) + Text_of(" outside the pool of ", count));
    if (pool.entries[call.name].type != ConstType::Symbol)
      return Reject(at + kCallNameAt, Text_of("name index ", call.name) + " does not name a symbol");
    out.push_back(call);
  }
  return true;
}

// Takes two passes: the first splits the bytes into instructions and marks where each starts, the
// second checks operands. Labels need this split, since a jump may go forward to code not yet
// decoded.
bool Reader::Read_code(std::uint32_t start, Function &function) {
  const std::uint32_t size = function.code_size;
  std::vector<bool> starts(size, false);
  const auto &rows = Rows_by_opcode();
  for (std::uint32_t at = 0; at < size;) {
    const std::uint8_t opcode = bytes_[start + at];
    const int row = rows[opcode];
    if (row < 0) return Reject(start + at, Text_of("unknown opcode ", opcode));
    Instruction instruction;
    instruction.offset = at;
    instruction.op_index = static_cast<std::uint8_t>(row);
    starts[at] = true;
    if (OpcodeTable[row].has_operand > 0) {
      // Measured against the code block, not the file, so an operand cannot reach into the next
      // function. In 7 bytes of code, an instruction with an operand fits at offset 2 but not at
      // 3.
      if (size - at < 1 + kOperandSize)
        return Reject(start + at, std::string(OpcodeTable[row].mnemonic) +
                                      " at the end of the code: expected a 4-byte operand");
      instruction.operand = U32_at(start + at + 1);
      at += 1 + kOperandSize;
    } else {
      at += 1;
    }
    function.code.push_back(instruction);
  }
  for (const Instruction &instruction : function.code) {
    const OpcodeEntry &row = OpcodeTable[instruction.op_index];
    if (row.has_operand <= 0) continue;
    const std::uint32_t operand = instruction.operand;
    // File offset of the operand, behind the opcode byte, so that messages point at the bad index.
    const std::uint32_t at = start + instruction.offset + 1;
    std::size_t limit = 0;
    std::string_view table;
    switch (row.operand_kind) {
    case OperandKind::Label:
      // The range test must come first, as it guards the lookup in `starts`. If a 5-byte
      // instruction sits at 0 and another follows, target 5 is accepted and 3 is not.
      if (operand >= size || !starts[operand])
        return Reject(at,
                      Text_of("jump target ", operand) + " is not the start of an instruction of this code");
      continue;
    case OperandKind::Constant: limit = function.pool.entries.size(), table = "constant index "; break;
    case OperandKind::Argument: limit = function.args.size(), table = "argument index "; break;
    case OperandKind::Local: limit = function.locals.size(), table = "local variable index "; break;
    case OperandKind::Callee: limit = function.calls.size(), table = "call index "; break;
    // Operands of other kinds index no table, so any value is accepted.
    default: continue;
    }
    // An empty table has limit 0 and thus refuses every index.
    if (operand >= limit) return Reject(at, Text_of(table, operand) + Text_of(": expected below ", limit));
  }
  return true;
}

// The order of the blocks is the file's own and also what the checks need: descriptors and calls
// refer to the pool, and Read_code compares operands with all the tables filled before it.
bool Reader::Read_function(Function &function) {
  function.offset = at_;
  std::uint32_t name_at = 0, name_size = 0;
  if (!Block(name_at, name_size, "function name")) return false;
  // One character and the NUL. This also makes sure that the last-byte lookup below stays within
  // the name.
  if (name_size < 2)
    return Reject(function.offset, Text_of("function name size ", name_size) + ": expected at least 2");
  if (bytes_[name_at + name_size - 1] != 0)
    return Reject(name_at + name_size - 1, "function name does not end in a NUL byte");
  function.name = std::string_view(reinterpret_cast<const char *>(bytes_.data()) + name_at, name_size - 1);
  if (!Read_pool(function.pool, "constant pool")) return false;
  std::uint32_t size = 0;
  if (!Block(function.arg_offset, size, "argument table")) return false;
  if (!Read_descriptors(function.arg_offset, size, function.pool, function.args, "argument table"))
    return false;
  if (!Block(function.local_offset, size, "local-variable table")) return false;
  if (!Read_descriptors(function.local_offset, size, function.pool, function.locals, "local-variable table"))
    return false;
  if (!Block(function.call_offset, size, "call table")) return false;
  if (!Read_calls(function.call_offset, size, function.pool, function.calls)) return false;
  if (!Block(function.code_offset, function.code_size, "code")) return false;
  if (function.code_size == 0) return Reject(function.code_offset - 4, "code size 0: expected at least 1");
  return Read_code(function.code_offset, function);
}

bool Reader::Read(ObjectImage &file) {
  // Clears what an earlier read left behind. After a failure, `file` holds the parts read so far.
  file = ObjectImage{};
  // Has to precede any use of the cursor, because offsets and Left() are 32-bit.
  if (!Check_file_size(bytes_.size(), problem_)) return false;
  file.size = static_cast<std::uint32_t>(bytes_.size());
  if (!Need(sizeof kSignature, "the signature")) return false;
  if (std::memcmp(bytes_.data(), kSignature, sizeof kSignature) != 0)
    return Reject(0, "bad signature: expected 46 43 00 01");
  at_ = sizeof kSignature;
  std::uint32_t pool_size = 0;
  if (!Need(4, "global pool size")) return false;
  // Looks at the size without consuming it. If it is not 0, Read_pool reads the same field again
  // through Block; if it is 0, the else branch steps over it and no descriptor table follows.
  pool_size = U32_at(at_);
  if (pool_size != 0) {
    file.has_globals = true;
    if (!Read_pool(file.global_pool, "global pool")) return false;
    std::uint32_t size = 0;
    if (!Block(file.descriptor_offset, size, "global descriptor table")) return false;
    if (size == 0)
      return Reject(file.descriptor_offset - 4, "global descriptor table size 0: expected at least 9");
    if (!Read_descriptors(file.descriptor_offset, size, file.global_pool, file.globals,
                          "global descriptor table"))
      return false;
  } else {
    at_ += 4;
  }
  std::uint32_t count = 0;
  if (!U32(count, "function count")) return false;
  // Nothing is reserved from `count`, so a count larger than the file can hold ends in a shortfall
  // report and not in a huge allocation.
  for (std::uint32_t i = 0; i < count; ++i) {
    Function function;
    if (!Read_function(function)) return false;
    // The views inside point to the input bytes and not into `function`, so they stay valid after
    // the move.
    file.functions.push_back(std::move(function));
  }
  // Bytes after the last function are an error, so the records account for the whole file.
  if (at_ != bytes_.size())
    return Reject(at_, Text_of("expected the end of the file, ", Left()) + " more bytes follow");
  return true;
}

} // namespace

double Constant::Real() const {
  double value = 0.0;
  // Reinterprets the bits without converting them, so 0x3FF0000000000000 becomes 1.0. Keeping the
  // bits in the entry preserves NaN payloads exactly.
  std::memcpy(&value, &real_bits, sizeof value);
  return value;
}

std::string Format_problem(const Problem &problem) {
  char offset[16];
  // Seven digits are a minimum: offsets from 0x10000000 up print eight, which still fits the
  // buffer.
  std::snprintf(offset, sizeof offset, "%07x: ", problem.offset);
  return offset + problem.what;
}

bool Check_file_size(std::uint64_t size, Problem &problem) {
  // The largest accepted size is 0xFFFFFFFF, so even the offset just past the last byte fits a
  // u32. A file of exactly 4 GiB is refused.
  if (size <= 0xFFFFFFFFu) return true;
  problem.offset = 0;
  problem.what = "file larger than 4 GiB";
  return false;
}

// The Reader is gone on return, but `file` still refers to `bytes`, which must outlive it.
bool Read_object_file(std::span<const std::uint8_t> bytes, ObjectImage &file, Problem &problem) {
  Reader reader(bytes, problem);
  return reader.Read(file);
}

} // namespace quilm::objfile
