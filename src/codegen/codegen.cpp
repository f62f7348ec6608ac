#include "codegen/codegen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "codegen/object_file.h"
#include "format/object_format.h"
#include "front_end/model.h"
#include "language/opcodes.h"
#include "messages/messages.h"
#include "platform/prefetch.h"

namespace quilm {
namespace {

// For a VarDef and a GlobalVar alike.
template <class Record> bool Has_value(const Record &var) {
  return var.value != nullptr && var.value->type != ConstType::Empty;
}

// Rejects a name or symbol value that a Symbol entry cannot hold.
void Check_symbol(std::string_view text, std::int32_t line) {
  if (text.size() > kLongestSymbol) Fail(kSymbolTooLong, line);
}

void Check_value(const ConstValue &value, std::int32_t line) {
  if (value.type == ConstType::Symbol) Check_symbol(value.Text(), line);
}

template <class Record> void Check_var(const Record &var) {
  Check_symbol(var.name, var.line);
  if (Has_value(var)) Check_value(*var.value, var.value_line);
}

// The constant of a Constant statement must have an entry: the format has
// none for an empty value.
void Check_constant(const InstrNode &statement) {
  const ConstValue *value = statement.target->value;
  if (value == nullptr || value->type == ConstType::Empty)
    Fail(kEmptyValue, statement.target->name, statement.line);
  Check_value(*value, statement.line);
}

// Whether Check_var lets `var` pass: measuring notes the first declaration
// that does not and checks it after the code's constants.
bool Fits(const VarDef &var) {
  return var.name.size() <= kLongestSymbol && (!Has_value(var) || var.value->type != ConstType::Symbol ||
                                               var.value->Text_size() <= kLongestSymbol);
}

std::uint32_t Checked_size(std::uint64_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) Fail(kOutOfMemory);
  return static_cast<std::uint32_t>(size);
}

// The three writers of a table: measuring only counts (so the values that
// only filling writes are never loaded), filling writes at a place of the
// measured size or through a stream. All three run the same encoding below,
// so measuring and filling cannot disagree; the code alone is measured by a
// loop of its own, from the same per-opcode steps, and its constants'
// entries by a table that a compile-time check holds to the encoding.
class Counter {
public:
  constexpr std::uint64_t Size() const { return size_; }
  constexpr void Byte(std::uint8_t) { ++size_; }
  constexpr void U32(std::uint32_t) { size_ += 4; }
  constexpr void Bytes(std::string_view text) { size_ += text.size(); }
  constexpr void Add(std::uint64_t size) { size_ += size; }

private:
  std::uint64_t size_ = 0;
};

class Filler {
public:
  explicit Filler(std::uint8_t *at, std::uint8_t *end = nullptr) : at_(at), end_(end) {}
  void Byte(std::uint8_t byte) { *at_++ = byte; }
  // An instruction of `size` bytes (1 or 5) stored as five, the operand's
  // four put whether or not they belong to it, so that the instruction's size
  // decides only how far the place moves on; the bytes past a one-byte
  // instruction are overwritten by the next. Only for a table given its end,
  // while five bytes remain.
  bool Room_for_instruction() const { return end_ - at_ >= 5; }
  void Instruction(std::uint8_t opcode, std::uint32_t operand, std::uint8_t size) {
    *at_ = opcode;
    Put_u32(at_ + 1, operand);
    at_ += size;
  }
  void U32(std::uint32_t value) { at_ = Put_u32(at_, value); }
  void Bytes(std::string_view text) { at_ = Put_bytes(at_, text.data(), text.size()); }
  const std::uint8_t *At() const { return at_; }

private:
  std::uint8_t *at_;
  std::uint8_t *end_;
};

// Keeps the stream's window in its own fields while it writes and hands it
// back on Make_room and at the end.
class Streamer {
public:
  explicit Streamer(ByteStream &stream) : stream_(stream), at_(stream.at), end_(stream.end) {}
  Streamer(const Streamer &) = delete;
  Streamer &operator=(const Streamer &) = delete;
  ~Streamer() { stream_.at = at_; }

