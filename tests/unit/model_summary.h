// A compact text rendering of the program model, so a table of small sources
// can state the whole model each one must give.
//
//   F(A,B=|1|)[N=|10|]{9 LOADAL A,10 PUSHC S}   a function: args, locals, statements
//   G:X=|7|                                      a global variable
//   $S=|hi|@7                                    a named value and its line
//   L@12                                         a label and its line
//
// Items are separated by one blank, functions first, then globals, named
// values and labels. A value text stands between bars; a name without "="
// has no value text. With `resolved`, each statement with an operand shows
// what it was linked to instead of its word (see Link), and each function its
// call list as <G@11,H@12>.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "front_end/lines.h"
#include "front_end/model.h"
#include "front_end/parser.h"
#include "language/opcodes.h"
#include "unit/capture.h"

namespace quilm_test {

// Appends without temporaries: GCC 12 warns falsely on chains of operator+.
template <class... Parts> std::string Cat(const Parts &...parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// A record's value text: the parser's view of it, which the literal pass
// replaces by the value, is read again from the source, as the rest of its
// line behind the first word.
template <class Record> std::string_view Value_text(const Record &var) {
  quilm::LineCursor lines(quilm::The_program().lines);
  for (quilm::SourceLine line; lines.Next(line);) {
    if (line.number != var.value_line) continue;
    quilm::LineReader reader{line.text};
    quilm::Read_statement_word(reader);
    return quilm::Read_rest(reader);
  }
  ADD_FAILURE() << "no line " << var.value_line;
  return {};
}

template <class Record> std::string Var_summary(const Record &var) {
  std::string out(var.name);
  if (quilm::Has_value_text(var)) out.append("=|").append(Value_text(var)).append("|");
  return out;
}

inline std::string Vars_summary(const quilm::List<quilm::VarDef> &list) {
  std::string out;
  for (const quilm::VarDef *var = list.head; var != nullptr; var = var->next) {
    if (var != list.head) out += ',';
    out += Var_summary(*var);
  }
  return out;
}

// What a resolved operand is linked to: c:NAME a named value, a:NAME an
// argument, l:NAME a local variable, f:NAME a call-list entry, L:NAME@LINE a
// label, n:NUMBER a number.
inline std::string Link(const quilm::InstrNode &node) {
  using quilm::OperandKind;
  const quilm::OpcodeEntry &row = quilm::OpcodeTable[node.op_index];
  auto target = [&](const char *kind) {
    if (node.target == nullptr) return Cat(kind, "?");
    return Cat(kind, node.target->name);
  };
  switch (row.operand_kind) {
  case OperandKind::Constant: return target("c:");
  case OperandKind::Argument: return target("a:");
  case OperandKind::Local: return target("l:");
  case OperandKind::Callee: return target("f:");
  case OperandKind::Label:
    return node.label == nullptr ? std::string("L:?")
                                 : Cat("L:", node.label->name, "@", std::to_string(node.label->line));
  case OperandKind::Number: return Cat("n:", std::to_string(node.number));
  case OperandKind::None: break;
  }
  return "?";
}

inline std::string Model_summary(bool resolved = false) {
  const quilm::Program &program = quilm::The_program();
  std::string out;
  auto item = [&](const std::string &text) {
    if (!out.empty()) out += ' ';
    out += text;
  };
  for (const quilm::FuncDef *f = program.functions.head; f != nullptr; f = f->next) {
    std::string text = Cat(f->name, "(", Vars_summary(f->args), ")[", Vars_summary(f->locals), "]");
    if (resolved) {
      text += "<";
      for (const quilm::CallRef *call = f->calls.head; call != nullptr; call = call->next) {
        if (call != f->calls.head) text += ',';
        text.append(call->name).append("@").append(std::to_string(call->line));
      }
      text += ">";
    }
    text += "{";
    for (const quilm::InstrNode &s : f->statements) {
      const quilm::OpcodeEntry &row = quilm::OpcodeTable[s.op_index];
      if (&s != f->statements.begin()) text += ',';
      text.append(std::to_string(s.line)).append(" ").append(row.mnemonic);
      if (row.has_operand > 0)
        text.append(" ").append(resolved ? Link(s) : std::string(quilm::Operand_text(s)));
    }
    text += "}";
    item(text);
  }
  if (program.global_area != nullptr)
    for (const quilm::GlobalVar *g = program.global_area->vars.head; g != nullptr; g = g->next)
      item(Cat("G:", Var_summary(*g)));
  for (const quilm::VarDef *v = program.named_values.head; v != nullptr; v = v->next)
    item(Cat("$", Var_summary(*v), "@", std::to_string(v->line)));
  for (const quilm::LabelDef *l = program.labels.head; l != nullptr; l = l->next)
    item(Cat(l->name, "@", std::to_string(l->line)));
  return out;
}

// One row of a table of small sources: the model the passes up to a stage
// must leave, or the one message that stops them.
struct Case {
  const char *source;             // lines end in "\n", made CR LF
  const char *summary;            // the model (see above), when the passes succeed
  const char8_t *error = nullptr; // else the one message, in UTF-8
};

inline void Check_case(const Case &c, Stage last, bool resolved) {
  SCOPED_TRACE(c.source);
  const std::string source = Crlf(c.source);
  const Outcome outcome = Run_passes([&] { Run_up_to(source.c_str(), last); });
  if (c.error != nullptr) {
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{Cp1251(reinterpret_cast<const char *>(c.error))});
    return;
  }
  EXPECT_FALSE(outcome.aborted);
  EXPECT_TRUE(outcome.messages.empty());
  EXPECT_EQ(Model_summary(resolved), c.summary);
}

} // namespace quilm_test
