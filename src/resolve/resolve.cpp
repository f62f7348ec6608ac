#include "resolve/resolve.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "front_end/model.h"
#include "language/opcodes.h"
#include "messages/messages.h"
#include "platform/prefetch.h"
#include "platform/short_load.h"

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

// A name as one word: up to seven bytes, the bytes with the size above them;
// of a longer name its first seven bytes under a top byte that no shorter
// name has. Equal words are equal names up to seven bytes, and longer names
// that must still be compared in full. `bytes` holds the name's first bytes,
// at least eight of them or all; what lies above them is masked off.
std::uint64_t Key_of(std::uint64_t bytes, std::size_t n) {
  const std::size_t kept = n < 8 ? n : 7;
  const std::uint64_t top = n < 8 ? n : 0xFF;
  return (bytes & ((std::uint64_t{1} << (8 * kept)) - 1)) | top << 56;
}

std::uint64_t Name_key(std::string_view name) {
  const std::size_t n = name.size();
  if (n == 0) return 0;
  return Key_of(platform::Load_short(name.data(), n < 8 ? n : 8), n);
}

// Name_key of an operand of the program's text `text`: one load where the
// eight bytes from its first lie in the text, as nearly every operand's do,
// while the loads of a short name depend on its size.
std::uint64_t Operand_key(std::string_view word, const SourceLines &text) {
  const auto at = reinterpret_cast<std::uintptr_t>(word.data());
  if (at < reinterpret_cast<std::uintptr_t>(text.begin) ||
      at + 8 > reinterpret_cast<std::uintptr_t>(text.end)) [[unlikely]]
    return Name_key(word);
  std::uint64_t bytes;
  std::memcpy(&bytes, word.data(), 8);
  return Key_of(bytes, word.size());
}

// The records of one list of a function's scope that is short enough to be
// walked, in a small open table of their name keys: a name is found, as a
// walk of the list finds it, at the first probe (the table is at most a
// quarter full) and without loading its record or its text, unless it is
// longer than seven bytes. A second record of a name lies further along the
// probes than the first, which is therefore found first.
// Room for kCapacity records.
template <class T, std::uint32_t kCapacity = kWalkedListLength> class ShortList {
  static constexpr std::uint32_t kSlots = 4 * kCapacity;
  static_assert(std::has_single_bit(kSlots) && kCapacity < 256, "a sparse table of byte entries");

public:
  void Add(T *record) {
    const std::uint64_t key = Name_key(record->name);
    keys_[count_] = key;
    records_[count_] = record;
    std::uint32_t i = Slot_of(key);
    while (slots_[i] != 0) i = (i + 1) % kSlots;
    slots_[i] = static_cast<std::uint8_t>(++count_);
  }
  // The record added last, or null.
  T *Last() const { return count_ > 0 ? records_[count_ - 1] : nullptr; }
  // Every record of `list`, which must have no more than kCapacity.
  void Add_all(const List<T> &list) {
    for (T *record = list.head; record != nullptr; record = record->next) Add(record);
  }
  // The first record named `word`, an operand of the program's text `text`.
  T *Find(std::string_view word, const SourceLines &text) const {
    const std::uint64_t key = Operand_key(word, text);
    for (std::uint32_t i = Slot_of(key);; i = (i + 1) % kSlots) {
      const std::uint32_t entry = slots_[i]; // one past the record's place; 0 in a free slot
      if (entry == 0) return nullptr;
      if (keys_[entry - 1] == key && (word.size() < 8 || Same_name(records_[entry - 1]->name, word)))
        return records_[entry - 1];
    }
  }

private:
  // The top bits of the product: as many as the slots need.
  static std::uint32_t Slot_of(std::uint64_t key) {
    return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - std::countr_zero(kSlots)));
  }

  std::uint8_t slots_[kSlots] = {};
  // Only the first count_ entries are set.
  std::uint64_t keys_[kCapacity];
  T *records_[kCapacity];
  std::uint32_t count_ = 0;
};

// A function's call list is searched in its ShortList up to this length.
// Nothing but resolution searches it, so it is given a table of names (by
// Append_named) only past this length, not past the walked length of every
// list: a function of nine to sixteen callees, one in ten of a large program,
// then costs no table.
constexpr std::uint32_t kShortCallList = 16;

// The function's own lists, each as a ShortList while it has no table of names.
// An argument and a local variable list is given one by the parser, past
// kWalkedListLength records; the call list by resolution, past kShortCallList.
struct Scope {
  ShortList<VarDef> args;
  ShortList<VarDef> locals;
  ShortList<CallRef, kShortCallList> calls;
};

// The first record of the function's `list` named `word`.
template <class T, std::uint32_t kCapacity>
inline T *Find_in_scope(const List<T> &list, const ShortList<T, kCapacity> &short_list, std::string_view word,
                        const SourceLines &text) {
  if (list.names != nullptr) [[unlikely]]
    return Find_by_name(list, word);
  return short_list.Find(word, text);
}