  void Byte(std::uint8_t byte) {
    if (at_ == end_) Make_room();
    *at_++ = byte;
  }
  void U32(std::uint32_t value) {
    if (end_ - at_ < 4) {
      for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<std::uint8_t>(value >> shift));
      return;
    }
    at_ = Put_u32(at_, value);
  }
  void Bytes(std::string_view text) {
    if (text.size() <= static_cast<std::size_t>(end_ - at_)) { // the usual case: no room to make
      at_ = Put_bytes(at_, text.data(), text.size());
      return;
    }
    stream_.at = at_;
    const bool passed = stream_.Pass_through(text.data(), text.size());
    at_ = stream_.at;
    end_ = stream_.end;
    if (passed) return;
    while (!text.empty()) {
      if (at_ == end_) Make_room();
      const std::size_t part = std::min(text.size(), static_cast<std::size_t>(end_ - at_));
      std::memcpy(at_, text.data(), part);
      at_ += part;
      text.remove_prefix(part);
    }
  }

private:
  void Make_room() {
    stream_.at = at_;
    stream_.Make_room();
    at_ = stream_.at;
    end_ = stream_.end;
  }

  ByteStream &stream_;
  std::uint8_t *at_;
  std::uint8_t *end_;
};

template <class Writer> constexpr void Put_name(Writer &out, std::string_view name) {
  out.Byte(kSymbolCode);
  out.Byte(static_cast<std::uint8_t>(name.size() + 1));
  out.Bytes(name);
  out.Byte(0);
}

template <class Writer> constexpr void Put_value(Writer &out, const ConstValue &value) {
  switch (value.type) {
  case ConstType::Empty: return;
  case ConstType::Integer:
    out.Byte(Type_code(ConstType::Integer));
    out.U32(static_cast<std::uint32_t>(value.integer));
    return;
  case ConstType::Float: {
    const auto bits = std::bit_cast<std::uint64_t>(value.real);
    out.Byte(Type_code(ConstType::Float));
    out.U32(static_cast<std::uint32_t>(bits));
    out.U32(static_cast<std::uint32_t>(bits >> 32));
    return;
  }
  case ConstType::Symbol: Put_name(out, value.Text()); return;
  default:
    out.Byte(Type_code(value.type));
    const std::string_view text = value.Text();
    out.U32(static_cast<std::uint32_t>(text.size() + 1));
    out.Bytes(text);
    out.Byte(0);
    return;
  }
}

// A variable's descriptor; `k` is the next constant index of the pool. Its
// pool entries, which Pool_var puts there later, are asked for: the name is a
// view of the source and the value a record of its own, both cold, and the
// descriptors of a list are written before its pool entries so that these
// arrive meanwhile instead of one after the other.
template <class Table, class Record>
void Describe_var(const Record &var, Table &descriptors, std::uint32_t &k) {
  const bool has_value = Has_value(var);
  if constexpr (std::is_same_v<Table, Filler>) { // measuring reads neither, a stream comes after the pool
    platform::Prefetch(var.name.data());
    if (has_value) platform::Prefetch(var.value->text_data);
  }
  descriptors.Byte(kSymbolCode);
  descriptors.U32(k);
  descriptors.U32(has_value ? k + 1 : kNoValueIndex);
  k += has_value ? 2 : 1;
}

template <class Pool, class Record> void Pool_var(const Record &var, Pool &pool) {
  Put_name(pool, var.name);
  if (Has_value(var)) Put_value(pool, *var.value);
}

template <class Table> void Describe_globals(const GlobalArea &area, Table &descriptors) {
  std::uint32_t k = 0;
  for (const GlobalVar *var = area.vars.head; var != nullptr; var = var->next)
    Describe_var(*var, descriptors, k);
}

template <class Pool> void Pool_globals(const GlobalArea &area, Pool &pool) {
  for (const GlobalVar *var = area.vars.head; var != nullptr; var = var->next) Pool_var(*var, pool);
}

