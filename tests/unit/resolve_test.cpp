// Resolution of operands, call lists and the placing of labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "front_end/lines.h"
#include "front_end/name_hash.h"
#include "front_end/parser.h"
#include "resolve/literals.h"
#include "resolve/resolve.h"
#include "unit/capture.h"
#include "unit/model_summary.h"

namespace quilm_test {
namespace {

void Check(const Case &c) { Check_case(c, Stage::Labels, true); }

TEST(Resolve, Links) {
  const Case cases[] = {
      {".DEFINE F A\n.VAR N\n.TEXT\nN 1\nA 2\nS 3\n.CODE\nPUSHC S\nCLEAR S\nLOADAL A\nSAVEAL A\nLOADVL "
       "N\nSAVEVL N\n",
       "F(A=|2|)[N=|1|]<>{7 PUSHC c:S,8 CLEAR c:S,9 LOADAL a:A,10 SAVEAL a:A,11 LOADVL l:N,12 SAVEVL l:N} "
       "$S=|3|@5"},
      // Each kind looks in its own list only.
      {".DEFINE F A\n.VAR N\n.CODE\nPUSHC A\n", "",
       u8"Ошибка - отсутствует объявление переменной |A| в строке 3 \n"},
      {".DEFINE F A\n.VAR N\n.CODE\nCLEAR N\n", "",
       u8"Ошибка - отсутствует объявление переменной |N| в строке 3 \n"},
      {".GLOBAL X\nX 1\n.ENDGLOB\n.DEFINE F\n.CODE\nPUSHC X\n", "",
       u8"Ошибка - отсутствует объявление переменной |X| в строке 5 \n"},
      {".DEFINE F A\n.VAR N\n.CODE\nLOADAL N\n", "",
       u8"Ошибка - отсутствует объявление аргумента |N| в строке 3 \n"},
      {".DEFINE F\n.TEXT\nS 1\n.CODE\nSAVEAL S\n", "",
       u8"Ошибка - отсутствует объявление аргумента |S| в строке 4 \n"},
      {".DEFINE F A\n.CODE\nLOADVL A\n", "",
       u8"Ошибка - отсутствует объявление локальной переменной |A| в строке 2 \n"},
      {".GLOBAL X\n.ENDGLOB\n.DEFINE F\n.CODE\nSAVEVL X\n", "",
       u8"Ошибка - отсутствует объявление локальной переменной |X| в строке 4 \n"},
      {".DEFINE F\n.CODE\nJMP L\n", "", u8"Ошибка - отсутствует метка |L| в строке 2 \n"},
      {".DEFINE F\n.TEXT\nL 1\n.CODE\nJZ L\n", "", u8"Ошибка - отсутствует метка |L| в строке 4 \n"},
      // Names are case-sensitive.
      {".DEFINE F\n.TEXT\nS 1\n.CODE\nPUSHC s\n", "",
       u8"Ошибка - отсутствует объявление переменной |s| в строке 4 \n"},
      {".DEFINE F a\n.CODE\nLOADAL A\n", "", u8"Ошибка - отсутствует объявление аргумента |A| в строке 2 \n"},
      {".DEFINE F\n.VAR n\n.CODE\nLOADVL N\n", "",
       u8"Ошибка - отсутствует объявление локальной переменной |N| в строке 3 \n"},
      {".DEFINE F\n.CODE\nl: JMP L\n", "", u8"Ошибка - отсутствует метка |L| в строке 2 \n"},
      // The other function's declarations are not searched; named values and labels are program-wide.
      {".DEFINE F A\n.VAR N\n.TEXT\nS 1\n.CODE\nL: RET\n.DEFINE G\n.CODE\nPUSHC S\nJMP L\nLOADAL A\n", "",
       u8"Ошибка - отсутствует объявление аргумента |A| в строке 10 \n"},
      {".DEFINE F A\n.VAR N\n.TEXT\nS 1\n.CODE\nL: RET\n.DEFINE G\n.CODE\nPUSHC S\nJMP L\n",
       "F(A)[N]<>{5 RET} G()[]<>{8 PUSHC c:S,9 JMP L:L@5} $S=|1|@3 L@5"},
      // A named value of a blank text links to its Empty value.
      {".DEFINE F\n.TEXT\nE\n.CODE\nPUSHC E\n", "F()[]<>{4 PUSHC c:E} $E=||@2"},
  };
  for (const Case &c : cases) Check(c);
}

// Arguments, local variables and call-list entries are told apart by their
// bytes, whatever their length: names that share their first, middle or last
// bytes, or their first eight, or are a prefix of one another.
TEST(Resolve, ScopeNamesByteForByte) {
  const Case cases[] = {
      // One to three bytes: "ab" and "abb" agree in every byte they have but the length.
      {".DEFINE F a, ab, abb, aab, b\n.CODE\nLOADAL abb\nLOADAL ab\nLOADAL aab\nLOADAL a\nLOADAL b\n",
       "F(a,ab,abb,aab,b)[]<>{2 LOADAL a:abb,3 LOADAL a:ab,4 LOADAL a:aab,5 LOADAL a:a,6 LOADAL a:b}"},
      // Four to eight bytes: a difference in the middle, behind both overlapping halves.
      {".DEFINE F\n.VAR abcdefg, abcdeXg, abcdefgh, abcdXfgh\n.CODE\nLOADVL abcdeXg\nLOADVL "
       "abcdXfgh\nLOADVL abcdefg\nLOADVL abcdefgh\n",
       "F()[abcdefg,abcdeXg,abcdefgh,abcdXfgh]<>{3 LOADVL l:abcdeXg,4 LOADVL l:abcdXfgh,5 LOADVL l:abcdefg,6 "
       "LOADVL l:abcdefgh}"},
      // More than eight bytes: the first eight alike.
      {".DEFINE F\n.VAR counter_1, counter_2, counter_12\n.CODE\nSAVEVL counter_2\nSAVEVL counter_12\n",
       "F()[counter_1,counter_2,counter_12]<>{3 SAVEVL l:counter_2,4 SAVEVL l:counter_12}"},
      {".DEFINE F\n.VAR counter_1\n.CODE\nSAVEVL counter_2\n", "",
       u8"Ошибка - отсутствует объявление локальной переменной |counter_2| в строке 3 \n"},
      {".DEFINE F\n.VAR abcdefgh\n.CODE\nLOADVL abcdefg\n", "",
       u8"Ошибка - отсутствует объявление локальной переменной |abcdefg| в строке 3 \n"},
      {".DEFINE F ab\n.CODE\nLOADAL abb\n", "",
       u8"Ошибка - отсутствует объявление аргумента |abb| в строке 2 \n"},
      // Calls: each distinct name once, also when names share bytes.
      {".DEFINE F\n.CODE\nCALL ab\nCALL abb\nCALL process_a\nCALL process_b\nCALL ab\nCALL process_b\n",
       "F()[]<ab@2,abb@3,process_a@4,process_b@5>{2 CALL f:ab,3 CALL f:abb,4 CALL f:process_a,5 CALL "
       "f:process_b,6 CALL f:ab,7 CALL f:process_b}"},
  };
  for (const Case &c : cases) Check(c);
}

// Arguments, local variables and calls of every count up to one past the
// longest list that is walked, each looked up from the last to the first: a
// name must be found at its own place whatever the count, among names of one,
// two, eight and more bytes, and a name that is not there is missing.
TEST(Resolve, ScopeListsOfEveryLength) {
  auto name = [](std::size_t k) {
    const std::string number = std::to_string(k);
    switch (k % 4) {
    case 0: return std::string(k / 4 + 1, 'v');
    case 1: return Cat("v", number);
    case 2: return Cat("value_", number, std::string(8 - number.size(), '_')); // eight bytes and more
    default: return Cat("long_value_name_", number);
    }
  };
  for (std::size_t count = 1; count <= quilm::kWalkedListLength + 1; ++count) {
    std::string args;
    std::string locals;
    std::string calls;
    std::string code;
    std::string links;
    int line = 3;
    for (std::size_t k = 0; k < count; ++k) {
      const std::string separator = k == 0 ? "" : ",";
      args.append(separator).append(name(k));
      locals.append(separator).append("l").append(name(k));
    }
    for (std::size_t k = count; k-- > 0;) {
      const std::string separator = k + 1 == count ? "" : ",";
      code.append(Cat("LOADAL ", name(k), "\nLOADVL l", name(k), "\nCALL c", name(k), "\n"));
      calls.append(Cat(separator, "c", name(k), "@", std::to_string(line + 2)));
      links.append(Cat(separator, std::to_string(line), " LOADAL a:", name(k), ",", std::to_string(line + 1),
                       " LOADVL l:l", name(k), ",", std::to_string(line + 2), " CALL f:c", name(k)));
      line += 3;
    }
    std::string declarations = Cat(".DEFINE F ", args, "\n.VAR ", locals, "\n.CODE\n");
    SCOPED_TRACE(count);
    const std::string summary = Cat("F(", args, ")[", locals, "]<", calls, ">{", links, "}");
    Check({Cat(declarations, code).c_str(), summary.c_str()});
    // The next name of the sequence is in none of the lists.
    const std::string missing = name(count);
    const std::string error = Cat("Ошибка - отсутствует объявление аргумента |", missing, "| в строке 3 \n");
    Check({Cat(declarations, "LOADAL ", missing, "\n").c_str(), "",
           reinterpret_cast<const char8_t *>(error.c_str())});
    const std::string local_error =
        Cat("Ошибка - отсутствует объявление локальной переменной |l", missing, "| в строке 3 \n");
    Check({Cat(declarations, "LOADVL l", missing, "\n").c_str(), "",
           reinterpret_cast<const char8_t *>(local_error.c_str())});
  }
}

// Of two missing names the one first in program order is reported, whatever
// the kinds of the two operands and however far apart they stand: next to
// each other, in one run of statements of every kind, or either side of the
// end of a run; with the program-wide names in lists short enough to walk and
// in tables.
TEST(Resolve, FirstMissingNameInProgramOrder) {
  struct Kind {
    const char *instruction;
    const char8_t *message; // up to the name
  };
  const Kind kinds[] = {
      {"PUSHC", u8"Ошибка - отсутствует объявление переменной |"},
      {"LOADAL", u8"Ошибка - отсутствует объявление аргумента |"},
      {"JMP", u8"Ошибка - отсутствует метка |"},
      {"LOADVL", u8"Ошибка - отсутствует объявление локальной переменной |"},
  };
  const char *const fillers[] = {"LOADAL A", "LOADVL N", "PUSHC K0", "JZ L0", "CALL G", "SETIF 1", "ADD"};
  for (const int names : {1, 12}) {
    std::string head = ".DEFINE F A\n.VAR N\n.TEXT\n";
    for (int i = 0; i < names; ++i) head.append(Cat("K", std::to_string(i), " ", std::to_string(i), "\n"));
    head.append(".CODE\n");
    for (int i = 0; i < names; ++i) head.append(Cat("L", std::to_string(i), ": RET\n"));
    const int head_lines = static_cast<int>(std::count(head.begin(), head.end(), '\n'));
    for (const Kind &first : kinds)
      for (const Kind &second : kinds)
        for (const int at : {0, 5, 31, 32, 45})
          for (const int gap : {1, 2, 26, 27, 31, 32, 33, 64}) {
            std::string code;
            for (int i = 0; i < at + gap + 3; ++i) {
              const char *statement = fillers[static_cast<std::size_t>(i) % std::size(fillers)];
              if (i == at)
                code.append(Cat(first.instruction, " missing_first\n"));
              else if (i == at + gap)
                code.append(Cat(second.instruction, " missing_second\n"));
              else
                code.append(Cat(statement, "\n"));
            }
            const std::string source = Cat(head, code, ".DEFINE G\n.CODE\nRET\n");
            const std::string error = Cat(reinterpret_cast<const char *>(first.message),
                                          "missing_first| в строке ", std::to_string(head_lines + at), " \n");
            SCOPED_TRACE(Cat(first.instruction, " ", second.instruction, " at ", std::to_string(at), " gap ",
                             std::to_string(gap)));
            Check({source.c_str(), "", reinterpret_cast<const char8_t *>(error.c_str())});
          }
  }
}

// Functions of every length up to past three runs of statements, each
// statement of one of the kinds in turn: every operand is linked, however the
// runs fall, with the program-wide names in lists short enough to walk and
// in tables; the call list has its one entry from the first call.
TEST(Resolve, EveryStatementOfLongFunctionsLinked) {
  struct Filler {
    const char *statement;
    const char *link; // as Model_summary shows it
  };
  const Filler fillers[] = {{"LOADAL A", "LOADAL a:A"},
                            {"LOADVL N", "LOADVL l:N"},
                            {"PUSHC K0", "PUSHC c:K0"},
                            {"JZ L0", "JZ L:L0@"},
                            {"CALL G", "CALL f:G"},
                            {"SETIF 1", "SETIF n:1"},
                            {"ADD", "ADD"}};
  for (const int names : {1, 12})
    for (const int length : {1, 31, 32, 33, 63, 64, 65, 100}) {
      std::string source = ".DEFINE F A\n.VAR N\n.TEXT\n";
      std::string values;
      std::string labels;
      for (int i = 0; i < names; ++i) {
        source.append(Cat("K", std::to_string(i), " ", std::to_string(i), "\n"));
        values.append(Cat(" $K", std::to_string(i), "=|", std::to_string(i), "|@", std::to_string(3 + i)));
      }
      source.append(".CODE\n");
      int line = 4 + names;
      std::string links;
      for (int i = 0; i < names; ++i) {
        source.append(Cat("L", std::to_string(i), ": RET\n"));
        links.append(Cat(i == 0 ? "" : ",", std::to_string(line), " RET"));
        labels.append(Cat(" L", std::to_string(i), "@", std::to_string(line)));
        ++line;
      }
      const std::string label_line = std::to_string(4 + names);
      int first_call = -1;
      for (int i = 0; i < length; ++i, ++line) {
        const Filler &filler = fillers[static_cast<std::size_t>(i) % std::size(fillers)];
        source.append(Cat(filler.statement, "\n"));
        links.append(Cat(",", std::to_string(line), " ", filler.link));
        if (std::string_view(filler.statement).starts_with("JZ")) links.append(label_line);
        if (std::string_view(filler.statement).starts_with("CALL") && first_call < 0) first_call = line;
      }
      const std::string calls = first_call < 0 ? "" : Cat("G@", std::to_string(first_call));
      const std::string summary = Cat("F(A)[N]<", calls, ">{", links, "}", values, labels);
      SCOPED_TRACE(Cat(std::to_string(names), " names, ", std::to_string(length), " statements"));
      Check({source.c_str(), summary.c_str()});
    }
}

TEST(Resolve, FunctionsWithoutCode) {
  const Case cases[] = {
      {".DEFINE F\n.CODE\nRET\n.DEFINE G\n.CODE\n.DEFINE H\n.CODE\nRET\n", "",
       u8"Ошибка - отсутствует код в функции |G| \n"},
      {".DEFINE F\n.TEXT\n.END\n", "", u8"Ошибка - отсутствует код в функции |F| \n"},
      // The function listed first is resolved first.
      {".DEFINE F\n.CODE\nPUSHC NONE\n.DEFINE G\n.CODE\n", "",
       u8"Ошибка - отсутствует объявление переменной |NONE| в строке 2 \n"},
      // A function without code stops resolution before any later function is looked at.
      {".DEFINE F\n.CODE\nRET\n.DEFINE G\n.CODE\n.DEFINE H\n.CODE\nPUSHC NONE\n", "",
       u8"Ошибка - отсутствует код в функции |G| \n"},
  };
  for (const Case &c : cases) Check(c);
}

TEST(Resolve, CallLists) {
  const Case cases[] = {
      // One entry per distinct name, in order of first call, with the first call's line;
      // per function; undefined callees and the function itself need no declaration.
      {".DEFINE F\n.CODE\nCALL G\nCALL H\nCALL G\n.DEFINE G\n.CODE\nCALL G\nCALL UNDEFINED\nCALL H\nCALL h\n",
       "F()[]<G@2,H@3>{2 CALL f:G,3 CALL f:H,4 CALL f:G} "
       "G()[]<G@7,UNDEFINED@8,H@9,h@10>{7 CALL f:G,8 CALL f:UNDEFINED,9 CALL f:H,10 CALL f:h}"},
      {".DEFINE F\n.CODE\nRET\n", "F()[]<>{2 RET}"},
      // Eight entries are searched as a short list; the ninth gives the list its table
      // of names, which then finds the earlier entries and the new ones alike.
      {".DEFINE F\n.CODE\nCALL C1\nCALL C2\nCALL C3\nCALL C4\nCALL C5\nCALL C6\nCALL C7\nCALL C8\n"
       "CALL C1\nCALL C9\nCALL C8\nCALL C10\nCALL C9\n",
       "F()[]<C1@2,C2@3,C3@4,C4@5,C5@6,C6@7,C7@8,C8@9,C9@11,C10@13>{2 CALL f:C1,3 CALL f:C2,4 CALL f:C3,"
       "5 CALL f:C4,6 CALL f:C5,7 CALL f:C6,8 CALL f:C7,9 CALL f:C8,10 CALL f:C1,11 CALL f:C9,12 CALL f:C8,"
       "13 CALL f:C10,14 CALL f:C9}"},
  };
  for (const Case &c : cases) Check(c);
}

// An operand on the text's last line, too close to the text's end for the
// eight bytes from its first to be read, is looked up as any other: found in
// its list among names that share its first bytes, or missing.
TEST(Resolve, ScopeOperandsEndingTheText) {
  for (std::size_t length = 1; length <= 9; ++length) {
    const std::string word(length, 'v');
    const std::string longer = word + "v";
    const std::string error =
        Cat("Ошибка - отсутствует объявление локальной переменной |", word, "| в строке 4 \n");
    SCOPED_TRACE(length);
    Check({Cat(".DEFINE F ", longer, ",", word, "\n.CODE\nLOADAL ", word, "\n").c_str(),
           Cat("F(", longer, ",", word, ")[]<>{2 LOADAL a:", word, "}").c_str()});
    Check({Cat(".DEFINE F\n.VAR ", longer, "\n.CODE\nCALL ", word, "\nLOADVL ", word, "\n").c_str(), "",
           reinterpret_cast<const char8_t *>(error.c_str())});
  }
}

// A call list is searched as a short list up to sixteen entries and in its
// table of names past them: for every count around that length, each name
// called again from the last to the first finds its one entry, among names
// of one to seven bytes and of more.
TEST(Resolve, CallListsAroundTheirTable) {
  auto name = [](int k) {
    return k % 2 == 0 ? Cat("c", std::to_string(k)) : Cat("callee_number_", std::to_string(k));
  };
  for (const int count : {8, 9, 15, 16, 17, 18, 31, 32, 33, 100}) {
    std::string source = ".DEFINE F\n.CODE\n";
    std::string calls;
    std::string links;
    int line = 2;
    for (int k = 0; k < count; ++k, ++line) {
      source.append(Cat("CALL ", name(k), "\n"));
      calls.append(Cat(k == 0 ? "" : ",", name(k), "@", std::to_string(line)));
      links.append(Cat(k == 0 ? "" : ",", std::to_string(line), " CALL f:", name(k)));
    }
    for (int k = count; k-- > 0; ++line) {
      source.append(Cat("CALL ", name(k), "\n"));
      links.append(Cat(",", std::to_string(line), " CALL f:", name(k)));
    }
    SCOPED_TRACE(count);
    Check({source.c_str(), Cat("F()[]<", calls, ">{", links, "}").c_str()});
  }
}

TEST(Resolve, NumberWords) {
  EXPECT_EQ(quilm::Read_number("-3"), -3);
  EXPECT_EQ(quilm::Read_number("+7"), 7);
  EXPECT_EQ(quilm::Read_number("12abc"), 12);
  EXPECT_EQ(quilm::Read_number("abc"), 0);
  EXPECT_EQ(quilm::Read_number("4294967295"), -1);
  EXPECT_EQ(quilm::Read_number("2147483648"), -2147483647 - 1);
  EXPECT_EQ(quilm::Read_number("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(quilm::Read_number("4294967296"), 0);
  EXPECT_EQ(quilm::Read_number("\t 5"), 5);
  EXPECT_EQ(quilm::Read_number("-"), 0);
  EXPECT_EQ(quilm::Read_number("--3"), 0);
  EXPECT_EQ(quilm::Read_number("007"), 7);
  // Through the passes, for every instruction of kind Number.
  Check(
      {".DEFINE F\n.CODE\nCPA -3\nSETIF +7\nGETIF 12abc\nCALLI abc\nBREAK 4294967295\nCPA "
       "2147483648\nSETIFN\n",
       "F()[]<>{2 CPA n:-3,3 SETIF n:7,4 GETIF n:12,5 CALLI n:0,6 BREAK n:-1,7 CPA n:-2147483648,8 SETIFN}"});
}

TEST(Resolve, LabelPlacement) {
  const Case cases[] = {
      // Alone before a statement, past blank lines and comments: the statement's line.
      {".DEFINE F\n.CODE\nRET\nL:\n\n; remark\n\nEND\nJMP L\n", "F()[]<>{2 RET,7 END,8 JMP L:L@7} L@7"},
      // On a statement's line: kept.
      {".DEFINE F\n.CODE\nRET\nL: END\nJMP L\n", "F()[]<>{2 RET,3 END,4 JMP L:L@3} L@3"},
      // Two labels on consecutive lines before one statement.
      {".DEFINE F\n.CODE\nA:\nB:\nRET\nJMP A\nJMP B\n", "F()[]<>{4 RET,5 JMP L:A@4,6 JMP L:B@4} A@4 B@4"},
      // Between functions: the next function's first statement.
      {".DEFINE F\n.CODE\nRET\nL:\n.DEFINE G\n.VAR X\n.CODE\nEND\nJMP L\n",
       "F()[]<>{2 RET} G()[X]<>{7 END,8 JMP L:L@7} L@7"},
      // The same where the next function has more statements than the
      // label's own had before it.
      {".DEFINE F\n.CODE\nRET\nRET\nL:\n.DEFINE G\n.CODE\nEND\nEND\nEND\nJMP L\n",
       "F()[]<>{2 RET,3 RET} G()[]<>{7 END,8 END,9 END,10 JMP L:L@7} L@7"},
      // Behind the last statement of the program: kept.
      {".DEFINE F\n.CODE\nJMP L\nRET\nL:\n.END\n", "F()[]<>{2 JMP L:L@4,3 RET} L@4"},
      {".DEFINE F\n.CODE\nJMP A\nA:\nB: RET\nC:\n", "F()[]<>{2 JMP L:A@4,4 RET} A@4 B@4 C@5"},
  };
  for (const Case &c : cases) Check(c);
}

// Runs of statements and labels of every length up to 70, in several
// functions (one without labels, one with labels before its code only), with
// remarks between, so that a label may lie next to the last one placed, far
// behind it, between functions, past functions that hold none, or behind the
// program: each takes the line of the first statement at or after its own,
// found here by walking the lines.
TEST(Resolve, LabelPlacementAtEveryDistance) {
  std::string source;
  std::vector<bool> is_statement;       // per source line
  std::vector<std::size_t> label_lines; // in source order
  auto line = [&](const std::string &text, bool statement, bool label) {
    if (label) label_lines.push_back(is_statement.size());
    source.append(text).append("\n");
    is_statement.push_back(statement);
  };
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t bound) {
    seed = seed * 1103515245U + 12345U;
    return (seed >> 16) % bound;
  };
  for (int function = 0; function < 8; ++function) {
    line(Cat(".DEFINE F", std::to_string(function)), false, false);
    line(".CODE", false, false);
    const bool labelled = function != 3;
    if (function == 5) line(Cat("L", std::to_string(label_lines.size()), ":"), false, true);
    for (int run = 0; run < 12; ++run) {
      for (std::uint32_t i = next(71); i > 0; --i) {
        line("RET", true, false);
        if (next(8) == 0) line("; remark", false, false);
      }
      if (!labelled || function == 5) continue;
      for (std::uint32_t i = next(4); i > 0; --i)
        line(Cat("L", std::to_string(label_lines.size()), ":"), false, true);
      if (next(2) == 0) line(Cat("L", std::to_string(label_lines.size()), ": END"), true, true);
    }
  }
  line("LAST:", false, true);
  std::string wanted;
  for (const std::size_t at : label_lines) {
    std::size_t placed = at;
    while (placed < is_statement.size() && !is_statement[placed]) ++placed;
    wanted.append(std::to_string(placed < is_statement.size() ? placed : at)).append(" ");
  }
  const std::string text = Crlf(source);
  const Outcome outcome = Run_passes([&] { Run_up_to(text.c_str(), Stage::Labels); });
  ASSERT_FALSE(outcome.aborted);
  std::string got;
  for (const quilm::LabelDef *label = quilm::The_program().labels.head; label != nullptr; label = label->next)
    got.append(std::to_string(label->line)).append(" ");
  EXPECT_EQ(got, wanted);
}

// A label's record keeps where its name begins, and the name runs up to the
// colon of its definition: a jump finds a label of any length by its bytes,
// and an operand that goes on past them (the colon itself too), stops short
// of them or differs in the last of them names no label.
TEST(Resolve, LabelNamesRunToTheirColon) {
  constexpr std::size_t kLengths[] = {1, 7, 8, 9, 16, 64, 65, 200};
  for (const std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name.push_back("Lab._9x$"[i % 8]);
    const std::string summary = "F()[]<>{2 RET,3 JMP L:" + name + "@2} " + name + "@2";
    const std::string found = ".DEFINE F\n.CODE\n" + name + ": RET\nJMP " + name + "\n";
    Check({found.c_str(), summary.c_str()});
    if (length > 65) continue; // the messages below stay whole
    std::string last_changed = name;
    last_changed.back() = 'Q';
    for (const std::string &operand : {name + ":", name + "x", name.substr(0, length - 1), last_changed}) {
      if (operand.empty()) continue;
      const std::string source = ".DEFINE F\n.CODE\n" + name + ": RET\nJMP " + operand + "\n";
      const std::string message = reinterpret_cast<const char *>(u8"Ошибка - отсутствует метка |") + operand +
                                  reinterpret_cast<const char *>(u8"| в строке 3 \n");
      const std::u8string error(message.begin(), message.end());
      Check({source.c_str(), "", error.c_str()});
    }
  }
}

// Two names of `digits` digits behind `head`, of one size and one hash: the
// first such pair of the numbers counted from 0.
std::pair<std::string, std::string> Colliding_names(const std::string &head, int digits) {
  std::unordered_map<std::uint32_t, std::string> seen;
  for (std::uint32_t i = 0;; ++i) {
    std::string number = std::to_string(i);
    const std::string name =
        head + std::string(static_cast<std::size_t>(digits) - number.size(), '0') + number;
    const auto [at, fresh] = seen.emplace(quilm::Hash_name(name), name);
    if (!fresh) return {at->second, name};
  }
}

// Past eight labels the jumps search the program's table of label names,
// which keeps each name's size and hash: a name of another label's size and
// hash is found by its own bytes, beside names that are prefixes of one
// another; an operand of a label's size and hash that differs from it, or
// that runs one byte past a label, names none.
TEST(Resolve, LabelNamesFoundInTheirTable) {
  const std::string letters = "abcdefghijklmnopqrstu";
  std::vector<std::string> names;
  for (std::size_t n = 1; n <= 20; ++n) names.push_back(letters.substr(0, n));
  std::vector<std::string> others; // of the same size and hash as a label
  for (const auto &[head, digits] : {std::pair<std::string, int>{"q", 6}, {"lab", 7}}) {
    const auto [label, other] = Colliding_names(head, digits);
    ASSERT_EQ(label.size(), other.size());
    names.push_back(label);
    others.push_back(other);
  }
  auto program = [](const std::vector<std::string> &labels) {
    std::string source = ".DEFINE F\n.CODE\n";
    std::string statements;
    std::string placed;
    const std::size_t count = labels.size();
    for (std::size_t i = 0; i < count; ++i) {
      source.append(labels[i]).append(": RET\n");
      statements.append(std::to_string(2 + i)).append(" RET,");
      placed.append(" ").append(labels[i]).append("@").append(std::to_string(2 + i));
    }
    for (std::size_t i = 0; i < count; ++i) {
      source.append("JMP ").append(labels[i]).append("\n");
      statements.append(std::to_string(2 + count + i)).append(" JMP L:").append(labels[i]).append("@");
      statements.append(std::to_string(2 + i)).append(i + 1 < count ? "," : "");
    }
    return std::pair<std::string, std::string>{source, "F()[]<>{" + statements + "}" + placed};
  };
  const auto [source, summary] = program(names);
  Check({source.c_str(), summary.c_str()});
  std::vector<std::string> both = names;
  both.insert(both.end(), others.begin(), others.end());
  const auto [source_of_both, summary_of_both] = program(both);
  Check({source_of_both.c_str(), summary_of_both.c_str()});
  std::vector<std::string> missing = others;
  missing.push_back(letters);
  for (const std::string &operand : missing) {
    SCOPED_TRACE(operand);
    const std::string text = source + "JMP " + operand + "\n";
    const std::string message = reinterpret_cast<const char *>(u8"Ошибка - отсутствует метка |") + operand +
                                reinterpret_cast<const char *>(u8"| в строке ") +
                                std::to_string(2 + 2 * names.size()) + " \n";
    const std::u8string error(message.begin(), message.end());
    Check({text.c_str(), "", error.c_str()});
  }
}

// Placing gives back the table of label names, which nothing reads after
// resolution: a list short enough to be walked never had one, a long one had
// it until then. Every label keeps its name and stays found, by a walk.
TEST(Resolve, LabelNamesGivenBackByPlacement) {
  for (const int count : {3, 100}) {
    SCOPED_TRACE(count);
    std::string source = ".DEFINE F\n.CODE\n";
    for (int i = 0; i < count; ++i) source.append("L").append(std::to_string(i)).append(":\nJMP L0\n");
    source.append("RET\n");
    const std::string text = Crlf(source);
    const quilm::Program &program = quilm::The_program();
    ASSERT_FALSE(Run_passes([&] {
                   Run_up_to(text.c_str(), Stage::Operands);
                   EXPECT_EQ(program.labels.names != nullptr, count > 8);
                 }).aborted);
    ASSERT_FALSE(Run_passes([&] {
                   Run_up_to(text.c_str(), Stage::Labels);
                   EXPECT_EQ(program.labels.names, nullptr);
                   ASSERT_EQ(program.labels.count, static_cast<std::uint32_t>(count));
                   for (int i = 0; i < count; ++i) {
                     const std::string name = std::string(1, 'L').append(std::to_string(i));
                     const quilm::LabelDef *label = quilm::Find_by_name(program.labels, name);
                     ASSERT_NE(label, nullptr) << name;
                     EXPECT_EQ(std::string_view(label->name), name);
                     EXPECT_EQ(label->line, 2 * i + 3) << name;
                   }
                 }).aborted);
  }
}

// A message longer than its buffer is cut to 199 bytes, the last of them its
// line end.
std::string Cut_message(const std::string &text) {
  return text.size() <= 199 ? text : text.substr(0, 198) + "\n";
}

// An operand of kLongOperand bytes or more keeps that as its size. Before
// resolution its text is found again in the source; once linked, among
// statements of every kind before and behind it in its block, its record's
// name is the whole operand, and a name that is missing is reported from its
// first bytes (its link, written over its text, is null).
TEST(Resolve, LongOperandsBeforeAndAfterResolution) {
  enum class Where { Argument, Local, Value, Label, Nowhere };
  struct Kind {
    const char *instruction;
    Where declared;
    const char8_t *missing; // the message up to the name; null for a call, which needs no declaration
  };
  const Kind kinds[] = {
      {"LOADAL", Where::Argument, u8"Ошибка - отсутствует объявление аргумента |"},
      {"SAVEVL", Where::Local, u8"Ошибка - отсутствует объявление локальной переменной |"},
      {"PUSHC", Where::Value, u8"Ошибка - отсутствует объявление переменной |"},
      {"JMP", Where::Label, u8"Ошибка - отсутствует метка |"},
      {"CALL", Where::Nowhere, nullptr},
  };
  const char *const fillers = "LOADAL A\nLOADVL N\nPUSHC K\nJZ L\nCALL G\nSETIF 1\nADD\n";
  constexpr std::uint32_t kAt = 8; // the long operand's statement, behind "L: NOP" and the fillers
  for (const std::size_t size :
       {std::size_t{65534}, std::size_t{65535}, std::size_t{65536}, std::size_t{100000}})
    for (const Kind &kind : kinds)
      for (const bool declare : {true, false}) {
        if (!declare && kind.missing == nullptr) continue;
        std::string name(size, 'n');
        for (std::size_t i = 0; i < size; i += 7) name[i] = static_cast<char>('a' + i % 26);
        name.back() = 'Z';
        const std::string source =
            Crlf(Cat(".DEFINE F A", declare && kind.declared == Where::Argument ? Cat(", ", name) : "",
                     "\n.VAR N", declare && kind.declared == Where::Local ? Cat(", ", name) : "",
                     "\n.TEXT\nK 1\n", declare && kind.declared == Where::Value ? Cat(name, " 2\n") : "",
                     ".CODE\nL: NOP\n", fillers, kind.instruction, " ", name, " remark\n", fillers,
                     declare && kind.declared == Where::Label ? Cat(name, ": NOP\n") : "",
                     "RET\n.DEFINE G\n.CODE\nRET\n"));
        SCOPED_TRACE(Cat(kind.instruction, " ", std::to_string(size), declare ? "" : " missing"));
        EXPECT_FALSE(Run_passes([&] {
                       Run_up_to(source.c_str(), Stage::Statements);
                       const quilm::InstrNode &s = quilm::The_program().functions.head->statements.items[kAt];
                       EXPECT_EQ(s.operand_size, std::min<std::size_t>(size, quilm::kLongOperand));
                       EXPECT_EQ(quilm::Operand_text(s), name);
                     }).aborted);
        const Outcome outcome = Run_passes([&] { Run_up_to(source.c_str(), Stage::Labels); });
        if (!declare) {
          const std::string expected = Cut_message(
              Cp1251(Cat(reinterpret_cast<const char *>(kind.missing), name, "| в строке 13 \n")));
          EXPECT_TRUE(outcome.aborted);
          EXPECT_EQ(outcome.messages, std::vector<std::string>{expected});
          continue;
        }
        ASSERT_FALSE(outcome.aborted);
        const quilm::InstrNode &s = quilm::The_program().functions.head->statements.items[kAt];
        EXPECT_EQ(s.operand_size, std::min<std::size_t>(size, quilm::kLongOperand));
        std::string_view linked;
        switch (kind.declared) {
        case Where::Label: linked = s.label->name; break;
        case Where::Nowhere: linked = s.call->name; break;
        default: linked = s.target->name; break;
        }
        EXPECT_EQ(linked, name);
        // The fillers on either side are linked as ever.
        EXPECT_EQ(Link(quilm::The_program().functions.head->statements.items[kAt - 2]), "n:1");
        EXPECT_EQ(Link(quilm::The_program().functions.head->statements.items[kAt + 1]), "a:A");
      }
}

TEST(Resolve, InstructionWithoutOperandGetsNothing) {
  const std::string source = Crlf(".DEFINE F\n.CODE\nRET\n");
  Run_passes([&] {
    Run_up_to(source.c_str(), Stage::Operands);
    const quilm::InstrNode &node = quilm::The_program().functions.head->statements.items[0];
    // No operand, and the shared slot of the links left as the parser made it.
    EXPECT_EQ(node.operand, nullptr);
    EXPECT_EQ(quilm::Operand_text(node), "");
    EXPECT_EQ(node.label, nullptr);
  });
}

} // namespace
} // namespace quilm_test
