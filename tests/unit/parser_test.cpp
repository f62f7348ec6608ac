// The statement parser: the state table, declarations, value lines, labels and
// instruction statements, each small source with the whole model it gives or
// the one message that stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "front_end/lines.h"
#include "front_end/parser.h"
#include "unit/capture.h"
#include "unit/model_summary.h"

namespace quilm_test {
namespace {

void Check(const Case &c) { Check_case(c, Stage::Statements, false); }

TEST(Parser, StateTableMessages) {
  const Case cases[] = {
      // TopLevel: U for a plain word, M for the directives that need a function or block.
      {"FOO\n", "", u8"Ошибка - Нет такой команды |FOO| в строке 0 позиция 4\n"},
      {"foo bar\n", "", u8"Ошибка - Нет такой команды |FOO| в строке 0 позиция 4\n"},
      // Leading blanks and line feeds are not stored, so positions count from the word.
      {"   \n foo\n", "", u8"Ошибка - Нет такой команды |FOO| в строке 1 позиция 4\n"},
      // Only Latin letters fold; Cyrillic ones (Windows-1251 bytes) stay as written.
      {"\xef\xf3\xf1\xea-x\n", "", u8"Ошибка - Нет такой команды |пуск-X| в строке 0 позиция 7\n"},
      {".var X\n", "", u8"Ошибка - Неправильное использование команды |.VAR| в строке 0 позиция 5\n"},
      {".TEXT\n", "", u8"Ошибка - Неправильное использование команды |.TEXT| в строке 0 позиция 6\n"},
      {"\n.CODE\n", "", u8"Ошибка - Неправильное использование команды |.CODE| в строке 1 позиция 6\n"},
      {".END\n", "", u8"Ошибка - Неправильное использование команды |.END| в строке 0 позиция 5\n"},
      {".ENDGLOB\n", "", u8"Ошибка - Неправильное использование команды |.ENDGLOB| в строке 0 позиция 9\n"},
      // FunctionHeader.
      {".DEFINE F\nFOO X\n", "", u8"Ошибка - Нет такой команды |FOO| в строке 1 позиция 4\n"},
      {".DEFINE F\n.DEFINE G\n", "", u8"Ошибка - Нет такой команды |.DEFINE| в строке 1 позиция 8\n"},
      {".DEFINE F\n.End\n", "", u8"Ошибка - Нет такой команды |.END| в строке 1 позиция 5\n"},
      {".DEFINE F\n.GLOBAL X\n", "", u8"Ошибка - Нет такой команды |.GLOBAL| в строке 1 позиция 8\n"},
      {".DEFINE F\n.ENDGLOB\n", "",
       u8"Ошибка - Неправильное использование команды |.ENDGLOB| в строке 1 позиция 9\n"},
      // TextSection.
      {".DEFINE F\n.TEXT\n.DEFINE G\n", "", u8"Ошибка - Ошибочная команда |.DEFINE| в строке 2 позиция 8\n"},
      {".DEFINE F\n.TEXT\n.VAR X\n", "", u8"Ошибка - Ошибочная команда |.VAR| в строке 2 позиция 5\n"},
      {".DEFINE F\n.TEXT\n.TEXT\n", "", u8"Ошибка - Ошибочная команда |.TEXT| в строке 2 позиция 6\n"},
      {".DEFINE F\n.TEXT\n.GLOBAL\n", "", u8"Ошибка - Ошибочная команда |.GLOBAL| в строке 2 позиция 8\n"},
      // CodeSection.
      {".DEFINE F\n.CODE\nRET\n.VAR X\n", "", u8"Ошибка - Ошибочная команда |.VAR| в строке 3 позиция 5\n"},
      {".DEFINE F\n.CODE\nRET\n.TEXT\n", "", u8"Ошибка - Ошибочная команда |.TEXT| в строке 3 позиция 6\n"},
      {".DEFINE F\n.CODE\nRET\n.code\n", "", u8"Ошибка - Ошибочная команда |.CODE| в строке 3 позиция 6\n"},
      {".DEFINE F\n.CODE\nRET\n.GLOBAL\n", "",
       u8"Ошибка - Ошибочная команда |.GLOBAL| в строке 3 позиция 8\n"},
      {".DEFINE F\n.CODE\nRET\n.ENDGLOB\n", "",
       u8"Ошибка - Ошибочная команда |.ENDGLOB| в строке 3 позиция 9\n"},
      {".DEFINE F\n.CODE\nRET\nFOO\n", "",
       u8"Ошибка - Нет такой команды или слова |FOO| в строке 3 позиция 4\n"},
      {".DEFINE F\n.CODE\nfoo bar\n", "",
       u8"Ошибка - Нет такой команды или слова |FOO| в строке 2 позиция 4\n"},
      // A tab is no blank: it starts the word.
      {".DEFINE F\n.CODE\n\tRET\n", "",
       u8"Ошибка - Нет такой команды или слова |\tRET| в строке 2 позиция 5\n"},
      // Indented by four blanks (taken at once with the line feed), by more,
      // or by four and a tab: the position counts from the word.
      {".DEFINE F\n.CODE\n    RET\n        foo bar\n", "",
       u8"Ошибка - Нет такой команды или слова |FOO| в строке 3 позиция 4\n"},
      {".DEFINE F\n.CODE\n    \n    \tRET\n", "",
       u8"Ошибка - Нет такой команды или слова |\tRET| в строке 3 позиция 5\n"},
      // GlobalBlock.
      {".GLOBAL\n.DEFINE F\n", "", u8"Ошибка - Ошибочная команда |.DEFINE| в строке 1 позиция 8\n"},
      {".GLOBAL\n.VAR\n", "", u8"Ошибка - Ошибочная команда |.VAR| в строке 1 позиция 5\n"},
      {".GLOBAL\n.TEXT\n", "", u8"Ошибка - Ошибочная команда |.TEXT| в строке 1 позиция 6\n"},
      {".GLOBAL\n.GLOBAL\n", "", u8"Ошибка - Ошибочная команда |.GLOBAL| в строке 1 позиция 8\n"},
      {".GLOBAL\n.CODE\n", "",
       u8"Ошибка - Неправильное использование команды |.CODE| в строке 1 позиция 6\n"},
  };
  for (const Case &c : cases) Check(c);
}

TEST(Parser, LegalShapes) {
  const Case cases[] = {
      {".GLOBAL COUNT, LIMIT\nLIMIT 100\nSTEP 1\n.ENDGLOB\n.DEFINE SUM A, B\n.VAR T\n.TEXT\nT 0\nZERO "
       "0\n.CODE\n"
       "LOADAL A\nNEXT: LOADAL B\n.DEFINE MAIN\n.CODE\nCALL SUM\n.END\n",
       "SUM(A,B)[T=|0|]{10 LOADAL A,11 LOADAL B} MAIN()[]{14 CALL SUM} G:COUNT G:LIMIT=|100| G:STEP=|1| "
       "$ZERO=|0|@8 NEXT@11"},
      // .ENDGLOB leaves a text section for the top level; the function keeps no code.
      {".DEFINE F\n.TEXT\nS 1\n.ENDGLOB\n.DEFINE G\n.CODE\nRET\n", "F()[]{} G()[]{6 RET} $S=|1|@2"},
      {".GLOBAL X\n.END\nFOO\n", "G:X"},
      {".DEFINE F\n.TEXT\n.END\nFOO\n", "F()[]{}"},
      {".DEFINE F\n.VAR A\n.VAR B C\n.VAR\n.TEXT\n.CODE\nRET\n.END\n", "F()[A,B,C]{6 RET}"},
      // No ".END", an open global block: no message.
      {".DEFINE F\n.CODE\nRET\n", "F()[]{2 RET}"},
      {".DEFINE F\n.CODE\n    RET\n     ret\n   RET\n    \n    L: RET\n",
       "F()[]{2 RET,3 RET,4 RET,6 RET} L@6"},
      {".GLOBAL X\nX 1\n", "G:X=|1|"},
      {"", ""},
  };
  for (const Case &c : cases) Check(c);
}

TEST(Parser, NameLists) {
  const Case cases[] = {
      {".DEFINE F\n", "F()[]{}"},
      {".DEFINE F A B,C\n", "F(A,B,C)[]{}"},
      {".DEFINE F A ,B\n", "", u8"Ошибка - отсутствует имя аргумента в строке 0 \n"},
      {".DEFINE F A, B,\n", "F(A,B)[]{}"},
      {".DEFINE F A  B   \n", "F(A,B)[]{}"},
      {".DEFINE F A,,B\n", "", u8"Ошибка - отсутствует имя аргумента в строке 0 \n"},
      {".DEFINE F ,A\n", "", u8"Ошибка - отсутствует имя аргумента в строке 0 \n"},
      {".DEFINE F,A B\n", "F,A(B)[]{}"},
      {".DEFINE F: A\n", "F:(A)[]{}"},
      {".DEFINE\n", "", u8"Ошибка - отсутствует имя функции в строке 0 \n"},
      {"\n.DEFINE   \n", "", u8"Ошибка - отсутствует имя функции в строке 1 \n"},
      {".DEFINE F A a A\n", "", u8"Ошибка - повторное объявление переменной |A| в строке 0 \n"},
      {".DEFINE F\n.CODE\nRET\n.DEFINE F\n", "", u8"Ошибка - повторное объявление функции |F| в строке 3 \n"},
      {".DEFINE F\n.CODE\nRET\n.DEFINE f\n.CODE\nRET\n", "F()[]{2 RET} f()[]{5 RET}"},
      // A local variable may bear an argument's name; its value line sets the local one.
      {".DEFINE F A\n.VAR\n.VAR A\n.TEXT\nA 1\n", "F(A)[A=|1|]{}"},
      {".DEFINE F\n.VAR X\n.VAR Y X\n", "", u8"Ошибка - повторное объявление переменной |X| в строке 2 \n"},
      {".DEFINE F\n.VAR X,\n", "F()[X]{}"},
      {".DEFINE F\n.VAR ,X\n", "", u8"Ошибка - отсутствует имя аргумента в строке 1 \n"},
      {".DEFINE F X\n.CODE\nRET\n.DEFINE G X\n.VAR X\n", "F(X)[]{2 RET} G(X)[X]{}"},
      {".GLOBAL A B,C\n.ENDGLOB\n", "G:A G:B G:C"},
      {".GLOBAL A ,B\n", "", u8"Ошибка - отсутствует имя глобальной переменной в строке 0 \n"},
      {".GLOBAL A,,\n", "", u8"Ошибка - отсутствует имя глобальной переменной в строке 0 \n"},
      {".GLOBAL A\n.ENDGLOB\n.GLOBAL B A\n", "",
       u8"Ошибка - повторное объявление глобальной переменной |A| в строке 2 \n"},
      {".GLOBAL X\nY 1\n.ENDGLOB\n.GLOBAL Y\n", "",
       u8"Ошибка - повторное объявление глобальной переменной |Y| в строке 3 \n"},
  };
  for (const Case &c : cases) Check(c);
}

// Names are looked for by walking a short list and in a hash table once the
// list grows longer: a repeat of the first, a middle or the last of n names is
// caught on either side of that length, in every list that rejects repeats.
TEST(Parser, RepeatsAreFoundInShortAndLongLists) {
  struct Form {
    const char *head;   // the lines before the names
    const char *before; // written before each name
    const char *after;  // and after it
    const char8_t *message;
  };
  const Form forms[] = {
      {".DEFINE F\n.CODE\n", "", ": RET\n", u8"Ошибка - двойная метка '%s' в строке %d \n"},
      {"", ".DEFINE ", "\n.CODE\nRET\n", u8"Ошибка - повторное объявление функции |%s| в строке %d \n"},
      {".DEFINE F\n", ".VAR ", "\n", u8"Ошибка - повторное объявление переменной |%s| в строке %d \n"},
      {"", ".GLOBAL ", "\n.ENDGLOB\n",
       u8"Ошибка - повторное объявление глобальной переменной |%s| в строке %d \n"},
  };
  for (const Form &form : forms) {
    for (const int n : {1, 8, 9, 40}) {
      for (const int repeated : {0, n / 2, n - 1}) {
        std::string source = form.head;
        const auto name_of = [](int i) { return std::string(1, 'N').append(std::to_string(i)); };
        for (int i = 0; i < n; ++i) source.append(form.before).append(name_of(i)).append(form.after);
        const int line = static_cast<int>(std::count(source.begin(), source.end(), '\n'));
        const std::string name = name_of(repeated);
        source.append(form.before).append(name).append(form.after);
        char message[200];
        std::snprintf(message, sizeof message, reinterpret_cast<const char *>(form.message), name.c_str(),
                      line);
        SCOPED_TRACE(source);
        const std::string crlf = Crlf(source.c_str());
        const Outcome outcome = Run_passes([&] { Run_up_to(crlf.c_str(), Stage::Statements); });
        EXPECT_TRUE(outcome.aborted);
        EXPECT_EQ(outcome.messages, std::vector<std::string>{Cp1251(message)});
      }
    }
  }
}

// The globals of a long block are looked for through the filter in front of
// their table: a value line finds the global named in a list (the first, a
// middle and the last) or declared by an earlier value line (one still in the
// batch of new names and one long in the table), gives a new name a global of
// its own, and a later list rejects a global that a value line declared.
TEST(Parser, LongGlobalBlocksFindEveryGlobal) {
  struct Global {
    std::string name;
    std::string value; // "-" for none
    int line;
    int value_line;
  };
  for (const int n : {9, 20, 100}) {
    SCOPED_TRACE(n);
    std::vector<Global> expected;
    std::string source = ".GLOBAL";
    for (int i = 0; i < n; ++i) {
      expected.push_back({std::string(1, 'N').append(std::to_string(i)), "-", 0, 0});
      source.append(" N").append(std::to_string(i));
    }
    source.append("\n");
    int line = 1;
    const auto value_line = [&](int global, const std::string &value) {
      source.append(expected[static_cast<std::size_t>(global)].name).append(" ").append(value).append("\n");
      expected[static_cast<std::size_t>(global)].value = value;
      expected[static_cast<std::size_t>(global)].value_line = line++;
    };
    for (const int listed : {0, n / 2, n - 1}) value_line(listed, std::to_string(listed));
    for (int i = 0; i < 40; ++i) {
      expected.push_back({std::string(1, 'V').append(std::to_string(i)), "", line, line});
      value_line(n + i, std::string("\"v").append(std::to_string(i)).append(1, '"'));
    }
    value_line(n, "1");      // declared 40 names before
    value_line(n + 38, "2"); // declared 2 names before
    const std::string crlf = Crlf(source.c_str());
    const Outcome outcome = Run_passes([&] {
      Run_up_to(crlf.c_str(), Stage::Statements);
      const quilm::GlobalArea *area = quilm::The_program().global_area;
      ASSERT_NE(area, nullptr);
      ASSERT_EQ(area->vars.count, expected.size());
      const quilm::GlobalVar *var = area->vars.head;
      for (const Global &global : expected) {
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->name, global.name);
        EXPECT_EQ(var->line, global.line) << global.name;
        EXPECT_EQ(quilm::Has_value_text(*var), global.value != "-") << global.name;
        if (global.value != "-") {
          EXPECT_EQ(var->value_text, global.value) << global.name;
          EXPECT_EQ(var->value_line, global.value_line) << global.name;
        }
        var = var->next;
      }
    });
    EXPECT_FALSE(outcome.aborted);
    for (const int declared : {n, n + 39}) {
      const std::string name = expected[static_cast<std::size_t>(declared)].name;
      const std::string repeated =
          Crlf(std::string(source).append(".ENDGLOB\n.GLOBAL X ").append(name).append("\n").c_str());
      const Outcome again = Run_passes([&] { Run_up_to(repeated.c_str(), Stage::Statements); });
      EXPECT_TRUE(again.aborted);
      char message[200];
      std::snprintf(message, sizeof message,
                    reinterpret_cast<const char *>(
                        u8"Ошибка - повторное объявление глобальной переменной |%s| в строке %d \n"),
                    name.c_str(), line + 1);
      EXPECT_EQ(again.messages, std::vector<std::string>{Cp1251(message)});
    }
  }
}

// A table of more than 2 MiB of slots takes its storage in another way (huge
// pages where the system has them): every label of a long function is found in
// it, a name that is no label is not, and a repeat of the last one is caught.
TEST(Parser, LabelsOfALargeTableAreAllFound) {
  constexpr int kCount = 140000; // past 2^17 slots at half load
  std::string source = ".DEFINE F\r\n.CODE\r\n";
  for (int i = 0; i < kCount; ++i) source.append("L").append(std::to_string(i)).append(": RET\r\n");
  Run_passes([&] {
    Run_up_to(source.c_str(), Stage::Statements);
    const quilm::Program &program = quilm::The_program();
    ASSERT_EQ(program.labels.count, static_cast<std::uint32_t>(kCount));
    ASSERT_NE(program.labels.names, nullptr);
    EXPECT_GE((program.labels.names->mask + 1) * sizeof(quilm::NameTable::Slot), std::size_t{2} << 20);
    for (int i = 0; i < kCount; ++i) {
      const std::string name = std::string(1, 'L').append(std::to_string(i));
      const quilm::LabelDef *label = quilm::Find_by_name(program.labels, name);
      ASSERT_NE(label, nullptr) << name;
      ASSERT_EQ(label->line, i + 2) << name;
    }
    EXPECT_EQ(quilm::Find_by_name(program.labels, std::string_view("L140000")), nullptr);
  });
  source.append("L").append(std::to_string(kCount - 1)).append(": RET\r\n");
  const Outcome outcome = Run_passes([&] { Run_up_to(source.c_str(), Stage::Statements); });
  EXPECT_TRUE(outcome.aborted);
  EXPECT_EQ(outcome.messages,
            std::vector<std::string>{Cp1251(u8"Ошибка - двойная метка 'L139999' в строке 140002 \n")});
}

// Every record of a program-wide list is in its table, as a search of the
// list finds it: the first record of each name, and no record twice.
template <class T> void Expect_table_complete(const quilm::List<T> &list) {
  if (list.count <= quilm::kWalkedListLength) return; // walked: no table to check
  ASSERT_NE(list.names, nullptr);
  EXPECT_EQ(list.names->used, list.count);
  for (const T *record = list.head; record != nullptr; record = record->next)
    ASSERT_EQ(quilm::Find_in_table<T>(*list.names, record->name, quilm::Hash_name(record->name)), record)
        << std::string_view(record->name);
}

// A repeated label or named value is caught at the repeat, however long ago
// the first one was recorded: the one before it, a few names back, just past
// a growth of the table, or long before; the error leaves the pass with
// every label and named value so far in the lists' tables.
TEST(Parser, RepeatsOfProgramWideNamesAtEveryDistance) {
  struct Distance {
    int count;    // names recorded before the repeat
    int repeated; // the index of the name repeated
  };
  const Distance distances[] = {{1, 0},       {8, 0},       {9, 8},       {9, 0},       {10, 9},   {17, 16},
                                {17, 1},      {24, 23},     {25, 24},     {25, 9},      {40, 30},  {40, 25},
                                {48, 47},     {49, 33},     {100, 99},    {100, 84},    {100, 83}, {100, 0},
                                {3000, 2999}, {3000, 2990}, {3000, 2983}, {3000, 1536}, {3000, 1}};
  for (const Distance &d : distances) {
    // Labels of one function, the repeat in another: label names are program-wide.
    std::string labels = ".DEFINE F\n.CODE\n";
    for (int i = 0; i < d.count; ++i) labels.append("L").append(std::to_string(i)).append(": RET\n");
    labels.append(".DEFINE G\n.CODE\nRET\nL").append(std::to_string(d.repeated)).append(": RET\nRET\n");
    char message[120];
    std::snprintf(message, sizeof message,
                  reinterpret_cast<const char *>(u8"Ошибка - двойная метка 'L%d' в строке %d \n"), d.repeated,
                  d.count + 5);
    SCOPED_TRACE(labels);
    const std::string labels_source = Crlf(labels);
    Outcome outcome = Run_passes([&] { Run_up_to(labels_source.c_str(), Stage::Statements); });
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{Cp1251(message)});
    EXPECT_EQ(quilm::The_program().labels.count, static_cast<std::uint32_t>(d.count));
    Expect_table_complete(quilm::The_program().labels);

    // Named values of one function, the repeat in another's text section.
    std::string values = ".DEFINE F\n.TEXT\n";
    for (int i = 0; i < d.count; ++i) values.append("K").append(std::to_string(i)).append(" 1\n");
    values.append(".CODE\nRET\n.DEFINE G\n.TEXT\nK").append(std::to_string(d.repeated)).append(" 2\n");
    std::snprintf(
        message, sizeof message,
        reinterpret_cast<const char *>(u8"Ошибка - повторное определение переменной в строке %d \n"),
        d.count + 6);
    SCOPED_TRACE(values);
    const std::string values_source = Crlf(values);
    outcome = Run_passes([&] { Run_up_to(values_source.c_str(), Stage::Statements); });
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{Cp1251(message)});
    EXPECT_EQ(quilm::The_program().named_values.count, static_cast<std::uint32_t>(d.count));
    Expect_table_complete(quilm::The_program().named_values);
  }
}