template <class Table, class Pool>
void Encode_globals(const GlobalArea &area, Table &descriptors, Pool &pool) {
  Describe_globals(area, descriptors);
  Pool_globals(area, pool);
}

// One walk over the globals, which a large area has long out of the cache:
// each is checked and counted where the encoding would put it.
void Measure_global_image(GlobalArea &area) {
  Counter descriptors;
  Counter pool;
  std::uint32_t k = 0;
  for (const GlobalVar *var = area.vars.head; var != nullptr; var = var->next) {
    Check_var(*var);
    Describe_var(*var, descriptors, k);
    Pool_var(*var, pool);
  }
  area.descriptor_size = Checked_size(descriptors.Size());
  area.pool_size = Checked_size(pool.Size());
}

template <class Table, class Pool> struct FunctionWriters {
  Pool &pool;
  Table &args;
  Table &locals;
  Table &calls;
  Table &code;
};

// What measuring carries from one function to the next and reports.
struct MeasureState {
  // Labels ascend by line, like the statements, once they are placed: the
  // first label not yet given an offset.
  LabelDef *next_label;
  // The function's first jump, in code order, to a label that marks no
  // statement of the function, or null.
  const InstrNode *foreign_label = nullptr;
  // The function's first declaration, in table order, whose name or value a
  // Symbol entry cannot hold, or null.
  const VarDef *misfit_var = nullptr;
  const CallRef *misfit_call = nullptr;

  bool Misfit() const { return misfit_var != nullptr || misfit_call != nullptr; }
};

// How a statement is encoded by its row, without a branch on the kind of its
// operand: the opcode, the instruction's size, whether the operand is a
// constant (which adds a pool entry) or a label (which measuring checks), and
// else where filling finds its u32: at
// `offset` in the record that the slot points to (an argument's or local
// variable's index, a call's index, a label's offset), or in the slot itself
// (a number; the zero of an operand of no kind; nothing, for an instruction
// without one, whose size leaves the u32 out).
struct Step {
  std::uint8_t opcode;
  std::uint8_t size;
  bool constant;
  bool label;
  bool in_record;
  std::uint8_t offset;
};

static_assert(std::is_standard_layout_v<VarDef> && std::is_standard_layout_v<CallRef> &&
              std::is_standard_layout_v<LabelDef>);

const Step *Steps() {
  static const auto steps = [] {
    std::array<Step, kOpcodeCount + 1> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
      const OpcodeEntry &row = OpcodeTable[i];
      const bool has_operand = row.has_operand > 0;
      Step step{row.opcode, static_cast<std::uint8_t>(has_operand ? 5 : 1), false, false, false, 0};
      if (has_operand) {
        switch (row.operand_kind) {
        case OperandKind::Constant: step.constant = true; break;
        case OperandKind::Argument:
        case OperandKind::Local:
          step.in_record = true;
          step.offset = offsetof(VarDef, index);
          break;
        case OperandKind::Callee:
          step.in_record = true;
          step.offset = offsetof(CallRef, index);
          break;
        case OperandKind::Label:
          step.label = true;
          step.in_record = true;
          step.offset = offsetof(LabelDef, offset);
          break;
        default: break; // Number, None: the slot itself
        }
      }
      table[i] = step;
    }
    return table;
  }();
  return steps.data();
}

// The u32 of a statement's operand other than a constant, as Step says.
std::uint32_t Operand_word(const InstrNode &statement, const Step &step) {
  const auto *slot = reinterpret_cast<const unsigned char *>(&statement.label);
  const unsigned char *record = nullptr;
  std::memcpy(&record, slot, sizeof record);
  const unsigned char *from = (step.in_record ? record : slot) + step.offset;
  std::uint32_t word = 0;
  std::memcpy(&word, from, sizeof word);
  return word;
}

