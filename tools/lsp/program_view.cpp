// The adapter between the translator's program model and the server: every
// read of the model's records happens here.
#include "program_view.h"

#include <string_view>
#include <unordered_map>

#include "front_end/lines.h"
#include "front_end/model.h"
#include "interface/driver.h"
#include "language/directives.h"
#include "language/opcodes.h"
#include "messages/interface_state.h"

namespace quilm_lsp {
namespace {

// Keep_message has no parameter for a destination, so the text goes through this one static
// string. Every analysis shares it: two running at once would overwrite each other's message.
std::string &Last_message() {
  static std::string message;
  return message;
}

// Copies the text, so nothing depends on how long the caller's buffer lives. A later message
// replaces an earlier one.
void Keep_message(const char *text) { Last_message() = text; }

// Turns words of the model's stored lines into spans of the editor's lines. The parser's readers
// return views into the stored text, so a word's address gives its index there, and adding the
// line's leading blanks gives the editor column.
class Placer {
public:
  Placer(const quilm::Program &program, const SourceText &source) : source_(source) {
    quilm::LineCursor lines(program.lines);
    for (quilm::SourceLine line; lines.Next(line);) {
      // Stored() uses the line number as an index into this vector, so the cursor has to yield the
      // lines in order, from 0 and without gaps.
      stored_.push_back(line.text);
      quilm::LineReader reader{line.text};
      const quilm::StatementWord first = quilm::Read_statement_word(reader);
      if (first.ended_by_colon && !first.text.empty())
        label_lines_.emplace(std::string(first.text), line.number);
    }
  }

  int Line_count() const { return static_cast<int>(stored_.size()); }
  std::string_view Stored(int line) const {
    return line >= 0 && line < Line_count() ? stored_[static_cast<std::size_t>(line)] : std::string_view();
  }

  // The span of `word`, a view into the stored text of `line`.
  Span At(int line, std::string_view word) const {
    const std::string_view stored = Stored(line);
    // The word is recognised by address, not by content, so a copy of the text won't do. An empty
    // word, or one from another buffer, gives an empty span at the line's first stored byte.
    if (word.empty() || word.data() < stored.data() || word.data() > stored.data() + stored.size())
      return Span{line, Blanks(line), 0};
    const auto index = static_cast<int>(word.data() - stored.data());
    // With two blanks cut off and the stored text "AB x", the word x has index 3 and gets column
    // 5, length 1.
    return Span{line, Blanks(line) + index, static_cast<int>(word.size())};
  }

  // A declaration's name in a list after the line's first word (".DEFINE F"
  // skips the function's name first).
  Span In_list(int line, std::string_view name, bool after_function_name) const {
    quilm::LineReader reader{Stored(line)};
    quilm::Read_statement_word(reader);
    if (after_function_name) quilm::Read_word(reader);
    for (;;) {
      bool ended = false;
      const std::string_view word = quilm::Read_list_name(reader, ended);
      // The comparison comes before the test of ended, since the last name arrives together with
      // that flag. A name listed twice is placed at its first occurrence.
      if (word == name) return At(line, word);
      if (ended || word.empty()) break;
    }
    return Span{line, Blanks(line), 0};
  }

  Span First_word(int line) const {
    quilm::LineReader reader{Stored(line)};
    return At(line, quilm::Read_statement_word(reader).text);
  }

  int Label_line(std::string_view name, int fallback) const {
    const auto found = label_lines_.find(std::string(name));
    return found != label_lines_.end() ? found->second : fallback;
  }

  // The statement word and the operand word of an instruction's line, read
  // as the parser read them: the operand's text is the returned word.
  std::string_view Statement_words(int line, bool has_operand, Span &mnemonic, Span &operand) const {
    quilm::LineReader reader{Stored(line)};
    quilm::StatementWord word = quilm::Read_statement_word(reader);
    if (word.ended_by_colon) {
      // Steps over the label's colon to reach the instruction behind it: "M: AB x" gives AB as the
      // mnemonic and x as the operand. The test keeps the position from passing the end of the
      // line.
      if (!quilm::At_line_end(reader)) ++reader.position;
      quilm::Skip_blanks(reader);
      word = quilm::Read_statement_word(reader);
    }
    mnemonic = At(line, word.text);
    // Without an operand the caller's operand span is left as it was.
    if (!has_operand) return {};
    const std::string_view text = quilm::Read_word(reader);
    operand = At(line, text);
    return text;
  }

private:
  // Stored lines lack their leading blanks, so the difference in length is the count: 10 bytes in
  // the source and 8 stored make 2. A line missing from the source, or not longer than its stored
  // text, counts as 0.
  int Blanks(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= source_.lines.size()) return 0;
    const int whole = static_cast<int>(source_.lines[static_cast<std::size_t>(line)].size());
    const int stored = static_cast<int>(Stored(line).size());
    return whole > stored ? whole - stored : 0;
  }