// A repeated function head is caught at the repeat however far back the
// first one was: in the walked list, just past the growths of its table and
// past the batch of names not yet in it. The name is checked a little after
// the head is read, but before anything behind it could be reported: an
// error among its arguments, on a later line or at the end of the text; a
// new name with the same rest reports that error. A parse without a repeat
// leaves the functions without a table (only the parse searches them), their
// names views of the source.
TEST(Parser, RepeatedFunctionsAtEveryDistance) {
  struct Distance {
    int count;    // functions before the repeat
    int repeated; // the index of the name repeated
  };
  const Distance distances[] = {{1, 0},       {8, 7},       {9, 8},       {9, 0},       {17, 16},  {17, 1},
                                {25, 24},     {25, 9},      {40, 25},     {49, 33},     {100, 84}, {100, 83},
                                {3000, 2999}, {3000, 2984}, {3000, 2983}, {3000, 1536}, {3000, 0}};
  struct Rest {
    const char *text;         // behind the head's name
    const char8_t *otherwise; // the message with a new name (null: none), at the head's line plus `line`
    int line;
  };
  const Rest rests[] = {
      {"\n", nullptr, 0},
      {"\n\n   \n", nullptr, 0}, // blank lines to the end of the text
      {" X Y,\n.CODE\nRET\n", nullptr, 0},
      {" X,,Y\n", u8"Ошибка - отсутствует имя аргумента в строке %d \n", 0},
      {" X Y X\n", u8"Ошибка - повторное объявление переменной |X| в строке %d \n", 0},
      {" A B C D E F G H I J K L A\n", u8"Ошибка - повторное объявление переменной |A| в строке %d \n", 0},
      {"\nFOO\n", u8"Ошибка - Нет такой команды |FOO| в строке %d позиция 4\n", 1},
      {"\n\n   \nM: RET\n", u8"Ошибка - метка ошибочна в строке %d \n", 3},
      {"\n.CODE\nRET\n.END\nFOO\n", nullptr, 0},
  };
  const auto functions = [](int count) {
    std::string source;
    for (int i = 0; i < count; ++i)
      source.append(".DEFINE F").append(std::to_string(i)).append(" A\n.CODE\nRET\n");
    return source;
  };
  for (const Distance &d : distances) {
    for (const Rest &rest : rests) {
      for (const bool repeat : {true, false}) {
        const std::string name = repeat ? Cat("F", std::to_string(d.repeated)) : std::string("G");
        const std::string source = Crlf(Cat(functions(d.count), ".DEFINE ", name, rest.text));
        char message[120];
        if (repeat)
          std::snprintf(
              message, sizeof message,
              reinterpret_cast<const char *>(u8"Ошибка - повторное объявление функции |%s| в строке %d \n"),
              name.c_str(), 3 * d.count);
        else if (rest.otherwise != nullptr)
          std::snprintf(message, sizeof message, reinterpret_cast<const char *>(rest.otherwise),
                        3 * d.count + rest.line);
        SCOPED_TRACE(source.substr(source.size() - std::min<std::size_t>(source.size(), 60)));
        const Outcome outcome = Run_passes([&] { Run_up_to(source.c_str(), Stage::Statements); });
        const bool fails = repeat || rest.otherwise != nullptr;
        EXPECT_EQ(outcome.aborted, fails);
        if (fails)
          EXPECT_EQ(outcome.messages, std::vector<std::string>{Cp1251(message)});
        else
          EXPECT_TRUE(outcome.messages.empty());
        EXPECT_EQ(quilm::The_program().functions.count,
                  static_cast<std::uint32_t>(d.count + (repeat ? 0 : 1)));
      }
    }
  }
  const std::string source = Crlf(functions(3000));
  Run_passes([&] {
    Run_up_to(source.c_str(), Stage::Statements);
    const quilm::Program &program = quilm::The_program();
    ASSERT_EQ(program.functions.count, 3000U);
    EXPECT_EQ(program.functions.names, nullptr);
    std::size_t at = 0;
    int i = 0;
    for (const quilm::FuncDef *function = program.functions.head; function != nullptr;
         function = function->next, ++i) {
      at = source.find(".DEFINE ", at) + 8;
      ASSERT_EQ(function->name, std::string_view(source).substr(at, function->name.size()));
      ASSERT_EQ(function->name.data(), source.c_str() + at);
      ASSERT_EQ(function->name, std::string(1, 'F').append(std::to_string(i)));
    }
  });
}

