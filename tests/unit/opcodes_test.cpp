#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "language/opcodes.h"

namespace {

using quilm::Find_opcode;
using quilm::kOpcodeNotFound;
using quilm::OpcodeTable;

TEST(Opcodes, LookupFindsWholeUpperCaseMnemonicsOnly) {
  struct Case {
    std::string_view word;
    int index;
  };
  const Case cases[] = {
      {"NOP", 0},
      {"PUSHC", 1},
      {"STATOM", 122},
      {"JLNG", 67},
      {"SETIFN", 114},
      {"CLEAR", 120},
      {"END", 85},
      {"", kOpcodeNotFound},
      {"PUSH", kOpcodeNotFound},
      {"PUSHCX", kOpcodeNotFound},
      {"pushc", kOpcodeNotFound},
      {".END", kOpcodeNotFound},
      // Longer than any mnemonic, and a mnemonic with bytes behind it that pad
      // alike: neither may match on its first eight bytes or its padding.
      {"LOADFRFXY", kOpcodeNotFound},
      {"SETDFRSSS", kOpcodeNotFound},
      {std::string_view("NOP\0", 4), kOpcodeNotFound},
      {std::string_view("JZ\0\0\0\0\0\0", 8), kOpcodeNotFound},
  };
  for (const Case &c : cases) EXPECT_EQ(Find_opcode(c.word), c.index) << c.word;
}

TEST(Opcodes, EveryRowIsFoundAtItsOwnIndex) {
  for (int i = 0; i < quilm::kOpcodeCount; ++i) EXPECT_EQ(Find_opcode(OpcodeTable[i].mnemonic), i);
}

TEST(Opcodes, TableShape) {
  std::set<int> opcodes;
  int with_operand = 0;
  for (int i = 0; i < quilm::kOpcodeCount; ++i) {
    const quilm::OpcodeEntry &row = OpcodeTable[i];
    EXPECT_NE(row.opcode, quilm::kTerminatorOpcode) << row.mnemonic;
    EXPECT_TRUE(opcodes.insert(row.opcode).second) << "opcode shared: " << row.mnemonic;
    EXPECT_EQ(row.has_operand > 0, row.operand_kind != quilm::OperandKind::None) << row.mnemonic;
    with_operand += row.has_operand;
  }
  EXPECT_EQ(with_operand, 26);
  EXPECT_EQ(OpcodeTable[quilm::kOpcodeCount].opcode, 0xFF);
  EXPECT_STREQ(OpcodeTable[quilm::kOpcodeCount].mnemonic, "");
  EXPECT_EQ(OpcodeTable[67].opcode, 0x84);
  EXPECT_EQ(OpcodeTable[79].opcode, 0x7B);
  EXPECT_EQ(OpcodeTable[113].operand_width, 0);
}

} // namespace
