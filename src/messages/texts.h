// Every fixed text of the translator. The sources hold them as readable UTF-8;
// Make_message turns each into Windows-1251 bytes at compile time and checks
// its printf conversions against the argument types declared beside it.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace quilm {

// What one printf conversion of a message expects.
enum class Slot : unsigned char { Int, Long, Text, Char, Double, Unsigned };

template <class T> consteval Slot Slot_of() {
  if constexpr (std::is_same_v<T, int>)
    return Slot::Int;
  else if constexpr (std::is_same_v<T, long>)
    return Slot::Long;
  else if constexpr (std::is_same_v<T, std::string_view>)
    return Slot::Text;
  else if constexpr (std::is_same_v<T, char>)
    return Slot::Char;
  else if constexpr (std::is_same_v<T, double>)
    return Slot::Double;
  else if constexpr (std::is_same_v<T, unsigned>)
    return Slot::Unsigned;
  else
    static_assert(sizeof(T) == 0, "no printf conversion takes this type");
}

// One fixed message: its Windows-1251 bytes (NUL-terminated) and, in its
// type, the argument types of its conversions in order.
template <std::size_t N, class... Args> struct Message { char bytes[N]; };

namespace detail {

// The conversion that a format uses at `i` (just past '%'), or a throw, which
// makes the constant evaluation, and so the build, fail.
consteval Slot Conversion_at(const char8_t *format, std::size_t &i) {
  while (format[i] == u8'0' || format[i] == u8'-') ++i;
  while (format[i] >= u8'0' && format[i] <= u8'9') ++i;
  bool is_long = false;
  if (format[i] == u8'l') {
    is_long = true;
    ++i;
  }
  switch (format[i]) {
  case u8'd': return is_long ? Slot::Long : Slot::Int;
  case u8'x':
    if (!is_long) return Slot::Unsigned;
    break;
  case u8's':
    if (!is_long) return Slot::Text;
    break;
  case u8'c':
    if (!is_long) return Slot::Char;
    break;
  case u8'f':
    if (!is_long) return Slot::Double;
    break;
  default: break;
  }
  throw "unsupported printf conversion in a message";
}

// Windows-1251 byte of one Unicode code point: ASCII, the Russian alphabet
// and Ё/ё; anything else is a build error.
consteval char To_cp1251(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  if (c >= 0x410 && c <= 0x44F) return static_cast<char>(c - 0x410 + 0xC0);
  if (c == 0x401) return static_cast<char>(0xA8);
  if (c == 0x451) return static_cast<char>(0xB8);
  throw "character outside the Windows-1251 texts of the translator";
}

} // namespace detail

