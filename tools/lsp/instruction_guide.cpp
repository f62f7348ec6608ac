#include "instruction_guide.h"

#include <array>

namespace quilm_lsp {
namespace {

struct Guide {
  std::string_view mnemonic; // keeps the table in step with the instruction set
  std::string_view line;
};

// In the order of the instruction set table.
constexpr std::array<Guide, quilm::kOpcodeCount> kGuide = {{
    {"NOP", "Does nothing."},
    {"PUSHC", "Pushes the value of a named value (a copy in the function's constant pool)."},
    {"DROP", "Drops the value on top of the stack."},
    {"DUP", "Pushes a second copy of the value on top of the stack."},
    {"SAVEV", "Stores a value into the variable that a symbol names."},
    {"SETDVS", "Sets the definition of a variable named by a symbol."},
    {"DELDVS", "Deletes the definition of a variable named by a symbol."},
    {"LOADV", "Replaces a symbol on top of the stack by the value of the variable it names."},
    {"SETDVL", "Sets the definition of a local variable named by a symbol."},
    {"DELDVL", "Deletes the definition of a local variable named by a symbol."},
    {"CPA", "Takes a count of arguments, given as a decimal number."},
    {"SAVEVL", "Pops the top of the stack into a local variable of the function."},
    {"LOADVL", "Pushes the value of a local variable of the function."},
    {"SAVEAL", "Pops the top of the stack into an argument of the function."},
    {"LOADAL", "Pushes the value of an argument of the function."},
    {"SAVEA", "Stores a value into an argument chosen on the stack."},
    {"SETDAS", "Sets the definition of an argument named by a symbol."},
    {"DELDAS", "Deletes the definition of an argument named by a symbol."},
    {"LOADA", "Pushes the value of an argument chosen on the stack."},
    {"SETDAL", "Sets the definition of an argument chosen by number."},
    {"DELDAL", "Deletes the definition of an argument chosen by number."},
    {"ADD", "Adds the two values on top of the stack."},
    {"SUB", "Subtracts the top of the stack from the value below it."},
    {"MUL", "Multiplies the two values on top of the stack."},
    {"DIV", "Divides the value below the top of the stack by the top."},
    {"ADDS", "Concatenates the two strings on top of the stack."},
    {"FINDS", "Finds a string within another string."},
    {"MIDS", "Takes a part of a string: the string, a start and a length."},
    {"LENS", "Gives the length of a string."},
    {"CONS", "Builds a list cell from a head and a tail."},
    {"CAR", "Replaces a list by its first element."},
    {"CDR", "Replaces a list by the list without its first element."},
    {"RPLACA", "Replaces the first element of a list cell."},
    {"RPLACD", "Replaces the tail of a list cell."},
    {"MKT", "Makes a tuple of a given size."},
    {"ADDT", "Appends a value to a tuple."},
    {"RSZT", "Resizes a tuple."},
    {"CPYT", "Copies a tuple."},
    {"SETT", "Sets an element of a tuple: the tuple, an index and a value."},
    {"GETT", "Gets an element of a tuple by index."},
    {"DELT", "Deletes a tuple."},
    {"LENT", "Gives the number of elements of a tuple."},
    {"MKF", "Makes a frame."},
    {"COMPF", "Compares two frames."},
    {"DELF", "Deletes a frame."},
    {"MKFR", "Makes a frame record."},
    {"CPFR", "Copies a frame record."},
    {"ADDFRF", "Adds a field to a frame record."},
    {"DELFRF", "Deletes a field of a frame record."},
    {"SETDFR", "Sets the definition of a frame record."},
    {"DELDFR", "Deletes the definition of a frame record."},
    {"SETDFRS", "Sets a frame record's definition by a symbol."},
    {"DELDFRS", "Deletes a frame record's definition by a symbol."},
    {"SETDFRL", "Sets a frame record's definition by a list."},
    {"DELDFRL", "Deletes a frame record's definition by a list."},
    {"SETDFRC", "Sets a frame record's definition by a code."},
    {"DELDFRC", "Deletes a frame record's definition by a code."},
    {"SAVEFRF", "Stores a value into a field of a frame record."},
    {"LOADFRF", "Pushes the value of a field of a frame record."},
    {"CALLFRF", "Calls the function held in a field of a frame record."},
    {"MKST", "Makes a stack."},
    {"STST", "Sets the current stack."},
    {"DELST", "Deletes the current stack."},
    {"MKENV", "Makes an environment."},
    {"STENV", "Sets the current environment."},
    {"DELENV", "Deletes the current environment."},
    {"JE", "Jumps to a label when the two values on top of the stack are equal."},
    {"JLNG", "Jumps to a label when the top of the stack is an integer."},
    {"JFLT", "Jumps to a label when the top of the stack is a float."},
    {"JSTR", "Jumps to a label when the top of the stack is a string."},
    {"JSYM", "Jumps to a label when the top of the stack is a symbol."},
    {"JLST", "Jumps to a label when the top of the stack is a list."},
    {"JTPL", "Jumps to a label when the top of the stack is a tuple."},
    {"JF", "Jumps to a label when the top of the stack is false."},
    {"JNIL", "Jumps to a label when the top of the stack is the empty list."},
    {"JZ", "Jumps to a label when the top of the stack is zero."},
    {"JNF", "Jumps to a label when the top of the stack is not false."},
    {"JNNIL", "Jumps to a label when the top of the stack is not the empty list."},
    {"JNZ", "Jumps to a label when the top of the stack is not zero."},
    {"JMP", "Jumps to a label."},
    {"ENTER", "Enters a function: sets up its frame."},
    {"CALLV", "Calls the function that the top of the stack names."},
    {"CALL", "Calls a function of the program by name (its .DEFINE)."},
    {"RET", "Returns from the function with the value on top of the stack."},
    {"PROC", "Runs a procedure named on the stack."},
    {"END", "Ends the program."},
    {"SETENV", "Sets the environment of a value."},
    {"LOAD", "Loads a value named on the stack."},
    {"SAVE", "Saves a value under a name on the stack."},
    {"EXEC", "Executes the code on top of the stack."},
    {"EQUAL", "Compares the two values on top of the stack for equality."},
    {"NGT", "Compares two numbers: greater than."},
    {"NLT", "Compares two numbers: less than."},
    {"NEQ", "Compares two numbers: equal."},
    {"STREQ", "Compares two strings for equality."},
    {"SYMEQ", "Compares two symbols for equality."},
    {"LSTEQ", "Compares two lists for equality."},
    {"TPLEQ", "Compares two tuples for equality."},
    {"LNG2FLT", "Converts an integer to a float."},
    {"FLT2LNG", "Converts a float to an integer."},
    {"LNG2STR", "Converts an integer to a string."},
    {"FLT2STR", "Converts a float to a string."},
    {"STR2FLT", "Converts a string to a float."},
    {"STR2LNG", "Converts a string to an integer."},
    {"SYM2STR", "Converts a symbol to a string."},
    {"STR2SYM", "Converts a string to a symbol."},
    {"LAND", "Logical and of the two values on top of the stack."},
    {"LOR", "Logical or of the two values on top of the stack."},
    {"LNOT", "Logical negation of the top of the stack."},
    {"GETF", "Gets a function value."},
    {"CALLP", "Calls a primitive named on the stack."},
    {"EQU", "Compares the two values on top of the stack for identity."},
    {"NEG", "Negates the number on top of the stack."},
    {"SETIF", "Sets an interface slot, given as a decimal number."},
    {"SETIFN", "Sets an interface slot chosen on the stack."},
    {"GETIF", "Gets an interface slot, given as a decimal number."},
    {"CALLI", "Calls an interface function, given as a decimal number (CALLI 1 prints a string)."},
    {"BREAK", "Stops at a break point, given as a decimal number."},
    {"NGE", "Compares two numbers: greater than or equal."},
    {"NLE", "Compares two numbers: less than or equal."},
    {"CLEAR", "Clears the value of a named value."},
    {"TATOM", "Tests whether the top of the stack is an atom."},
    {"STATOM", "Tests whether the top of the stack is a string or an atom."},
}};

} // namespace

std::string_view Operand_kind_text(quilm::OperandKind kind) {
  switch (kind) {
  case quilm::OperandKind::None: return "none";
  case quilm::OperandKind::Constant: return "named value";
  case quilm::OperandKind::Argument: return "argument";
  case quilm::OperandKind::Label: return "label";
  case quilm::OperandKind::Local: return "local variable";
  case quilm::OperandKind::Callee: return "function";
  case quilm::OperandKind::Number: return "decimal number";
  }
  return "none";
}

std::string_view Instruction_description(int op_index) {
  if (op_index < 0 || op_index >= quilm::kOpcodeCount) return {};
  return kGuide[static_cast<std::size_t>(op_index)].line;
}

std::string_view Described_mnemonic(int op_index) {
  if (op_index < 0 || op_index >= quilm::kOpcodeCount) return {};
  return kGuide[static_cast<std::size_t>(op_index)].mnemonic;
}

} // namespace quilm_lsp
