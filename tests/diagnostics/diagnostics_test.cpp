// Decoding the library's messages and locating them in the source, by the
// rule of tools/diagnostics/diagnostics.h: first on what the built library
// really sends for small sources, then on chosen messages for the rule's edges.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "diagnostics/diagnostics.h"
#include "host/host_fixture.h"

namespace {

using quilm::diagnostics::Decode_message;
using quilm::diagnostics::Locate;
using quilm::diagnostics::Located_text;
using quilm_test::Cp1251;

// The error of a failed buffer translation: the message before the guard's
// closing "Ошибка исполнения = 1!".
std::string Error_of(const std::string &source) {
  quilm_test::Host &host = quilm_test::Host::Get();
  host.Attach();
  const quilm_test::Translation translation = host.Buffer(source, 0);
  host.Detach();
  EXPECT_EQ(translation.result, 1) << source;
  if (translation.messages.size() < 2) return {};
  EXPECT_EQ(translation.messages.back(), Cp1251("Ошибка исполнения = 1!\n"));
  return translation.messages[translation.messages.size() - 2];
}

struct Case {
  const char *source; // bytes as the library gets them
  const char *code;
  int line, column, length; // 1-based; line 0: no location
  const char *russian;      // the located text
  const char *english;
};

const Case kCases[] = {
    // a position and a word: the word ends just before the position's blank
    {".DEFINE F\r\n.CODE\r\n  pushx 1\r\n.END\r\n", "UnknownWord", 3, 3, 5,
     "Нет такой команды или слова |PUSHX|", "No such command or word |PUSHX|"},
    {"FOO\r\n", "UnknownCommand", 1, 1, 3, "Нет такой команды |FOO|", "No such command |FOO|"},
    {"\r\n\n .text\r\n", "MisusedCommand", 2, 3, 5, "Неправильное использование команды |.TEXT|",
     "Command |.TEXT| used where it may not stand"},
    {".DEFINE F\r\n.CODE\r\n   .TEXT x\r\n.END\r\n", "WrongCommand", 3, 4, 5, "Ошибочная команда |.TEXT|",
     "Wrong command |.TEXT|"},
    // a word that ends its line: the position is the line's length plus 1
    {".DEFINE F\r\n.CODE\r\nRET\r\nBAD\r\n.END\r\n", "UnknownWord", 4, 1, 3,
     "Нет такой команды или слова |BAD|", "No such command or word |BAD|"},
    // a tab is an ordinary byte of the word, one column wide
    {".DEFINE F\r\n.CODE\r\n\tPUSHC\r\n.END\r\n", "UnknownWord", 3, 1, 6,
     "Нет такой команды или слова |\tPUSHC|", "No such command or word |\tPUSHC|"},
    // a position and no word: the colon just before it
    {".DEFINE F\r\n.CODE\r\n  A: B: RET\r\n.END\r\n", "TwoLabels", 3, 7, 1, "двойная метка", "two labels"},
    // a word and no position: its first whole-word occurrence
    {".DEFINE F\r\n.CODE\r\nRET\r\n.DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n", "RepeatedFunction", 4, 9, 1,
     "повторное объявление функции |F|", "function |F| declared again"},
    {".GLOBAL XX,X,X\r\n", "RepeatedGlobal", 1, 12, 1, "повторное объявление глобальной переменной |X|",
     "global variable |X| declared again"},
    {".DEFINE F A,a,a\r\n", "RepeatedVariable", 1, 11, 1, "повторное объявление переменной |a|",
     "variable |a| declared again"},
    {".DEFINE F\r\n.CODE\r\nL:\r\n L: RET\r\n.END\r\n", "RepeatedLabel", 4, 2, 1, "двойная метка 'L'",
     "label 'L' defined twice"},
    {".DEFINE F\r\n.CODE\r\n pushc\r\n.END\r\n", "MissingOperand", 3, 2, 5,
     "отсутствуют аргументы функции |PUSHC|", "the operand of instruction |PUSHC| is missing"},
    {".DEFINE F\r\n.CODE\r\nPUSHC   zz\r\n.END\r\n", "UndeclaredValue", 3, 9, 2,
     "отсутствует объявление переменной |zz|", "variable |zz| not declared"},
    {".DEFINE F\r\n.CODE\r\nLOADAL B\r\n.END\r\n", "UndeclaredArgument", 3, 8, 1,
     "отсутствует объявление аргумента |B|", "argument |B| not declared"},
    {".DEFINE F\r\n.CODE\r\nJMP nowhere\r\n.END\r\n", "UndefinedLabel", 3, 5, 7,
     "отсутствует метка |nowhere|", "label |nowhere| not defined"},
    {".DEFINE F\r\n.CODE\r\nSAVEVL N\r\n.END\r\n", "UndeclaredLocal", 3, 8, 1,
     "отсутствует объявление локальной переменной |N|", "local variable |N| not declared"},
    // a line and nothing else: the whole stored text
    {".DEFINE\r\n", "MissingFunctionName", 1, 1, 7, "отсутствует имя функции", "function name missing"},
    {"  L: RET\r\n", "MisplacedLabel", 1, 3, 6, "метка ошибочна", "misplaced label"},
    {".DEFINE F A,,B\r\n", "MissingArgumentName", 1, 1, 14, "отсутствует имя аргумента",
     "argument name missing"},
    {".GLOBAL X,,Y\r\n", "MissingGlobalName", 1, 1, 12, "отсутствует имя глобальной переменной",
     "global variable name missing"},
    // lines ended by a CR alone count the same
    {".DEFINE F\r.CODE\rRET\rBAD 1\r.END\r", "UnknownWord", 4, 1, 3, "Нет такой команды или слова |BAD|",
     "No such command or word |BAD|"},
    // no line: no location
    {".DEFINE F\r\n.CODE\r\n.END\r\n", "NoCode", 0, 0, 0, "отсутствует код в функции |F|",
     "no code in function |F|"},
    {".DEFINE F\r\n.TEXT\r\nN ]\r\n.CODE\r\nRET\r\n.END\r\n", "StrayBracket", 0, 0, 0, "тип неопознан!",
     "type not recognised!"},
    {".DEFINE F\r\n.TEXT\r\nN (1\r\n.CODE\r\nRET\r\n.END\r\n", "UnclosedList", 0, 0, 0, "список неопределен!",
     "list not closed!"},
};

TEST(Diagnostics, EveryKindOfErrorIsLocatedByTheSharedRule) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.source);
    const std::string message = Error_of(c.source);
    const auto decoded = Decode_message(message);
    ASSERT_NE(decoded.text, nullptr) << message;
    EXPECT_EQ(decoded.text->name, c.code);
    const auto location = Locate(decoded, c.source);
    EXPECT_EQ(location.has_line, c.line > 0);
    if (c.line > 0) {
      EXPECT_EQ(location.line, c.line);
      EXPECT_EQ(location.column, c.column);
      EXPECT_EQ(location.length, c.length);
    }
    EXPECT_EQ(Located_text(decoded, message, false), Cp1251(c.russian));
    EXPECT_EQ(Located_text(decoded, message, true), c.english);
  }
}

