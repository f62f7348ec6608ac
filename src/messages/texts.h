// Every fixed text of the translator. The sources hold them as readable UTF-8;
// Make_message turns each into Windows-1251 bytes at compile time and checks
// its printf conversions against the argument types declared beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace quilm {

// What one printf conversion of a message expects.
enum class Slot : unsigned char { Int, Long, Text, Char, Double, Unsigned };

// Maps a C++ type to its Slot by exact match, so int and long stay apart even where they have the
// same size, and a string argument must be declared as std::string_view, not const char *. The
// static_assert depends on T, so it fires only when a type outside the list is used.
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

// One conversion of a fixed text, read when the text is built, and the run of
// literal bytes before it; the last piece of a text is its final run alone
// (letter 0). The formatter copies the runs and converts the values without
// reading the format again.
struct Piece {
  // Offsets count Windows-1251 bytes, not the UTF-8 bytes of the source, where a Russian letter
  // takes two. Make_message rejects texts too long for 16 bits.
  std::uint16_t begin = 0; // the literal run: offset in the text's bytes
  std::uint16_t size = 0;  // and length
  char letter = 0;         // 'd', 'x', 's', 'c' or 'f' ("%ld" is 'd' of a long)
  // Set by a '0' before the width. In "%02x" the first 0 is this flag and the 2 is the width,
  // while the 0 of "%10d" belongs to the width.
  bool zero_pad = false;   // '0'
  bool left = false;       // '-'
  // Minimum field width, 0 when the format gives none. Make_message stops the build above 255, the
  // most this type holds.
  std::uint8_t width = 0;
};

// One fixed message: its Windows-1251 bytes (NUL-terminated), its pieces and,
// in its type, the argument types of its conversions in order.
template <std::size_t N, class... Args> struct Message {
  // N is the size of the UTF-8 literal with its NUL. Conversion never lengthens a text, so the
  // bytes fit, and the unused tail stays zero, which also terminates the string.
  char bytes[N];
  // One piece for each conversion plus the closing run, so the array has an element even when the
  // message takes no arguments.
  Piece pieces[sizeof...(Args) + 1];
};

namespace detail {

// The conversion that a format uses at `i` (just past '%'), or a throw, which
// makes the constant evaluation, and so the build, fail.
consteval Slot Conversion_at(const char8_t *format, std::size_t &i) {
  while (format[i] == u8'0' || format[i] == u8'-') ++i;
  while (format[i] >= u8'0' && format[i] <= u8'9') ++i;
  // Only "%ld" may carry an l. The flag lets "%lx", "%ls", "%lc" and "%lf" fall through to the
  // throw below, since no Slot stands for them.
  bool is_long = false;
  if (format[i] == u8'l') {
    is_long = true;
    ++i;
  }
  // On return i still points at the conversion letter, and the caller's loop increment steps past
  // it. A '%' at the end of the text meets the NUL here and is refused, as are "%%", "%u" and a
  // precision such as "%.2f".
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
  // ASCII keeps its value, so '%', flags, digits and conversion letters can be read again from the
  // converted bytes.
  if (c < 0x80) return static_cast<char>(c);
  // U+0410 to U+044F is one unbroken run in both encodings, so a shift is enough: U+0410 becomes
  // 0xC0, and U+044F becomes 0x3F + 0xC0 = 0xFF.
  if (c >= 0x410 && c <= 0x44F) return static_cast<char>(c - 0x410 + 0xC0);
  // Ё and ё lie outside that run in both encodings and need their own cases.
  if (c == 0x401) return static_cast<char>(0xA8);
  if (c == 0x451) return static_cast<char>(0xB8);
  throw "character outside the Windows-1251 texts of the translator";
}

} // namespace detail

