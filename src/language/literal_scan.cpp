#include "language/literal_scan.h"

#include <array>
#include <cstdint>

namespace quilm {
namespace {

// How a byte counts in the sweep of a word (a number or a symbol): a digit
// keeps the type so far, a point makes it a float and any other byte a
// symbol, whatever came before; a stop ends the word.
enum class WordByte : std::uint8_t { Digit, Point, Other, Stop };

constexpr auto kWordBytes = [] {
  std::array<WordByte, 256> bytes{};
  for (int c = 0; c < 256; ++c) bytes[static_cast<std::size_t>(c)] = WordByte::Other;
  for (int c = '0'; c <= '9'; ++c) bytes[static_cast<std::size_t>(c)] = WordByte::Digit;
  bytes['.'] = WordByte::Point;
  for (const char c : {' ', '"', '(', ')', '[', ']'}) bytes[static_cast<unsigned char>(c)] = WordByte::Stop;
  return bytes;
}();

WordByte Word_byte(char c) { return kWordBytes[static_cast<unsigned char>(c)]; }

LiteralScan Failed(LiteralError error) {
  LiteralScan scan;
  scan.error = error;
  return scan;
}

// A double quote at `quote` turned the literal into a string: its body runs
// to the next double quote, with no escapes, or to the end of the text (an
// unclosed string is no error).
LiteralScan String_behind(std::string_view text, std::size_t quote, std::string_view head) {
  LiteralScan scan;
  scan.type = ConstType::String;
  scan.head = head;
  const std::size_t from = quote + 1;
  const std::size_t close = text.find('"', from);
  scan.tail = text.substr(from, (close == std::string_view::npos ? text.size() : close) - from);
  return scan;
}

// The word that begins at `begin` with a byte that is no stop: its type is
// told by its last point or other byte (none: an integer). It ends at a blank
// or the text's end; a double quote turns it into a string, a bracket or
// parenthesis is an error.
LiteralScan Word_at(std::string_view text, std::size_t begin) {
  ConstType type = ConstType::Integer;
  std::size_t i = begin;
  for (; i < text.size(); ++i) {
    const WordByte byte = Word_byte(text[i]);
    if (byte == WordByte::Stop) break;
    if (byte != WordByte::Digit) type = byte == WordByte::Point ? ConstType::Float : ConstType::Symbol;
  }
  const std::string_view kept = text.substr(begin, i - begin);
  switch (i < text.size() ? text[i] : ' ') {
  case ' ': {
    LiteralScan scan;
    scan.type = type;
    scan.head = kept;
    return scan;
  }
  case '"': return String_behind(text, i, kept);
  case '(': return Failed(LiteralError::ListAfterWord);
  case ')': return Failed(LiteralError::StrayParenthesis);
  default: return Failed(LiteralError::StrayBracket); // [ or ]
  }
}

// The list or tuple that opens at `begin`: it counts only the brackets of its
// own kind, and a double quote turns the whole literal into a string.
LiteralScan Nest_at(std::string_view text, std::size_t begin) {
  const bool list = text[begin] == '(';
  const char open = list ? '(' : '[';
  const char close = list ? ')' : ']';
  std::uint64_t depth = 1;
  for (std::size_t i = begin + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return String_behind(text, i, text.substr(begin, i - begin));
    if (c == open) ++depth;
    if (c == close && --depth == 0) {
      LiteralScan scan;
      scan.type = list ? ConstType::List : ConstType::Tuple;
      scan.head = text.substr(begin, i + 1 - begin);
      return scan;
    }
  }
  return Failed(list ? LiteralError::UnclosedList : LiteralError::UnclosedTuple);
}

} // namespace

// One sweep: the blanks, then the literal's first byte chooses a sweep of its
// kind (a word, a list or tuple, a string), each a tight loop over its bytes.
LiteralScan Scan_literal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return {};
  switch (text[i]) {
  case '"': return String_behind(text, i, {});
  case ')': return Failed(LiteralError::StrayParenthesis);
  case ']': return Failed(LiteralError::StrayBracket);
  case '(':
  case '[': return Nest_at(text, i);
  default: return Word_at(text, i);
  }
}

} // namespace quilm
