// The literal reader and the literal pass.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <pthread.h>
#include <string>

#include "front_end/lines.h"
#include "front_end/parser.h"
#include "interface/dumps.h"
#include "resolve/literals.h"
#include "resolve/resolve.h"
#include "unit/capture.h"
#include "unit/model_summary.h"

namespace quilm_test {
namespace {

using quilm::ConstType;

struct Read {
  Outcome outcome;
  ConstType type = ConstType::Empty;
  std::int32_t integer = 0;
  double real = 0.0;
  std::string text;
};

Read Read_text(const std::string &text) {
  Read read;
  read.outcome = Run_passes([&] {
    const quilm::ConstValue *value = quilm::Read_literal(text);
    read.type = value->type;
    read.integer = value->integer;
    read.real = value->real;
    // Only a text type has a text; the other types keep none.
    const std::string_view kept = value->type >= ConstType::String ? value->Text() : std::string_view();
    read.text = std::string(kept);
    if (!kept.empty()) {
      EXPECT_EQ(kept.data()[kept.size()], '\0');
    }
  });
  return read;
}

const char8_t kErrorA[] = u8"Ошибка - список неопознан!(3)\n";
const char8_t kErrorB[] = u8"Ошибка - тип неопознан!\n";
const char8_t kErrorC[] = u8"Ошибка - список не опознан(1)!\n";
const char8_t kErrorD[] = u8"Ошибка - список неопределен!\n";
const char8_t kErrorE[] = u8"Ошибка - кортеж неопределен!\n";

std::string Message(const char8_t *utf8) { return Cp1251(reinterpret_cast<const char *>(utf8)); }

TEST(Literals, LiteralTable) {
  struct Case {
    std::string text;
    ConstType type;
    std::int32_t integer;
    double real;
    std::string payload; // the text of String, Symbol, List and Tuple
    const char8_t *error;
  };
  using T = ConstType;
  auto I = [](std::string text, std::int32_t n) {
    return Case{std::move(text), T::Integer, n, 0.0, {}, nullptr};
  };
  auto F = [](std::string text, double x) { return Case{std::move(text), T::Float, 0, x, {}, nullptr}; };
  auto X = [](std::string text, T type, std::string payload) {
    return Case{std::move(text), type, 0, 0.0, std::move(payload), nullptr};
  };
  auto E = [](std::string text, const char8_t *error) {
    return Case{std::move(text), T::Empty, 0, 0.0, {}, error};
  };
  const Case cases[] = {
      I("42", 42),
      I("  42  rest of line", 42),
      I("007", 7),
      I("4294967295", -1),
      I("2147483648", -2147483647 - 1),
      I("4294967296", 0),
      X("-5", T::Symbol, "-5"),
      X("+5", T::Symbol, "+5"),
      F("3.25", 3.25),
      F(".5", 0.5),
      F("5.", 5.0),
      F("1.2.3", 1.2),
      F("-1.5", -1.5),
      F("abc.5", 0.0),
      F("1e5.0", 100000.0),
      F(".", 0.0),
      F("0x1.8", 0.0),
      F("1.5 tail", 1.5),
      F("\t.5", 0.5), // the tab is kept, then skipped as white space
      F("\n.5", 0.5),
      F("1.5e.", 1.5), // an exponent needs digits
      F("1.5e+.", 1.5),
      F("-.5e-1.", -0.05),
      F("+.5", 0.5),
      F("--1.5", 0.0),
      F("+-1.", 0.0),
      F("1..5", 1.0),
      F("1e+5.", 100000.0),
      F("00012.50", 12.5),
      F("0.1", 0.1),
      F("123456789012345678901234567890.", 1.2345678901234568e29),
      X("1e5", T::Symbol, "1e5"),
      X("1.5e3", T::Symbol, "1.5e3"),
      X("abc.def", T::Symbol, "abc.def"),
      X("5\t6", T::Symbol, "5\t6"),
      X("abc", T::Symbol, "abc"),
      X("'q'", T::Symbol, "'q'"),
      X("\xcf\xf0\xe8", T::Symbol, "\xcf\xf0\xe8"), // Cyrillic letters are other
      X("\"hello world\"", T::String, "hello world"),
      X("\"\"", T::String, ""),
      X("\"unterminated", T::String, "unterminated"),
      X("\"a\" b", T::String, "a"),
      X("12\"ab\"cd", T::String, "12ab"),
      X("  \"(x] [y)\"", T::String, "(x] [y)"),
      X("(1 2 (3 4))", T::List, "(1 2 (3 4))"),
      X("(a [b c] d)", T::List, "(a [b c] d)"),
      X("[1 (2 3]", T::Tuple, "[1 (2 3]"),
      X("[a [b] c]", T::Tuple, "[a [b] c]"),
      X("()", T::List, "()"),
      X("[]", T::Tuple, "[]"),
      X("(1 2) tail", T::List, "(1 2)"),
      X("(1 \"a\" 2)", T::String, "(1 a"),
      X("[1 \"a b", T::String, "[1 a b"),
      X("", T::Empty, ""),
      X("    ", T::Empty, ""),
      E("(1 2", kErrorD),
      E("(1 ]", kErrorD),
      E("[1 2", kErrorE),
      E("[1 )", kErrorE),
      E("x(1)", kErrorC),
      E("5(", kErrorC),
      E("1.5(", kErrorC),
      E(")", kErrorA),
      E("5)", kErrorA),
      E("x)", kErrorA),
      E("x[1]", kErrorB),
      E("]", kErrorB),
      E("5]", kErrorB),
      E(".5[", kErrorB),
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("text |" + c.text + "|");
    const Read read = Read_text(c.text);
    if (c.error != nullptr) {
      EXPECT_TRUE(read.outcome.aborted);
      EXPECT_EQ(read.outcome.messages, std::vector<std::string>{Message(c.error)});
      continue;
    }
    EXPECT_FALSE(read.outcome.aborted);
    EXPECT_TRUE(read.outcome.messages.empty());
    EXPECT_EQ(read.type, c.type);
    switch (c.type) {
    case T::Integer: EXPECT_EQ(read.integer, c.integer); break;
    case T::Float: EXPECT_DOUBLE_EQ(read.real, c.real); break;
    case T::Empty: break;
    default: EXPECT_EQ(read.text, c.payload); break;
    }
  }
}

TEST(Literals, SpecialFloats) {
  EXPECT_TRUE(std::isinf(Read_text("inf.").real));
  EXPECT_TRUE(std::isinf(Read_text("Infinity.").real));
  EXPECT_LT(Read_text("-inf.").real, 0.0);
  EXPECT_TRUE(std::isnan(Read_text("NaN.").real));
  EXPECT_TRUE(std::isinf(Read_text("1e999.").real));
  EXPECT_EQ(Read_text("1e-999.").real, 0.0);
  EXPECT_EQ(Read_text("infx.").real, INFINITY); // the rest behind the number is ignored
  EXPECT_EQ(Read_text("infinit.").real, INFINITY);
  EXPECT_TRUE(std::isnan(Read_text("-nanq.").real));
  EXPECT_EQ(Read_text("in.").real, 0.0);
  EXPECT_EQ(Read_text("x1.5").real, 0.0);
}

// The pass visits named values, globals, then each function's arguments and
// locals: the first malformed text in that order is reported, not the first in
// the source.
TEST(Literals, PassOrderDecidesTheReportedError) {
  struct Case {
    const char *source;
    const char8_t *error;
  };
  const Case cases[] = {
      {".GLOBAL X\nX (1\n.ENDGLOB\n.DEFINE F A\n.VAR B\n.TEXT\nB ]\nA x(\nS [1\n.CODE\nRET\n", kErrorE},
      {".GLOBAL X\nX (1\n.ENDGLOB\n.DEFINE F A\n.VAR B\n.TEXT\nB ]\nA x(\n.CODE\nRET\n", kErrorD},
      {".DEFINE F A\n.VAR B\n.TEXT\nB ]\nA x(\n.CODE\nRET\n", kErrorC},
      {".DEFINE F A\n.VAR B\n.TEXT\nB ]\n.CODE\nRET\n.DEFINE G C\n.TEXT\nC )\n", kErrorB},
      {".DEFINE F\n.CODE\nRET\n.DEFINE G C\n.TEXT\nC )\n", kErrorA},
      // A function's text malformed early, a named value's or a global's only
      // after several good ones: the earlier list in the order still wins.
      {".DEFINE F A\n.TEXT\nA x(\nK1 1\nK2 2\nK3 3\nK4 4\nS [1\n.CODE\nRET\n", kErrorE},
      {".GLOBAL X\nX (1\n.ENDGLOB\n.DEFINE F A\n.TEXT\nA ]\nK1 1\nK2 2\n.CODE\nRET\n", kErrorD},
      {".DEFINE F A\n.TEXT\nA x(\nK1 1\nK2 2\nK3 3\n.CODE\nRET\n.DEFINE G C\n.TEXT\nC )\n", kErrorC},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = Crlf(c.source);
    const Outcome outcome = Run_passes([&] { Run_up_to(source.c_str(), Stage::Literals); });
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{Message(c.error)});
  }
}

TEST(Literals, PassConvertsEveryPresentTextOnly) {
  const std::string source = Crlf(
      ".GLOBAL X Y\nX 7\n.ENDGLOB\n.DEFINE F A B\n.VAR N M\n.TEXT\nA 1.5\nN \"s\"\nS (1 2)\nE\n.CODE\nRET\n");
  const Outcome outcome = Run_passes([&] {
    Run_up_to(source.c_str(), Stage::Literals);
    const quilm::Program &p = quilm::The_program();
    const quilm::FuncDef &f = *p.functions.head;
    EXPECT_EQ(p.global_area->vars.head->value->integer, 7);
    EXPECT_EQ(p.global_area->vars.head->next->value, nullptr);
    EXPECT_EQ(f.args.head->value->type, ConstType::Float);
    EXPECT_EQ(f.args.head->next->value, nullptr);
    EXPECT_EQ(f.locals.head->value->Text(), "s");
    EXPECT_EQ(f.locals.head->next->value, nullptr);
    EXPECT_EQ(p.named_values.head->value->Text(), "(1 2)");
    EXPECT_EQ(p.named_values.head->next->value->type, ConstType::Empty);
    // The value owns a copy of its own.
    EXPECT_NE(p.named_values.head->value->Text().data(), Value_text(*p.named_values.head).data());
  });
  EXPECT_FALSE(outcome.aborted);
}

// A value lives in the record that declares it, in the place of its value
// text: no record of its own (an equal integer of an earlier record is
// shared instead). A text of 2^32 - 1 bytes or more keeps its size in front
// of its bytes, where the value's accessors read it.
TEST(Literals, ValuesLiveInTheirRecords) {
  // The pass reads the named values first: K's 7 is the one X shares.
  const std::string source =
      Crlf(".GLOBAL X\nX 7\n.ENDGLOB\n.DEFINE F A\n.TEXT\nK 7\nA 2.5\nS \"s\"\nT [1 2]\nE\n.CODE\nRET\n");
  const Outcome outcome = Run_passes([&] {
    Run_up_to(source.c_str(), Stage::Literals);
    const quilm::Program &p = quilm::The_program();
    const quilm::VarDef *seven = p.named_values.head;
    std::vector<const quilm::VarDef *> own = {p.functions.head->args.head};
    for (const quilm::VarDef *var = p.named_values.head; var != nullptr; var = var->next) own.push_back(var);
    ASSERT_EQ(own.size(), 5U); // A, K, S, T, E
    for (const quilm::VarDef *var : own) EXPECT_EQ(var->value, &var->own_value) << var->name;
    EXPECT_EQ(p.global_area->vars.head->value, &seven->own_value); // X
  });
  EXPECT_FALSE(outcome.aborted);

  alignas(8) char bytes[16] = {};
  const std::uint64_t size = 5;
  std::memcpy(bytes, &size, sizeof size);
  std::memcpy(bytes + 8, "hello", 6);
  quilm::ConstValue value{};
  value.type = ConstType::String;
  value.text_data = bytes + 8;
  value.text_size = quilm::ConstValue::kLongText;
  EXPECT_EQ(value.Text(), "hello");
  EXPECT_EQ(value.Text_size(), 5U);
  value.text_size = 4;
  EXPECT_EQ(value.Text(), "hell");
  EXPECT_EQ(value.Text_size(), 4U);
}

// The pass fetches texts some records ahead of the one it converts: lists
// shorter and longer than that distance are converted record by record, the
// texts to the records they belong to.
TEST(Literals, ListsOfEveryLengthAroundTheFetchAhead) {
  for (const int count : {1, 2, 7, 8, 9, 10, 16, 17, 25}) {
    SCOPED_TRACE(count);
    std::string names, texts;
    for (int i = 0; i < count; ++i) {
      const std::string number = std::to_string(i);
      names.append(" V").append(number);
      if (i % 3 != 1) texts.append("V").append(number).append(" ").append(number).append("\n");
      texts.append("K").append(number).append(" ").append(std::to_string(1000 + i)).append("\n");
    }
    const std::string source = Crlf(Cat(".DEFINE F\n.VAR", names, "\n.TEXT\n", texts, ".CODE\nRET\n"));
    const Outcome outcome = Run_passes([&] {
      Run_up_to(source.c_str(), Stage::Literals);
      const quilm::Program &p = quilm::The_program();
      int i = 0;
      for (const quilm::VarDef *var = p.functions.head->locals.head; var != nullptr; var = var->next, ++i) {
        if (i % 3 == 1) {
          EXPECT_EQ(var->value, nullptr) << i;
        } else {
          ASSERT_NE(var->value, nullptr) << i;
          EXPECT_EQ(var->value->integer, i);
        }
      }
      EXPECT_EQ(i, count);
      i = 0;
      for (const quilm::VarDef *var = p.named_values.head; var != nullptr; var = var->next, ++i) {
        ASSERT_NE(var->value, nullptr) << i;
        EXPECT_EQ(var->value->integer, 1000 + i);
      }
      EXPECT_EQ(i, count);
    });
    EXPECT_FALSE(outcome.aborted);
  }
}

// Records of one integer share its value, however it is written and in
// whichever list they are; no other value is shared, and each keeps its own.
TEST(Literals, EqualIntegersShareOneValue) {
  const std::string source =
      Crlf(".GLOBAL G\nG 100\n.ENDGLOB\n.DEFINE F A\n.VAR B\n.TEXT\nA 100\nB 7\nK1 100\nK2 0100\nK3 100.\n"
           "K4 4294967396\nK5 \"s\"\nK6 \"s\"\nK7 7\n.CODE\nRET\n");
  const Outcome outcome = Run_passes([&] {
    Run_up_to(source.c_str(), Stage::Literals);
    const quilm::Program &p = quilm::The_program();
    std::vector<const quilm::ConstValue *> values; // K1 to K7
    for (const quilm::VarDef *var = p.named_values.head; var != nullptr; var = var->next)
      values.push_back(var->value);
    ASSERT_EQ(values.size(), 7U);
    const quilm::ConstValue *hundred = values[0];
    EXPECT_EQ(hundred->type, ConstType::Integer);
    EXPECT_EQ(hundred->integer, 100);
    EXPECT_EQ(values[1], hundred); // 0100
    EXPECT_EQ(values[3], hundred); // 4294967396 wraps to 100
    EXPECT_EQ(p.global_area->vars.head->value, hundred);
    EXPECT_EQ(p.functions.head->args.head->value, hundred);
    EXPECT_NE(values[2], hundred); // the float 100.
    EXPECT_EQ(values[2]->type, ConstType::Float);
    EXPECT_NE(values[4], values[5]); // texts are not shared
    EXPECT_EQ(values[6]->integer, 7);
    EXPECT_EQ(p.functions.head->locals.head->value, values[6]);
    EXPECT_NE(values[6], hundred);
  });
  EXPECT_FALSE(outcome.aborted);
}

// A record's name and value, whichever kind of record it is.
struct NamedValue {
  std::string_view name;
  const quilm::ConstValue *value;
};

// The records of every list the pass visits, in its order: named values,
// globals, then each function's arguments and locals.
std::vector<NamedValue> Records_in_pass_order(const quilm::Program &p) {
  std::vector<NamedValue> records;
  auto add = [&](const auto &list) {
    for (const auto *var = list.head; var != nullptr; var = var->next)
      records.push_back({var->name, var->value});
  };
  add(p.named_values);
  if (p.global_area != nullptr) add(p.global_area->vars);
  for (const quilm::FuncDef *f = p.functions.head; f != nullptr; f = f->next) {
    add(f->args);
    add(f->locals);
  }
  return records;
}

// The texts fetched ahead run on from list to list and from function to
// function, over empty lists and records without a text: each value lands on
// its own record. The value of each record is its place in the pass's order.
TEST(Literals, TextsAcrossManyListsGoToTheirRecords) {
  std::string source = ".GLOBAL G0 G1 G2\nG1 1001\n.ENDGLOB\n";
  int number = 0;
  for (int f = 0; f < 12; ++f) {
    const int args = f % 4, locals = (f / 2) % 4; // a function of no records at all too
    std::string head = Cat(".DEFINE F", std::to_string(f)), vars, texts;
    for (int i = 0; i < args + locals; ++i, ++number) {
      const std::string name = Cat("V", std::to_string(number));
      (i < args ? head : vars).append(" ").append(name);
      if (number % 3 != 2) texts.append(name).append(" ").append(std::to_string(number)).append("\n");
    }
    if (f % 5 != 4) texts.append(Cat("K", std::to_string(f), " ", std::to_string(2000 + f), "\n"));
    source.append(head).append("\n");
    if (!vars.empty()) source.append(".VAR").append(vars).append("\n");
    source.append(".TEXT\n").append(texts).append(".CODE\nRET\n");
  }
  const std::string text = Crlf(source);
  const Outcome outcome = Run_passes([&] {
    Run_up_to(text.c_str(), Stage::Literals);
    for (const NamedValue &var : Records_in_pass_order(quilm::The_program())) {
      SCOPED_TRACE(std::string(var.name));
      const std::string name(var.name);
      const int n = std::stoi(name.substr(1));
      // V<n>: an argument or local, given n unless n % 3 == 2; K<f>: a named
      // value, 2000 + f; G1 the one global with a value.
      const bool has_value = name[0] == 'V' ? n % 3 != 2 : name[0] == 'K' || n == 1;
      const std::int32_t expected = name[0] == 'V' ? n : name[0] == 'K' ? 2000 + n : 1001;
      ASSERT_EQ(var.value != nullptr, has_value);
      if (has_value) {
        EXPECT_EQ(var.value->integer, expected);
      }
    }
  });
  EXPECT_FALSE(outcome.aborted);
}

// Nothing behind the first malformed text in the pass's order is converted,
// so no memory is taken there: the records before it have their values, the
// rest none, whatever their place in the source.
TEST(Literals, NothingConvertedBehindTheFirstMalformedText) {
  struct Case {
    const char *source;
    const char8_t *error;
    std::vector<std::string> converted; // the records with a value afterwards
  };
  const Case cases[] = {
      {".GLOBAL X\nX (1\n.ENDGLOB\n.DEFINE F A\n.VAR B\n.TEXT\nA 1\nB 2\nK 3\n.CODE\nRET\n", kErrorD, {"K"}},
      {".DEFINE F A\n.VAR B\n.TEXT\nA 1\nB 2\nK1 1\nK2 [\nK3 3\n.CODE\nRET\n", kErrorE, {"K1"}},
      {".DEFINE F A\n.VAR B\n.TEXT\nA 1\nB )\nK 3\n.CODE\nRET\n.DEFINE G C\n.TEXT\nC 4\n.CODE\nRET\n",
       kErrorA,
       {"K", "A"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = Crlf(c.source);
    const Outcome outcome = Run_passes([&] { Run_up_to(source.c_str(), Stage::Literals); });
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{Message(c.error)});
    std::vector<std::string> converted;
    for (const NamedValue &var : Records_in_pass_order(quilm::The_program()))
      if (var.value != nullptr) converted.emplace_back(var.name);
    EXPECT_EQ(converted, c.converted);
  }
}

// A global tells whether it has a value text by its value or, until the pass
// reaches it, by its text: so also behind a malformed text that stopped the
// pass, and never for a global without one.
TEST(Literals, GlobalsTellTheirValueTextsBeforeAndAfterThePass) {
  const std::string source = Crlf(".GLOBAL W X Y Z V\nX 1\nY (1\nZ 3\nV\n.ENDGLOB\n");
  for (const Stage stage : {Stage::Statements, Stage::Literals}) {
    const Outcome outcome = Run_passes([&] { Run_up_to(source.c_str(), stage); });
    EXPECT_EQ(outcome.aborted, stage == Stage::Literals);
    std::string told;
    for (const quilm::GlobalVar *var = quilm::The_program().global_area->vars.head; var != nullptr;
         var = var->next)
      told.append(var->name).append(quilm::Has_value_text(*var) ? "+" : "-").append(var->value ? "v " : " ");
    EXPECT_EQ(told, stage == Stage::Statements ? "W- X+ Y+ Z+ V+ " : "W- X+v Y+ Z+ V+ ");
  }
}

// Runs `work` on a thread with a stack of 32 KiB, the size of the
// translation's worker, and waits for it.
void On_small_stack(const std::function<void()> &work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 32768), 0);
  pthread_t thread;
  auto entry = [](void *argument) -> void * {
    (*static_cast<const std::function<void()> *>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, entry, const_cast<std::function<void()> *>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Long literals and deep nesting take one pass and no recursion: the reader
// runs on a stack as small as the translation's worker.
TEST(Literals, HugeLiteralsOnASmallStack) {
  const std::string symbol(1 << 20, 'x');
  // Built by appends: GCC 12 sees a false overlap in "\"" + std::string(...).
  const std::string string_text = std::string(1, '"').append(1 << 20, ' ').append(1, '"');
  const std::size_t depth = 1'000'000;
  std::string list(depth, '(');
  list.append(depth, ')');
  std::string tuple(depth, '[');
  tuple += "(";
  tuple.append(depth, ']');
  const std::string unclosed = list.substr(0, list.size() - 1);
  Read a, b, c, d, e;
  On_small_stack([&] {
    a = Read_text(symbol);
    b = Read_text(string_text);
    c = Read_text(list + " tail");
    d = Read_text(tuple);
    e = Read_text(unclosed);
  });
  EXPECT_EQ(a.type, ConstType::Symbol);
  EXPECT_EQ(a.text, symbol);
  EXPECT_EQ(b.type, ConstType::String);
  EXPECT_EQ(b.text, std::string(1 << 20, ' '));
  EXPECT_EQ(c.type, ConstType::List);
  EXPECT_EQ(c.text, list);
  EXPECT_EQ(d.type, ConstType::Tuple);
  EXPECT_EQ(d.text, tuple);
  EXPECT_TRUE(e.outcome.aborted);
  EXPECT_EQ(e.outcome.messages, std::vector<std::string>{Message(kErrorD)});
}

// A comma-decimal locale changes neither the reading of 1.5 nor its dump.
TEST(Literals, FloatsIgnoreTheLocale) {
  const char *const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "ru_RU.utf8", "fr_FR.UTF-8"};
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  const char *found = nullptr;
  for (const char *name : candidates)
    if (std::setlocale(LC_ALL, name) != nullptr) {
      found = name;
      break;
    }
  if (found == nullptr)
    GTEST_SKIP()
        << "no comma-decimal locale is installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8 makes one)";
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  const std::string source = Crlf(".DEFINE F\n.TEXT\nV 1.5\n.CODE\nPUSHC V\n");
  double real = 0.0;
  const Outcome outcome = Run_passes([&] {
    Run_up_to(source.c_str(), Stage::Labels);
    real = quilm::The_program().named_values.head->value->real;
    quilm::Dump_resolved();
  });
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_FALSE(outcome.aborted);
  EXPECT_EQ(real, 1.5);
  EXPECT_EQ(outcome.messages,
            (std::vector<std::string>{"Pass 3:\n", "Func F\n", "  4 -> PUSHC ", "1.500000\n"}));
}

// Floats print in pass 3 as "%f" does in the C locale.
TEST(Literals, FloatDumpFormats) {
  const std::string source =
      Crlf(".DEFINE F\n.TEXT\nA -0.\nB 0.1\nC inf.\nD 2.5e-7.\nE 1234567.891\nG -1.0000005\n"
           ".CODE\nPUSHC A\nPUSHC B\nPUSHC C\nPUSHC D\nPUSHC E\nPUSHC G\n");
  const Outcome outcome = Run_passes([&] {
    Run_up_to(source.c_str(), Stage::Labels);
    quilm::Dump_resolved();
  });
  ASSERT_FALSE(outcome.aborted);
  std::vector<std::string> values;
  for (std::size_t i = 3; i < outcome.messages.size(); i += 2) values.push_back(outcome.messages[i]);
  EXPECT_EQ(values,
            (std::vector<std::string>{"-0.000000\n", "0.100000\n", "inf\n", "0.000000\n", "1234567.891000\n",
                                      "-1.000001\n"})); // the double of -1.0000005 lies beyond the tie
}

} // namespace
} // namespace quilm_test
