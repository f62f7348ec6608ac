// Labels and instruction statements, the two forms of a code section.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "front_end/lines.h"
#include "front_end/model.h"
#include "language/opcodes.h"

namespace quilm {

template <class T> class NameFilter;

// Records the label `name` of line `line` (its colon just read by `reader`)
// in the program's label list, through the parser's filter `labels` of it,
// its function having `statements` statements so far, and reads the
// statement word that may follow it; empty when none does.
StatementWord Record_label(Program &program, NameFilter<LabelDef> &labels, LineReader &reader,
                           std::string_view name, std::int32_t line, std::uint32_t statements);

namespace detail {

// The error paths of Parse_instruction, out of line and cold: their
// formatting (a folded copy of the word, the message's buffer) stays out of
// the parser's loop, into which every code line's statement is inlined.
[[noreturn]] void Fail_unknown_word(std::string_view word, std::int32_t line, std::size_t position);
[[noreturn]] void Fail_missing_operand(std::uint8_t row, std::int32_t line);

} // namespace detail

// Appends the instruction whose mnemonic, in any letter case, is `word` to
// `function`, reading its operand word from `reader` (a line of the
// program's text) when it takes one.
// Inline: one call per code line, and the reader then stays in registers.
inline void Parse_instruction(Program &program, FuncDef &function, std::string_view word, LineReader &reader,
                              std::int32_t line) {
  const detail::MnemonicEntry *const entry = detail::Find_mnemonic_any_case(word, reader.readable_end);
  if (entry == nullptr) detail::Fail_unknown_word(word, line, reader.position);
  const MnemonicMatch match = entry->match;
  InstrNode &node = Append_statement(program.statement_arena, function.statements);
  node.line = line;
  node.opcode = match.opcode;
  node.op_index = static_cast<std::int8_t>(match.row);
  // One word, as written; anything behind it on the line is a remark. It is
  // read whether the instruction takes one or not, and kept only when it
  // does: which instructions take one is at random in a program, and a
  // branch on it mispredicted on about every fourth code line.
  // Kept by a mask, since the compiler turns a choice into that branch.
  const std::string_view operand = Read_word_in_text(reader);
  const bool has_operand = match.has_operand;
  // One compare: a branch on the empty word first would mispredict as often.
  if (std::size_t{has_operand} > operand.size()) detail::Fail_missing_operand(match.row, line);
  const std::uintptr_t keep = std::uintptr_t{0} - std::uintptr_t{has_operand};
  // In the source, which outlives the model; null without an operand.
  node.operand = reinterpret_cast<const char *>(reinterpret_cast<std::uintptr_t>(operand.data()) & keep);
  node.operand_size = static_cast<std::uint16_t>(std::min<std::size_t>(operand.size(), kLongOperand) & keep);
}

} // namespace quilm