// The size of a constant's pool entry by its type, without a branch on it:
// a fixed part, and the text's length for the types that carry one. Empty
// has no entry (Check_constant rejects it).
struct EntryShape {
  std::uint64_t fixed;
  std::uint64_t text_mask; // all ones where the text counts
};

constexpr EntryShape kEntryShapes[] = {
    {0, 0},                       // Empty
    {kIntegerEntrySize, 0},       // Integer
    {kFloatEntrySize, 0},         // Float
    {kTextHeadSize + 1, ~0ULL},   // String: the text and its NUL
    {kSymbolHeadSize + 1, ~0ULL}, // Symbol
    {kTextHeadSize + 1, ~0ULL},   // List
    {kTextHeadSize + 1, ~0ULL},   // Tuple
};

constexpr std::uint64_t Entry_size(const ConstValue &value) {
  const EntryShape &shape = kEntryShapes[static_cast<std::size_t>(value.type)];
  return shape.fixed + (value.Text_size() & shape.text_mask);
}

// Whether a constant's value has an entry that the format can hold.
constexpr bool Storable(const ConstValue &value) {
  return value.type != ConstType::Empty &&
         (value.type != ConstType::Symbol || value.Text_size() <= kLongestSymbol);
}

// The table agrees with what the encoding writes.
constexpr bool Entry_sizes_agree() {
  for (std::uint8_t type = 1; type < std::size(kEntryShapes); ++type) {
    for (const std::string_view text : {std::string_view(), std::string_view("abc")}) {
      ConstValue value{};
      value.type = static_cast<ConstType>(type);
      if (value.type == ConstType::Float) value.real = 0.0;
      if (value.type >= ConstType::String) {
        value.text_data = text.data();
        value.text_size = static_cast<std::uint32_t>(text.size());
      }
      Counter counted;
      Put_value(counted, value);
      if (counted.Size() != Entry_size(value)) return false;
    }
  }
  return true;
}
static_assert(Entry_sizes_agree());

// Measures the code and the pool entries of its constants, checks the
// constants, and gives each label the offset of the statement it marks. Only
// a constant's value and a jump's label are loaded beside the statements:
// any other operand costs nothing but its instruction's size.
template <class Pool>
void Measure_code(FuncDef &function, Counter &code, Pool &pool, std::uint32_t &k, MeasureState &state) {
  const InstrNode *const statements = function.statements.begin();
  const std::uint32_t count = function.statements.count;
  if (count == 0) return;
  // A label marks a statement of this function exactly when its line lies
  // within the function's: placing moved every label to the line of the
  // statement it marks, or left it behind the program's last one. The lines
  // of a function end before the next function's head, which is at hand;
  // the last statement, which is not yet, is read for the last function only.
  const std::int32_t first_line = statements[0].line;
  const std::int32_t last_line =
      function.next != nullptr ? function.next->line - 1 : statements[count - 1].line;
  const auto span = static_cast<std::uint32_t>(last_line - first_line);
  const Step *const steps = Steps();
  LabelDef *next_label = state.next_label;
  std::int32_t label_line =
      next_label != nullptr ? next_label->line : std::numeric_limits<std::int32_t>::max();
  std::uint64_t offset = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const InstrNode &statement = statements[i];
    // One test per statement while no label is due: labels mark few of them.
    if (label_line <= statement.line) {
      while (next_label != nullptr && next_label->line < statement.line) next_label = next_label->next;
      for (; next_label != nullptr && next_label->line == statement.line; next_label = next_label->next)
        next_label->offset = static_cast<std::int32_t>(offset);
      label_line = next_label != nullptr ? next_label->line : std::numeric_limits<std::int32_t>::max();
    }
    const Step &step = steps[statement.op_index];
    if (step.constant) {
      const ConstValue *value = statement.target->value;
      // The usual constant passes one test; a faulty one is reported as
      // Check_constant words it.
      if (value == nullptr || !Storable(*value)) [[unlikely]]
        Check_constant(statement);
      ++k;
      pool.Add(Entry_size(*value));
    } else if (step.label && state.foreign_label == nullptr &&
               static_cast<std::uint32_t>(statement.label->line - first_line) > span) {
      // Reported once the function's other checks have passed.
      state.foreign_label = &statement;
    }
    offset += step.size;
  }
  code.Add(offset);
  state.next_label = next_label;
}