  // Held by reference, as stored_ holds views: the source and the model's lines must both outlive
  // the placer.
  const SourceText &source_;
  std::vector<std::string_view> stored_;
  std::unordered_map<std::string, int> label_lines_;
};

// Tells a global named in a directive's list, which has to be searched for, from one whose line
// opens with its own name.
bool Is_global_line(const Placer &placer, int line) {
  quilm::LineReader reader{placer.Stored(line)};
  return quilm::Find_directive(quilm::Read_statement_word(reader).text) == quilm::Directive::Global;
}

// The literal pass puts a record's value in the place of its value text:
// the text is read again from its line, by the parser's own readers, as the
// rest of the line behind its first word.
template <class Record>
Declaration Declare(const Placer &placer, NameKind kind, const Record &record, int function, Span at) {
  Declaration declaration;
  declaration.kind = kind;
  declaration.name = std::string(record.name);
  declaration.function = function;
  declaration.at = at;
  declaration.has_value = quilm::Has_value_text(record);
  if (declaration.has_value) {
    quilm::LineReader reader{placer.Stored(record.value_line)};
    quilm::Read_statement_word(reader);
    declaration.value_text = std::string(quilm::Read_rest(reader));
  }
  return declaration;
}

// Copies names, values and operands into strings that the analysis owns, because the caller
// empties the model right afterwards.
void Copy_model(const SourceText &source, Analysis &analysis) {
  const quilm::Program &program = quilm::The_program();
  const Placer placer(program, source);
  analysis.line_count = placer.Line_count();

  if (program.global_area != nullptr) {
    for (const quilm::GlobalVar *var = program.global_area->vars.head; var != nullptr; var = var->next) {
      const bool listed = Is_global_line(placer, var->line);
      Declaration global =
          Declare(placer, NameKind::Global, *var, -1,
                  listed ? placer.In_list(var->line, var->name, false) : placer.First_word(var->line));
      // Set only when the value stands on a line other than the declaration's.
      if (quilm::Has_value_text(*var) && var->value_line != var->line)
        global.value_at = placer.First_word(var->value_line);
      analysis.declarations.push_back(std::move(global));
    }
  }
  // Counts functions in list order; this number ties arguments, locals and statements to their
  // function's declaration.
  int index = 0;
  for (const quilm::FuncDef *function = program.functions.head; function != nullptr;
       function = function->next, ++index) {
    quilm::LineReader reader{placer.Stored(function->line)};
    quilm::Read_statement_word(reader);
    Declaration head;
    head.kind = NameKind::Function;
    head.name = std::string(function->name);
    head.function = index;
    head.at = placer.At(function->line, quilm::Read_word(reader));
    analysis.declarations.push_back(std::move(head));
    for (const quilm::VarDef *arg = function->args.head; arg != nullptr; arg = arg->next) {
      Declaration declaration =
          Declare(placer, NameKind::Argument, *arg, index, placer.In_list(arg->line, arg->name, true));
      if (arg->has_value_text) declaration.value_at = placer.First_word(arg->value_line);
      analysis.declarations.push_back(std::move(declaration));
    }
    for (const quilm::VarDef *local = function->locals.head; local != nullptr; local = local->next) {
      Declaration declaration =
          Declare(placer, NameKind::Local, *local, index, placer.In_list(local->line, local->name, false));
      if (local->has_value_text) declaration.value_at = placer.First_word(local->value_line);
      analysis.declarations.push_back(std::move(declaration));
    }
    for (const quilm::InstrNode &node : function->statements) {
      Statement statement;
      statement.function = index;
      // The row indexes OpcodeTable below without a bounds check; the cast keeps it from being
      // negative.
      statement.op_index = static_cast<unsigned char>(node.op_index); // a row index, 0 to 122
      const bool has_operand = quilm::OpcodeTable[statement.op_index].has_operand > 0;
      // From the line, not the statement: resolution may have linked it (also
      // behind a failed lookup of its block), and a link replaces the text.
      statement.operand = std::string(
          placer.Statement_words(node.line, has_operand, statement.mnemonic, statement.operand_at));
      analysis.statements.push_back(std::move(statement));
    }
  }
  for (const quilm::ConstDef *value = program.named_values.head; value != nullptr; value = value->next)
    analysis.declarations.push_back(
        Declare(placer, NameKind::NamedValue, *value, -1, placer.First_word(value->line)));
  for (const quilm::LabelDef *label = program.labels.head; label != nullptr; label = label->next) {
    // The line found by the label's text is preferred; the record's own line serves only when no
    // line opens with that name.
    const int line = placer.Label_line(label->name, label->line);
    Declaration declaration;
    declaration.kind = NameKind::Label;
    declaration.name = std::string(label->name);
    declaration.at = placer.First_word(line);
    analysis.declarations.push_back(std::move(declaration));
  }
}

} // namespace

// Runs one translation and returns a self-contained result. The sink is installed and the old
// message cleared before translating, so a failure can't report an earlier document's text.
Analysis Analyse_document(const SourceText &source) {
  quilm::InterfaceState &state = quilm::Interface_state();
  state.message_sink.store(&Keep_message, std::memory_order_release);
  Last_message().clear();
  Analysis analysis;
  // Passed as a C string, so the text ends at its first zero byte.
  analysis.translated = quilm::Analyse_text(source.bytes.c_str());
  if (!analysis.translated) analysis.message = Last_message();
  try {
    // Runs after a failed translation too, so the analysis also gets whatever the model holds by
    // then.
    Copy_model(source, analysis);
  } catch (...) {
    // Copying allocates and may throw; the model is emptied on this path as well, before the
    // exception goes on.
    quilm::Empty_model();
    throw;
  }
  quilm::Empty_model();
  return analysis;
}

} // namespace quilm_lsp
