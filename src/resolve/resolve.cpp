#include "resolve/resolve.h"

#include "front_end/model.h"
#include "language/opcodes.h"
#include "messages/messages.h"

namespace quilm {

std::int32_t Read_number(std::string_view word) {
  std::size_t i = 0;
  while (i < word.size() && (word[i] == ' ' || word[i] == '\t')) ++i;
  const bool negative = i < word.size() && word[i] == '-';
  if (i < word.size() && (word[i] == '-' || word[i] == '+')) ++i;
  std::uint32_t value = 0; // unsigned: wraps without overflow
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i)
    value = value * 10U + static_cast<std::uint32_t>(word[i] - '0');
  if (negative) value = 0U - value;
  return static_cast<std::int32_t>(value);
}

namespace {

void Resolve_statement(Program &program, FuncDef &function, InstrNode &statement) {
  const OpcodeEntry &row = OpcodeTable[statement.op_index];
  if (row.has_operand <= 0) return;
  const std::string_view word = Operand_text(statement);
  switch (row.operand_kind) {
  case OperandKind::Constant: {
    ConstDef *value = Find_by_name(program.named_values, word);
    if (value == nullptr) Fail(kUndeclaredValue, word, statement.line);
    statement.target = value;
    break;
  }
  case OperandKind::Argument: {
    VarDef *argument = Find_by_name(function.args, word);
    if (argument == nullptr) Fail(kUndeclaredArgument, word, statement.line);
    statement.target = argument;
    break;
  }
  case OperandKind::Label:
    statement.label = Find_by_name(program.labels, word);
    if (statement.label == nullptr) Fail(kUndefinedLabel, word, statement.line);
    break;
  case OperandKind::Local: {
    VarDef *local = Find_by_name(function.locals, word);
    if (local == nullptr) Fail(kUndeclaredLocal, word, statement.line);
    statement.target = local;
    break;
  }
  case OperandKind::Callee: {
    // The name is not checked against the function list.
    CallRef *call = Find_by_name(function.calls, word);
    if (call == nullptr) {
      call = program.arena.New<CallRef>();
      call->line = statement.line;
      call->name = word;
      Append_named(function.calls, call);
    }
    statement.target = call;
    break;
  }
  case OperandKind::Number: statement.number = Read_number(word); break;
  case OperandKind::None: break;
  }
}

} // namespace

void Resolve_operands() {
  Program &program = The_program();
  for (FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    if (function->statements.count == 0) Fail(kNoCode, function->name);
    for (InstrNode &statement : function->statements) Resolve_statement(program, *function, statement);
  }
}

namespace {

// Every statement of the program in order, function after function.
class StatementCursor {
public:
  explicit StatementCursor(FuncDef *function) : function_(function) { Settle(); }
  // The statement here, or null behind the last one.
  InstrNode *Get() const { return function_ != nullptr ? &function_->statements.items[index_] : nullptr; }
  void Advance() {
    ++index_;
    Settle();
  }

private:
  void Settle() {
    for (; function_ != nullptr && index_ >= function_->statements.count; index_ = 0)
      function_ = function_->next;
  }
  FuncDef *function_;
  std::uint32_t index_ = 0;
};

} // namespace

void Place_labels() {
  // The parser appends labels, functions and statements in source order, so
  // label lines and statement lines both ascend: one merge places every label.
  Program &program = The_program();
  StatementCursor statements(program.functions.head);
  for (LabelDef *label = program.labels.head; label != nullptr; label = label->next) {
    while (statements.Get() != nullptr && statements.Get()->line < label->line) statements.Advance();
    const InstrNode *statement = statements.Get();
    if (statement == nullptr) break; // behind the last statement: the label keeps its line
    label->line = statement->line;
  }
}

} // namespace quilm