// Fills the code and appends the pool entries of its constants, from the
// constant index `k` on.
template <class Table, class Pool>
void Fill_code(const FuncDef &function, Table &code, Pool &pool, std::uint32_t &k) {
  const InstrNode *const statements = function.statements.begin();
  const std::uint32_t count = function.statements.count;
  const Step *const steps = Steps();
  // Constants by a test rather than a jump table; every other operand is
  // where its step says. The records that operands link to are not asked
  // for ahead: most are a function's few declarations, at hand after their
  // first use, and a hint per statement costs more than it saves.
  const auto operand_of = [&](const InstrNode &statement, const Step &step) {
    if (step.constant) {
      Put_value(pool, *statement.target->value);
      return k++;
    }
    return Operand_word(statement, step);
  };
  // An instruction with four more behind it has at least five bytes of the
  // table from its start: it is stored whole without a test of the room.
  const std::uint32_t unchecked = count > 4 ? count - 4 : 0;
  std::uint32_t i = 0;
  for (; i < unchecked; ++i) {
    const Step &step = steps[statements[i].op_index];
    code.Instruction(step.opcode, operand_of(statements[i], step), step.size);
  }
  for (; i < count; ++i) { // the last instructions of the table
    const Step &step = steps[statements[i].op_index];
    const std::uint32_t operand = operand_of(statements[i], step);
    if (code.Room_for_instruction()) {
      code.Instruction(step.opcode, operand, step.size);
    } else {
      code.Byte(step.opcode);
      if (step.size > 1) code.U32(operand);
    }
  }
}

// Encodes a function's five tables. Measuring (kMeasure) also checks the
// code's constants, gives the arguments, local variables and calls their
// indexes, before the code refers to them, and each label the offset of the
// statement it marks; filling only reads them.
template <bool kMeasure, class Table, class Pool>
void Encode_tables(std::conditional_t<kMeasure, FuncDef, const FuncDef> &function,
                   const FunctionWriters<Table, Pool> &out, MeasureState &state) {
  // The descriptor tables first, then the pool entries of the same
  // declarations in the same order (see Describe_var).
  std::uint32_t k = 0;
  std::uint32_t index = 0;
  for (VarDef *var = function.args.head; var != nullptr; var = var->next) {
    if constexpr (kMeasure) {
      var->index = index++;
      if (!state.Misfit() && !Fits(*var)) state.misfit_var = var;
    }
    Describe_var(*var, out.args, k);
  }
  index = 0;
  for (VarDef *var = function.locals.head; var != nullptr; var = var->next) {
    if constexpr (kMeasure) {
      var->index = index++;
      if (!state.Misfit() && !Fits(*var)) state.misfit_var = var;
    }
    Describe_var(*var, out.locals, k);
  }
  index = 0;
  for (CallRef *call = function.calls.head; call != nullptr; call = call->next) {
    if constexpr (kMeasure) {
      call->index = index++;
      if (!state.Misfit() && call->name.size() > kLongestSymbol) state.misfit_call = call;
    }
    if constexpr (!kMeasure) platform::Prefetch(call->name.data());
    out.calls.Byte(kSymbolCode);
    out.calls.U32(k++);
  }
  for (const VarDef *var = function.args.head; var != nullptr; var = var->next) Pool_var(*var, out.pool);
  for (const VarDef *var = function.locals.head; var != nullptr; var = var->next) Pool_var(*var, out.pool);
  for (const CallRef *call = function.calls.head; call != nullptr; call = call->next)
    Put_name(out.pool, call->name);
  if constexpr (kMeasure)
    Measure_code(function, out.code, out.pool, k, state);
  else
    Fill_code(function, out.code, out.pool, k);
}