template <class... Args, std::size_t N> consteval Message<N, Args...> Make_message(const char8_t (&utf8)[N]) {
  Message<N, Args...> message{};
  std::size_t out = 0;
  for (std::size_t i = 0; i + 1 < N;) {
    char32_t c = utf8[i];
    std::size_t extra = 0;
    if (c >= 0xF0) throw "unexpected UTF-8 sequence";
    if (c >= 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if (c >= 0x80) {
      throw "broken UTF-8 sequence";
    }
    ++i;
    for (; extra > 0; --extra, ++i) c = (c << 6) | (utf8[i] & 0x3F);
    message.bytes[out++] = detail::To_cp1251(c);
  }
  constexpr Slot expected[] = {Slot_of<Args>()..., Slot::Int};
  std::size_t used = 0;
  for (std::size_t i = 0; utf8[i] != 0; ++i) {
    if (utf8[i] != u8'%') continue;
    ++i;
    if (used == sizeof...(Args) || detail::Conversion_at(utf8, i) != expected[used])
      throw "message conversions do not match the declared argument types";
    ++used;
  }
  if (used != sizeof...(Args)) throw "message has fewer conversions than declared arguments";
  return message;
}

using Text = std::string_view;

// The interface layer.
inline constexpr auto kBanner = Make_message(u8"Транслятор мнемокода в функциональный код. v.0.4 \n"
                                             u8"Worked in Meridian conception.\n"
                                             u8"quilm 1.0, (c) 2026 разработчики quilm.\n");
inline constexpr auto kBadDebugLevel = Make_message(u8"Неверное значение опции отладки!\n");
inline constexpr auto kWorkerNotStarted = Make_message(u8"Ошибка исполнения!\n");
inline constexpr auto kTranslationFailed = Make_message<int>(u8"Ошибка исполнения = %d!\n");
inline constexpr auto kOutOfMemory = Make_message(u8"Ошибка - Мало памяти \n");
inline constexpr auto kNoSuchFile = Make_message<Text>(u8"Нет такого файла %s!\n");
inline constexpr auto kWriteFailed = Make_message<Text>(u8"Ошибка записи в файл %s!\n");

// The statement parser.
inline constexpr auto kUnknownCommand =
    Make_message<Text, int, int>(u8"Ошибка - Нет такой команды |%s| в строке %d позиция %d\n");
inline constexpr auto kMisusedCommand = Make_message<Text, int, int>(
    u8"Ошибка - Неправильное использование команды |%s| в строке %d позиция %d\n");
inline constexpr auto kWrongCommand =
    Make_message<Text, int, int>(u8"Ошибка - Ошибочная команда |%s| в строке %d позиция %d\n");
inline constexpr auto kMissingFunctionName =
    Make_message<int>(u8"Ошибка - отсутствует имя функции в строке %d \n");
inline constexpr auto kRepeatedFunction =
    Make_message<Text, int>(u8"Ошибка - повторное объявление функции |%s| в строке %d \n");
inline constexpr auto kMissingArgumentName =
    Make_message<int>(u8"Ошибка - отсутствует имя аргумента в строке %d \n");
inline constexpr auto kRepeatedVariable =
    Make_message<Text, int>(u8"Ошибка - повторное объявление переменной |%s| в строке %d \n");
inline constexpr auto kMissingGlobalName =
    Make_message<int>(u8"Ошибка - отсутствует имя глобальной переменной в строке %d \n");
inline constexpr auto kRepeatedGlobal =
    Make_message<Text, int>(u8"Ошибка - повторное объявление глобальной переменной |%s| в строке %d \n");
inline constexpr auto kRepeatedValue =
    Make_message<int>(u8"Ошибка - повторное определение переменной в строке %d \n");
inline constexpr auto kMisplacedLabel = Make_message<int>(u8"Ошибка - метка ошибочна в строке %d \n");
inline constexpr auto kRepeatedLabel =
    Make_message<Text, int>(u8"Ошибка - двойная метка '%s' в строке %d \n");
inline constexpr auto kTwoLabels =
    Make_message<int, int>(u8"Ошибка - двойная метка в строке %d позиция %d\n");
inline constexpr auto kUnknownWord =
    Make_message<Text, int, int>(u8"Ошибка - Нет такой команды или слова |%s| в строке %d позиция %d\n");
inline constexpr auto kMissingOperand =
    Make_message<Text, int>(u8"Ошибка - отсутствуют аргументы функции |%s| в строке %d \n");

// The literal reader: errors A to E.
inline constexpr auto kStrayParenthesis = Make_message(u8"Ошибка - список неопознан!(3)\n");
inline constexpr auto kStrayBracket = Make_message(u8"Ошибка - тип неопознан!\n");
inline constexpr auto kListAfterWord = Make_message(u8"Ошибка - список не опознан(1)!\n");
inline constexpr auto kUnclosedList = Make_message(u8"Ошибка - список неопределен!\n");
inline constexpr auto kUnclosedTuple = Make_message(u8"Ошибка - кортеж неопределен!\n");

// Resolution.
inline constexpr auto kNoCode = Make_message<Text>(u8"Ошибка - отсутствует код в функции |%s| \n");
inline constexpr auto kUndeclaredValue =
    Make_message<Text, int>(u8"Ошибка - отсутствует объявление переменной |%s| в строке %d \n");
inline constexpr auto kUndeclaredArgument =
    Make_message<Text, int>(u8"Ошибка - отсутствует объявление аргумента |%s| в строке %d \n");
inline constexpr auto kUndefinedLabel =
    Make_message<Text, int>(u8"Ошибка - отсутствует метка |%s| в строке %d \n");
inline constexpr auto kUndeclaredLocal =
    Make_message<Text, int>(u8"Ошибка - отсутствует объявление локальной переменной |%s| в строке %d \n");

// Code generation.
inline constexpr auto kEmptyValue = Make_message<Text, int>(u8"Ошибка - пустое значение |%s| в строке %d \n");
inline constexpr auto kLabelOutsideFunction =
    Make_message<Text, int>(u8"Ошибка - метка |%s| вне функции в строке %d \n");
inline constexpr auto kSymbolTooLong = Make_message<int>(u8"Ошибка - слишком длинный символ в строке %d \n");

// The diagnostic dumps.
inline constexpr auto kPass1 = Make_message(u8"Pass 1:\n");
inline constexpr auto kPass1Line = Make_message<int, Text>(u8"%3d -> |%s|\n");
inline constexpr auto kPass2 = Make_message(u8"Pass 2:\n");
inline constexpr auto kFunctionLine = Make_message<Text>(u8"Func %s\n");
inline constexpr auto kPass2Operand = Make_message<int, Text, Text>(u8"%3d -> %s |%s| \n");
inline constexpr auto kPass2Plain = Make_message<int, Text>(u8"%3d -> %s \n");
inline constexpr auto kPass3 = Make_message(u8"Pass 3:\n");
inline constexpr auto kPass3Plain = Make_message<int, Text>(u8"%3d -> %s\n");
inline constexpr auto kPass3Head = Make_message<int, Text>(u8"%3d -> %s ");
inline constexpr auto kPass3Target = Make_message<Text>(u8">> %s \n");
inline constexpr auto kPass3Label = Make_message<long, Text>(u8"(%ld) %s \n");
inline constexpr auto kLineEnd = Make_message(u8"\n");
inline constexpr auto kPass3Integer = Make_message<long>(u8"%ld\n");
inline constexpr auto kPass3Float = Make_message<double>(u8"%f\n");
inline constexpr auto kPass3String = Make_message<Text>(u8"'%s' \n");
inline constexpr auto kPass3Text = Make_message<Text>(u8"%s \n");
inline constexpr auto kPass4 = Make_message(u8"Pass 4:\n");
inline constexpr auto kGlobalHeader = Make_message(u8"\nGlobal:");
inline constexpr auto kByteAndChar = Make_message<unsigned, char>(u8" %02x %c");
inline constexpr auto kFunctionHeader = Make_message<Text>(u8"Func %s:");
inline constexpr auto kCodeHeader = Make_message(u8"\nCode");
inline constexpr auto kSignedByte = Make_message<int>(u8" %d");
inline constexpr auto kConstHeader = Make_message(u8"\nConst");
inline constexpr auto kArgHeader = Make_message(u8"\nArg");
inline constexpr auto kLocalHeader = Make_message(u8"\nLocal");
inline constexpr auto kCallsHeader = Make_message<long>(u8"\nCalls %ld\n");
inline constexpr auto kHexByte = Make_message<unsigned>(u8" %02x");

} // namespace quilm