// Whatever error leaves the parse, and when none does, the labels and the
// named values recorded are all in their tables; value lines that give
// locals and arguments their values add no named value.
TEST(Parser, ProgramWideTablesCompleteHoweverTheParseEnds) {
  std::string program = ".DEFINE F A\n.VAR B\n.TEXT\n";
  for (int i = 0; i < 300; ++i) {
    program.append("K").append(std::to_string(i)).append(" 1\n");
    if (i % 7 == 0) program.append("A 2\nB 3\n");
  }
  program.append(".CODE\n");
  for (int i = 0; i < 300; ++i) program.append("L").append(std::to_string(i)).append(": RET\n");
  const int first_line = static_cast<int>(std::count(program.begin(), program.end(), '\n'));
  struct Ending {
    const char *text;
    const char8_t *message; // null: no error; else a format of the line of the error
    int line;               // the line of the error, counted from the ending's first
  };
  const Ending endings[] = {
      {"RET\n.END\n", nullptr, 0},
      {"FOO\n", u8"Ошибка - Нет такой команды или слова |FOO| в строке %d позиция 4\n", 0},
      {"X: Y: RET\n", u8"Ошибка - двойная метка в строке %d позиция 5\n", 0},
      {"PUSHC\n", u8"Ошибка - отсутствуют аргументы функции |PUSHC| в строке %d \n", 0},
      {".VAR C\n", u8"Ошибка - Ошибочная команда |.VAR| в строке %d позиция 5\n", 0},
      {".END\nM:\n", u8"Ошибка - метка ошибочна в строке %d \n", 1},
      {"L299: RET\n", u8"Ошибка - двойная метка 'L299' в строке %d \n", 0},
      {".DEFINE G\n.TEXT\nK299\n", u8"Ошибка - повторное определение переменной в строке %d \n", 2},
  };
  for (const Ending &ending : endings) {
    const std::string source = Crlf(program + ending.text);
    SCOPED_TRACE(ending.text);
    const Outcome outcome = Run_passes([&] { Run_up_to(source.c_str(), Stage::Statements); });
    EXPECT_EQ(outcome.aborted, ending.message != nullptr);
    if (ending.message != nullptr) {
      char message[120];
      std::snprintf(message, sizeof message, reinterpret_cast<const char *>(ending.message),
                    first_line + ending.line);
      EXPECT_EQ(outcome.messages, std::vector<std::string>{Cp1251(message)});
    }
    const quilm::Program &model = quilm::The_program();
    EXPECT_EQ(model.named_values.count, 300U);
    EXPECT_EQ(model.labels.count, ending.text[0] == 'X' ? 301U : 300U);
    Expect_table_complete(model.named_values);
    Expect_table_complete(model.labels);
  }
}