// Measures (which also places the labels and checks the code's constants),
// checks the rest and records the sizes.
void Measure_function(FuncDef &function, MeasureState &state) {
  Counter pool, args, locals, calls, code;
  state.foreign_label = nullptr;
  state.misfit_var = nullptr;
  state.misfit_call = nullptr;
  Encode_tables<true>(function, FunctionWriters<Counter, Counter>{pool, args, locals, calls, code}, state);
  // After the code's constants, which measuring checked as it went.
  if (state.misfit_var != nullptr) Check_var(*state.misfit_var);
  if (state.misfit_call != nullptr) Check_symbol(state.misfit_call->name, state.misfit_call->line);
  function.code_size = Checked_size(code.Size());
  function.pool_size = Checked_size(pool.Size());
  function.arg_table_size = Checked_size(args.Size());
  function.local_table_size = Checked_size(locals.Size());
  function.call_table_size = Checked_size(calls.Size());
  if (const InstrNode *jump = state.foreign_label) Fail(kLabelOutsideFunction, jump->label->name, jump->line);
}

} // namespace

bool ByteStream::Pass_through(const char *, std::size_t) { return false; }

// The sizes were measured: running out is a fault of the encoding, which
// would write past the memory it was given.
void MemoryStream::Make_room() { std::abort(); }

RecordSizes Function_sizes(const FuncDef &function) {
  return {function.pool_size, std::uint64_t{16} + function.arg_table_size + function.local_table_size +
                                  function.call_table_size + function.code_size};
}

RecordSizes Global_sizes(const GlobalArea &area) {
  return {area.pool_size, std::uint64_t{4} + area.descriptor_size};
}

void Generate_code() {
  Program &program = The_program();
  std::uint64_t record = 0;
  std::uint64_t tail = 0;
  const auto note = [&](RecordSizes sizes) {
    record = std::max(record, sizes.pool + sizes.tail);
    tail = std::max(tail, sizes.tail);
  };
  // The global section streams both its tables: it never needs the scratch
  // area of a function record larger than the buffer.
  if (GlobalArea *area = program.global_area) Measure_global_image(*area);
  std::uint64_t object_size = Object_head_size(program.global_area);
  MeasureState state{program.labels.head};
  for (FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    Measure_function(*function, state);
    note(Function_sizes(*function));
    object_size += Function_record_size(*function);
  }
  program.largest_record = record;
  program.largest_tail = tail;
  program.object_size = object_size;
}

void Encode_function(const FuncDef &function, const TableTargets &targets) {
  Filler args(targets.args), locals(targets.locals), calls(targets.calls),
      code(targets.code, targets.code + function.code_size);
  MeasureState unused{nullptr};
  ByteStream &stream = *targets.pool;
  // Most pools fit the room that the stream has left: they are filled there,
  // without a test of the room per entry.
  if (function.pool_size <= static_cast<std::size_t>(stream.end - stream.at)) {
    Filler pool(stream.at);
    Encode_tables<false>(function, FunctionWriters<Filler, Filler>{pool, args, locals, calls, code}, unused);
    stream.at += function.pool_size;
    // Filling other than the measured size is a fault of the encoding, as
    // running out of a MemoryStream is.
    if (pool.At() != stream.at) std::abort();
    return;
  }
  Streamer pool(stream);
  Encode_tables<false>(function, FunctionWriters<Filler, Streamer>{pool, args, locals, calls, code}, unused);
}

void Encode_global_image(const GlobalArea &area, std::uint8_t *descriptors, ByteStream &pool) {
  Streamer pool_out(pool);
  Filler descriptors_out(descriptors);
  Encode_globals(area, descriptors_out, pool_out);
}

void Stream_global_pool(const GlobalArea &area, ByteStream &pool) {
  Streamer out(pool);
  Pool_globals(area, out);
}

void Stream_global_descriptors(const GlobalArea &area, ByteStream &descriptors) {
  Streamer out(descriptors);
  Describe_globals(area, out);
}

} // namespace quilm
