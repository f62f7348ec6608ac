// Every fixed text reaches the sink as the Windows-1251 bytes of its Russian
// words: compared here with an independent conversion (iconv) of the same words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>
#include <sys/mman.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "common/text.h"
#include "messages/interface_state.h"
#include "messages/messages.h"
#include "messages/texts.h"

namespace {

using quilm_test::Cp1251;

struct Row {
  const char *name;
  const char *bytes;
  const char *utf8;
};

#define ROW(constant, text)                                                                                  \
  { #constant, quilm::constant.bytes, text }

const Row kRows[] = {
    ROW(kBanner, "Транслятор мнемокода в функциональный код. v.0.4 \nWorked in Meridian conception.\nquilm "
                 "1.0, (c) 2026 разработчики quilm.\n"),
    ROW(kBadDebugLevel, "Неверное значение опции отладки!\n"),
    ROW(kWorkerNotStarted, "Ошибка исполнения!\n"),
    ROW(kTranslationFailed, "Ошибка исполнения = %d!\n"),
    ROW(kOutOfMemory, "Ошибка - Мало памяти \n"),
    ROW(kNoSuchFile, "Нет такого файла %s!\n"),
    ROW(kWriteFailed, "Ошибка записи в файл %s!\n"),
    ROW(kUnknownCommand, "Ошибка - Нет такой команды |%s| в строке %d позиция %d\n"),
    ROW(kMisusedCommand, "Ошибка - Неправильное использование команды |%s| в строке %d позиция %d\n"),
    ROW(kWrongCommand, "Ошибка - Ошибочная команда |%s| в строке %d позиция %d\n"),
    ROW(kMissingFunctionName, "Ошибка - отсутствует имя функции в строке %d \n"),
    ROW(kRepeatedFunction, "Ошибка - повторное объявление функции |%s| в строке %d \n"),
    ROW(kMissingArgumentName, "Ошибка - отсутствует имя аргумента в строке %d \n"),
    ROW(kRepeatedVariable, "Ошибка - повторное объявление переменной |%s| в строке %d \n"),
    ROW(kMissingGlobalName, "Ошибка - отсутствует имя глобальной переменной в строке %d \n"),
    ROW(kRepeatedGlobal, "Ошибка - повторное объявление глобальной переменной |%s| в строке %d \n"),
    ROW(kRepeatedValue, "Ошибка - повторное определение переменной в строке %d \n"),
    ROW(kMisplacedLabel, "Ошибка - метка ошибочна в строке %d \n"),
    ROW(kRepeatedLabel, "Ошибка - двойная метка '%s' в строке %d \n"),
    ROW(kTwoLabels, "Ошибка - двойная метка в строке %d позиция %d\n"),
    ROW(kUnknownWord, "Ошибка - Нет такой команды или слова |%s| в строке %d позиция %d\n"),
    ROW(kMissingOperand, "Ошибка - отсутствуют аргументы функции |%s| в строке %d \n"),
    ROW(kStrayParenthesis, "Ошибка - список неопознан!(3)\n"),
    ROW(kStrayBracket, "Ошибка - тип неопознан!\n"),
    ROW(kListAfterWord, "Ошибка - список не опознан(1)!\n"),
    ROW(kUnclosedList, "Ошибка - список неопределен!\n"),
    ROW(kUnclosedTuple, "Ошибка - кортеж неопределен!\n"),
    ROW(kNoCode, "Ошибка - отсутствует код в функции |%s| \n"),
    ROW(kUndeclaredValue, "Ошибка - отсутствует объявление переменной |%s| в строке %d \n"),
    ROW(kUndeclaredArgument, "Ошибка - отсутствует объявление аргумента |%s| в строке %d \n"),
    ROW(kUndefinedLabel, "Ошибка - отсутствует метка |%s| в строке %d \n"),
    ROW(kUndeclaredLocal, "Ошибка - отсутствует объявление локальной переменной |%s| в строке %d \n"),
    ROW(kEmptyValue, "Ошибка - пустое значение |%s| в строке %d \n"),
    ROW(kLabelOutsideFunction, "Ошибка - метка |%s| вне функции в строке %d \n"),
    ROW(kSymbolTooLong, "Ошибка - слишком длинный символ в строке %d \n"),
    ROW(kPass1, "Pass 1:\n"),
    ROW(kPass1Line, "%3d -> |%s|\n"),
    ROW(kPass2, "Pass 2:\n"),
    ROW(kFunctionLine, "Func %s\n"),
    ROW(kPass2Operand, "%3d -> %s |%s| \n"),
    ROW(kPass2Plain, "%3d -> %s \n"),
    ROW(kPass3, "Pass 3:\n"),
    ROW(kPass3Plain, "%3d -> %s\n"),
    ROW(kPass3Head, "%3d -> %s "),
    ROW(kPass3Target, ">> %s \n"),
    ROW(kPass3Label, "(%ld) %s \n"),
    ROW(kLineEnd, "\n"),
    ROW(kPass3Integer, "%ld\n"),
    ROW(kPass3Float, "%f\n"),
    ROW(kPass3String, "'%s' \n"),
    ROW(kPass3Text, "%s \n"),
    ROW(kPass4, "Pass 4:\n"),
    ROW(kGlobalHeader, "\nGlobal:"),
    ROW(kByteAndChar, " %02x %c"),
    ROW(kFunctionHeader, "Func %s:"),
    ROW(kCodeHeader, "\nCode"),
    ROW(kSignedByte, " %d"),
    ROW(kConstHeader, "\nConst"),
    ROW(kArgHeader, "\nArg"),
    ROW(kLocalHeader, "\nLocal"),
    ROW(kCallsHeader, "\nCalls %ld\n"),
    ROW(kHexByte, " %02x"),
};

TEST(Texts, EveryFixedTextIsItsWindows1251Bytes) {
  for (const Row &row : kRows) EXPECT_EQ(std::string(row.bytes), Cp1251(row.utf8)) << row.name;
}

TEST(Texts, BannerHasThreeLines) {
  const std::string banner = quilm::kBanner.bytes;
  EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 3);
  EXPECT_TRUE(banner.starts_with(
      Cp1251("Транслятор мнемокода в функциональный код. v.0.4 \nWorked in Meridian conception.\n")));
}

// Formatting: every text with edge values of its argument types, against
// printf's reading of the text's words under the library's cut rule.

const char *Printf_arg(const std::string &text) { return text.c_str(); }
template <class T> T Printf_arg(T value) { return value; }

// printf's text of `format` with `values`, in the C locale, cut as the sink
// gets it: "%c" of a zero byte ends it, then at most 199 bytes, keeping the
// final line end.
template <class... Values> std::string Printf_text(const std::string &format, const Values &...values) {
  std::vector<char> out(4096);
  const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const locale_t previous = uselocale(c_locale);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  std::snprintf(out.data(), out.size(), format.c_str(), Printf_arg(values)...);
#pragma GCC diagnostic pop
  uselocale(previous);
  freelocale(c_locale);
  std::string text(out.data());
  if (text.size() > 199) {
    const bool line_end = text.back() == '\n';
    text.resize(199);
    if (line_end) text.back() = '\n';
  }
  return text;
}

template <class T> struct Edge;
template <> struct Edge<int> {
  // Each side of the powers of ten, where the count of digits changes.
  static std::vector<int> Values() {
    return {0, 7, -7, 9, 10, 42, 99, 100, 999, 1000, -100, 9999999, 10000000, -10000000, INT_MAX, INT_MIN};
  }
};
template <> struct Edge<long> {
  static std::vector<long> Values() {
    return {0L,
            -1L,
            9L,
            10L,
            -99L,
            100L,
            1234567890123L,
            99999999999L,
            100000000000L,
            999999999999999999L,
            -1000000000000000000L,
            LONG_MAX,
            LONG_MIN};
  }
};
template <> struct Edge<unsigned> {
  static std::vector<unsigned> Values() { return {0u, 0xFu, 0x10u, 0xFFu, 0xABCDu, UINT_MAX}; }
};
template <> struct Edge<char> {
  static std::vector<char> Values() { return {'a', '\0', '\xFF', '\n', ' '}; }
};
template <> struct Edge<double> {
  static std::vector<double> Values() {
    return {0.0, -0.0, 1.5, -2.25, 0.1, 1e-7, -1e-7, 123456789.125, 1e300, -DBL_MAX, DBL_MIN};
  }
};
template <> struct Edge<std::string_view> {
  // Short, empty, about to reach the cut, past it, with line ends of its own,
  // and Windows-1251 letters.
  static std::vector<std::string> Values() {
    return {"",
            "x",
            "PUSH",
            std::string(150, 'w'),
            std::string(189, 'y'),
            std::string(190, 'z'),
            std::string(300, 'q'),
            "ends\n",
            std::string(250, 'e') + "\n",
            "\xC0\xFF\xA8"};
  }
};

std::vector<std::string> &Received() {
  static std::vector<std::string> messages;
  return messages;
}

const char *Utf8_of(std::string_view name) {
  for (const Row &row : kRows)
    if (name == row.name) return row.utf8;
  ADD_FAILURE() << "no row for " << name;
  return "";
}

template <std::size_t N, class... Args>
void Check_formatting(const char *name, const quilm::Message<N, Args...> &message) {
  const std::string format = Cp1251(Utf8_of(name));
  const auto check = [&](const auto &...values) {
    Received().clear();
    quilm::Emit_message(message, values...);
    ASSERT_EQ(Received().size(), 1u) << name;
    EXPECT_EQ(Received()[0], Printf_text(format, values...)) << name;
    // The dumps' way, which formats a message that cannot reach the cut
    // without measuring: the same text.
    char buffer[quilm::detail::kFormatBufferSize];
    quilm::detail::Format_message(buffer, quilm::detail::WideArea{}, message, Args(values)...);
    EXPECT_EQ(std::string(buffer), Printf_text(format, values...)) << name << ", formatted as the dumps do";
  };
  using Types = std::tuple<Args...>;
  if constexpr (sizeof...(Args) == 0) {
    check();
  } else if constexpr (sizeof...(Args) == 1) {
    for (const auto &a : Edge<std::tuple_element_t<0, Types>>::Values()) check(a);
  } else if constexpr (sizeof...(Args) == 2) {
    for (const auto &a : Edge<std::tuple_element_t<0, Types>>::Values())
      for (const auto &b : Edge<std::tuple_element_t<1, Types>>::Values()) check(a, b);
  } else {
    static_assert(sizeof...(Args) == 3, "a text of more conversions needs its loop here");
    for (const auto &a : Edge<std::tuple_element_t<0, Types>>::Values())
      for (const auto &b : Edge<std::tuple_element_t<1, Types>>::Values())
        for (const auto &c : Edge<std::tuple_element_t<2, Types>>::Values()) check(a, b, c);
  }
}

#define CHECK_FORMATTING(constant) Check_formatting(#constant, quilm::constant)

TEST(Texts, EveryTextFormatsAsPrintfWithEdgeValues) {
  auto &sink = quilm::Interface_state().message_sink;
  const MessageSink previous = sink.load();
  sink.store([](const char *text) { Received().emplace_back(text); });
  CHECK_FORMATTING(kBanner);
  CHECK_FORMATTING(kBadDebugLevel);
  CHECK_FORMATTING(kWorkerNotStarted);
  CHECK_FORMATTING(kTranslationFailed);
  CHECK_FORMATTING(kOutOfMemory);
  CHECK_FORMATTING(kNoSuchFile);
  CHECK_FORMATTING(kWriteFailed);
  CHECK_FORMATTING(kUnknownCommand);
  CHECK_FORMATTING(kMisusedCommand);
  CHECK_FORMATTING(kWrongCommand);
  CHECK_FORMATTING(kMissingFunctionName);
  CHECK_FORMATTING(kRepeatedFunction);
  CHECK_FORMATTING(kMissingArgumentName);
  CHECK_FORMATTING(kRepeatedVariable);
  CHECK_FORMATTING(kMissingGlobalName);
  CHECK_FORMATTING(kRepeatedGlobal);
  CHECK_FORMATTING(kRepeatedValue);
  CHECK_FORMATTING(kMisplacedLabel);
  CHECK_FORMATTING(kRepeatedLabel);
  CHECK_FORMATTING(kTwoLabels);
  CHECK_FORMATTING(kUnknownWord);
  CHECK_FORMATTING(kMissingOperand);
  CHECK_FORMATTING(kStrayParenthesis);
  CHECK_FORMATTING(kStrayBracket);
  CHECK_FORMATTING(kListAfterWord);
  CHECK_FORMATTING(kUnclosedList);
  CHECK_FORMATTING(kUnclosedTuple);
  CHECK_FORMATTING(kNoCode);
  CHECK_FORMATTING(kUndeclaredValue);
  CHECK_FORMATTING(kUndeclaredArgument);
  CHECK_FORMATTING(kUndefinedLabel);
  CHECK_FORMATTING(kUndeclaredLocal);
  CHECK_FORMATTING(kEmptyValue);
  CHECK_FORMATTING(kLabelOutsideFunction);
  CHECK_FORMATTING(kSymbolTooLong);
  CHECK_FORMATTING(kPass1);
  CHECK_FORMATTING(kPass1Line);
  CHECK_FORMATTING(kPass2);
  CHECK_FORMATTING(kFunctionLine);
  CHECK_FORMATTING(kPass2Operand);
  CHECK_FORMATTING(kPass2Plain);
  CHECK_FORMATTING(kPass3);
  CHECK_FORMATTING(kPass3Plain);
  CHECK_FORMATTING(kPass3Head);
  CHECK_FORMATTING(kPass3Target);
  CHECK_FORMATTING(kPass3Label);
  CHECK_FORMATTING(kLineEnd);
  CHECK_FORMATTING(kPass3Integer);
  CHECK_FORMATTING(kPass3Float);
  CHECK_FORMATTING(kPass3String);
  CHECK_FORMATTING(kPass3Text);
  CHECK_FORMATTING(kPass4);
  CHECK_FORMATTING(kGlobalHeader);
  CHECK_FORMATTING(kByteAndChar);
  CHECK_FORMATTING(kFunctionHeader);
  CHECK_FORMATTING(kCodeHeader);
  CHECK_FORMATTING(kSignedByte);
  CHECK_FORMATTING(kConstHeader);
  CHECK_FORMATTING(kArgHeader);
  CHECK_FORMATTING(kLocalHeader);
  CHECK_FORMATTING(kCallsHeader);
  CHECK_FORMATTING(kHexByte);
  sink.store(previous);
}

// Every text above is checked: one per row of the host's table.
TEST(Texts, FormattingCoversEveryText) { EXPECT_EQ(std::size(quilm::kTextTable), std::size(kRows)); }

} // namespace