// The statements are resolved a block at a time, and within a block kind by
// kind: the kinds are mixed at random in a program, and a branch on each
// statement's kind would be mispredicted about once a statement, where a loop
// over the statements of one kind is not. The first failing statement of a
// block is then its first in program order, whichever kind failed.
constexpr std::uint32_t kBlock = 32;
constexpr std::size_t kKinds = static_cast<std::size_t>(OperandKind::Number) + 1;

std::size_t Kind_index(OperandKind kind) { return static_cast<std::size_t>(kind); }

// Up to kBlock statements of one function, by operand kind in program order:
// the statements of each kind are the bits of one word (an or per statement,
// where a list of offsets needed its count loaded and stored for each).
// The named values and the labels are program-wide: their tables outgrow the
// cache, so the operands looked up in one are hashed when the block is
// prepared, a block before its turn, and their slots are fetched while the
// block before is resolved, one with each of its own program-wide lookups.
// Fetched all at once, or one with each statement, too many were asked for
// at a time and came late: a program of 10^6 labels was 35% or 14% slower.
struct Block {
  std::uint32_t first;
  std::uint32_t size;
  std::uint32_t of_kind[kKinds];        // bit j: the statement at offset j from `first`
  std::uint32_t hash[kBlock];           // by offset, of an operand looked up in a program-wide table
  const NameTable::Slot *slots[kBlock]; // the first slot of each such lookup
  std::uint32_t slot_count;
};
static_assert(kBlock <= 32, "the statements of one kind are bits of a 32-bit word");
// How far ahead of the block prepared its statements are fetched.
constexpr std::size_t kStatementsAhead = 4 * kBlock;

// What a pass needs to prepare blocks: each instruction's operand kind (None
// without operand) and the program-wide table that each kind is looked up in.
struct BlockPlan {
  OperandKind kinds[kOpcodeCount];
  const NameTable *tables[kKinds];
};

// Groups the statements from `first` of `function` by kind, fetches their
// operands' text and hashes the operands of its program-wide lookups. When
// `first` is past the function's statements, the block is the first of the
// next function that has any (none behind the program's last).
void Prepare_block(const BlockPlan &plan, FuncDef *function, std::uint32_t first, Block &block) {
  block.slot_count = 0;
  for (; function != nullptr && first >= function->statements.count; first = 0) function = function->next;
  if (function == nullptr) return; // nothing to fetch, and never resolved
  const InstrNode *items = function->statements.items + first;
  block.first = first;
  block.size = std::min(kBlock, function->statements.count - first);
  for (std::uint32_t &bits : block.of_kind) bits = 0;
  // The statements themselves a few blocks ahead: the walk of them is in
  // order, but with the lookups in between the processor does not fetch
  // them early enough by itself. A hint may point past the last statement.
  platform::Prefetch_ahead(items, kStatementsAhead * sizeof(InstrNode), kBlock * sizeof(InstrNode));
  // The operands' text, which the hashes below and the lookups read: the
  // source is read in order, but not fast enough for the processor to fetch
  // it ahead by itself. Asked for a block early: each block asks for the text
  // of the block after it in its function, the function's first block for
  // its own as well, its last block again for its own (a choice, not a
  // branch that changes its way at every function's end). The operand
  // pointer is its text's first byte, also of an operand too long for its
  // size field.
  const std::uint32_t count = function->statements.count;
  if (first == 0)
    for (std::uint32_t j = 0; j < block.size; ++j) platform::Prefetch(items[j].operand);
  for (std::uint32_t j = 0; j < block.size; ++j) {
    const std::size_t kind = Kind_index(plan.kinds[items[j].op_index]);
    block.of_kind[kind] |= std::uint32_t{1} << j;
    platform::Prefetch(first + kBlock + j < count ? items[kBlock + j].operand : items[j].operand);
  }
  for (const OperandKind kind : {OperandKind::Constant, OperandKind::Label}) {
    const NameTable *table = plan.tables[Kind_index(kind)];
    if (table == nullptr) continue; // a list still short enough to walk
    const std::size_t k = Kind_index(kind);
    for (std::uint32_t bits = block.of_kind[k]; bits != 0; bits &= bits - 1) {
      const auto j = static_cast<std::uint32_t>(std::countr_zero(bits));
      const std::uint32_t hash = Hash_name(Operand_text(items[j]));
      block.hash[j] = hash;
      block.slots[block.slot_count++] = &table->slots[hash & table->mask];
    }
  }
}

