/*
 * Writes a loaded object image as mnemocode, and refuses any image whose layout or values the text
 * could not reproduce. Run first gathers the names the program uses, then writes the global
 * section and the functions in file order. For a function, the pool, call table and names are
 * checked before its head, values and instructions are written. The first failure goes through
 * Reject into the caller's Problem and unwinds as false, and the text is emptied. Invented names,
 * their counters and the table of named constants last for the whole run, so a later function can
 * reuse a name that an earlier one introduced.
 */
#include "objfile/disassemble.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "language/directives.h"
#include "language/literal_scan.h"
#include "language/opcodes.h"

namespace quilm::objfile {
namespace {

// Floats are compared by bits because a not-a-number never equals itself and 0.0 equals -0.0.
std::uint64_t Bits_of(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The two not-a-number patterns that the literals nan. and -nan. read as.
std::uint64_t Nan_bits(bool negative) {
  // The pattern comes from parsing the word rather than from a fixed constant, and negation
  // supplies the other sign.
  constexpr std::string_view word = "nan";
  double value = 0.0;
  std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::general);
  return Bits_of(negative ? -value : value);
}

std::string Hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
  return buffer;
}

bool Has_line_breaker(std::string_view text) {
  return text.find('\r') != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

// A name in a declaration list (".GLOBAL", ".DEFINE" arguments, ".VAR").
bool Is_list_name(std::string_view name) {
  // Space and comma separate the names of a list, so a name holding either would split. Is_word
  // lets the comma through.
  return !name.empty() && !Has_line_breaker(name) && name.find_first_of(" ,") == std::string_view::npos;
}

// A word that an operand or a function head reads.
bool Is_word(std::string_view name) {
  return !name.empty() && !Has_line_breaker(name) && name.find(' ') == std::string_view::npos;
}

// A name that begins a value line: the first word of a line, not a label,
// not a directive; a line feed at the start of a line is skipped.
bool Is_value_line_name(std::string_view name) {
  // Is_word comes first and refuses an empty name, which makes reading name[0] valid.
  return Is_word(name) && name.find(':') == std::string_view::npos && name[0] != '\n' &&
         Find_directive(name) == Directive::None;
}

// What the lines of one function's code name: a label number (1 + index in
// label_names) at every jump target's offset, and each constant operand's
// named value.
struct CodeNames {
  // Indexed by byte offset in the code, 0 meaning no label. Check_code only marks targets with 1;
  // Function later replaces the marks with real numbers.
  std::vector<std::uint32_t> labels;
  std::vector<std::string> label_names;
  // One slot per instruction, null where there is no constant operand. The pointers lead into the
  // keys' mapped names in named_values_ and are not owned here.
  std::vector<const std::string *> operands;
};

// Serves one run over one image. It keeps references to the caller's image, text and problem, and
// views into the image's names, so these must outlive it.
class Disassembler {
public:
  Disassembler(const ObjectImage &file, std::string &text, Problem &problem)
      : file_(file), out_(text), problem_(problem) {}

  bool Run();

private:
  // The result is false in every case, so a check can record its problem and leave in one return
  // statement.
  bool Reject(std::uint32_t offset, std::string what) {
    problem_.offset = offset;
    problem_.what = std::move(what) + " cannot be written as mnemocode";
    return false;
  }
  void Line(std::string_view text) {
    out_ += text;
    out_ += "\r\n";
  }
  // Skips names the program already uses: with K1 taken, the first value becomes K2. The counter
  // is not reset between functions, so invented names do not repeat. It relies on Run having
  // filled taken_ first.
  std::string Invent(char prefix, std::uint64_t &counter) {
    for (;;) {
      std::string name = prefix + std::to_string(++counter);
      if (taken_.find(name) == taken_.end()) return name;
    }
  }
  bool Literal(const Constant &entry, std::string &text);
  bool Check_vars(const std::vector<Descriptor> &vars, const Pool &pool, std::uint32_t &k,
                  std::string_view what, bool list_names);
  bool Global_section();
  bool Check_code(const objfile::Function &function, std::uint32_t k, CodeNames &names);
  void Head(const objfile::Function &function);
  bool Value_lines(const objfile::Function &function, CodeNames &names);
  std::size_t Instruction_line(const objfile::Function &function, const CodeNames &names, std::size_t i);
  bool Function(const objfile::Function &function);

  const ObjectImage &file_;
  std::string &out_;
  Problem &problem_;
  std::unordered_set<std::string_view> taken_;                // every name the program uses
  // The key joins type, integer, float bits and text, see Value_lines. Entries are not removed
  // during the run, since operand pointers refer to them.
  std::unordered_map<std::string, std::string> named_values_; // entry bytes -> name
  std::uint64_t value_counter_ = 0;
  std::uint64_t label_counter_ = 0;
};

// The value text that reads back as exactly `entry`.
bool Disassembler::Literal(const Constant &entry, std::string &text) {
  switch (entry.type) {
  // Written as unsigned 32 bits, so -1 appears as 4294967295. Numbers return from within the
  // switch and skip the text checks below it.
  case ConstType::Integer: text = std::to_string(static_cast<std::uint32_t>(entry.integer)); return true;
  case ConstType::Float: {
    const double value = entry.Real();
    // Only two not-a-number patterns have a spelling; another payload would be lost in the text,
    // so it is refused.
    if (std::isnan(value)) {
      if (entry.real_bits == Nan_bits(false))
        text = "nan.";
      else if (entry.real_bits == Nan_bits(true))
        text = "-nan.";
      else
        return Reject(entry.offset, "a not-a-number with the bits " + Hex(entry.real_bits));
      return true;
    }
    if (std::isinf(value)) {
      text = value < 0 ? "-inf." : "inf.";
      return true;
    }
    char buffer[400];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    // Fixed notation can need over 300 characters for very large or very small values, which the
    // buffer allows for.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return Reject(entry.offset, "a float");
    text.assign(buffer, end);
    // A whole number such as 5.0 comes out as "5", the same as an integer; the added point makes
    // it "5.".
    if (text.find('.') == std::string::npos) text += '.';
    return true;
  }
  case ConstType::String:
    // The text is put between quotes with no escaping, so a quote inside has no way to be written.
    if (entry.text.find('"') != std::string_view::npos)
      return Reject(entry.offset, "a string holding a double quote");
    text = '"' + std::string(entry.text) + '"';
    break;
  default: text = entry.text; break;
  }
  if (Has_line_breaker(entry.text))
    return Reject(entry.offset, "a text holding a carriage return or a NUL byte");
  // The text must read back as this very entry.
  const LiteralScan scan = Scan_literal(text);
  // The language's own scanner decides: it must report no error, the same type and the same
  // content. This catches, for instance, a text stored under one type that scans as another.
  if (scan.error != LiteralError::None || scan.type != entry.type || !scan.Keeps(entry.text)) {
    static constexpr const char *kNames[] = {"", "", "", "", "a symbol", "a list", "a tuple"};
    return Reject(entry.offset,
                  std::string(kNames[Type_code(entry.type)]) + " whose text reads as another value");
  }
  return true;
}

// Variables whose names and values follow each other in the pool from `k` on,
// in declaration order, as the translator lays them out.
bool Disassembler::Check_vars(const std::vector<Descriptor> &vars, const Pool &pool, std::uint32_t &k,
                              std::string_view what, bool list_names) {
  // Advances k past the variables it accepts, so successive calls for arguments and locals check
  // one continuous run of the pool.
  std::unordered_set<std::string_view> names;
  for (const Descriptor &var : vars) {
    if (var.name != k)
      return Reject(var.offset, std::string("a pool out of the translator's order (") + std::string(what) +
                                    " name at index " + std::to_string(var.name) + ", expected " +
                                    std::to_string(k) + ")");
    const std::string_view name = Name_of(pool, var.name);
    // Globals pass false for list_names, because Global_section can declare a name unfit for the
    // list on a value line instead.
    if (list_names && !Is_list_name(name))
      return Reject(pool.entries[var.name].offset, std::string("the ") + std::string(what) + " name");
    if (!names.insert(name).second)
      return Reject(var.offset, std::string("a repeated ") + std::string(what) + " name");
    // A name takes one entry and an initial value one more: after a name at 3, the next is
    // expected at 5 with a value, at 4 without.
    k += var.Has_value() ? 2 : 1;
  }
  return true;
}

bool Disassembler::Global_section() {
  if (!file_.has_globals) return true;
  const Pool &pool = file_.global_pool;
  std::uint32_t k = 0;
  if (!Check_vars(file_.globals, pool, k, "global variable", false)) return false;
  // k now equals the number of entries the variables account for, so it is the index of the first
  // leftover.
  if (k != pool.entries.size())
    return Reject(pool.entries[k].offset, "a global pool entry that no descriptor names");
  // Names in the list keep their order as long as no earlier one needs a value
  // line to be declared.
  std::string list = ".GLOBAL";
  std::string values;
  bool listing = true;
  for (const Descriptor &var : file_.globals) {
    const std::string_view name = Name_of(pool, var.name);
    // Once false, this stays false. For the globals a, "b,c" and d, the list holds just a; the
    // other two are declared by value lines, d included, which keeps the order.
    listing = listing && Is_list_name(name);
    // 7 is the length of ".GLOBAL": the first name follows a space, later ones a comma.
    if (listing) list += (list.size() > 7 ? ", " : " ") + std::string(name);
    if (!listing || var.Has_value()) {
      if (!Is_value_line_name(name)) return Reject(var.offset, "the global variable name");
      std::string literal;
      if (var.Has_value() && !Literal(pool.entries[var.value], literal)) return false;
      // A global without a value leaves the literal empty, and its line is the bare name.
      values += std::string(name) + (literal.empty() ? "" : " " + literal) + "\r\n";
    }
  }
  // The value lines were collected apart so that the list, complete only now, can precede them.
  Line(list);
  out_ += values;
  if (!file_.functions.empty()) Line(".ENDGLOB");
  return true;
}

// The pool in the translator's order behind the variables: the call names,
// then one constant for each PUSHC-like instruction in code order; the calls
// in the order of their first use; and a label at every jump target.
bool Disassembler::Check_code(const objfile::Function &function, std::uint32_t k, CodeNames &names) {
  const Pool &pool = function.pool;
  std::unordered_set<std::string_view> calls;
  for (const CallDescriptor &call : function.calls) {
    // Call names go on where the variables stopped. With two variables without values and three
    // calls, the calls must be at 2, 3 and 4 and the constants start at 5.
    if (call.name != k)
      return Reject(call.offset, "a pool out of the translator's order (call name at index " +
                                     std::to_string(call.name) + ", expected " + std::to_string(k) + ")");
    ++k;
    const std::string_view name = Name_of(pool, call.name);
    if (!Is_word(name)) return Reject(pool.entries[call.name].offset, "the called name");
    if (!calls.insert(name).second) return Reject(call.offset, "a repeated call table name");
  }
  // Tracks first uses: CALLs of entries 0, 1, 0, 2 pass, while 0, 2 fails because entry 1 was due.
  // Operands index this vector and the labels directly, so they must already be within range.
  std::vector<bool> called(function.calls.size(), false);
  std::size_t next_call = 0;
  names.labels.assign(function.code_size, 0);
  for (const Instruction &instruction : function.code) {
    const OpcodeEntry &row = OpcodeTable[instruction.op_index];
    const std::uint32_t at = function.code_offset + instruction.offset;
    if (row.operand_kind == OperandKind::Callee && !called[instruction.operand]) {
      if (instruction.operand != next_call)
        return Reject(at, "a call table out of the order of first use (CALL of entry " +
                              std::to_string(instruction.operand) + " before entry " +
                              std::to_string(next_call) + ")");
      called[instruction.operand] = true;
      ++next_call;
    } else if (row.operand_kind == OperandKind::Constant) {
      // Equal constants still need an entry of their own per instruction: two pushes of 5 take two
      // consecutive indexes. Value_lines later gives both the same name.
      if (instruction.operand != k)
        return Reject(at, "a pool out of the translator's order (constant index " +
                              std::to_string(instruction.operand) + ", expected " + std::to_string(k) + ")");
      ++k;
    } else if (row.operand_kind == OperandKind::Label && names.labels[instruction.operand] == 0) {
      // Just a mark that something jumps here; the operand is the target's offset in the code.
      names.labels[instruction.operand] = 1;
    }
  }
  if (next_call != function.calls.size())
    return Reject(function.calls[next_call].offset, "a call table entry that no CALL uses");
  if (k != pool.entries.size()) return Reject(pool.entries[k].offset, "a pool entry that nothing refers to");
  return true;
}

// ".DEFINE" with the arguments, ".VAR" with the local variables.
void Disassembler::Head(const objfile::Function &function) {
  // Pastes the names unchecked, so it must run after Check_vars and Function have accepted them.
  const Pool &pool = function.pool;
  std::string head = ".DEFINE " + std::string(function.name);
  for (std::size_t i = 0; i < function.args.size(); ++i)
    head += (i == 0 ? " " : ", ") + std::string(Name_of(pool, function.args[i].name));
  Line(head);
  if (function.locals.empty()) return;
  std::string locals = ".VAR";
  for (std::size_t i = 0; i < function.locals.size(); ++i)
    locals += (i == 0 ? " " : ", ") + std::string(Name_of(pool, function.locals[i].name));
  Line(locals);
}

// The ".TEXT" section: initial values, then the named values first used here
// (equal constants share one name); each constant operand gets its name.
bool Disassembler::Value_lines(const objfile::Function &function, CodeNames &names) {
  const Pool &pool = function.pool;
  std::string values;
  std::unordered_set<std::string_view> local_names;
  // Collected ahead of the loop because arguments are visited first, yet must be compared with all
  // the locals.
  for (const Descriptor &var : function.locals) local_names.insert(Name_of(pool, var.name));
  for (const std::vector<Descriptor> *vars : {&function.args, &function.locals}) {
    for (const Descriptor &var : *vars) {
      if (!var.Has_value()) continue;
      const std::string_view name = Name_of(pool, var.name);
      if (!Is_value_line_name(name))
        return Reject(var.offset, "the name of a variable with an initial value");
      if (vars == &function.args && local_names.count(name) != 0)
        return Reject(var.offset, "an argument value hidden by a local variable of the same name");
      std::string literal;
      if (!Literal(pool.entries[var.value], literal)) return false;
      values += std::string(name) + " " + literal + "\r\n";
    }
  }
  // Sized for the whole code, so Instruction_line can look up an operand by the instruction's own
  // index.
  names.operands.assign(function.code.size(), nullptr);
  for (std::size_t i = 0; i < function.code.size(); ++i) {
    const Instruction &instruction = function.code[i];
    if (OpcodeTable[instruction.op_index].operand_kind != OperandKind::Constant) continue;
    const Constant &entry = pool.entries[instruction.operand];
    // The numbers end in ':' and the text comes last, so different entries cannot run together
    // into one key. Using the float's bits keeps 0.0 and -0.0 apart.
    std::string key(1, static_cast<char>(entry.type));
    key += std::to_string(entry.integer) + ':' + std::to_string(entry.real_bits) + ':';
    key += entry.text;
    auto found = named_values_.find(key);
    // A constant already named, here or in an earlier function, adds no line; only a new one is
    // spelled out and given the next free K name.
    if (found == named_values_.end()) {
      std::string literal;
      if (!Literal(entry, literal)) return false;
      found = named_values_.emplace(std::move(key), Invent('K', value_counter_)).first;
      values += found->second + " " + literal + "\r\n";
    }
    // The address stays good while the map grows, since unordered_map does not move its elements
    // when it rehashes.
    names.operands[i] = &found->second;
  }
  // With no initial values and no newly named constants, the section is left out altogether.
  if (!values.empty()) {
    Line(".TEXT");
    out_ += values;
  }
  return true;
}

// One instruction's line: its label, mnemonic, operand and offset remark.
// Returns the index of the next instruction.
std::size_t Disassembler::Instruction_line(const objfile::Function &function, const CodeNames &names,
                                           std::size_t i) {
  const Pool &pool = function.pool;
  const Instruction &instruction = function.code[i];
  const OpcodeEntry &row = OpcodeTable[instruction.op_index];
  std::string line;
  // The stored number is one more than the index, hence the subtraction.
  if (names.labels[instruction.offset] != 0)
    line = names.label_names[names.labels[instruction.offset] - 1] + ":";
  // Mnemonics start in column 8: "L1:" is padded with five spaces, while a label that already
  // fills the column gets a single space.
  if (line.size() < 8)
    line.resize(8, ' ');
  else
    line += ' ';
  line += row.mnemonic;
  if (row.has_operand > 0) {
    line += ' ';
    switch (row.operand_kind) {
    case OperandKind::Constant: line += *names.operands[i]; break;
    // The operand is the position in the argument list, and the descriptor there leads to the name
    // in the pool. Locals and calls work the same way.
    case OperandKind::Argument: line += Name_of(pool, function.args[instruction.operand].name); break;
    case OperandKind::Local: line += Name_of(pool, function.locals[instruction.operand].name); break;
    case OperandKind::Callee: line += Name_of(pool, function.calls[instruction.operand].name); break;
    // The operand is a code offset, turned into a label number and then a name; Function must have
    // numbered the labels by now.
    case OperandKind::Label: line += names.label_names[names.labels[instruction.operand] - 1]; break;
    // Any other operand is shown signed, so 0xFFFFFFFF prints as -1.
    default: line += std::to_string(static_cast<std::int32_t>(instruction.operand)); break;
    }
  }
  // Aligns the remarks; a longer line is not cut, its remark just starts further right. Offset 26
  // is shown as 001a.
  if (line.size() < 32) line.resize(32, ' ');
  char remark[24];
  std::snprintf(remark, sizeof remark, " ; %04x", instruction.offset);
  line += remark;
  Line(line);
  return i + 1;
}

// The order of steps matters: k runs from arguments through locals into Check_code, and
// Value_lines must fill the operand names before the first instruction is written.
bool Disassembler::Function(const objfile::Function &function) {
  if (!Is_word(function.name)) return Reject(function.offset, "the function name");
  std::uint32_t k = 0;
  if (!Check_vars(function.args, function.pool, k, "argument", true)) return false;
  if (!Check_vars(function.locals, function.pool, k, "local variable", true)) return false;
  CodeNames names;
  if (!Check_code(function, k, names)) return false;
  Head(function);
  if (!Value_lines(function, names)) return false;
  Line(".CODE");
  // Labels are numbered by rising offset, not by the order of the jumps, and before any
  // instruction is written, because a forward jump needs the name of a label further down.
  for (std::uint32_t &label : names.labels) {
    if (label == 0) continue;
    names.label_names.push_back(Invent('L', label_counter_));
    label = static_cast<std::uint32_t>(names.label_names.size());
  }
  for (std::size_t i = 0; i < function.code.size();) i = Instruction_line(function, names, i);
  return true;
}

bool Disassembler::Run() {
  out_.clear();
  // The names of the entire program are gathered before anything is written. If just the second
  // function used K1, the first must already avoid it.
  for (const Descriptor &var : file_.globals) taken_.insert(Name_of(file_.global_pool, var.name));
  std::unordered_set<std::string_view> functions;
  for (const objfile::Function &function : file_.functions) {
    if (!functions.insert(function.name).second) return Reject(function.offset, "a repeated function name");
    taken_.insert(function.name);
    // Symbol entries are added wherever they occur in a pool, not just those that descriptors
    // name.
    for (const Constant &entry : function.pool.entries)
      if (entry.type == ConstType::Symbol) taken_.insert(entry.text);
  }
  // Invented labels begin with L and named values with K, so only names of
  // those shapes can collide; the program's names are all in `taken_`.
  if (!Global_section()) return false;
  for (const objfile::Function &function : file_.functions)
    if (!Function(function)) return false;
  // An image with neither globals nor functions produces empty text, without even the end line.
  if (file_.has_globals || !file_.functions.empty()) Line(".END");
  return true;
}

} // namespace

// The caller's string is the working buffer, so after a failure it may hold the lines written so
// far; clearing it keeps a partial program from being used.
bool Disassemble(const ObjectImage &file, std::string &text, Problem &problem) {
  Disassembler disassembler(file, text, problem);
  if (disassembler.Run()) return true;
  text.clear();
  return false;
}

} // namespace quilm::objfile
