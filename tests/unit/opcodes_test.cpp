#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "language/directives.h"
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
      // A digit's byte less 0x20: no letter's case, so no case of the digit.
      {"LNG\x12"
       "FLT",
       kOpcodeNotFound},
  };
  for (const Case &c : cases) EXPECT_EQ(Find_opcode(c.word), c.index) << c.word;
}

TEST(Opcodes, EveryRowIsFoundAtItsOwnIndex) {
  for (int i = 0; i < quilm::kOpcodeCount; ++i) EXPECT_EQ(Find_opcode(OpcodeTable[i].mnemonic), i);
}

// The any-case lookup folds the word's bytes all at once: it must find what
// the exact lookup finds for the word folded byte by byte, for every byte value
// at every place of every mnemonic, and for lower and mixed case.
TEST(Opcodes, AnyCaseLookupIsTheExactLookupOfTheFoldedWord) {
  const auto folded = [](std::string word) {
    for (char &c : word)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return word;
  };
  const struct {
    std::string_view word;
    int index;
  } cases[] = {{"pushc", 1},
               {"PushC", 1},
               {"statom", 122},
               {"lng2flt", 98},
               {"end", 85},
               {"", kOpcodeNotFound},
               {"pushcx", kOpcodeNotFound},
               {"loadfrfxy", kOpcodeNotFound},
               // Bytes whose low seven bits are a letter, and the neighbours of a and z.
               {"\xf0USHC", kOpcodeNotFound},
               {"PUSH\xe3", kOpcodeNotFound},
               {"`OP", kOpcodeNotFound},
               {"NO{", kOpcodeNotFound},
               // A digit's byte less 0x20, and a byte whose 0x20 makes a
               // digit: only a letter has two cases.
               {"lng\x12"
                "flt",
                kOpcodeNotFound},
               {"STR\x12"
                "SYM",
                kOpcodeNotFound},
               {"LNG\x32"
                "FLT",
                98}};
  for (const auto &c : cases) EXPECT_EQ(quilm::Find_opcode_any_case(c.word), c.index) << c.word;
  for (int row = 0; row < quilm::kOpcodeCount; ++row) {
    const std::string mnemonic = OpcodeTable[row].mnemonic;
    for (std::size_t at = 0; at < mnemonic.size(); ++at) {
      for (int byte = 1; byte < 256; ++byte) {
        std::string word = mnemonic;
        word[at] = static_cast<char>(byte);
        ASSERT_EQ(quilm::Find_opcode_any_case(word), Find_opcode(folded(word))) << word;
      }
    }
  }
}