// The first record of `list` named by the operand at offset `j` of `block`:
// in the list's table with the hash that Prepare_block took, else by walking
// the list.
template <class T>
T *Find_operand(const List<T> &list, const Block &block, std::uint32_t j, std::string_view word) {
  if (list.names != nullptr) return Find_in_table<T>(*list.names, word, block.hash[j]);
  return Find_by_name(list, word);
}

// Reports the missing name of `statement`, whose lookup failed.
[[noreturn]] void Fail_lookup(const InstrNode &statement) {
  const std::string_view word = Operand_text(statement);
  switch (OpcodeTable[statement.op_index].operand_kind) {
  case OperandKind::Constant: Fail(kUndeclaredValue, word, statement.line);
  case OperandKind::Argument: Fail(kUndeclaredArgument, word, statement.line);
  case OperandKind::Label: Fail(kUndefinedLabel, word, statement.line);
  default: Fail(kUndeclaredLocal, word, statement.line);
  }
}

// Resolves the operands of `block` and fetches the slots of `next`, the block
// after it.
void Resolve_block(Program &program, FuncDef &function, Scope &scope, const Block &block, const Block &next) {
  InstrNode *const items = function.statements.items + block.first;
  std::uint32_t failed = block.size; // the offset of the first failing statement
  std::uint32_t fetched = 0;         // of next.slots
  auto of_kind = [&](OperandKind kind, auto &&resolve) {
    const std::size_t k = Kind_index(kind);
    const bool program_wide = kind == OperandKind::Constant || kind == OperandKind::Label;
    for (std::uint32_t bits = block.of_kind[k]; bits != 0; bits &= bits - 1) {
      if (program_wide && fetched < next.slot_count) platform::Prefetch(next.slots[fetched++]);
      const auto j = static_cast<std::uint32_t>(std::countr_zero(bits));
      if (!resolve(items[j], j, Operand_text(items[j])) && j < failed) failed = j;
    }
  };
  // A link is written only where the name was found: a failing statement
  // keeps its operand's text for the message.
  auto link = [](auto *&field, auto *found) {
    if (found == nullptr) return false;
    field = found;
    return true;
  };
  // The kinds of the function's own scope first: the slots of the program-wide
  // lookups have until the end of them to come. Whether a list is searched in
  // its table or as a short list is known for the whole block.
  auto in_scope = [&](OperandKind kind, const List<VarDef> &list, const ShortList<VarDef> &short_list) {
    if (list.names == nullptr) {
      of_kind(kind, [&](InstrNode &statement, std::uint32_t, std::string_view word) {
        return link(statement.target, short_list.Find(word, program.lines));
      });
    } else {
      of_kind(kind, [&](InstrNode &statement, std::uint32_t, std::string_view word) {
        return link(statement.target, Find_by_name(list, word));
      });
    }
  };
  in_scope(OperandKind::Argument, function.args, scope.args);
  in_scope(OperandKind::Local, function.locals, scope.locals);
  of_kind(OperandKind::Number, [&](InstrNode &statement, std::uint32_t, std::string_view word) {
    statement.number = Read_number(word);
    return true;
  });
  of_kind(OperandKind::Constant, [&](InstrNode &statement, std::uint32_t j, std::string_view word) {
    return link(statement.target, Find_operand(program.named_values, block, j, word));
  });
  of_kind(OperandKind::Label, [&](InstrNode &statement, std::uint32_t j, std::string_view word) {
    return link(statement.label, Find_operand(program.labels, block, j, word));
  });
  // Calls last, and none behind a failed lookup: appending takes memory, and a
  // call after the first missing name must not run out of it before that name
  // is reported.
  of_kind(OperandKind::Callee, [&](InstrNode &statement, std::uint32_t j, std::string_view word) {
    if (j > failed) return true;
    // The name is not checked against the function list.
    CallRef *call = Find_in_scope(function.calls, scope.calls, word, program.lines);
    if (call == nullptr) {
      call = program.arena.New<CallRef>();
      call->line = statement.line;
      call->name = word;
      if (function.calls.names == nullptr && function.calls.count < kShortCallList) {
        function.calls.Append_after(scope.calls.Last(), call);
        scope.calls.Add(call);
      } else {
        Append_named(function.calls, call); // gives the list its table, the first time
      }
    }
    statement.call = call;
    return true;
  });
  for (; fetched < next.slot_count; ++fetched) platform::Prefetch(next.slots[fetched]);
  if (failed < block.size) Fail_lookup(items[failed]);
}

// The names of a function's lists short enough to be walked, which its
// ShortLists read.
void Fetch_names(const FuncDef &function) {
  for (const List<VarDef> *list : {&function.args, &function.locals})
    if (list->names == nullptr)
      for (const VarDef *var = list->head; var != nullptr; var = var->next)
        platform::Prefetch(var->name.data());
}

