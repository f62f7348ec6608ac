// The located-diagnostic rule, and the encodings between the protocol's UTF-8
// documents and the translator's Windows-1251 lines.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "common/text.h"
#include "instruction_guide.h"
#include "language/directives.h"
#include "language/opcodes.h"
#include "message_location.h"
#include "text_codec.h"

namespace {

using quilm_lsp::Locate_message;
using quilm_lsp::MessageLocation;
using quilm_test::Cp1251;
using quilm_test::Crlf;

struct LocationCase {
  const char *what;
  const char *source;       // UTF-8, "\n" for CR LF
  const char *message;      // UTF-8, as the library words it
  int line, column, length; // 0-based; line -1 for no location
};

// The same cases as every host that implements the rule.
const LocationCase kCases[] = {
    {"position and word", "A\n  FOO X\n", "Ошибка - Нет такой команды или слова |FOO| в строке 1 позиция 4\n",
     1, 2, 3},
    {"position and word after a label", "L: foo\n",
     "Ошибка - Нет такой команды или слова |FOO| в строке 0 позиция 7\n", 0, 3, 3},
    {"position without a word: the second colon", "   L: M: NOP\n",
     "Ошибка - двойная метка в строке 0 позиция 5\n", 0, 7, 1},
    {"word without a position: a whole word", "JMP LL L\n", "Ошибка - отсутствует метка |L| в строке 0 \n", 0,
     7, 1},
    {"whole word compared without case", "  .define f, x\n",
     "Ошибка - повторное объявление функции |F,| в строке 0 \n", 0, 10, 2},
    {"word bounded by a tab", "JMP\tLL\n", "Ошибка - отсутствует метка |LL| в строке 0 \n", 0, 4, 2},
    {"plain occurrence when no whole word", "PUSHC XYZ\n", "Ошибка - отсутствует метка |Y| в строке 0 \n", 0,
     7, 1},
    {"word nowhere: start, empty range", "  NOP\n", "Ошибка - отсутствует метка |Q| в строке 0 \n", 0, 2, 0},
    {"apostrophes quote a word", "L: NOP\nX\nL: NOP\n", "Ошибка - двойная метка 'L' в строке 2 \n", 2, 0, 1},
    {"line alone: the stored text", "\n   .DEFINE  \n", "Ошибка - отсутствует имя функции в строке 1 \n", 1,
     3, 9},
    {"no line: no location", "X\n", "Ошибка - отсутствует код в функции |F| \n", -1, 0, 0},
    {"no line and no word", "X\n", "Ошибка - список неопределен!\n", -1, 0, 0},
    {"a word holding bars", "JMP a|b\n", "Ошибка - отсутствует метка |a|b| в строке 0 \n", 0, 4, 3},
    {"a position past the line is clamped", "AB\n", "Ошибка - Нет такой команды |X| в строке 0 позиция 40\n",
     0, 2, 0},
    {"a position before the line is clamped", "AB\n",
     "Ошибка - Нет такой команды |XYZ| в строке 0 позиция 1\n", 0, 0, 2},
    {"a line past the source", "AB\n", "Ошибка - отсутствует имя функции в строке 9 \n", 9, 0, 0},
    {"Cyrillic bytes count one column each", "ЖЖ ЁЁ\n", "Ошибка - отсутствует метка |ЁЁ| в строке 0 \n", 0, 3,
     2},
    {"lines ended by CR alone", "A\rB\r  C D\r", "Ошибка - отсутствует метка |D| в строке 2 \n", 2, 4, 1},
};

TEST(MessageLocation, FollowsTheRule) {
  for (const LocationCase &c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string source = Cp1251(Crlf(c.source));
    const std::optional<MessageLocation> where = Locate_message(Cp1251(c.message), source);
    if (c.line < 0) {
      EXPECT_FALSE(where.has_value());
      continue;
    }
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->line, c.line);
    EXPECT_EQ(where->column, c.column);
    EXPECT_EQ(where->length, c.length);
  }
}

