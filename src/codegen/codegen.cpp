#include "codegen/codegen.h"

#include <cstring>
#include <limits>

#include "front_end/model.h"
#include "language/opcodes.h"
#include "messages/messages.h"

namespace quilm {
namespace {

constexpr std::uint8_t kSymbolCode = 0x04;
constexpr std::size_t kDescriptorSize = 9;
constexpr std::size_t kCallDescriptorSize = 5;
// A Symbol's length byte holds the text's length plus one.
constexpr std::size_t kLongestSymbol = 254;

bool Has_value(const VarDef &var) { return var.value != nullptr && var.value->type != ConstType::Empty; }

// Rejects a name or symbol value that a Symbol entry cannot hold.
void Check_symbol(std::string_view text, std::int32_t line) {
  if (text.size() > kLongestSymbol) Fail(kSymbolTooLong, line);
}

void Check_value(const ConstValue &value, std::int32_t line) {
  if (value.type == ConstType::Symbol) Check_symbol(value.text, line);
}

std::uint64_t Name_size(std::string_view name) { return name.size() + 3; }

std::uint64_t Entry_size(const ConstValue &value) {
  switch (value.type) {
  case ConstType::Integer: return 5;
  case ConstType::Float: return 9;
  case ConstType::Symbol: return 2 + value.text.size() + 1;
  case ConstType::Empty: return 0;
  default: return 5 + value.text.size() + 1;
  }
}

// Measures a variable's descriptor and pool entries, checking what they carry.
std::uint64_t Measure_var(const VarDef &var) {
  Check_symbol(var.name, var.line);
  if (!Has_value(var)) return Name_size(var.name);
  Check_value(*var.value, var.value_line);
  return Name_size(var.name) + Entry_size(*var.value);
}

std::uint32_t Checked_size(std::uint64_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) Fail(kOutOfMemory);
  return static_cast<std::uint32_t>(size);
}

// Writes into a table allocated at its measured size.
class TableWriter {
public:
  explicit TableWriter(std::uint8_t *at) : at_(at) {}

  void Byte(std::uint8_t byte) { *at_++ = byte; }
  void U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<std::uint8_t>(value >> shift));
  }
  void Bytes(std::string_view text) {
    if (!text.empty()) std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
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
      Byte(1);
      U32(static_cast<std::uint32_t>(value.integer));
      return;
    case ConstType::Float: {
      std::uint64_t bits = 0;
      static_assert(sizeof bits == sizeof value.real);
      std::memcpy(&bits, &value.real, sizeof bits);
      Byte(2);
      U32(static_cast<std::uint32_t>(bits));
      U32(static_cast<std::uint32_t>(bits >> 32));
      return;
    }
    case ConstType::Symbol: Name(value.text); return;
    default:
      Byte(static_cast<std::uint8_t>(value.type));
      U32(static_cast<std::uint32_t>(value.text.size() + 1));
      Bytes(value.text);
      Byte(0);
      return;
    }
  }

private:
  std::uint8_t *at_;
};

