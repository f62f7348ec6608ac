#include "resolve/resolve.h"

#include <bit>
#include <cstring>

#include "front_end/model.h"
#include "language/opcodes.h"
#include "messages/messages.h"
#include "platform/prefetch.h"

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

// The named values and the labels are program-wide: their tables outgrow the
// cache, and the slot that a lookup loads first would be a miss. So the
// operand of a statement this far ahead is hashed and its slot fetched, to be
// there by the statement's turn.
constexpr std::uint32_t kAhead = 16;

// A statement's lookup in a program-wide table, started ahead of its turn.
struct Prepared {
  const NameTable *table; // null: the statement has no such lookup
  std::string_view word;
  std::uint32_t hash;
};

// The program-wide table that an operand of `kind` is looked up in, or null
// (a list of another scope, or one still short enough to walk).
const NameTable *Program_table(const Program &program, OperandKind kind) {
  switch (kind) {
  case OperandKind::Constant: return program.named_values.names;
  case OperandKind::Label: return program.labels.names;
  default: return nullptr;
  }
}

// Hashes the operand of `statement` and fetches its slot when it is looked up
// in a program-wide table.
void Fetch_slot(const Program &program, const InstrNode &statement, Prepared &prepared) {
  prepared.table = nullptr;
  const OpcodeEntry &row = OpcodeTable[statement.op_index];
  if (row.has_operand <= 0) return;
  const NameTable *table = Program_table(program, row.operand_kind);
  if (table == nullptr) return;
  prepared.table = table;
  prepared.word = Operand_text(statement);
  prepared.hash = Hash_name(prepared.word);
  platform::Prefetch(&table->slots[prepared.hash & table->mask]);
}

// The first record of `list` named by the operand: in the table that
// `prepared` started the lookup in, else by walking the list.
template <class T> T *Find_operand(const List<T> &list, std::string_view word, const Prepared &prepared) {
  if (prepared.table != nullptr) return Find_in_table<T>(*prepared.table, word, prepared.hash);
  return Find_by_name(list, word);
}

// A name's bytes in one word, the same for equal names of one size and
// different for different names of up to eight bytes: overlapping loads
// cover every byte, and never read past the name.
std::uint64_t Packed(std::string_view name) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(name.data());
  const std::size_t n = name.size();
  if (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
  }
  if (n >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + n - 4, 4);
    return low | std::uint64_t{high} << 32;
  }
  if (n == 0) return 0;
  return bytes[0] | std::uint64_t{bytes[n / 2]} << 8 | std::uint64_t{bytes[n - 1]} << 16;
}

// The records of one list of a function's scope that is short enough to be
// walked, with their names packed: a name of up to eight bytes is told equal
// or not without loading its record or its text, a longer one is compared in
// full only when its first eight bytes agree. Every entry is compared at once
// and the first that matches is taken, so that the first record of a name is
// found, as a walk of the list finds it, without a branch on where it stands.
// Room for kWalkedListLength records: a list without a table of names is
// never longer (Append_named gives it one first).
template <class T> class ShortList {
  static_assert(kWalkedListLength <= 32, "the matches are bits of a 32-bit word");

public:
  void Add(T *record) {
    packed_[count_] = Packed(record->name);
    size_[count_] = static_cast<std::uint32_t>(record->name.size());
    records_[count_] = record;
    ++count_;
  }
  // Every record of `list`, which must be short enough to be walked.
  void Add_all(const List<T> &list) {
    for (T *record = list.head; record != nullptr; record = record->next) Add(record);
  }
  T *Find(std::string_view word, std::uint64_t packed) const {
    const auto size = static_cast<std::uint32_t>(word.size());
    std::uint32_t matches = 0;
    for (std::uint32_t i = 0; i < kWalkedListLength; ++i)
      matches |= static_cast<std::uint32_t>((packed_[i] == packed) & (size_[i] == size)) << i;
    matches &= (std::uint32_t{1} << count_) - 1; // the entries beyond count_ are zero, not records
    for (; matches != 0; matches &= matches - 1) {
      T *record = records_[std::countr_zero(matches)];
      if (size <= 8 || Same_name(record->name, word)) return record;
    }
    return nullptr;
  }

private:
  std::uint64_t packed_[kWalkedListLength]{};
  std::uint32_t size_[kWalkedListLength]{};
  T *records_[kWalkedListLength]{};
  std::uint32_t count_ = 0;
};

