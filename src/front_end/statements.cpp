#include "front_end/statements.h"

#include <algorithm>
#include <cstddef>

#include "front_end/model.h"
#include "front_end/name_filter.h"
#include "language/opcodes.h"
#include "messages/messages.h"

namespace quilm {

StatementWord Record_label(Program &program, NameFilter<LabelDef> &labels, LineReader &reader,
                           std::string_view name, std::int32_t line) {
  const LabelDef *earlier = labels.Find_or_append(name, [&] {
    auto *label = program.arena.New<LabelDef>();
    label->line = line;
    label->name = name;
    return label;
  });
  if (earlier != nullptr) Fail(kRepeatedLabel, name, line);

  if (At_line_end(reader)) return {};
  ++reader.position; // the one character after the colon separates, whatever it is
  Skip_blanks(reader);
  const StatementWord word = Read_statement_word(reader);
  if (word.ended_by_colon) Fail(kTwoLabels, line, static_cast<int>(reader.position));
  return word;
}

namespace {

// The error paths, out of line and cold: their formatting (a folded copy of
// the word, the message's buffer) stays out of the frame of Parse_instruction,
// which every code line runs.
[[noreturn, gnu::noinline, gnu::cold]] void Fail_unknown_word(std::string_view word, std::int32_t line,
                                                              std::size_t position) {
  Fail(kUnknownWord, Folded_copy(word), line, static_cast<int>(position));
}

[[noreturn, gnu::noinline, gnu::cold]] void Fail_missing_operand(std::uint8_t row, std::int32_t line) {
  Fail(kMissingOperand, OpcodeTable[row].mnemonic, line);
}

} // namespace

void Parse_instruction(Program &program, FuncDef &function, std::string_view word, LineReader &reader,
                       std::int32_t line) {
  const MnemonicMatch match = Match_mnemonic_any_case(word, detail::Readable_end(reader));
  if (match.row == kOpcodeNotFound) Fail_unknown_word(word, line, reader.position);
  InstrNode &node = Append_statement(program.statement_arena, function.statements);
  node.line = line;
  node.opcode = match.opcode;
  node.op_index = static_cast<std::int8_t>(match.row);
  if (match.has_operand) {
    // One word, as written; anything behind it on the line is a remark.
    const std::string_view operand = Read_word(reader);
    if (operand.empty()) Fail_missing_operand(match.row, line);
    node.operand = operand.data(); // in the source, which outlives the model
    node.operand_size = static_cast<std::uint16_t>(std::min<std::size_t>(operand.size(), kLongOperand));
  }
}

} // namespace quilm
