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
    if (function->statements.head == nullptr) Fail(kNoCode, function->name);
    for (InstrNode *statement = function->statements.head; statement != nullptr; statement = statement->next)
      Resolve_statement(program, *function, *statement);
  }
}

namespace {

// The first statement of `function` or of a later function, or null.
InstrNode *First_statement_from(FuncDef *&function) {
  for (; function != nullptr; function = function->next)
    if (function->statements.head != nullptr) return function->statements.head;
  return nullptr;
}

} // namespace

void Place_labels() {
  // The parser appends labels, functions and statements in source order, so
  // label lines and statement lines both ascend: one merge places every label.
  Program &program = The_program();
  FuncDef *function = program.functions.head;
  InstrNode *statement = First_statement_from(function);
  for (LabelDef *label = program.labels.head; label != nullptr; label = label->next) {
    while (statement != nullptr && statement->line < label->line) {
      statement = statement->next;
      if (statement == nullptr && function != nullptr) {
        function = function->next;
        statement = First_statement_from(function);
      }
    }
    if (statement == nullptr) break; // behind the last statement: the label keeps its line
    label->line = statement->line;
  }
}

} // namespace quilm
