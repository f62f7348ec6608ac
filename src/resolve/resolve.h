// Linking every operand to what it names, and placing labels on statements.
#pragma once

#include <cstdint>
#include <string_view>

namespace quilm {

// Resolves every operand by its instruction's operand kind and builds each
// function's call list; reports a function without code or a missing name.
void Resolve_operands();

// Gives each label that stands on a line without a statement the line of the
// next statement of the program.
void Place_labels();

// The decimal value of a Number operand: blanks and tabs, an optional sign,
// digits, wrapping modulo 2^32; no digits give 0.
std::int32_t Read_number(std::string_view word);

} // namespace quilm