// Writes a variable's descriptor and its pool entries; `k` is the next
// constant index of the pool.
void Fill_var(const VarDef &var, TableWriter &descriptors, TableWriter &pool, std::uint32_t &k) {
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

void Generate_global_image(Program &program) {
  GlobalArea &area = *program.global_area;
  std::uint64_t pool_size = 0;
  for (const GlobalVar *var = area.vars.head; var != nullptr; var = var->next) pool_size += Measure_var(*var);
  area.descriptor_size = Checked_size(kDescriptorSize * area.vars.count);
  area.pool_size = Checked_size(pool_size);
  area.descriptors = program.arena.Allocate_bytes(area.descriptor_size);
  area.pool = program.arena.Allocate_bytes(area.pool_size);
  TableWriter descriptors(area.descriptors);
  TableWriter pool(area.pool);
  std::uint32_t k = 0;
  for (const GlobalVar *var = area.vars.head; var != nullptr; var = var->next)
    Fill_var(*var, descriptors, pool, k);
}

// Labels ascend by line, like the statements, once they are placed; `next`
// is the first label not yet given an offset, carried from function to function.
void Generate_function(Program &program, FuncDef &function, LabelDef *&next_label) {
  // Measure: the code (giving each label the offset of the statement it marks),
  // then the three tables; every pool entry is counted on the way.
  std::uint64_t code_size = 0;
  std::uint64_t pool_size = 0;
  for (const InstrNode *statement = function.statements.head; statement != nullptr;
       statement = statement->next) {
    while (next_label != nullptr && next_label->line < statement->line) next_label = next_label->next;
    for (; next_label != nullptr && next_label->line == statement->line; next_label = next_label->next) {
      next_label->offset = static_cast<std::int32_t>(code_size);
      next_label->function = &function;
    }
    const OpcodeEntry &row = OpcodeTable[statement->op_index];
    if (row.has_operand <= 0) {
      code_size += 1;
      continue;
    }
    code_size += 5;
    if (row.operand_kind == OperandKind::Constant) {
      // The format has no entry for an empty value.
      if (statement->value == nullptr || statement->value->type == ConstType::Empty)
        Fail(kEmptyValue, statement->operand_text, statement->line);
      Check_value(*statement->value, statement->line);
      pool_size += Entry_size(*statement->value);
    }
  }
  for (const VarDef *var = function.args.head; var != nullptr; var = var->next)
    pool_size += Measure_var(*var);
  for (const VarDef *var = function.locals.head; var != nullptr; var = var->next)
    pool_size += Measure_var(*var);
  for (const CallRef *call = function.calls.head; call != nullptr; call = call->next) {
    Check_symbol(call->name, call->line);
    pool_size += Name_size(call->name);
  }

  function.code_size = Checked_size(code_size);
  function.pool_size = Checked_size(pool_size);
  function.arg_table_size = Checked_size(kDescriptorSize * function.args.count);
  function.local_table_size = Checked_size(kDescriptorSize * function.locals.count);
  function.call_table_size = Checked_size(kCallDescriptorSize * function.calls.count);
  function.code = program.arena.Allocate_bytes(function.code_size);
  function.pool = program.arena.Allocate_bytes(function.pool_size);
  function.arg_table = program.arena.Allocate_bytes(function.arg_table_size);
  function.local_table = program.arena.Allocate_bytes(function.local_table_size);
  function.call_table = program.arena.Allocate_bytes(function.call_table_size);

  // Fill: arguments, local variables and calls get their indexes before the
  // code refers to them.
  TableWriter pool(function.pool);
  std::uint32_t k = 0;
  TableWriter args(function.arg_table);
  std::uint32_t index = 0;
  for (VarDef *var = function.args.head; var != nullptr; var = var->next) {
    var->index = index++;
    Fill_var(*var, args, pool, k);
  }
  TableWriter locals(function.local_table);
  index = 0;
  for (VarDef *var = function.locals.head; var != nullptr; var = var->next) {
    var->index = index++;
    Fill_var(*var, locals, pool, k);
  }
  TableWriter calls(function.call_table);
  index = 0;
  for (CallRef *call = function.calls.head; call != nullptr; call = call->next) {
    call->index = index++;
    calls.Byte(kSymbolCode);
    calls.U32(k++);
    pool.Name(call->name);
  }
  TableWriter code(function.code);
  for (const InstrNode *statement = function.statements.head; statement != nullptr;
       statement = statement->next) {
    const OpcodeEntry &row = OpcodeTable[statement->op_index];
    code.Byte(row.opcode);
    if (row.has_operand <= 0) continue;
    switch (row.operand_kind) {
    case OperandKind::Constant:
      code.U32(k++);
      pool.Value(*statement->value);
      break;
    case OperandKind::Argument:
    case OperandKind::Local:
    case OperandKind::Callee: code.U32(statement->target->index); break;
    case OperandKind::Label:
      // An offset is only meaningful inside the code of the function it marks.
      if (statement->label->function != &function)
        Fail(kLabelOutsideFunction, statement->label->name, statement->line);
      code.U32(static_cast<std::uint32_t>(statement->label->offset));
      break;
    case OperandKind::Number: code.U32(static_cast<std::uint32_t>(statement->number)); break;
    case OperandKind::None: code.U32(0); break;
    }
  }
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