// A function's arguments and local variables were parsed long before its
// statements are resolved and are no longer in the cache. Each is asked for
// in three steps, a function apart: the records (the first of each list) two
// functions ahead, the names they point to one function ahead, so that the
// short lists are made without a wait; this function's names, asked for
// again, are mostly there already.
void Fetch_scopes(const FuncDef &function) {
  Fetch_names(function);
  const FuncDef *next = function.next;
  if (next == nullptr) return;
  Fetch_names(*next);
  if (const FuncDef *after = next->next) {
    platform::Prefetch(after->next);
    for (const List<VarDef> *list : {&after->args, &after->locals}) platform::Prefetch(list->head);
  }
}

} // namespace

void Resolve_operands() {
  Program &program = The_program();
  BlockPlan plan{};
  for (int i = 0; i < kOpcodeCount; ++i)
    plan.kinds[i] = OpcodeTable[i].has_operand > 0 ? OpcodeTable[i].operand_kind : OperandKind::None;
  plan.tables[Kind_index(OperandKind::Constant)] = program.named_values.names;
  plan.tables[Kind_index(OperandKind::Label)] = program.labels.names;
  // The block resolved and the one after it (perhaps of a later function),
  // prepared before the first is resolved.
  Block blocks[2];
  std::uint32_t turn = 0;
  Prepare_block(plan, program.functions.head, 0, blocks[0]);
  for (std::uint32_t n = 0; n < blocks[0].slot_count; ++n) platform::Prefetch(blocks[0].slots[n]);
  for (FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    if (function->statements.count == 0) Fail(kNoCode, function->name);
    Fetch_scopes(*function);
    Scope scope;
    if (function->args.names == nullptr) scope.args.Add_all(function->args);
    if (function->locals.names == nullptr) scope.locals.Add_all(function->locals);
    for (std::uint32_t first = 0; first < function->statements.count; first += kBlock) {
      const Block &block = blocks[turn % 2];
      Block &next = blocks[(turn + 1) % 2];
      Prepare_block(plan, function, first + kBlock, next);
      Resolve_block(program, *function, scope, block, next);
      ++turn;
    }
  }
}

void Place_labels() {
  Program &program = The_program();
  // No label is looked up by name after resolution: the table of their names,
  // in a program of many labels the largest block after the statements, is
  // given back before code generation and the object file take memory.
  if (NameTable *names = program.labels.names) {
    program.labels.names = nullptr;
    *names = NameTable{};
  }
  // The parser appends labels, functions and statements in source order, so
  // label lines and statement lines both ascend: one merge of the labels
  // with the functions places every label. A function whose last statement
  // comes before the next label is passed over whole. In the function where
  // a label lands, the parser noted the number of statements before it, so
  // no statement in between is read.
  FuncDef *function = program.functions.head;
  const InstrNode *last = nullptr; // the function's last statement
  // Each label is found through the one before, so the walk would wait for
  // each in turn. But the parser made the labels in this order in the arena,
  // each behind the one before with the records of its function in between:
  // the stretch of the arena ahead of the label is asked for a cache line at
  // a time, kArenaAhead bytes ahead (from the label again behind a jump
  // between chunks), so that the labels ahead are there when they are
  // reached. On a large program that took label placement from 5.3 to 3.6 ms.
  constexpr std::uintptr_t kArenaAhead = 2048;
  constexpr std::size_t kStatementsAheadOfLabels = 256;
  platform::StretchAhead<kArenaAhead> arena;
  for (LabelDef *label = program.labels.head; label != nullptr; label = label->next) {
    arena.Fetch_past(label);
    const std::int32_t line = label->line;
    const auto before = static_cast<std::uint32_t>(label->offset);
    label->offset = 0; // the parser's note, no offset yet
    while (last == nullptr || last->line < line) {
      if (last != nullptr) function = function->next;
      for (; function != nullptr && function->statements.count == 0;) function = function->next;
      if (function == nullptr) {
        // Behind the last statement: the labels keep their lines.
        for (label = label->next; label != nullptr; label = label->next) label->offset = 0;
        return;
      }
      last = function->statements.items + (function->statements.count - 1);
      platform::Prefetch(function->next);
    }
    // The label marks the statement behind the `before` of its own function.
    // A later function, the first with a statement behind the label, has
    // only such statements: the label marks its first, and the note, which
    // counts another function's, either lies past its end or has a
    // statement before it that is not before the label.
    const InstrNode *const first = function->statements.items;
    const bool own = before < function->statements.count && (before == 0 || first[before - 1].line < line);
    const InstrNode *const at = own ? first + before : first;
    // Four lines of statements far ahead, about what lies from one label
    // to the next in a large program: between the waits for the labels the
    // processor does not fetch them early enough by itself. A hint may point
    // past the last statement.
    platform::Prefetch_ahead(at, kStatementsAheadOfLabels * sizeof(InstrNode), 4 * 64);
    label->line = at->line;
  }
}

} // namespace quilm
