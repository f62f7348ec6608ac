/*
 * Renders an already decoded object file as text, top to bottom in the order the file stores it:
 * signature, globals, then each function with its pool, tables and code. List_object_file drives
 * the walk and the helpers append to one shared string. No index or offset is checked here: pool,
 * table and byte accesses rely on the image having passed Read_object_file, and on `bytes` being
 * the same bytes it was read from.
 */
#include "objfile/listing.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "language/opcodes.h"

namespace quilm::objfile {
namespace {

// Declared apart from its definition because GCC does not accept the attribute on a definition. It
// makes the compiler check the arguments from the third parameter on against the format string.
void Append(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// printf onto the end of `out`, at any length (names have no limit).
void Append(std::string &out, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass consumes `args`, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    const std::size_t start = out.size();
    // vsnprintf also writes a NUL, so the string grows by one byte more than the text and is then
    // cut back. An empty result or a format error leaves `out` as it was.
    out.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data() + start, static_cast<std::size_t>(length) + 1, format, again);
    out.resize(start + static_cast<std::size_t>(length));
  }
  va_end(again);
}

std::string Escaped(std::string_view text, bool in_quotes = false) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a backslash in the output can only begin an escape: a
    // newline becomes \x0A and a backslash \x5C. Testing the unsigned value keeps bytes from 0x80
    // up from turning negative where char is signed.
    if (byte < 0x20 || byte >= 0x7F || c == '\\' || (in_quotes && c == '"')) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Plural(std::size_t count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A constant as the listing shows it: its type and value, texts with every
// byte outside printable ASCII, the backslash and (in a string) the double
// quote as \xNN.
std::string Describe_constant(const Constant &entry) {
  switch (entry.type) {
  case ConstType::Integer: return "integer " + std::to_string(entry.integer);
  case ConstType::Float: {
    char buffer[400];
    const double value = entry.Real();
    // Without a precision, to_chars yields the shortest digits that read back as the same double,
    // so 0.1 shows as 0.1.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text = "float " + std::string(buffer, result.ec == std::errc() ? result.ptr : buffer);
    // NaNs with different payloads are not told apart by their text, so the raw bits are added.
    if (std::isnan(value)) {
      char bits[32];
      std::snprintf(bits, sizeof bits, " (bits %016llX)", static_cast<unsigned long long>(entry.real_bits));
      text += bits;
    }
    return text;
  }
  case ConstType::String: return "string \"" + Escaped(entry.text, true) + "\"";
  case ConstType::Symbol: return "symbol " + Escaped(entry.text);
  case ConstType::List: return "list " + Escaped(entry.text);
  // Read_pool admits six types and five are handled above, which leaves Tuple.
  default: return "tuple " + Escaped(entry.text);
  }
}

// Pool entries, numbered from 0.
void List_pool(std::string &out, const Pool &pool, const char *indent) {
  for (std::size_t i = 0; i < pool.entries.size(); ++i)
    Append(out, "%s#%-4zu %07x  %s\n", indent, i, pool.entries[i].offset,
           Describe_constant(pool.entries[i]).c_str());
}

void List_descriptors(std::string &out, const std::vector<Descriptor> &vars, const Pool &pool,
                      const char *indent) {
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const Descriptor &var = vars[i];
    Append(out, "%s#%-4zu %07x  %s (name #%u), ", indent, i, var.offset,
           Escaped(Name_of(pool, var.name)).c_str(), var.name);
    // Read_descriptors has checked that a value index other than kNoValueIndex lies inside the
    // pool.
    if (var.Has_value())
      out += "value #" + std::to_string(var.value) + ": " + Describe_constant(pool.entries[var.value]) + "\n";
    else
      out += "no value\n";
  }
}

void List_code(std::string &out, const Function &function, std::span<const std::uint8_t> bytes) {
  for (const Instruction &instruction : function.code) {
    const OpcodeEntry &row = OpcodeTable[instruction.op_index];
    // Instruction offsets count from the start of the function's code, while `bytes` is the whole
    // file.
    const std::uint32_t at = function.code_offset + instruction.offset;
    Append(out, "    %04x  %02x", instruction.offset, bytes[at]);
    if (row.has_operand <= 0) {
      // The 14 blanks stand for four operand bytes at three columns each plus the two-space gap,
      // which keeps the mnemonics aligned.
      Append(out, "%14s%s\n", "", row.mnemonic);
      continue;
    }
    // Bytes appear in file order, low byte first: operand 18 shows as 12 00 00 00.
    for (std::uint32_t i = 1; i < 5; ++i) Append(out, " %02x", bytes[at + i]);
    const std::uint32_t operand = instruction.operand;
    const Pool &pool = function.pool;
    std::string shown = std::to_string(operand);
    std::string note;
    switch (row.operand_kind) {
    case OperandKind::Constant:
      shown.insert(0, 1, '#');
      note = Describe_constant(pool.entries[operand]);
      break;
    case OperandKind::Argument:
      note = "argument " + Escaped(Name_of(pool, function.args[operand].name));
      break;
    case OperandKind::Local: note = "local " + Escaped(Name_of(pool, function.locals[operand].name)); break;
    // Two lookups: the operand picks a call descriptor, whose name index then picks the symbol in
    // the pool.
    case OperandKind::Callee: note = "calls " + Escaped(Name_of(pool, function.calls[operand].name)); break;
    case OperandKind::Label:
      shown.clear();
      // Same form as the offset column, so a jump target can be searched for in the listing.
      Append(shown, "%04x", operand);
      break;
    // Other operands are shown as signed numbers, so FF FF FF FF reads as -1.
    default: shown = std::to_string(static_cast<std::int32_t>(operand)); break;
    }
    // An empty note leaves padding at the end of the line, which the loop strips. The loop stops
    // at the mnemonic at the latest, so it cannot empty `out`.
    Append(out, "  %-8s %-6s %s", row.mnemonic, shown.c_str(), note.c_str());
    while (out.back() == ' ') out.pop_back();
    out += '\n';
  }
}

} // namespace