// An error at every line of a program of many labels and named values, so at
// every fill of the batch and just before and after each growth of the
// tables: the pass leaves with every name recorded before the error in its
// list and in the list's table.
TEST(Parser, ProgramWideTablesCompleteWhereverAnErrorStopsTheParse) {
  std::vector<std::string> lines;
  for (int f = 0; f < 4; ++f) {
    const std::string n = std::to_string(f);
    lines.push_back(".DEFINE F" + n);
    lines.push_back(".TEXT");
    for (int i = 0; i < 60; ++i) lines.push_back("K" + n + "_" + std::to_string(i) + " 1");
    lines.push_back(".CODE");
    for (int i = 0; i < 60; ++i) lines.push_back("L" + n + "_" + std::to_string(i) + ": RET");
  }
  for (std::size_t stop = 0; stop <= lines.size(); ++stop) {
    std::string source;
    std::uint32_t values = 0;
    std::uint32_t labels = 0;
    bool in_code = false;
    for (std::size_t i = 0; i < stop; ++i) {
      source.append(lines[i]).append("\r\n");
      values += lines[i][0] == 'K';
      labels += lines[i][0] == 'L';
      in_code = lines[i] == ".CODE" || (in_code && lines[i][0] == 'L');
    }
    // Two labels in a code section; a label anywhere else.
    source.append("X: Y: RET\r\n");
    char message[120];
    std::snprintf(message, sizeof message,
                  reinterpret_cast<const char *>(in_code ? u8"Ошибка - двойная метка в строке %d позиция 5\n"
                                                         : u8"Ошибка - метка ошибочна в строке %d \n"),
                  static_cast<int>(stop));
    SCOPED_TRACE(testing::Message() << "error at line " << stop);
    const Outcome outcome = Run_passes([&] { Run_up_to(source.c_str(), Stage::Statements); });
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{Cp1251(message)});
    const quilm::Program &model = quilm::The_program();
    EXPECT_EQ(model.named_values.count, values);
    EXPECT_EQ(model.labels.count, labels + (in_code ? 1 : 0)); // X is recorded before Y is refused
    Expect_table_complete(model.named_values);
    Expect_table_complete(model.labels);
  }
}

