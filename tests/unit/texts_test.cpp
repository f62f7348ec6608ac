// Every fixed text reaches the sink as the Windows-1251 bytes of its Russian
// words: compared here with an independent conversion (iconv) of the same words.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/text.h"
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

} // namespace
