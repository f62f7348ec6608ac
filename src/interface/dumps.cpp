#include "interface/dumps.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "codegen/codegen.h"
#include "front_end/lines.h"
#include "front_end/model.h"
#include "language/opcodes.h"
#include "messages/messages.h"

namespace quilm {
namespace {

// Each byte in a message of its own: hexadecimal, then the byte itself.
// Flattened: a message per byte, formatted with the text's runs and widths as
// constants of the loop.
[[gnu::flatten]] void Dump_bytes_with_chars(const std::uint8_t *bytes, std::uint32_t size) {
  for (std::uint32_t i = 0; i < size; ++i)
    Emit_message(kByteAndChar, unsigned{bytes[i]}, static_cast<char>(bytes[i]));
}

[[gnu::flatten]] void Dump_hex_bytes(const std::uint8_t *bytes, std::uint32_t size) {
  for (std::uint32_t i = 0; i < size; ++i) Emit_message(kHexByte, unsigned{bytes[i]});
}

void Dump_constant(const ConstValue *value) {
  if (value == nullptr) {
    Emit_message(kLineEnd);
    return;
  }
  switch (value->type) {
  case ConstType::Integer: Emit_message(kPass3Integer, value->integer); break;
  case ConstType::Float: Emit_message(kPass3Float, value->real); break;
  case ConstType::String: Emit_message(kPass3String, value->text); break;
  case ConstType::Symbol:
  case ConstType::List:
  case ConstType::Tuple: Emit_message(kPass3Text, value->text); break;
  case ConstType::Empty: Emit_message(kLineEnd); break;
  }
}

// Memory for the tables of one function at a time, which are encoded again
// for printing: grown to the largest.
class Scratch {
public:
  std::uint8_t *Bytes(std::uint64_t size) {
    if (size > capacity_) {
      if (size > SIZE_MAX) throw std::bad_alloc();
      capacity_ = std::max(size, 2 * capacity_);
      bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity_));
    }
    return bytes_.get();
  }

private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint64_t capacity_ = 0;
};

} // namespace

void Dump_lines() {
  Emit_message(kPass1);
  LineCursor lines(The_program().lines);
  for (SourceLine line; lines.Next(line);) Emit_message(kPass1Line, line.number, line.text);
}

void Dump_statements() {
  Emit_message(kPass2);
  for (const FuncDef *function = The_program().functions.head; function != nullptr;
       function = function->next) {
    Emit_message(kFunctionLine, function->name);
    for (const InstrNode &statement : function->statements) {
      const OpcodeEntry &row = OpcodeTable[statement.op_index];
      if (row.has_operand > 0)
        Emit_message(kPass2Operand, statement.line, row.mnemonic, Operand_text(statement));
      else
        Emit_message(kPass2Plain, statement.line, row.mnemonic);
    }
  }
}

void Dump_resolved() {
  Emit_message(kPass3);
  for (const FuncDef *function = The_program().functions.head; function != nullptr;
       function = function->next) {
    Emit_message(kFunctionLine, function->name);
    for (const InstrNode &statement : function->statements) {
      const OpcodeEntry &row = OpcodeTable[statement.op_index];
      if (row.has_operand <= 0) {
        Emit_message(kPass3Plain, statement.line, row.mnemonic);
        continue;
      }
      Emit_message(kPass3Head, statement.line, row.mnemonic);
      switch (row.operand_kind) {
      case OperandKind::Constant: Dump_constant(statement.target->value); break;
      case OperandKind::Argument:
      case OperandKind::Local:
      case OperandKind::Callee: Emit_message(kPass3Target, statement.target->name); break;
      case OperandKind::Label: Emit_message(kPass3Label, statement.label->line, statement.label->name); break;
      case OperandKind::Number:
      case OperandKind::None: Emit_message(kLineEnd); break;
      }
    }
  }
}

void Dump_tables() {
  const Program &program = The_program();
  Scratch scratch;
  Emit_message(kPass4);
  if (const GlobalArea *area = program.global_area) {
    std::uint8_t *descriptors = scratch.Bytes(std::uint64_t{area->descriptor_size} + area->pool_size);
    std::uint8_t *pool_bytes = descriptors + area->descriptor_size;
    MemoryStream pool(pool_bytes, area->pool_size);
    Encode_global_image(*area, descriptors, pool);
    Emit_message(kGlobalHeader);
    Dump_bytes_with_chars(descriptors, area->descriptor_size);
    Emit_message(kLineEnd);
    Dump_bytes_with_chars(pool_bytes, area->pool_size);
    Emit_message(kLineEnd);
  }
  for (const FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    std::uint8_t *code =
        scratch.Bytes(std::uint64_t{function->code_size} + function->pool_size + function->arg_table_size +
                      function->local_table_size + function->call_table_size);
    std::uint8_t *pool_bytes = code + function->code_size;
    std::uint8_t *arg_table = pool_bytes + function->pool_size;
    std::uint8_t *local_table = arg_table + function->arg_table_size;
    std::uint8_t *call_table = local_table + function->local_table_size;
    MemoryStream pool(pool_bytes, function->pool_size);
    Encode_function(*function, {&pool, arg_table, local_table, call_table, code});
    Emit_message(kFunctionHeader, function->name);
    Emit_message(kCodeHeader);
    for (std::uint32_t i = 0; i < function->code_size; ++i)
      Emit_message(kSignedByte, int{static_cast<std::int8_t>(code[i])});
    Emit_message(kConstHeader);
    Dump_bytes_with_chars(pool_bytes, function->pool_size);
    Emit_message(kArgHeader);
    Dump_hex_bytes(arg_table, function->arg_table_size);
    Emit_message(kLocalHeader);
    Dump_hex_bytes(local_table, function->local_table_size);
    Emit_message(kCallsHeader, static_cast<long>(function->call_table_size));
    Dump_hex_bytes(call_table, function->call_table_size);
    Emit_message(kLineEnd);
  }
}

} // namespace quilm