// Where the bytes behind the word may be read, the lookup loads eight at once
// and cuts off those past the word: whatever follows it (letters, blanks, a
// mnemonic's own tail, bytes that fold), and however far the readable text
// runs on, it finds what the lookup of the word alone finds.
TEST(Opcodes, AnyCaseLookupIgnoresTheBytesBehindTheWord) {
  const std::string_view tails[] = {"", "X", " ", "C", "cx", "\xe3\xe3\xe3", "PUSHC   ", "\0\0\0\0\0\0\0\0"};
  for (int row = 0; row < quilm::kOpcodeCount; ++row) {
    const std::string mnemonic = OpcodeTable[row].mnemonic;
    for (int variant = 0; variant < 3; ++variant) {
      std::string word = mnemonic;
      if (variant == 1) word[0] = static_cast<char>(word[0] | 0x20); // lower case
      if (variant == 2) word.pop_back();                             // cut short, empty for none
      for (const std::string_view tail : tails) {
        const std::string text = word + std::string(tail);
        const std::string_view view(text.data(), word.size());
        for (std::size_t readable = word.size(); readable <= text.size(); ++readable) {
          const std::uint8_t index = quilm::Find_opcode_any_case(view);
          ASSERT_EQ(quilm::Find_opcode_any_case(view, text.data() + readable), index)
              << word << " then " << tail << ", " << readable << " readable";
          // The match that the parser takes carries that row's opcode and
          // operand flag, read from the slot rather than the row.
          const quilm::MnemonicMatch match = quilm::Match_mnemonic_any_case(view, text.data() + readable);
          ASSERT_EQ(match.row, index) << word << " then " << tail;
          if (index != kOpcodeNotFound) {
            ASSERT_EQ(match.opcode, OpcodeTable[index].opcode) << word;
            ASSERT_EQ(match.has_operand, OpcodeTable[index].has_operand > 0) << word;
          }
        }
      }
    }
  }
  // The fields of a few rows, written out: an operand flag or opcode taken
  // from a neighbouring row would show.
  const struct {
    std::string_view word;
    std::uint8_t opcode;
    bool has_operand;
  } rows[] = {{"pushc", 0x0B, true}, {"DROP", 0x0C, false}, {"jmp", 0x7B, true},     {"CALL", 0x79, true},
              {"ret", 0x55, false},  {"SETIF", 0xA0, true}, {"statom", 0xA9, false}, {"nop", 0x00, false}};
  for (const auto &row : rows) {
    const quilm::MnemonicMatch match =
        quilm::Match_mnemonic_any_case(row.word, row.word.data() + row.word.size());
    EXPECT_EQ(match.opcode, row.opcode) << row.word;
    EXPECT_EQ(match.has_operand, row.has_operand) << row.word;
  }
  const std::string_view unknown = "PUSHX";
  EXPECT_EQ(quilm::Match_mnemonic_any_case(unknown, unknown.data() + unknown.size()).row, kOpcodeNotFound);
  const std::string text = "LOADFRFXY PUSHC";
  EXPECT_EQ(quilm::Find_opcode_any_case(std::string_view(text.data(), 9), text.data() + text.size()),
            kOpcodeNotFound);
  EXPECT_EQ(quilm::Find_opcode_any_case(std::string_view(text.data() + 10, 5), text.data() + text.size()), 1);
  EXPECT_EQ(quilm::Find_opcode_any_case(std::string_view(text.data() + 10, 4), text.data() + text.size()),
            kOpcodeNotFound);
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

// Every mnemonic fits the packed word of the lookup and the dumps' block.
TEST(Opcodes, NoMnemonicLongerThanTheLongest) {
  for (int i = 0; i <= quilm::kOpcodeCount; ++i)
    EXPECT_LE(std::strlen(OpcodeTable[i].mnemonic), quilm::kLongestMnemonic) << OpcodeTable[i].mnemonic;
}

// A directive word is found in any letter case and only as a whole word:
// Latin letters fold, nothing else does (the bytes six code points away from
// a letter, Cyrillic bytes), and a word one byte longer or shorter, or past
// the longest directive, is no directive.
TEST(Directives, FoundInAnyCaseAsWholeWordsOnly) {
  using quilm::Directive;
  struct Case {
    std::string_view word;
    Directive directive;
  };
  const Case cases[] = {
      {".DEFINE", Directive::Define},
      {".define", Directive::Define},
      {".DeFiNe", Directive::Define},
      {".VAR", Directive::Var},
      {".var", Directive::Var},
      {".TEXT", Directive::Text},
      {".text", Directive::Text},
      {".CODE", Directive::Code},
      {".cOdE", Directive::Code},
      {".END", Directive::End},
      {".end", Directive::End},
      {";", Directive::Comment},
      {".GLOBAL", Directive::Global},
      {".global", Directive::Global},
      {".ENDGLOB", Directive::EndGlob},
      {".endglob", Directive::EndGlob},
      {".EndGlob", Directive::EndGlob},
      {"", Directive::None},
      {".", Directive::None},
      {";;", Directive::None},
      {".DEFIN", Directive::None},
      {".DEFINEX", Directive::None},
      {".DEFINE ", Directive::None},
      {".ENDGLOBX", Directive::None},
      {".ENDGLO", Directive::None},
      {".EN", Directive::None},
      {"DEFINE", Directive::None},
      {"..DEFINE", Directive::None},
      {".D\x05"
       "FINE",
       Directive::None},
      {".\x04ODE", Directive::None},
      {".@ODE", Directive::None},
      {".`ODE", Directive::None},
      {".[ODE", Directive::None},
      {".{ODE", Directive::None},
      {".\xC4"
       "EFINE",
       Directive::None},
      {".\xE4"
       "EFINE",
       Directive::None},
      {"\x2E\x43\x4F\x44\x45", Directive::Code},
  };
  for (const Case &c : cases) EXPECT_EQ(quilm::Find_directive(c.word), c.directive) << c.word;
  // A word that is a directive's bytes with a NUL or another byte behind it, read up to its size.
  const std::string_view text(".CODE\0.END;X", 12);
  EXPECT_EQ(quilm::Find_directive(text.substr(0, 5)), Directive::Code);
  EXPECT_EQ(quilm::Find_directive(text.substr(0, 6)), Directive::None);
  EXPECT_EQ(quilm::Find_directive(text.substr(6, 4)), Directive::End);
  EXPECT_EQ(quilm::Find_directive(text.substr(10, 1)), Directive::Comment);
}

} // namespace
