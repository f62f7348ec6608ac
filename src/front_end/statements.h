// Labels and instruction statements, the two forms of a code section.
#pragma once

#include <cstdint>
#include <string_view>

#include "front_end/lines.h"

namespace quilm {

struct FuncDef;
struct LabelDef;
struct Program;
template <class T> class NameFilter;

// Records the label `name` of line `line` (its colon just read by `reader`)
// in the program's label list, through the parser's filter `labels` of it,
// and reads the statement word that may follow it; empty when none does.
StatementWord Record_label(Program &program, NameFilter<LabelDef> &labels, LineReader &reader,
                           std::string_view name, std::int32_t line);

// Appends the instruction whose mnemonic, in any letter case, is `word` to
// `function`, reading its operand word from `reader` when it takes one.
void Parse_instruction(Program &program, FuncDef &function, std::string_view word, LineReader &reader,
                       std::int32_t line);

} // namespace quilm