TEST(Parser, ValueLines) {
  const Case cases[] = {
      // Local before argument before named value; a later line replaces the text, blanks and all.
      {".DEFINE F A\n.VAR A\n.TEXT\nA 5\nA   6 7  \n", "F(A)[A=|6 7  |]{}"},
      {".DEFINE F A\n.TEXT\nA 5\nB\n", "F(A=|5|)[]{} $B=||@3"},
      {".DEFINE F\n.VAR n\n.TEXT\nN 1\n", "F()[n]{} $N=|1|@3"},
      {".DEFINE F\n.TEXT\nS a, b; c: d\n", "F()[]{} $S=|a, b; c: d|@2"},
      {".DEFINE F\n.TEXT\nS 1\n.CODE\nRET\n.DEFINE G\n.TEXT\nS 2\n", "",
       u8"Ошибка - повторное определение переменной в строке 7 \n"},
      {".DEFINE F\n.TEXT\nS 1\nS 1\n", "", u8"Ошибка - повторное определение переменной в строке 3 \n"},
      // The named-value check comes first: it holds even for a local variable's name.
      {".DEFINE F\n.TEXT\nS 1\n.CODE\nRET\n.DEFINE G\n.VAR S\n.TEXT\nS 2\n", "",
       u8"Ошибка - повторное определение переменной в строке 8 \n"},
      // Global value lines.
      {".GLOBAL X\nX 7\nX  8 9\n.ENDGLOB\n", "G:X=|8 9|"},
      {".GLOBAL\nX\nY \"a b\"\n.ENDGLOB\n", "G:X=|| G:Y=|\"a b\"|"},
      // A name that folds to a directive word is that directive.
      {".DEFINE F\n.TEXT\n.code 5\nRET\n", "F()[]{3 RET}"},
      {".GLOBAL\n.Text 1\n", "", u8"Ошибка - Ошибочная команда |.TEXT| в строке 1 позиция 6\n"},
      {".GLOBAL\n.endglob 1\n.DEFINE F\n.CODE\nRET\n", "F()[]{4 RET}"},
      {".DEFINE F\n.TEXT\nend 5\n", "F()[]{} $end=|5|@2"},
  };
  for (const Case &c : cases) Check(c);
}