// The function's own lists, each as a ShortList while it is short enough to
// be walked (a longer one is searched in its table).
struct Scope {
  ShortList<VarDef> args;
  ShortList<VarDef> locals;
  ShortList<CallRef> calls;
};

// The first record of the function's `list` named `word`.
template <class T>
T *Find_in_scope(const List<T> &list, const ShortList<T> &short_list, std::string_view word) {
  if (list.names != nullptr) return Find_by_name(list, word);
  return short_list.Find(word, Packed(word));
}

// `prepared` holds the operand word and its hash when the word is looked up
// in a program-wide table (see Fetch_slot).
void Resolve_statement(Program &program, FuncDef &function, Scope &scope, InstrNode &statement,
                       const Prepared &prepared) {
  const OpcodeEntry &row = OpcodeTable[statement.op_index];
  if (row.has_operand <= 0) return;
  const std::string_view word = prepared.table != nullptr ? prepared.word : Operand_text(statement);
  switch (row.operand_kind) {
  case OperandKind::Constant: {
    ConstDef *value = Find_operand(program.named_values, word, prepared);
    if (value == nullptr) Fail(kUndeclaredValue, word, statement.line);
    statement.target = value;
    break;
  }
  case OperandKind::Argument: {
    VarDef *argument = Find_in_scope(function.args, scope.args, word);
    if (argument == nullptr) Fail(kUndeclaredArgument, word, statement.line);
    statement.target = argument;
    break;
  }
  case OperandKind::Label:
    statement.label = Find_operand(program.labels, word, prepared);
    if (statement.label == nullptr) Fail(kUndefinedLabel, word, statement.line);
    break;
  case OperandKind::Local: {
    VarDef *local = Find_in_scope(function.locals, scope.locals, word);
    if (local == nullptr) Fail(kUndeclaredLocal, word, statement.line);
    statement.target = local;
    break;
  }
  case OperandKind::Callee: {
    // The name is not checked against the function list.
    CallRef *call = Find_in_scope(function.calls, scope.calls, word);
    if (call == nullptr) {
      call = program.arena.New<CallRef>();
      call->line = statement.line;
      call->name = word;
      Append_named(function.calls, call);
      if (function.calls.names == nullptr) scope.calls.Add(call);
    }
    statement.call = call;
    break;
  }
  case OperandKind::Number: statement.number = Read_number(word); break;
  case OperandKind::None: break;
  }
}

// A function's arguments and local variables were parsed long before its
// statements are resolved and are no longer in the cache: the records of the
// next function and the function after it are fetched while this one is
// resolved, and the names of this one's records before its first statement.
void Fetch_scopes(const FuncDef &function) {
  for (const List<VarDef> *list : {&function.args, &function.locals})
    if (list->names == nullptr) // a list short enough to be walked
      for (const VarDef *var = list->head; var != nullptr; var = var->next)
        platform::Prefetch(var->name.data());
  if (const FuncDef *next = function.next) {
    platform::Prefetch(next->next);
    for (const List<VarDef> *list : {&next->args, &next->locals}) {
      platform::Prefetch(list->head);
      platform::Prefetch(list->tail);
    }
  }
}

} // namespace

void Resolve_operands() {
  Program &program = The_program();
  for (FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    if (function->statements.count == 0) Fail(kNoCode, function->name);
    Fetch_scopes(*function);
    Scope scope;
    if (function->args.names == nullptr) scope.args.Add_all(function->args);
    if (function->locals.names == nullptr) scope.locals.Add_all(function->locals);
    // A ring of the statements ahead: statement i's entry is taken before
    // statement i + kAhead is prepared into it.
    Prepared ahead[kAhead];
    InstrNode *const items = function->statements.items;
    const std::uint32_t count = function->statements.count;
    for (std::uint32_t i = 0; i < count && i < kAhead; ++i) Fetch_slot(program, items[i], ahead[i]);
    for (std::uint32_t i = 0; i < count; ++i) {
      Resolve_statement(program, *function, scope, items[i], ahead[i % kAhead]);
      if (i + kAhead < count) Fetch_slot(program, items[i + kAhead], ahead[i % kAhead]);
    }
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