// Converts, checks and splits one text in three passes: UTF-8 to Windows-1251, the conversions
// against Args, then the pieces. The caller names Args explicitly, while N is deduced from the
// literal. Because the function is consteval, a throw that is reached becomes a build error and
// nothing is left to fail at run time.
template <class... Args, std::size_t N> consteval Message<N, Args...> Make_message(const char8_t (&utf8)[N]) {
  // The braces zero the whole object. That supplies the terminating NUL and leaves letter 0 in the
  // last piece, which no later step writes.
  Message<N, Args...> message{};
  std::size_t out = 0;
  // Stops before the literal's own NUL at index N - 1. The body moves i itself, as a character may
  // take one, two or three bytes.
  for (std::size_t i = 0; i + 1 < N;) {
    char32_t c = utf8[i];
    std::size_t extra = 0;
    // A lead byte from 0xF0 up starts a four-byte sequence, which encodes code points above
    // U+FFFF. To_cp1251 accepts none of these.
    if (c >= 0xF0) throw "unexpected UTF-8 sequence";
    // The tests run from the highest lead byte down, so each mask strips just the length bits of
    // its own form: four payload bits stay for three bytes, five for two.
    if (c >= 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if (c >= 0x80) {
      // A continuation byte cannot start a character.
      throw "broken UTF-8 sequence";
    }
    ++i;
    // Each continuation byte adds six bits. For П, stored as D0 9F, c starts as 0x10, becomes
    // 0x400 | 0x1F = 0x41F, and To_cp1251 turns that into 0xCF.
    for (; extra > 0; --extra, ++i) c = (c << 6) | (utf8[i] & 0x3F);
    message.bytes[out++] = detail::To_cp1251(c);
  }
  // The extra Slot::Int keeps the array from having zero length when Args is empty. It is not an
  // expected argument and is never compared.
  constexpr Slot expected[] = {Slot_of<Args>()..., Slot::Int};
  std::size_t used = 0;
  for (std::size_t i = 0; utf8[i] != 0; ++i) {
    // This pass may scan the UTF-8 source directly, because bytes of multi-byte characters are all
    // 0x80 or more and cannot be mistaken for '%'.
    if (utf8[i] != u8'%') continue;
    ++i;
    // The count is tested first, so a surplus conversion fails before the spare element of
    // expected could match it. Conversion_at moves i forward to the letter through its reference
    // parameter.
    if (used == sizeof...(Args) || detail::Conversion_at(utf8, i) != expected[used])
      throw "message conversions do not match the declared argument types";
    ++used;
  }
  // Together with the check in the loop this makes the number of '%' signs equal the number of
  // Args, and the next pass relies on that to stay within pieces.
  if (used != sizeof...(Args)) throw "message has fewer conversions than declared arguments";
  // The pieces, read from the converted bytes: the format's characters are
  // ASCII, which the conversion keeps, and no other byte looks like them.
  std::size_t piece = 0;
  // Start of the literal run not yet stored. It moves to just past each conversion.
  std::size_t run = 0;
  // Worked example for " %02x %c", 8 bytes long: the first piece is begin 0, size 1, zero_pad,
  // width 2, letter 'x'; the second is begin 5, size 1, letter 'c'; the closing one is begin 8,
  // size 0.
  for (std::size_t i = 0; i < out;) {
    if (message.bytes[i] != '%') {
      ++i;
      continue;
    }
    Piece &p = message.pieces[piece++];
    p.begin = static_cast<std::uint16_t>(run);
    p.size = static_cast<std::uint16_t>(i - run);
    // Flags may repeat and come in either order, as Conversion_at also allows. The two readers
    // must accept the same syntax, or a format that passed the check would be split wrongly here.
    for (++i; message.bytes[i] == '0' || message.bytes[i] == '-'; ++i)
      (message.bytes[i] == '0' ? p.zero_pad : p.left) = true;
    std::size_t width = 0;
    for (; message.bytes[i] >= '0' && message.bytes[i] <= '9'; ++i)
      width = width * 10 + static_cast<std::size_t>(message.bytes[i] - '0');
    // Checked before the narrowing below, which would otherwise turn a width of 300 into 44.
    if (width > 0xFF) throw "conversion width too large";
    p.width = static_cast<std::uint8_t>(width);
    // The l is dropped, not stored. Whether a 'd' takes an int or a long is known only from the
    // message's Args.
    if (message.bytes[i] == 'l') ++i;
    p.letter = message.bytes[i++];
    run = i;
  }
  // No offset or size stored above exceeds out, so this one test covers all the 16-bit casts,
  // including those already made in the loop.
  if (out > 0xFFFF) throw "message too long";
  // The closing run is written even when it is empty. In a text without conversions it is piece 0
  // and spans the whole text.
  message.pieces[piece].begin = static_cast<std::uint16_t>(run);
  message.pieces[piece].size = static_cast<std::uint16_t>(out - run);
  return message;
}

using Text = std::string_view;

// The interface layer.
inline constexpr auto kBanner = Make_message(u8"Транслятор мнемокода в функциональный код. v.0.4 \n"
                                             u8"Worked in Meridian conception.\n"
                                             u8"quilm 1.0, (c) 2026 разработчики quilm.\n");
inline constexpr auto kBadDebugLevel = Make_message(u8"Неверное значение опции отладки!\n");
inline constexpr auto kWorkerNotStarted = Make_message(u8"Ошибка исполнения!\n");
// The explicit int must agree with "%d". Changing one without the other stops the build.
inline constexpr auto kTranslationFailed = Make_message<int>(u8"Ошибка исполнения = %d!\n");
inline constexpr auto kOutOfMemory = Make_message(u8"Ошибка - Мало памяти \n");
inline constexpr auto kNoSuchFile = Make_message<Text>(u8"Нет такого файла %s!\n");
inline constexpr auto kWriteFailed = Make_message<Text>(u8"Ошибка записи в файл %s!\n");

// The statement parser.
inline constexpr auto kUnknownCommand =
    Make_message<Text, int, int>(u8"Ошибка - Нет такой команды |%s| в строке %d позиция %d\n");
// Line and position are both int, so the type check cannot tell them apart. Arguments have to be
// passed in the order word, line, position.
inline constexpr auto kMisusedCommand = Make_message<Text, int, int>(
    u8"Ошибка - Неправильное использование команды |%s| в строке %d позиция %d\n");
inline constexpr auto kWrongCommand =
    Make_message<Text, int, int>(u8"Ошибка - Ошибочная команда |%s| в строке %d позиция %d\n");
// The space before the newline is part of the message, and the format in kTextTable carries it
// too. Removing it changes the bytes that a host compares.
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
// Unlike kRepeatedLabel, this one names no label and takes two numbers, line first and then
// position.
inline constexpr auto kTwoLabels =
    Make_message<int, int>(u8"Ошибка - двойная метка в строке %d позиция %d\n");
inline constexpr auto kUnknownWord =
    Make_message<Text, int, int>(u8"Ошибка - Нет такой команды или слова |%s| в строке %d позиция %d\n");
inline constexpr auto kMissingOperand =
    Make_message<Text, int>(u8"Ошибка - отсутствуют аргументы функции |%s| в строке %d \n");

// The literal reader: errors A to E.
inline constexpr auto kStrayParenthesis = Make_message(u8"Ошибка - список неопознан!(3)\n");
// The texts of this group have no conversions, so they carry no line number and consist of a
// single closing piece.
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
// The width 3 right-aligns the number by printf's rules: 7 takes two leading spaces, so the arrows
// line up up to 999.
inline constexpr auto kPass1Line = Make_message<int, Text>(u8"%3d -> |%s|\n");
inline constexpr auto kPass2 = Make_message(u8"Pass 2:\n");
inline constexpr auto kFunctionLine = Make_message<Text>(u8"Func %s\n");
inline constexpr auto kPass2Operand = Make_message<int, Text, Text>(u8"%3d -> %s |%s| \n");
inline constexpr auto kPass2Plain = Make_message<int, Text>(u8"%3d -> %s \n");
inline constexpr auto kPass3 = Make_message(u8"Pass 3:\n");
// Differs from kPass2Plain only by the missing space before the newline. Sharing one constant
// would change the dump's bytes.
inline constexpr auto kPass3Plain = Make_message<int, Text>(u8"%3d -> %s\n");
// Ends in a space with no newline, leaving the line open for a text that ends it, such as
// kPass3Target or kPass3Integer.
inline constexpr auto kPass3Head = Make_message<int, Text>(u8"%3d -> %s ");
inline constexpr auto kPass3Target = Make_message<Text>(u8">> %s \n");
// The number is declared long to match "%ld". With int here, Conversion_at would report Slot::Long
// and the build would fail.
inline constexpr auto kPass3Label = Make_message<long, Text>(u8"(%ld) %s \n");
inline constexpr auto kLineEnd = Make_message(u8"\n");
inline constexpr auto kPass3Integer = Make_message<long>(u8"%ld\n");
inline constexpr auto kPass3Float = Make_message<double>(u8"%f\n");
inline constexpr auto kPass3String = Make_message<Text>(u8"'%s' \n");
inline constexpr auto kPass3Text = Make_message<Text>(u8"%s \n");
inline constexpr auto kPass4 = Make_message(u8"Pass 4:\n");
// Starts with a newline and ends without one, so it closes the line before it and what is written
// next continues on its own line.
inline constexpr auto kGlobalHeader = Make_message(u8"\nGlobal:");
// "%x" maps to Slot::Unsigned, so the byte is passed as unsigned and the character separately as
// char. By printf's rules 0x41 with 'A' gives " 41 A".
inline constexpr auto kByteAndChar = Make_message<unsigned, char>(u8" %02x %c");
inline constexpr auto kFunctionHeader = Make_message<Text>(u8"Func %s:");
inline constexpr auto kCodeHeader = Make_message(u8"\nCode");
// Takes an int, so a negative value keeps its sign: -1 gives " -1", whereas kHexByte shows 255 as
// " ff".
inline constexpr auto kSignedByte = Make_message<int>(u8" %d");
inline constexpr auto kConstHeader = Make_message(u8"\nConst");
inline constexpr auto kArgHeader = Make_message(u8"\nArg");
inline constexpr auto kLocalHeader = Make_message(u8"\nLocal");
// The one section header that ends its own line, after a count passed as long.
inline constexpr auto kCallsHeader = Make_message<long>(u8"\nCalls %ld\n");
inline constexpr auto kHexByte = Make_message<unsigned>(u8" %02x");

// ---------------------------------------------------------------------------
// Each fixed text with its code name (the constant's name without the k) and
// an English wording that takes the same conversions in the same order. Hosts
// use the table to recognise a received message and to say it in English; a
// test checks that every text above has its row.
struct TextInfo {
  // Written by hand in each row. Describe stores it as given and does not compare it with the
  // constant.
  std::string_view name;    // "UnknownWord"
  // A view into the constant's own bytes, not a copy. Its length stops at the first NUL, so it
  // leaves out the zero tail of a shortened Russian text.
  std::string_view format;  // the Windows-1251 format, as Emit_message gets it
  std::string_view english; // the same message in English (ASCII)
};

namespace detail {

// The conversions of an ASCII format, in order; the same reading as above.
template <std::size_t M>
consteval bool Same_conversions(const char (&english)[M], const Slot *slots, std::size_t count) {
  // Conversion_at reads char8_t, so the wording is copied, NUL included, to let both languages go
  // through the same reader.
  char8_t copy[M] = {};
  for (std::size_t k = 0; k < M; ++k) copy[k] = static_cast<char8_t>(english[k]);
  std::size_t used = 0;
  for (std::size_t i = 0; english[i] != 0; ++i) {
    if (english[i] != '%') continue;
    ++i;
    // As in Make_message, the count is tested before slots is read, so the spare last element is
    // not taken for an argument.
    if (used == count || Conversion_at(copy, i) != slots[used]) return false;
    ++used;
  }
  // Also false when the wording has too few conversions.
  return used == count;
}

// Builds one table row. N and Args are deduced from the message's type, so a row cannot state
// argument types that differ from its constant. The returned views point into the message and the
// literal, which must therefore have static storage, as the namespace-scope constants and string
// literals here do.
template <std::size_t N, class... Args, std::size_t M>
consteval TextInfo Describe(std::string_view name, const Message<N, Args...> &message,
                            const char (&english)[M]) {
  constexpr Slot slots[] = {Slot_of<Args>()..., Slot::Int};
  // Only the argument types and their order are compared. A different width or flag, such as "%d"
  // against "%3d", passes, and so does a wording that swaps the meaning of two int values.
  if (!Same_conversions(english, slots, sizeof...(Args))) throw "English wording takes other conversions";
  // M - 1 leaves out the literal's NUL, so both views hold text only.
  return TextInfo{name, std::string_view(message.bytes), std::string_view(english, M - 1)};
}

} // namespace detail

// A new text needs its constant above and a row here whose English takes the same conversions: a
// row for kPass3Label must use "%ld" and then "%s". The table is constexpr, so a mismatch in a row
// fails the build.
inline constexpr TextInfo kTextTable[] = {
    detail::Describe("Banner", kBanner,
                     "Translator of mnemocode into functional code. v.0.4 \nWorked in Meridian conception.\n"
                     "quilm 1.0, (c) 2026 the quilm developers.\n"),
    detail::Describe("BadDebugLevel", kBadDebugLevel, "Invalid value of the debug option!\n"),
    detail::Describe("WorkerNotStarted", kWorkerNotStarted, "Execution error!\n"),
    detail::Describe("TranslationFailed", kTranslationFailed, "Execution error = %d!\n"),
    detail::Describe("OutOfMemory", kOutOfMemory, "Error - Out of memory \n"),
    detail::Describe("NoSuchFile", kNoSuchFile, "No such file %s!\n"),
    detail::Describe("WriteFailed", kWriteFailed, "Error writing to file %s!\n"),
    detail::Describe("UnknownCommand", kUnknownCommand,
                     "Error - No such command |%s| on line %d position %d\n"),
    detail::Describe("MisusedCommand", kMisusedCommand,
                     "Error - Command |%s| used where it may not stand on line %d position %d\n"),
    detail::Describe("WrongCommand", kWrongCommand, "Error - Wrong command |%s| on line %d position %d\n"),
    detail::Describe("MissingFunctionName", kMissingFunctionName,
                     "Error - function name missing on line %d \n"),
    detail::Describe("RepeatedFunction", kRepeatedFunction,
                     "Error - function |%s| declared again on line %d \n"),
    detail::Describe("MissingArgumentName", kMissingArgumentName,
                     "Error - argument name missing on line %d \n"),
    detail::Describe("RepeatedVariable", kRepeatedVariable,
                     "Error - variable |%s| declared again on line %d \n"),
    detail::Describe("MissingGlobalName", kMissingGlobalName,
                     "Error - global variable name missing on line %d \n"),
    detail::Describe("RepeatedGlobal", kRepeatedGlobal,
                     "Error - global variable |%s| declared again on line %d \n"),
    detail::Describe("RepeatedValue", kRepeatedValue, "Error - variable defined again on line %d \n"),
    detail::Describe("MisplacedLabel", kMisplacedLabel, "Error - misplaced label on line %d \n"),
    detail::Describe("RepeatedLabel", kRepeatedLabel, "Error - label '%s' defined twice on line %d \n"),
    detail::Describe("TwoLabels", kTwoLabels, "Error - two labels on line %d position %d\n"),
    detail::Describe("UnknownWord", kUnknownWord,
                     "Error - No such command or word |%s| on line %d position %d\n"),
    detail::Describe("MissingOperand", kMissingOperand,
                     "Error - the operand of instruction |%s| is missing on line %d \n"),
    detail::Describe("StrayParenthesis", kStrayParenthesis, "Error - list not recognised!(3)\n"),
    detail::Describe("StrayBracket", kStrayBracket, "Error - type not recognised!\n"),
    detail::Describe("ListAfterWord", kListAfterWord, "Error - list not recognised(1)!\n"),
    detail::Describe("UnclosedList", kUnclosedList, "Error - list not closed!\n"),
    detail::Describe("UnclosedTuple", kUnclosedTuple, "Error - tuple not closed!\n"),
    detail::Describe("NoCode", kNoCode, "Error - no code in function |%s| \n"),
    detail::Describe("UndeclaredValue", kUndeclaredValue, "Error - variable |%s| not declared on line %d \n"),
    detail::Describe("UndeclaredArgument", kUndeclaredArgument,
                     "Error - argument |%s| not declared on line %d \n"),
    detail::Describe("UndefinedLabel", kUndefinedLabel, "Error - label |%s| not defined on line %d \n"),
    detail::Describe("UndeclaredLocal", kUndeclaredLocal,
                     "Error - local variable |%s| not declared on line %d \n"),
    detail::Describe("EmptyValue", kEmptyValue, "Error - empty value |%s| on line %d \n"),
    detail::Describe("LabelOutsideFunction", kLabelOutsideFunction,
                     "Error - label |%s| outside a function on line %d \n"),
    detail::Describe("SymbolTooLong", kSymbolTooLong, "Error - symbol too long on line %d \n"),
    detail::Describe("Pass1", kPass1, "Pass 1:\n"),
    detail::Describe("Pass1Line", kPass1Line, "%3d -> |%s|\n"),
    detail::Describe("Pass2", kPass2, "Pass 2:\n"),
    detail::Describe("FunctionLine", kFunctionLine, "Func %s\n"),
    detail::Describe("Pass2Operand", kPass2Operand, "%3d -> %s |%s| \n"),
    detail::Describe("Pass2Plain", kPass2Plain, "%3d -> %s \n"),
    detail::Describe("Pass3", kPass3, "Pass 3:\n"),
    detail::Describe("Pass3Plain", kPass3Plain, "%3d -> %s\n"),
    detail::Describe("Pass3Head", kPass3Head, "%3d -> %s "),
    detail::Describe("Pass3Target", kPass3Target, ">> %s \n"),
    detail::Describe("Pass3Label", kPass3Label, "(%ld) %s \n"),
    detail::Describe("LineEnd", kLineEnd, "\n"),
    detail::Describe("Pass3Integer", kPass3Integer, "%ld\n"),
    detail::Describe("Pass3Float", kPass3Float, "%f\n"),
    detail::Describe("Pass3String", kPass3String, "'%s' \n"),
    detail::Describe("Pass3Text", kPass3Text, "%s \n"),
    detail::Describe("Pass4", kPass4, "Pass 4:\n"),
    detail::Describe("GlobalHeader", kGlobalHeader, "\nGlobal:"),
    detail::Describe("ByteAndChar", kByteAndChar, " %02x %c"),
    detail::Describe("FunctionHeader", kFunctionHeader, "Func %s:"),
    detail::Describe("CodeHeader", kCodeHeader, "\nCode"),
    detail::Describe("SignedByte", kSignedByte, " %d"),
    detail::Describe("ConstHeader", kConstHeader, "\nConst"),
    detail::Describe("ArgHeader", kArgHeader, "\nArg"),
    detail::Describe("LocalHeader", kLocalHeader, "\nLocal"),
    detail::Describe("CallsHeader", kCallsHeader, "\nCalls %ld\n"),
    detail::Describe("HexByte", kHexByte, " %02x"),
};

} // namespace quilm