TEST(Parser, Comments) {
  const Case cases[] = {
      {"; top\n.GLOBAL\n; glob\n.ENDGLOB\n.DEFINE F\n; header\n.TEXT\n; text\n.CODE\n; code\nRET\n;\n.END\n",
       "F()[]{10 RET}"},
      {";top\n", "", u8"Ошибка - Нет такой команды |;TOP| в строке 0 позиция 5\n"},
      {".DEFINE F\n.TEXT\n;x 5\n", "F()[]{} $;x=|5|@2"},
      {".DEFINE F\n.CODE\n;x\n", "", u8"Ошибка - Нет такой команды или слова |;X| в строке 2 позиция 3\n"},
      {".GLOBAL\n;x 1\n", "G:;x=|1|"},
  };
  for (const Case &c : cases) Check(c);
}

TEST(Parser, Labels) {
  const Case cases[] = {
      {"L:\n", "", u8"Ошибка - метка ошибочна в строке 0 \n"},
      {".DEFINE F\nL: RET\n", "", u8"Ошибка - метка ошибочна в строке 1 \n"},
      {".DEFINE F\n.TEXT\nL:\n", "", u8"Ошибка - метка ошибочна в строке 2 \n"},
      {".DEFINE F\n.TEXT\nS: 1\n", "", u8"Ошибка - метка ошибочна в строке 2 \n"},
      {".GLOBAL\nL: X 1\n", "", u8"Ошибка - метка ошибочна в строке 1 \n"},
      // After ".END" the first line with a word still meets the label check.
      {".DEFINE F\n.CODE\nRET\n.END\n\n  \nL: RET\n", "", u8"Ошибка - метка ошибочна в строке 6 \n"},
      {".DEFINE F\n.CODE\nRET\n.END\n:x\nL:\n", "", u8"Ошибка - метка ошибочна в строке 5 \n"},
      {".DEFINE F\n.CODE\nRET\n.END\nJUNK\nL: RET\n", "F()[]{2 RET}"},
      // Two labels on one line: the position after the second colon.
      {".DEFINE F\n.CODE\nA: B: RET\n", "", u8"Ошибка - двойная метка в строке 2 позиция 5\n"},
      {".DEFINE F\n.CODE\nA:  B:\n", "", u8"Ошибка - двойная метка в строке 2 позиция 6\n"},
      {".DEFINE F\n.CODE\nL: RET\n.DEFINE G\n.CODE\nL: RET\n", "",
       u8"Ошибка - двойная метка 'L' в строке 5 \n"},
      {".DEFINE F\n.CODE\nL: RET\nl: RET\n", "F()[]{2 RET,3 RET} L@2 l@3"},
      // An empty second word ended by a colon is a second label too; a colon as the
      // separator is skipped like any other character.
      {".DEFINE F\n.CODE\nA: :\n", "", u8"Ошибка - двойная метка в строке 2 позиция 4\n"},
      {".DEFINE F\n.CODE\nA::\nRET\n", "F()[]{3 RET} A@2"},
      {".DEFINE F\n.CODE\nA:\tRET\n", "F()[]{2 RET} A@2"},
      {".DEFINE F\n.CODE\nL: RET\nL: X: RET\n", "", u8"Ошибка - двойная метка 'L' в строке 3 \n"},
      // The character after the colon is skipped, whatever it is.
      {".DEFINE F\n.CODE\nL:PUSHC S\n", "",
       u8"Ошибка - Нет такой команды или слова |USHC| в строке 2 позиция 8\n"},
      {".DEFINE F\n.CODE\nL:XRET\n", "F()[]{2 RET} L@2"},
      {".DEFINE F\n.CODE\nL: ; jump here\nRET\n", "F()[]{3 RET} L@2"},
      {".DEFINE F\n.CODE\nA:\nB:   \nRET\n", "F()[]{4 RET} A@2 B@3"},
      {".DEFINE F\n.CODE\n:FOO BAR\nRET\n", "F()[]{3 RET}"},
      // The parser does not look at jump operands.
      {".DEFINE F\n.CODE\nJMP NOWHERE\n", "F()[]{2 JMP NOWHERE}"},
  };
  for (const Case &c : cases) Check(c);
}

