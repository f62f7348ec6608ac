// Decoding the library's messages and locating them in the source, by the
// rule of tools/diagnostics/diagnostics.h: the wording of what the built
// library really sends for small sources, then the locations of the shared
// table of cases, tests/fixtures/locate_cases.json.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "common/locate_table.h"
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

// What the command prints after the location, for each kind of message that
// a small source produces (where each points is the shared table's business).
struct Case {
  const char *source; // bytes as the library gets them
  const char *code;
  const char *russian; // the located text
  const char *english;
};

const Case kCases[] = {
    {".DEFINE F\r\n.CODE\r\n  pushx 1\r\n.END\r\n", "UnknownWord", "Нет такой команды или слова |PUSHX|",
     "No such command or word |PUSHX|"},
    {"FOO\r\n", "UnknownCommand", "Нет такой команды |FOO|", "No such command |FOO|"},
    {"\r\n\n .text\r\n", "MisusedCommand", "Неправильное использование команды |.TEXT|",
     "Command |.TEXT| used where it may not stand"},
    {".DEFINE F\r\n.CODE\r\n   .TEXT x\r\n.END\r\n", "WrongCommand", "Ошибочная команда |.TEXT|",
     "Wrong command |.TEXT|"},
    {".DEFINE F\r\n.CODE\r\nRET\r\nBAD\r\n.END\r\n", "UnknownWord", "Нет такой команды или слова |BAD|",
     "No such command or word |BAD|"},
    {".DEFINE F\r\n.CODE\r\n\tPUSHC\r\n.END\r\n", "UnknownWord", "Нет такой команды или слова |\tPUSHC|",
     "No such command or word |\tPUSHC|"},
    {".DEFINE F\r\n.CODE\r\n  A: B: RET\r\n.END\r\n", "TwoLabels", "двойная метка", "two labels"},
    {".DEFINE F\r\n.CODE\r\nRET\r\n.DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n", "RepeatedFunction",
     "повторное объявление функции |F|", "function |F| declared again"},
    {".GLOBAL XX,X,X\r\n", "RepeatedGlobal", "повторное объявление глобальной переменной |X|",
     "global variable |X| declared again"},
    {".DEFINE F A,a,a\r\n", "RepeatedVariable", "повторное объявление переменной |a|",
     "variable |a| declared again"},
    {".DEFINE F\r\n.CODE\r\nL:\r\n L: RET\r\n.END\r\n", "RepeatedLabel", "двойная метка 'L'",
     "label 'L' defined twice"},
    {".DEFINE F\r\n.CODE\r\n pushc\r\n.END\r\n", "MissingOperand", "отсутствуют аргументы функции |PUSHC|",
     "the operand of instruction |PUSHC| is missing"},
    {".DEFINE F\r\n.CODE\r\nPUSHC   zz\r\n.END\r\n", "UndeclaredValue",
     "отсутствует объявление переменной |zz|", "variable |zz| not declared"},
    {".DEFINE F\r\n.CODE\r\nLOADAL B\r\n.END\r\n", "UndeclaredArgument",
     "отсутствует объявление аргумента |B|", "argument |B| not declared"},
    {".DEFINE F\r\n.CODE\r\nJMP nowhere\r\n.END\r\n", "UndefinedLabel", "отсутствует метка |nowhere|",
     "label |nowhere| not defined"},
    {".DEFINE F\r\n.CODE\r\nSAVEVL N\r\n.END\r\n", "UndeclaredLocal",
     "отсутствует объявление локальной переменной |N|", "local variable |N| not declared"},
    {".DEFINE\r\n", "MissingFunctionName", "отсутствует имя функции", "function name missing"},
    {"  L: RET\r\n", "MisplacedLabel", "метка ошибочна", "misplaced label"},
    {".DEFINE F A,,B\r\n", "MissingArgumentName", "отсутствует имя аргумента", "argument name missing"},
    {".GLOBAL X,,Y\r\n", "MissingGlobalName", "отсутствует имя глобальной переменной",
     "global variable name missing"},
    {".DEFINE F\r.CODE\rRET\rBAD 1\r.END\r", "UnknownWord", "Нет такой команды или слова |BAD|",
     "No such command or word |BAD|"},
    {".DEFINE F\r\n.CODE\r\n.END\r\n", "NoCode", "отсутствует код в функции |F|", "no code in function |F|"},
    {".DEFINE F\r\n.TEXT\r\nN ]\r\n.CODE\r\nRET\r\n.END\r\n", "StrayBracket", "тип неопознан!",
     "type not recognised!"},
    {".DEFINE F\r\n.TEXT\r\nN (1\r\n.CODE\r\nRET\r\n.END\r\n", "UnclosedList", "список неопределен!",
     "list not closed!"},
};

TEST(Diagnostics, EveryKindOfErrorIsDecodedAndWorded) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.source);
    const std::string message = Error_of(c.source);
    const auto decoded = Decode_message(message);
    ASSERT_NE(decoded.text, nullptr) << message;
    EXPECT_EQ(decoded.text->name, c.code);
    EXPECT_EQ(Located_text(decoded, message, false), Cp1251(c.russian));
    EXPECT_EQ(Located_text(decoded, message, true), c.english);
  }
}

using quilm_test::LocateCase;

const std::vector<LocateCase> &Table() {
  static const std::vector<LocateCase> cases = quilm_test::Read_locate_cases(QUILM_LOCATE_CASES);
  return cases;
}

TEST(Diagnostics, TheSharedTableOfLocations) {
  ASSERT_GT(Table().size(), 50u);
  for (const LocateCase &c : Table()) {
    SCOPED_TRACE(c.name);
    const auto decoded = Decode_message(c.message);
    const auto location = Locate(decoded, c.source);
    EXPECT_EQ(location.has_line, c.line.has_value());
    EXPECT_EQ(location.line, c.line.value_or(0));
    // no column: the source lacks the line, or the message names none
    EXPECT_EQ(location.column, c.column.value_or(0));
    EXPECT_EQ(location.length, c.length.value_or(0));
    EXPECT_EQ(decoded.has_word, c.word.has_value());
    EXPECT_EQ(decoded.word, c.word.value_or(""));
  }
}

// The table's messages marked as translated are what the library sends for
// their sources, and among them is every text that names a line.
TEST(Diagnostics, TheSharedTableHoldsRealMessagesOfEveryLocatedKind) {
  std::set<std::string> shown;
  for (const LocateCase &c : Table()) {
    if (!c.translated) continue;
    SCOPED_TRACE(c.name);
    const std::string message = Error_of(c.source);
    EXPECT_EQ(message, c.message);
    if (const auto decoded = Decode_message(message); decoded.text != nullptr && decoded.line >= 0)
      shown.insert(std::string(decoded.text->name));
  }
  std::set<std::string> located;
  for (const quilm::TextInfo &info : quilm::kTextTable)
    if (info.format.find(Cp1251(" в строке ")) != std::string_view::npos)
      located.insert(std::string(info.name));
  EXPECT_EQ(located.size(), 22u);
  EXPECT_EQ(shown, located);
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