std::string List_object_file(const ObjectImage &file, std::span<const std::uint8_t> bytes) {
  std::string out;
  Append(out, "object file of %u bytes\n", file.size);
  out += "0000000  signature 46 43 00 01\n\nglobal section\n";
  if (!file.has_globals) {
    out += "0000004  no global variables\n";
  } else {
    const Pool &pool = file.global_pool;
    // Pool and table offsets point behind their 4-byte size field. Subtracting 4 gives the field
    // itself: the global pool's entries start at 8 and its line shows 0000004.
    Append(out, "%07x  pool of %u bytes, %s\n", pool.offset - 4, pool.size,
           Plural(pool.entries.size(), "entry", "entries").c_str());
    List_pool(out, pool, "  ");
    // The image does not keep the table's byte size. The count gives it back exactly, because the
    // reader accepts only whole descriptors.
    Append(out, "%07x  descriptors of %zu bytes, %s\n", file.descriptor_offset - 4,
           file.globals.size() * kDescriptorSize,
           Plural(file.globals.size(), "variable", "variables").c_str());
    List_descriptors(out, file.globals, pool, "  ");
  }
  Append(out, "\n%s\n", Plural(file.functions.size(), "function", "functions").c_str());
  for (const Function &function : file.functions) {
    const Pool &pool = function.pool;
    // This offset is that of the name's size field, where the function record begins.
    Append(out, "\n%07x  function %s\n", function.offset, Escaped(function.name).c_str());
    Append(out, "  %07x  pool of %u bytes, %s\n", pool.offset - 4, pool.size,
           Plural(pool.entries.size(), "entry", "entries").c_str());
    List_pool(out, pool, "    ");
    Append(out, "  %07x  %s\n", function.arg_offset - 4,
           Plural(function.args.size(), "argument", "arguments").c_str());
    List_descriptors(out, function.args, pool, "    ");
    Append(out, "  %07x  %s\n", function.local_offset - 4,
           Plural(function.locals.size(), "local variable", "local variables").c_str());
    List_descriptors(out, function.locals, pool, "    ");
    Append(out, "  %07x  %s\n", function.call_offset - 4,
           Plural(function.calls.size(), "call", "calls").c_str());
    for (std::size_t i = 0; i < function.calls.size(); ++i)
      Append(out, "    #%-4zu %07x  %s (name #%u)\n", i, function.calls[i].offset,
             Escaped(Name_of(pool, function.calls[i].name)).c_str(), function.calls[i].name);
    // Both offsets are printed because the code lines below count from 0: add the second one to
    // get a position in the file.
    Append(out, "  %07x  code of %u bytes at %07x\n", function.code_offset - 4, function.code_size,
           function.code_offset);
    List_code(out, function, bytes);
  }
  return out;
}

} // namespace quilm::objfile
