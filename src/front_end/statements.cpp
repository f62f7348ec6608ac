/*
 * Handles the label that may open a code line and hands back the statement word behind it, so the
 * parser treats labelled and plain lines alike; the failure reports of instruction parsing sit
 * here too.
 */
#include "front_end/statements.h"

#include "front_end/model.h"
#include "front_end/name_filter.h"
#include "language/opcodes.h"
#include "messages/messages.h"

namespace quilm {

StatementWord Record_label(Program &program, NameFilter<LabelDef> &labels, LineReader &reader,
                           std::string_view name, std::int32_t line, std::uint32_t statements) {
  const LabelDef *earlier = labels.Find_or_append(name, [&] {
    auto *label = program.arena.New<LabelDef>();
    label->line = line;
    label->name.first = name.data();                       // the colon that ended it follows
    // The count so far is the index of the next statement: after three statements the label gets
    // 3.
    label->offset = static_cast<std::int32_t>(statements); // for label placement
    return label;
  });
  if (earlier != nullptr) Fail(kRepeatedLabel, name, line);

  // Tested before the step below, which would otherwise run past the line's end.
  if (At_line_end(reader)) return {};
  ++reader.position; // the one character after the colon separates, whatever it is
  Skip_blanks(reader);
  const StatementWord word = Read_statement_word(reader);
  if (word.ended_by_colon) Fail(kTwoLabels, line, static_cast<int>(reader.position));
  return word;
}

namespace detail {

[[gnu::noinline, gnu::cold]] void Fail_unknown_word(std::string_view word, std::int32_t line,
                                                    std::size_t position) {
  Fail(kUnknownWord, Folded_copy(word), line, static_cast<int>(position));
}

// The message shows the table's spelling of the mnemonic, not the source's.
[[gnu::noinline, gnu::cold]] void Fail_missing_operand(std::uint8_t row, std::int32_t line) {
  Fail(kMissingOperand, OpcodeTable[row].mnemonic, line);
}

} // namespace detail

} // namespace quilm
