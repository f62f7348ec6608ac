#include "front_end/parser.h"

#include <new>
#include <optional>
#include <string>

#include "front_end/lines.h"
#include "front_end/model.h"
#include "front_end/name_filter.h"
#include "front_end/statements.h"
#include "language/directives.h"
#include "messages/messages.h"

namespace quilm {
namespace {

enum class ParserState { TopLevel, FunctionHeader, TextSection, CodeSection, GlobalBlock, Finished };

// What a directive does in one state, when it does more than move the state.
enum class Action {
  Ignore,
  Unknown,
  Misused,
  Wrong,
  FunctionHead,
  LocalList,
  GlobalList,
  ToText,
  ToCode,
  ToTop,
  Finish,
  Other
};

// The state table: a row per directive in Directive order (the first, None,
// for any other word), a column per state up to GlobalBlock.
constexpr Action kTable[9][5] = {
    //           TopLevel               FunctionHeader       TextSection       CodeSection GlobalBlock
    /* None */ {Action::Unknown, Action::Unknown, Action::Other, Action::Other, Action::Other},
    /* .DEFINE */ {Action::FunctionHead, Action::Unknown, Action::Wrong, Action::FunctionHead, Action::Wrong},
    /* .VAR */ {Action::Misused, Action::LocalList, Action::Wrong, Action::Wrong, Action::Wrong},
    /* .TEXT */ {Action::Misused, Action::ToText, Action::Wrong, Action::Wrong, Action::Wrong},
    /* .CODE */ {Action::Misused, Action::ToCode, Action::ToCode, Action::Wrong, Action::Misused},
    /* .END */ {Action::Misused, Action::Unknown, Action::Finish, Action::Finish, Action::Finish},
    /* ; */ {Action::Ignore, Action::Ignore, Action::Ignore, Action::Ignore, Action::Ignore},
    /* .GLOBAL */ {Action::GlobalList, Action::Unknown, Action::Wrong, Action::Wrong, Action::Wrong},
    /* .ENDGLOB */ {Action::Misused, Action::Misused, Action::ToTop, Action::Wrong, Action::ToTop},
};

// The lists that a line of names fills.
enum class NameList { Arguments, Locals, Globals };

class Parser {
public:
  void Run();

private:
  void Handle_word(std::string_view word, LineReader &reader, std::int32_t line);
  void Read_lines();
  void Function_head(LineReader &reader, std::int32_t line);
  void Check_pending_head();
  void Name_list(LineReader &reader, std::int32_t line, NameList which);
  void Value_line(std::string_view name, LineReader &reader, std::int32_t line);
  void Global_value_line(std::string_view name, LineReader &reader, std::int32_t line);
  GlobalArea &Global_area();