// The dumps' line numbers: each is moved on from the one before (steps of 1
// to 9 on the digits held, anything else made anew), through every carry and
// every growth of the digit count, and past the digits a word holds.
TEST(Texts, SteppedNumbersFormatAsPrintf) {
  std::vector<long> walk;
  for (long value = 0; value <= 1200; value += 1 + value % 9) walk.push_back(value);
  for (long power = 10; power <= 1000000000L; power *= 10) {
    for (long value = power - 12; value <= power + 3; ++value) walk.push_back(value);
    walk.push_back(power - 9); // a step of 9 over the power
    walk.push_back(power);
    walk.push_back(power - 1); // backwards
    walk.push_back(power + 8);
    walk.push_back(power + 18); // a step of 10 is no small step
  }
  for (const long value : {5L, 1000000L, 999999L, -1L, 0L, -7L, long{INT_MIN}, long{INT_MAX}, 99999990L,
                           99999999L, 100000000L, 100000001L, 99999999L, 3L})
    walk.push_back(value);
  quilm::detail::SteppedDecimal stepped;
  char buffer[quilm::detail::kFormatBufferSize];
  for (const long value : walk) {
    stepped.Move_to(value);
    ASSERT_EQ(stepped.Value(), value);
    quilm::detail::Format_message(buffer, quilm::kPass1Line, stepped, std::string_view("PUSH 1"));
    EXPECT_EQ(std::string(buffer), Printf_text("%3d -> |%s|\n", static_cast<int>(value), "PUSH 1")) << value;
    quilm::detail::Format_message(buffer, quilm::kPass3Label, stepped, std::string_view("L1"));
    EXPECT_EQ(std::string(buffer), Printf_text("(%ld) %s \n", value, "L1")) << value;
  }
}

