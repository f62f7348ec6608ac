#include "instruction_guide.h"

#include <iterator>

namespace quilm_lsp {
namespace {

struct Guide {
  std::string_view mnemonic; // keeps the lines in step with the instruction set
  std::string_view line;
};

// The language guide's line about each instruction, in the order of the
// instruction set table (docs/mnemocode.md, read when the build is configured).
constexpr Guide kGuide[] = {
#include "guide_lines.inc"
};
static_assert(std::size(kGuide) == quilm::kOpcodeCount, "the guide describes every instruction once");

} // namespace

std::string_view Operand_kind_text(quilm::OperandKind kind) {
  switch (kind) {
  case quilm::OperandKind::None: return "none";
  case quilm::OperandKind::Constant: return "named value";
  case quilm::OperandKind::Argument: return "argument";
  case quilm::OperandKind::Label: return "label";
  case quilm::OperandKind::Local: return "local variable";
  case quilm::OperandKind::Callee: return "function";
  case quilm::OperandKind::Number: return "number";
  }
  return "none";
}

std::string_view Instruction_description(int op_index) {
  if (op_index < 0 || op_index >= quilm::kOpcodeCount) return {};
  return kGuide[op_index].line;
}

std::string_view Described_mnemonic(int op_index) {
  if (op_index < 0 || op_index >= quilm::kOpcodeCount) return {};
  return kGuide[op_index].mnemonic;
}

} // namespace quilm_lsp