  Program &program_ = The_program();
  // In front of the program-wide tables; their batches go in however the parse ends.
  NameFilter<LabelDef> labels_{program_.labels};
  NameFilter<ConstDef> values_{program_.named_values};
  // The function table outgrows the cache as the others do in a program of
  // many functions: a head's probe for its new name was a miss per function.
  NameFilter<FuncDef> functions_{program_.functions};
  // The globals' filter, made with the global area.
  std::optional<NameFilter<GlobalVar>> globals_;
  ParserState state_ = ParserState::TopLevel;
  FuncDef *current_ = nullptr;
  // The function of the last head while its name is not yet checked against
  // the earlier functions' (see Function_head); null once it is.
  FuncDef *pending_ = nullptr;
};

void Parser::Run() {
  Read_lines();
  if (pending_ != nullptr) Check_pending_head();
}

void Parser::Read_lines() {
  LineCursor lines(program_.lines);
  // Held here: a statement's store of its opcode byte may alias the program's fields.
  const char *const text_end = program_.lines.end;
  for (SourceLine line; lines.Next(line);) {
    // The words of a line may be scanned in blocks that run on into the next lines.
    LineReader reader{line.text, 0, text_end};
    StatementWord word = Read_statement_word_in_text(reader);
    if (word.text.empty()) continue;
    if (word.ended_by_colon) {
      // Checked before the end of the program, so a label after ".END" is rejected.
      if (state_ != ParserState::CodeSection) {
        if (pending_ != nullptr) Check_pending_head();
        Fail(kMisplacedLabel, line.number);
      }
      word = Record_label(program_, labels_, reader, word.text, line.number, current_->statements.count);
      if (word.text.empty()) continue;
    }
    if (state_ == ParserState::Finished) return;
    Handle_word(word.text, reader, line.number);
  }
}

void Parser::Handle_word(std::string_view word, LineReader &reader, std::int32_t line) {
  // Most lines are statements of a code section: no directive begins as they
  // do, so the table would only send them on.
  if (state_ == ParserState::CodeSection && !Begins_like_a_directive(word)) {
    Parse_instruction(program_, *current_, word, reader, line);
    return;
  }
  // The line after a head is never one of a code section: its name is
  // checked here, before anything of this line can fail, at no cost to the
  // statements.
  if (pending_ != nullptr) Check_pending_head();
  // Find_directive folds as it compares, and the word is folded for a message
  // only: most lines are instructions and names, which need no folded copy.
  const Directive directive = Find_directive(word);
  const int row = directive == Directive::None ? 0 : static_cast<int>(directive);
  const int position = static_cast<int>(reader.position);
  switch (kTable[row][static_cast<int>(state_)]) {
  case Action::Ignore: break;
  case Action::Unknown: Fail(kUnknownCommand, Folded_copy(word), line, position);
  case Action::Misused: Fail(kMisusedCommand, Folded_copy(word), line, position);
  case Action::Wrong: Fail(kWrongCommand, Folded_copy(word), line, position);
  case Action::FunctionHead: Function_head(reader, line); break;
  case Action::LocalList: Name_list(reader, line, NameList::Locals); break;
  case Action::GlobalList:
    Name_list(reader, line, NameList::Globals);
    state_ = ParserState::GlobalBlock;
    break;
  case Action::ToText: state_ = ParserState::TextSection; break;
  case Action::ToCode: state_ = ParserState::CodeSection; break;
  case Action::ToTop: state_ = ParserState::TopLevel; break;
  case Action::Finish: state_ = ParserState::Finished; break;
  case Action::Other:
    if (state_ == ParserState::TextSection)
      Value_line(word, reader, line);
    else if (state_ == ParserState::CodeSection)
      Parse_instruction(program_, *current_, word, reader, line);
    else
      Global_value_line(word, reader, line);
    break;
  }
}

// A function's name is checked against the earlier ones a little after its
// head is read: the search waits for memory that is not in the cache once a
// program has many functions, and asked for at the head it comes while the
// arguments and the next line's first word are read. Whatever could report
// anything first (an error among the arguments, no memory for them, the next
// line) checks it before, so a repeated head is reported as before and
// joins no list.
void Parser::Function_head(LineReader &reader, std::int32_t line) {
  // A comma or colon glued to the name belongs to it.
  const std::string_view name = Read_word(reader);
  if (name.empty()) Fail(kMissingFunctionName, line);
  functions_.Fetch(name);
  try {
    FuncDef *function = program_.arena.New<FuncDef>();
    function->line = line;
    function->name = name; // a view of the source; the object writer puts the NUL behind it
    current_ = function;
    pending_ = function;
    Name_list(reader, line, NameList::Arguments);
  } catch (const std::bad_alloc &) {
    if (pending_ != nullptr) Check_pending_head();
    throw;
  }
  state_ = ParserState::FunctionHeader;
}

void Parser::Check_pending_head() {
  FuncDef *const function = pending_;
  pending_ = nullptr;
  const FuncDef *earlier = functions_.Find_or_append(function->name, [function] { return function; });
  if (earlier != nullptr) Fail(kRepeatedFunction, function->name, function->line);
}

void Parser::Name_list(LineReader &reader, std::int32_t line, NameList which) {
  const bool global = which == NameList::Globals;
  for (;;) {
    Skip_blanks(reader);
    if (At_line_end(reader)) return;
    bool ended_by_line_end = false;
    const std::string_view name = Read_list_name(reader, ended_by_line_end);
    if (name.empty()) {
      if (pending_ != nullptr) Check_pending_head();
      if (global) Fail(kMissingGlobalName, line);
      Fail(kMissingArgumentName, line);
    }
    const auto make = [&](auto *var) {
      var->line = line;
      var->name = name;
      return var;
    };
    // The global area is made by its first name, not by the directive alone.
    const bool repeated =
        global ? (Global_area(), globals_->Find_or_append(
                                     name, [&] { return make(program_.arena.New<GlobalVar>()); }) != nullptr)
               : Find_or_append_named(which == NameList::Arguments ? current_->args : current_->locals, name,
                                      [&] { return make(program_.arena.New<VarDef>()); }) != nullptr;
    if (repeated) {
      if (pending_ != nullptr) Check_pending_head();
      if (global) Fail(kRepeatedGlobal, name, line);
      Fail(kRepeatedVariable, name, line);
    }
    if (ended_by_line_end) return;
  }
}

void Set_value_text(VarDef &var, std::string_view text, std::int32_t line) {
  var.value_text = text;
  var.has_value_text = true;
  var.value_line = line;
}

// A global's text, a view of the source, is never null: it tells that the
// global has one.
void Set_value_text(GlobalVar &var, std::string_view text, std::int32_t line) {
  var.value_text = text;
  var.value_line = line;
}

void Parser::Value_line(std::string_view name, LineReader &reader, std::int32_t line) {
  if (values_.Find(name) != nullptr) Fail(kRepeatedValue, line);
  // The rest of the line, a view of the source up to its carriage return.
  const std::string_view text = Read_rest(reader);
  if (VarDef *local = Find_by_name(current_->locals, name)) {
    Set_value_text(*local, text, line);
  } else if (VarDef *argument = Find_by_name(current_->args, name)) {
    Set_value_text(*argument, text, line);
  } else {
    auto *value = program_.arena.New<ConstDef>();
    value->line = line;
    value->name = name;
    Set_value_text(*value, text, line);
    values_.Append(value);
  }
}

void Parser::Global_value_line(std::string_view name, LineReader &reader, std::int32_t line) {
  const std::string_view text = Read_rest(reader);
  if (program_.global_area != nullptr) {
    if (GlobalVar *var = globals_->Find(name)) {
      Set_value_text(*var, text, line);
      return;
    }
  }
  auto *var = program_.arena.New<GlobalVar>();
  var->line = line;
  var->name = name;
  Set_value_text(*var, text, line);
  Global_area();
  globals_->Append(var);
}

GlobalArea &Parser::Global_area() {
  if (program_.global_area == nullptr) {
    program_.global_area = program_.arena.New<GlobalArea>();
    globals_.emplace(program_.global_area->vars);
  }
  return *program_.global_area;
}

} // namespace

void Parse_statements() {
  Parser().Run();
  // Only the parse looks functions up (a repeated head): the table's slots,
  // a function's largest share of memory after its records, become the room
  // of the call records that resolution makes.
  Forget_names(The_program().functions);
}

} // namespace quilm