// The wide area admits a text just when the kWideMove bytes from its first
// byte lie in the block: none before it, none whose move runs past its end,
// none at all in a block shorter than one move.
TEST(Texts, WideAreaHoldsTheTextsWhoseMoveStaysInIt) {
  static char memory[200];
  char *const block = memory + 50; // texts before the block are still in memory
  constexpr std::size_t kMove = quilm::detail::kWideMove;
  static_assert(kMove == 32);
  struct Case {
    std::size_t block_size;
    std::ptrdiff_t offset; // of the text from the block's start
    bool holds;
  };
  const Case cases[] = {
      {100, 0, true},    {100, 68, true},  {100, 69, false},  {100, 99, false},
      {100, 100, false}, {100, -1, false}, {100, -32, false}, {32, 0, true},
      {32, 1, false},    {31, 0, false},   {0, 0, false},
  };
  for (const Case &c : cases) {
    const quilm::detail::WideArea area(block, block + c.block_size);
    EXPECT_EQ(area.Holds(block + c.offset), c.holds) << c.block_size << " " << c.offset;
  }
  EXPECT_FALSE(quilm::detail::WideArea().Holds(block));
  EXPECT_FALSE(quilm::detail::WideArea().Holds(nullptr));
}

// Texts of every length that end right before a page the process may not
// read come out whole, and nothing behind a text is kept: formatted with no
// wide area, with the readable page as the wide area (which must leave the
// moves that would cross into the next page to the ordinary copy), and as
// texts of a padded block where the padding is there. The sanitizers see
// every load of these formattings.
TEST(Texts, TextsBeforeAnUnreadablePageFormatWhole) {
  const long page = sysconf(_SC_PAGESIZE);
  void *mapped = mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char *const begin = static_cast<char *>(mapped);
  char *const end = begin + page;
  ASSERT_EQ(mprotect(end, static_cast<std::size_t>(page), PROT_NONE), 0);
  std::fill(begin, end, 'Z');
  const quilm::detail::WideArea page_area(begin, end);
  char buffer[quilm::detail::kFormatBufferSize];
  for (std::size_t size = 0; size <= 40; ++size) {
    for (const std::size_t behind : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32}}) {
      char *const text = end - behind - size;
      for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
      const std::string expected(text, size);
      const std::string_view view(text, size);
      SCOPED_TRACE(testing::Message() << "size " << size << ", behind " << behind);
      for (const quilm::detail::WideArea area : {quilm::detail::WideArea(), page_area}) {
        quilm::detail::Format_message(buffer, area, quilm::kPass1Line, 7, view);
        EXPECT_EQ(std::string(buffer), "  7 -> |" + expected + "|\n");
        quilm::detail::Format_message(buffer, area, quilm::kPass3Target, view);
        EXPECT_EQ(std::string(buffer), ">> " + expected + " \n");
      }
      if (size + behind >= quilm::detail::kWideMove) {
        quilm::detail::Format_message(buffer, quilm::kPass2Plain, 7, quilm::detail::PaddedText{view});
        EXPECT_EQ(std::string(buffer), "  7 -> " + expected + " \n");
        quilm::detail::Format_message(buffer, page_area, quilm::kPass2Operand, 7,
                                      quilm::detail::PaddedText{view}, view);
        EXPECT_EQ(std::string(buffer), "  7 -> " + expected + " |" + expected + "| \n");
      }
      std::fill(text, text + size, 'Z');
    }
  }
  munmap(mapped, static_cast<std::size_t>(2 * page));
}
