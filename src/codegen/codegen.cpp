#include "codegen/codegen.h"

#include <cstring>
#include <limits>

#include "format/object_format.h"
#include "front_end/model.h"
#include "language/opcodes.h"
#include "messages/messages.h"

namespace quilm {
namespace {

bool Has_value(const VarDef &var) { return var.value != nullptr && var.value->type != ConstType::Empty; }

// Rejects a name or symbol value that a Symbol entry cannot hold.
void Check_symbol(std::string_view text, std::int32_t line) {
  if (text.size() > kLongestSymbol) Fail(kSymbolTooLong, line);
}

void Check_value(const ConstValue &value, std::int32_t line) {
  if (value.type == ConstType::Symbol) Check_symbol(value.text, line);
}

void Check_var(const VarDef &var) {
  Check_symbol(var.name, var.line);
  if (Has_value(var)) Check_value(*var.value, var.value_line);
}

// Rejects what a function's tables cannot hold: the code's constants first,
// then the names and values of arguments, local variables and calls.
void Check_function(const FuncDef &function) {
  for (const InstrNode &statement : function.statements) {
    const OpcodeEntry &row = OpcodeTable[statement.op_index];
    if (row.has_operand <= 0 || row.operand_kind != OperandKind::Constant) continue;
    // The format has no entry for an empty value.
    const ConstValue *value = statement.target->value;
    if (value == nullptr || value->type == ConstType::Empty)
      Fail(kEmptyValue, Operand_text(statement), statement.line);
    Check_value(*value, statement.line);
  }
  for (const VarDef *var = function.args.head; var != nullptr; var = var->next) Check_var(*var);
  for (const VarDef *var = function.locals.head; var != nullptr; var = var->next) Check_var(*var);
  for (const CallRef *call = function.calls.head; call != nullptr; call = call->next)
    Check_symbol(call->name, call->line);
}

// An offset is only meaningful inside the code of the function it marks.
void Check_labels(const FuncDef &function) {
  for (const InstrNode &statement : function.statements) {
    const OpcodeEntry &row = OpcodeTable[statement.op_index];
    if (row.has_operand > 0 && row.operand_kind == OperandKind::Label &&
        statement.label->function != &function)
      Fail(kLabelOutsideFunction, statement.label->name, statement.line);
  }
}

std::uint32_t Checked_size(std::uint64_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) Fail(kOutOfMemory);
  return static_cast<std::uint32_t>(size);
}

// Encodes one table into a buffer allocated at its measured size (kFill) or
// only counts its bytes: measuring and filling run the same encoding, so the
// two cannot disagree. Counting is its own instantiation, so the values that
// only filling writes are never loaded while counting.
template <bool kFill> class TableWriter {
public:
  TableWriter() = default;
  explicit TableWriter(std::uint8_t *at) : at_(at) {}

  std::uint64_t Size() const { return size_; }

  void Byte(std::uint8_t byte) {
    if constexpr (kFill) at_[size_] = byte;
    ++size_;
  }
  void U32(std::uint32_t value) {
    if constexpr (kFill)
      for (int shift = 0; shift < 32; shift += 8)
        at_[size_ + static_cast<std::size_t>(shift / 8)] = static_cast<std::uint8_t>(value >> shift);
    size_ += 4;
  }
  void Bytes(std::string_view text) {
    if constexpr (kFill)
      if (!text.empty()) std::memcpy(at_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  void Name(std::string_view name) {
    Byte(kSymbolCode);
    Byte(static_cast<std::uint8_t>(name.size() + 1));
    Bytes(name);
    Byte(0);
  }
  void Value(const ConstValue &value) {
    switch (value.type) {
    case ConstType::Empty: return;
    case ConstType::Integer:
      Byte(Type_code(ConstType::Integer));
      U32(static_cast<std::uint32_t>(value.integer));
      return;
    case ConstType::Float: {
      std::uint64_t bits = 0;
      static_assert(sizeof bits == sizeof value.real);
      std::memcpy(&bits, &value.real, sizeof bits);
      Byte(Type_code(ConstType::Float));
      U32(static_cast<std::uint32_t>(bits));
      U32(static_cast<std::uint32_t>(bits >> 32));
      return;
    }
    case ConstType::Symbol: Name(value.text); return;
    default:
      Byte(Type_code(value.type));
      U32(static_cast<std::uint32_t>(value.text.size() + 1));
      Bytes(value.text);
      Byte(0);
      return;
    }
  }

private:
  std::uint8_t *at_ = nullptr;
  std::uint64_t size_ = 0;
};

// A variable's descriptor and its pool entries; `k` is the next constant
// index of the pool.
template <class Writer>
void Encode_var(const VarDef &var, Writer &descriptors, Writer &pool, std::uint32_t &k) {
  const bool has_value = Has_value(var);
  descriptors.Byte(kSymbolCode);
  descriptors.U32(k);
  descriptors.U32(has_value ? k + 1 : kNoValueIndex);
  pool.Name(var.name);
  ++k;
  if (has_value) {
    pool.Value(*var.value);
    ++k;
  }
}

template <class Writer> void Encode_globals(const GlobalArea &area, Writer &descriptors, Writer &pool) {
  std::uint32_t k = 0;
  for (const GlobalVar *var = area.vars.head; var != nullptr; var = var->next)
    Encode_var(*var, descriptors, pool, k);
}

void Generate_global_image(Program &program) {
  GlobalArea &area = *program.global_area;
  for (const GlobalVar *var = area.vars.head; var != nullptr; var = var->next) Check_var(*var);
  TableWriter<false> descriptors;
  TableWriter<false> pool;
  Encode_globals(area, descriptors, pool);
  area.descriptor_size = Checked_size(descriptors.Size());
  area.pool_size = Checked_size(pool.Size());
  area.descriptors = program.arena.Allocate_bytes(area.descriptor_size);
  area.pool = program.arena.Allocate_bytes(area.pool_size);
  TableWriter<true> descriptors_fill(area.descriptors);
  TableWriter<true> pool_fill(area.pool);
  Encode_globals(area, descriptors_fill, pool_fill);
}

template <bool kFill> struct FunctionTables {
  TableWriter<kFill> code;
  TableWriter<kFill> pool;
  TableWriter<kFill> args;
  TableWriter<kFill> locals;
  TableWriter<kFill> calls;
};

// Encodes a function's five tables. Arguments, local variables and calls get
// their indexes (and pool entries) before the code refers to them; each label
// gets the offset of the statement it marks. Labels ascend by line, like the
// statements, once they are placed: `next_label` is the first label not yet
// given an offset, and the one after this function's labels is returned.
template <bool kFill>
LabelDef *Encode_function(FuncDef &function, FunctionTables<kFill> &tables, LabelDef *next_label) {
  std::uint32_t k = 0;
  std::uint32_t index = 0;
  for (VarDef *var = function.args.head; var != nullptr; var = var->next) {
    var->index = index++;
    Encode_var(*var, tables.args, tables.pool, k);
  }
  index = 0;
  for (VarDef *var = function.locals.head; var != nullptr; var = var->next) {
    var->index = index++;
    Encode_var(*var, tables.locals, tables.pool, k);
  }
  index = 0;
  for (CallRef *call = function.calls.head; call != nullptr; call = call->next) {
    call->index = index++;
    tables.calls.Byte(kSymbolCode);
    tables.calls.U32(k++);
    tables.pool.Name(call->name);
  }
  for (const InstrNode &statement : function.statements) {
    while (next_label != nullptr && next_label->line < statement.line) next_label = next_label->next;
    for (; next_label != nullptr && next_label->line == statement.line; next_label = next_label->next) {
      next_label->offset = static_cast<std::int32_t>(tables.code.Size());
      next_label->function = &function;
    }
    const OpcodeEntry &row = OpcodeTable[statement.op_index];
    tables.code.Byte(row.opcode);
    if (row.has_operand <= 0) continue;
    switch (row.operand_kind) {
    case OperandKind::Constant:
      tables.code.U32(k++);
      tables.pool.Value(*statement.target->value);
      break;
    case OperandKind::Argument:
    case OperandKind::Local:
    case OperandKind::Callee: tables.code.U32(statement.target->index); break;
    case OperandKind::Label: tables.code.U32(static_cast<std::uint32_t>(statement.label->offset)); break;
    case OperandKind::Number: tables.code.U32(static_cast<std::uint32_t>(statement.number)); break;
    case OperandKind::None: tables.code.U32(0); break;
    }
  }
  return next_label;
}

// Measure (which also places the labels), allocate each table once at its
// size, fill.
void Generate_function(Program &program, FuncDef &function, LabelDef *&next_label) {
  Check_function(function);
  FunctionTables<false> measured;
  Encode_function(function, measured, next_label);
  function.code_size = Checked_size(measured.code.Size());
  function.pool_size = Checked_size(measured.pool.Size());
  function.arg_table_size = Checked_size(measured.args.Size());
  function.local_table_size = Checked_size(measured.locals.Size());
  function.call_table_size = Checked_size(measured.calls.Size());
  function.code = program.arena.Allocate_bytes(function.code_size);
  function.pool = program.arena.Allocate_bytes(function.pool_size);
  function.arg_table = program.arena.Allocate_bytes(function.arg_table_size);
  function.local_table = program.arena.Allocate_bytes(function.local_table_size);
  function.call_table = program.arena.Allocate_bytes(function.call_table_size);
  Check_labels(function);
  FunctionTables<true> tables{TableWriter<true>(function.code), TableWriter<true>(function.pool),
                              TableWriter<true>(function.arg_table), TableWriter<true>(function.local_table),
                              TableWriter<true>(function.call_table)};
  next_label = Encode_function(function, tables, next_label);
}

} // namespace

void Generate_code() {
  Program &program = The_program();
  if (program.global_area != nullptr) Generate_global_image(program);
  LabelDef *next_label = program.labels.head;
  for (FuncDef *function = program.functions.head; function != nullptr; function = function->next)
    Generate_function(program, *function, next_label);
}

} // namespace quilm
