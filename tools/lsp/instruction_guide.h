// One line about each instruction and each operand kind, for hover and
// completion: the server's only table of instruction descriptions.
#pragma once

#include <string_view>

#include "language/opcodes.h"

namespace quilm_lsp {

// What an operand of `kind` names, in a few words ("named value", "label", ...).
std::string_view Operand_kind_text(quilm::OperandKind kind);

// One line describing the instruction of table index `op_index`.
std::string_view Instruction_description(int op_index);

// The mnemonic that the description of `op_index` was written for.
std::string_view Described_mnemonic(int op_index);

} // namespace quilm_lsp