TEST(Parser, InstructionStatements) {
  const Case cases[] = {
      {".define f a\n.Code\nloadal a\nPushC Sx\nret\nEnd\n.end\n",
       "f(a)[]{2 LOADAL a,3 PUSHC Sx,4 RET,5 END}"},
      {".DEFINE F\n.CODE\npushc\n", "", u8"Ошибка - отсутствуют аргументы функции |PUSHC| в строке 2 \n"},
      {".DEFINE F\n.CODE\nRET\nJMP    \n", "",
       u8"Ошибка - отсутствуют аргументы функции |JMP| в строке 3 \n"},
      {".DEFINE F\n.CODE\nL: call\n", "", u8"Ошибка - отсутствуют аргументы функции |CALL| в строке 2 \n"},
      // The rest of the line is ignored.
      {".DEFINE F\n.CODE\nPUSHC S extra words\nRET now\n.END trailing\nFOO\n", "F()[]{2 PUSHC S,3 RET}"},
      // An instruction without operand keeps none, whatever follows it.
      {".DEFINE F\n.CODE\nDUP    S_WORD_LONGER_THAN_SIXTEEN\nPUSHC  T\nADD ;\nRET\n",
       "F()[]{2 DUP,3 PUSHC T,4 ADD,5 RET}"},
      {".DEFINE F\n.TEXT remark\n.CODE remark\nRET\n", "F()[]{3 RET}"},
      {".DEFINE F\n.CODE\nJMP a:b,c\nCPA   -3  4\n", "F()[]{2 JMP a:b,c,3 CPA -3}"},
      // A word that begins as a directive does but names none is looked up as
      // a mnemonic; one that names a directive is that directive, after a label too.
      {".DEFINE F\n.CODE\n.ret 1\n", "",
       u8"Ошибка - Нет такой команды или слова |.RET| в строке 2 позиция 5\n"},
      {".DEFINE F\n.CODE\nL: .var\n", "", u8"Ошибка - Ошибочная команда |.VAR| в строке 2 позиция 8\n"},
      {".DEFINE F\n.CODE\nRET\n; .VAR\nL: ; x\n", "F()[]{2 RET} L@4"},
  };
  for (const Case &c : cases) Check(c);
}