// Messages chosen for the edges of the rule, with sources that need not
// produce them.
struct Edge {
  const char *what;
  const char *message; // UTF-8
  const char *source;
  int column, length; // on the message's line
};

const Edge kEdges[] = {
    {"whole word before a plain occurrence", "Ошибка - отсутствует метка |AB| в строке 0 \n", "JMP xAB,ab\r",
     9, 2},
    {"a plain occurrence when no whole word", "Ошибка - отсутствует метка |AB| в строке 0 \n", "JMP xABy\r",
     6, 2},
    {"no occurrence: the stored text's start", "Ошибка - отсутствует метка |Q| в строке 0 \n", "  JMP x\r", 3,
     0},
    {"tab and colon bound a word", "Ошибка - отсутствует метка |Q| в строке 0 \n", "xQ\tQ:\r", 4, 1},
    {"leading line feeds count as blanks", "Ошибка - метка ошибочна в строке 1 \n", "A\r\n\n \nL: X\r", 4, 4},
    {"a position past the end is clamped", "Ошибка - двойная метка в строке 0 позиция 90\n", "A: B:\r", 6, 0},
    {"a position before the start is clamped", "Ошибка - Нет такой команды |LONGWORD| в строке 0 позиция 2\n",
     "X\r", 1, 1},
};

TEST(Diagnostics, EdgesOfTheRule) {
  for (const Edge &edge : kEdges) {
    SCOPED_TRACE(edge.what);
    const std::string message = Cp1251(edge.message);
    const auto location = Locate(Decode_message(message), edge.source);
    ASSERT_TRUE(location.has_line);
    EXPECT_EQ(location.column, edge.column);
    EXPECT_EQ(location.length, edge.length);
  }
}

TEST(Diagnostics, LineMissingFromTheSourceHasNoColumn) {
  const auto location = Locate(Decode_message(Cp1251("Ошибка - метка ошибочна в строке 5 \n")), "A\rB\r");
  EXPECT_TRUE(location.has_line);
  EXPECT_EQ(location.line, 6);
  EXPECT_EQ(location.column, 0);
}

TEST(Diagnostics, UnknownAndCutMessagesDecodeToNothing) {
  EXPECT_EQ(Decode_message("something else\n").text, nullptr);
  // cut at 199 bytes, the line end kept as the library keeps it
  std::string cut = Cp1251("Ошибка - отсутствует метка |") + std::string(180, 'W');
  cut.resize(198);
  cut += '\n';
  EXPECT_EQ(Decode_message(cut).text, nullptr);
  EXPECT_EQ(Located_text(Decode_message("odd text \n"), "odd text \n", true), "odd text");
}

TEST(Diagnostics, WordsHoldingTheFramesOfTheirMessage) {
  // a word with a bar and the line clause inside still decodes whole
  const std::string message = Cp1251("Ошибка - отсутствует метка |a| в строке 1 | в строке 3 \n");
  const auto decoded = Decode_message(message);
  ASSERT_NE(decoded.text, nullptr);
  EXPECT_EQ(decoded.word, Cp1251("a| в строке 1 "));
  EXPECT_EQ(decoded.line, 3);
  EXPECT_EQ(decoded.english, Cp1251("Error - label |a| в строке 1 | not defined on line 3 \n"));
}

// Every fixed text of the library has a row in the text table, with a code
// name and an English wording (their conversions are checked when it builds).
TEST(Texts, EveryTextHasItsEnglishWording) {
  std::ifstream header(QUILM_TEXTS_HEADER);
  std::stringstream content;
  content << header.rdbuf();
  const std::string text = content.str();
  const std::regex declaration(R"(inline constexpr auto k(\w+) =\s*Make_message)");
  std::set<std::string> declared;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator();
       ++it)
    declared.insert((*it)[1]);
  EXPECT_GT(declared.size(), 60u);
  std::set<std::string> described;
  for (const quilm::TextInfo &info : quilm::kTextTable) {
    EXPECT_TRUE(described.insert(std::string(info.name)).second) << "twice: " << info.name;
    EXPECT_FALSE(info.english.empty()) << info.name;
    EXPECT_FALSE(info.format.empty()) << info.name;
  }
  EXPECT_EQ(declared, described);
}

} // namespace
