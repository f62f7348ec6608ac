// The located-diagnostic rule as the server reports it (the shared table,
// then its own documents), and the encodings between the protocol's UTF-8
// documents and the translator's Windows-1251 lines.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/locate_table.h"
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
using quilm_test::LocateCase;

// The server's ranges are 0-based and count UTF-16 units; the shared table
// counts as editors do, from 1, in bytes of the Windows-1251 line (one unit
// each). A line the source lacks has no column: the range is its empty start.
TEST(MessageLocation, FollowsTheSharedTable) {
  const std::vector<LocateCase> cases = quilm_test::Read_locate_cases(QUILM_LOCATE_CASES);
  ASSERT_GT(cases.size(), 50u);
  for (const LocateCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<MessageLocation> where = Locate_message(c.message, c.source);
    if (!c.line) {
      EXPECT_FALSE(where.has_value());
      continue;
    }
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->line, *c.line - 1);
    EXPECT_EQ(where->column, c.column ? *c.column - 1 : 0);
    EXPECT_EQ(where->length, c.column ? c.length.value_or(0) : 0);
  }
}

// What the table cannot show: the server's documents are UTF-8 with any line
// ends, located after their conversion to the translator's text.
struct DocumentCase {
  const char *what;
  const char *document;     // UTF-8, as the editor sends it
  const char *message;      // UTF-8, as the library words it
  int line, column, length; // 0-based, in UTF-16 units
};

const DocumentCase kDocumentCases[] = {
    {"lone line feeds end lines", "A\n  FOO X\n",
     "Ошибка - Нет такой команды или слова |FOO| в строке 1 позиция 4\n", 1, 2, 3},
    {"CR LF and lone line feeds mixed", "A\r\nB\n  C D\n", "Ошибка - отсутствует метка |D| в строке 2 \n", 2,
     4, 1},
    {"a Cyrillic letter: two bytes of UTF-8, one unit", "ЖЖ ЁЁ\n",
     "Ошибка - отсутствует метка |ЁЁ| в строке 0 \n", 0, 3, 2},
    {"a character outside the BMP: two units", "JMP \xF0\x9F\x98\x80 L\n",
     "Ошибка - отсутствует метка |L| в строке 0 \n", 0, 7, 1},
    {"a character without a byte: one unit", "JMP \xE2\x82\xBF L\n",
     "Ошибка - отсутствует метка |L| в строке 0 \n", 0, 6, 1},
};

TEST(MessageLocation, CountsUtf16UnitsOfTheDocument) {
  for (const DocumentCase &c : kDocumentCases) {
    SCOPED_TRACE(c.what);
    const quilm_lsp::SourceText source = quilm_lsp::Convert_document(c.document);
    const std::optional<MessageLocation> where = Locate_message(Cp1251(c.message), source.bytes);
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
