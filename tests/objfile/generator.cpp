/*
 * Builds the text of a random mnemocode program for tests that translate it and disassemble the
 * result. Program writes the globals first, then each function's head, variables, value lines and
 * statements. Its choices all draw on one seeded random state, so a draw added or removed changes
 * everything after it for the same seed. Named values and labels are numbered across functions,
 * which keeps those names unique in the program. Literal supplies the value texts, and
 * Folded_randomly varies the letter case of some words.
 */
#include "objfile/generator.h"

#include "language/opcodes.h"

namespace quilm_test {
namespace {

// Value texts of every kind, with the corners of the literal reader.
const std::vector<std::string> kIntegers = {"0",          "42",         "007",       "4294967295",
                                            "2147483648", "4294967296", "  17  rest"};
const std::vector<std::string> kFloats = {
    "3.25",  ".5",   "5.",    "1.2.3", "-1.5", "abc.5", "1e5.0",     "inf.",
    "-inf.", "nan.", "-nan.", "-0.",   "0.1",  ".",     "Infinity.", "123456789012345678901234567890.5"};
const std::vector<std::string> kStrings = {"\"hello world\"", "\"\"",        "\"unterminated", "12\"ab\"cd",
                                           "\" (x [y] \"",    "(1 \"a\" 2)", "\"\xC0\xE1\""};
const std::vector<std::string> kSymbols = {"abc", "-5", "+5",           "1e5", "1.5e3", "abc.def", "x\ty",
                                           "K1",  "L1", "\xCF\xF0\xE8", "a,b", "a:b",   ";"};
const std::vector<std::string> kLists = {"(1 2 (3 4))", "(a [b c] d)", "()", "(1 2) tail", "((((x))))"};
const std::vector<std::string> kTuples = {"[1 (2 3]", "[]", "[[a] b]", "[x]   "};

// Names that an invented name might take, and names with commas and colons.
const std::vector<std::string> kArgNames = {"A0", "A1", "K1", "L2", "x:y", "\xC0"};
const std::vector<std::string> kLocalNames = {"V0", "V1", "K2", "A0", "L1", "v:w"};
// F0 is defined in every program and F,1 only when there are two or more functions. The other
// names match no function made here, so calls to undefined names are covered too.
const std::vector<std::string> kCallees = {"F0", "ext", "x:y", "K1", "F,1", "L1", "CALL"};

} // namespace

// The eighth choice, an empty or blank value, is open only to variables, which may go without an
// initial value. Named values pass false and get a real text.
std::string ProgramGenerator::Literal(bool may_be_empty) {
  switch (Pick(may_be_empty ? 8 : 7)) {
  case 0:
    // The draw is an unsigned 32-bit number, so about half of these integers lie above 2147483647.
    if (Pick(2) == 0) return std::to_string(random_());
    return Any(kIntegers);
  case 1:
    if (Pick(2) == 0) return std::to_string(random_() % 100000) + "." + std::to_string(random_() % 100000);
    return Any(kFloats);
  case 2: return Any(kStrings);
  case 3: return Any(kSymbols);
  case 4: return Any(kLists);
  case 5: return Any(kTuples);
  case 6: return std::string("G").append(std::to_string(Pick(1000))).append(".x"); // a point inside a symbol
  default: return Pick(2) == 0 ? "" : "   ";
  }
}

// About one word in three is touched, and in it each capital becomes small with even chance:
// .GLOBAL may come out as .gLObAL.
std::string ProgramGenerator::Folded_randomly(std::string word) {
  if (Pick(3) == 0)
    for (char &c : word)
      if (c >= 'A' && c <= 'Z' && Pick(2) == 0) c = static_cast<char>(c - 'A' + 'a');
  return word;
}

std::string ProgramGenerator::Program() {
  std::string text;
  const auto line = [&text](const std::string &content) { text += content + "\r\n"; };

  // Globals: some in the list, some declared by their value line.
  const int globals = Pick(5);
  if (globals > 0) {
    std::string list = Folded_randomly(".GLOBAL");
    std::vector<std::string> values;
    for (int i = 0; i < globals; ++i) {
      // The index keeps the global names distinct, while the K prefix imitates the names the
      // disassembler invents for constants.
      const std::string name = (Pick(4) == 0 ? "K" : "G") + std::to_string(i);
      if (Pick(3) == 0) {
        values.push_back(name + "," + std::to_string(i) + " " + Literal(true)); // comma: value line only
        continue;
      }
      // The first listed name need not be number 0, because names with a comma skip the list. The
      // test is therefore whether the list already holds a space.
      list += (list.find(' ') == std::string::npos ? " " : ", ") + name;
      if (Pick(2) == 0) values.push_back(name + " " + Literal(true));
    }
    line(list);
    for (const std::string &value : values) line(value);
    line(Pick(2) == 0 ? ".ENDGLOB" : ".endglob");
  }

  const int functions = 1 + Pick(4);
  int named = 0;
  std::vector<std::string> named_values;
  for (int f = 0; f < functions; ++f) {
    const std::string name = f == 1 ? "F,1" : f == 2 ? "F:2" : "F" + std::to_string(f);
    std::vector<std::string> args, locals;
    for (int i = Pick(4); i > 0; --i) {
      const std::string &arg = Any(kArgNames);
      bool seen = false;
      for (const std::string &other : args) seen = seen || other == arg;
      if (!seen) args.push_back(arg);
    }
    for (int i = Pick(4); i > 0; --i) {
      const std::string &local = Any(kLocalNames);
      bool seen = false;
      // Repeats are dropped within the locals alone, so A0 can be an argument and a local variable
      // of the same function.
      for (const std::string &other : locals) seen = seen || other == local;
      if (!seen) locals.push_back(local);
    }
    std::string head = Folded_randomly(".DEFINE") + " " + name;
    for (std::size_t i = 0; i < args.size(); ++i)
      head += (i == 0 ? " " : Pick(2) == 0 ? ", " : " ") + args[i];
    line(head);
    if (!locals.empty() || Pick(4) == 0) {
      std::string vars = ".VAR";
      for (std::size_t i = 0; i < locals.size(); ++i) vars += (i == 0 ? " " : ",") + locals[i];
      line(vars);
    }
    // Value lines: initial values (no colon can begin one) and new named values.
    std::vector<std::string> values;
    for (const std::vector<std::string> *vars : {&args, &locals})
      for (const std::string &var : *vars)
        if (var.find(':') == std::string::npos && Pick(2) == 0) values.push_back(var + " " + Literal(true));
    // At least one named value per function keeps named_values filled before the statements draw
    // from it; Any on an empty list would take a remainder by zero.
    for (int i = 1 + Pick(3); i > 0; --i) {
      named_values.push_back("N" + std::to_string(named++));
      values.push_back(named_values.back() + " " + Literal(false));
    }
    line(Pick(2) == 0 ? ".TEXT" : ".text");
    for (const std::string &value : values) line(value);
    line(".CODE");

    // Statements, with labels on jump targets of this function.
    const int count = 1 + Pick(25);
    // One slot per statement, empty until a jump picks it. Since the statements are written out
    // only after all are built, a jump can go forward, backward or to itself.
    std::vector<std::string> labels(static_cast<std::size_t>(count));
    std::vector<std::string> statements;
    for (int s = 0; s < count; ++s) {
      const quilm::OpcodeEntry &row = quilm::OpcodeTable[Pick(quilm::kOpcodeCount)];
      std::string statement = Folded_randomly(row.mnemonic);
      std::string operand;
      switch (row.operand_kind) {
      case quilm::OperandKind::Constant:
        // A named value of this function or an earlier one: all are program-wide.
        operand = Any(named_values);
        break;
      case quilm::OperandKind::Argument:
        if (args.empty()) break;
        operand = Any(args);
        break;
      case quilm::OperandKind::Local:
        if (locals.empty()) break;
        operand = Any(locals);
        break;
      case quilm::OperandKind::Label: {
        std::string &label = labels[static_cast<std::size_t>(Pick(count))];
        if (label.empty()) label = "J" + std::to_string(label_count_++);
        operand = label;
        break;
      }
      case quilm::OperandKind::Callee: operand = Any(kCallees); break;
      case quilm::OperandKind::Number: {
        static const std::vector<std::string> numbers = {"-3",  "+7",         "12abc",
                                                         "abc", "2147483648", "-2147483648"};
        operand = Pick(2) == 0 ? std::to_string(static_cast<std::int32_t>(random_())) : Any(numbers);
        break;
      }
      default: break;
      }
      // An instruction that needs an operand may find none, such as an argument instruction in a
      // function without arguments. NOP takes its place, so the statement count and the label
      // slots still agree.
      if (row.has_operand > 0 && operand.empty()) statement = "NOP";
      if (!operand.empty()) statement += " " + operand;
      if (Pick(6) == 0) statement += " ; remark";
      statements.push_back(statement);
    }
    for (int s = 0; s < count; ++s) {
      const std::string &label = labels[static_cast<std::size_t>(s)];
      if (Pick(8) == 0) line("; comment");
      // A label stands before its statement on the same line, or alone with an empty line between;
      // both forms must mark the same instruction.
      if (label.empty())
        line("  " + statements[static_cast<std::size_t>(s)]);
      else if (Pick(2) == 0)
        line(label + ": " + statements[static_cast<std::size_t>(s)]);
      else
        line(label + ":"), line(""), line(statements[static_cast<std::size_t>(s)]);
    }
  }
  if (Pick(4) != 0) line(".END");
  return text;
}

} // namespace quilm_test
