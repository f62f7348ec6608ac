// What the server knows of one document: the translator's verdict and the
// names that its passes built, copied out of the program model into plain
// values of the server's own. Only program_view.cpp reads the model.
#pragma once

#include <string>
#include <vector>

#include "text_codec.h"

namespace quilm_lsp {

enum class NameKind { Function, Argument, Local, NamedValue, Label, Global };

// A range on one editor line: 0-based line, column and length in UTF-16 code
// units (bytes of the converted line).
struct Span {
  int line = -1;
  int column = 0;
  int length = 0;
};

struct Declaration {
  NameKind kind = NameKind::Function;
  std::string name;  // Windows-1251, as written
  int function = -1; // the owning function for arguments and locals; a function's own index
  Span at;           // the name in its declaration
  bool has_value = false;
  std::string value_text; // Windows-1251, as written on the value line
  Span value_at;          // the name on its value line, when it has one of its own
};

struct Statement {
  int function = -1;
  int op_index = -1;
  Span mnemonic;
  std::string operand; // Windows-1251; empty for an instruction without one
  Span operand_at;
};

struct Analysis {
  bool translated = false;
  std::string message; // the error as emitted (Windows-1251); empty when translated
  int line_count = 0;  // lines that the translator saw
  std::vector<Declaration> declarations;
  std::vector<Statement> statements;
};

// Runs the library's passes over the document and copies out what they built,
// complete or up to the error. Not reentrant: the model exists once per
// process, so the caller runs one analysis at a time.
Analysis Analyse_document(const SourceText &source);

} // namespace quilm_lsp