TEST(TextCodec, EveryByteRoundTrips) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte)
    if (byte != '\r' && byte != '\n') all += static_cast<char>(byte);
  const std::string utf8 = quilm_lsp::To_utf8(all);
  EXPECT_EQ(quilm_lsp::Convert_document(utf8).bytes, all);
  // The code page's letters agree with iconv's table.
  const std::string letters =
      "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюяЁё№€‚„…†‡‰‹›‘’“”•–—™";
  EXPECT_EQ(quilm_lsp::Convert_document(letters).bytes, Cp1251(letters));
  EXPECT_EQ(quilm_lsp::To_utf8(Cp1251(letters)), letters);
}

TEST(TextCodec, DocumentsBecomeTranslatorText) {
  struct Case {
    const char *what;
    std::string utf8;
    std::string bytes;
    std::size_t lines;
  };
  const Case cases[] = {
      {"lone line feeds become CR LF", "A\nB\n", "A\r\nB\r\n", 3},
      {"CR LF stays", "A\r\nB\r\n", "A\r\nB\r\n", 3},
      {"lone CR stays", "A\rB", "A\rB", 2},
      {"a character without a byte becomes '?'", "A\xE2\x82\xBF", "A?", 1},
      {"outside the BMP: two, one per UTF-16 unit", "\xF0\x9F\x98\x80X", "??X", 1},
      {"invalid UTF-8: one '?' a byte", "\xFF\xC3(", "?\?(", 1},
      {"an overlong form is invalid", "\xC0\xAF", "??", 1},
      {"a surrogate is invalid", "\xED\xA0\x80", "???", 1},
      {"NUL is kept", std::string("A\0B", 3), std::string("A\0B", 3), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const quilm_lsp::SourceText source = quilm_lsp::Convert_document(c.utf8);
    EXPECT_EQ(source.bytes, c.bytes);
    EXPECT_EQ(source.lines.size(), c.lines);
  }
  const quilm_lsp::SourceText odd =
      quilm_lsp::Convert_document("ok\nA\xE2\x82\xBF \xF0\x9F\x98\x80\xE2\x82\xBF");
  EXPECT_EQ(odd.unmappable_line, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(odd.unmappable_column, (std::vector<int>{1, 3, 5}));
}

TEST(InstructionGuide, HasALineForEveryInstruction) {
  for (int i = 0; i < quilm::kOpcodeCount; ++i) {
    SCOPED_TRACE(quilm::OpcodeTable[i].mnemonic);
    EXPECT_EQ(quilm_lsp::Described_mnemonic(i), quilm::OpcodeTable[i].mnemonic);
    EXPECT_FALSE(quilm_lsp::Instruction_description(i).empty());
  }
  EXPECT_TRUE(quilm_lsp::Instruction_description(quilm::kOpcodeCount).empty());
  EXPECT_EQ(quilm_lsp::Operand_kind_text(quilm::OpcodeTable[1].operand_kind), "named value");
  EXPECT_EQ(quilm_lsp::Operand_kind_text(quilm::OpcodeTable[82].operand_kind), "function");
}

std::string Read_file(const char *path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The syntax files keep their own lists of words; they must name every
// instruction and directive of the translator.
TEST(EditorFiles, NameEveryMnemonicAndDirective) {
  const std::string vim = Read_file(QUILM_VIM_SYNTAX);
  const std::string textmate = Read_file(QUILM_TEXTMATE_GRAMMAR);
  ASSERT_FALSE(vim.empty());
  ASSERT_FALSE(textmate.empty());
  for (int i = 0; i < quilm::kOpcodeCount; ++i) {
    const std::string mnemonic = quilm::OpcodeTable[i].mnemonic;
    SCOPED_TRACE(mnemonic);
    EXPECT_TRUE(
        std::regex_search(vim, std::regex("syn keyword mnemocode\\w+ [^\\n]*\\b" + mnemonic + "\\b")));
    EXPECT_TRUE(std::regex_search(textmate, std::regex("[(|:]" + mnemonic + "[)|]")));
  }
  for (const quilm::DirectiveEntry &entry : quilm::kDirectives) {
    if (entry.id == quilm::Directive::Comment) continue;
    const std::string word(entry.word.substr(1));
    SCOPED_TRACE(word);
    EXPECT_TRUE(std::regex_search(vim, std::regex("\\\\.\\\\%\\(.*\\b" + word + "\\b")));
    EXPECT_TRUE(std::regex_search(textmate, std::regex("\\\\\\\\.\\(\\?:.*\\b" + word + "\\b")));
  }
}

} // namespace