// Two functions whose statements outgrow several chunks of their storage while
// labels take storage elsewhere between them: each function keeps every
// statement, in order, with its own operand.
TEST(Parser, LongCodeSectionsKeepEveryStatementInOrder) {
  constexpr int kCount = 30000;
  std::string source;
  for (const char *name : {"F", "G"}) {
    source += std::string(".DEFINE ") + name + " A\r\n.CODE\r\n";
    for (int i = 0; i < kCount; ++i)
      source += name + std::to_string(i) + ": LOADAL A\r\nJMP " + name + std::to_string(i) + "\r\n";
  }
  Run_passes([&] {
    Run_up_to(source.c_str(), Stage::Statements);
    int line = 0;
    for (const quilm::FuncDef *f = quilm::The_program().functions.head; f != nullptr; f = f->next) {
      ASSERT_EQ(f->statements.count, 2u * kCount) << f->name;
      line += 2;
      for (std::uint32_t i = 0; i < f->statements.count; ++i) {
        const quilm::InstrNode &s = f->statements.items[i];
        ASSERT_EQ(s.line, line++) << f->name << " statement " << i;
        const std::string operand = i % 2 == 0 ? "A" : std::string(f->name) + std::to_string(i / 2);
        ASSERT_EQ(quilm::Operand_text(s), operand) << f->name << " statement " << i;
      }
    }
  });
}

// An operand's size is kept in 16 bits: operands around and past that width
// keep their whole text, ended by the carriage return or by a blank and a remark.
TEST(Parser, OperandsOfEveryWidthKeepTheirText) {
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{65534}, std::size_t{65535}, std::size_t{65536}, std::size_t{100000}}) {
    for (const char *after : {"\r\n", " remark\r\n"}) {
      std::string operand(size, 'k');
      operand.back() = 'Z';
      const std::string source = ".DEFINE F\r\n.CODE\r\nPUSHC " + operand + after + "JMP x\r\n";
      Run_passes([&] {
        Run_up_to(source.c_str(), Stage::Statements);
        const quilm::FuncDef *f = quilm::The_program().functions.head;
        ASSERT_EQ(f->statements.count, 2u) << size;
        EXPECT_EQ(quilm::Operand_text(f->statements.items[0]), operand) << size << after;
        EXPECT_EQ(quilm::Operand_text(f->statements.items[1]), "x") << size << after;
      });
    }
  }
}

// Name equality compares eight bytes a step: names of every length up to past
// the word loop, equal or differing in their first, a middle or their last byte.
TEST(Parser, NamesCompareByteForByteAtEveryLength) {
  for (std::size_t n = 1; n <= 80; ++n) {
    std::string name(n, 'x');
    for (std::size_t i = 0; i < n; ++i) name[i] = static_cast<char>('a' + i % 26);
    EXPECT_TRUE(quilm::Same_name(name, std::string(name))) << n;
    for (const std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      std::string other = name;
      other[at] = static_cast<char>(other[at] ^ 0x20);
      EXPECT_FALSE(quilm::Same_name(name, other)) << n << " at " << at;
    }
    EXPECT_FALSE(quilm::Same_name(name, name + "a")) << n;
    if (n > 1) {
      EXPECT_FALSE(quilm::Same_name(name.substr(1), name.substr(0, n - 1))) << n;
    }
  }
}

} // namespace
} // namespace quilm_test
