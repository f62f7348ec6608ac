#include "resolve/literals.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "messages/messages.h"

namespace quilm {
namespace {

bool Is_digit(char c) { return c >= '0' && c <= '9'; }

// After from_chars reported a number outside the double range: whether its
// decimal exponent is positive (infinity) rather than negative (zero).
bool Overflows(std::string_view number) {
  std::size_t i = 0;
  long long exponent = 0;
  while (i < number.size() && number[i] == '0') ++i;
  bool significant = false;
  for (; i < number.size() && Is_digit(number[i]); ++i) {
    significant = true;
    ++exponent;
  }
  if (i < number.size() && number[i] == '.') {
    ++i;
    if (!significant) {
      for (; i < number.size() && number[i] == '0'; ++i) --exponent;
    }
    while (i < number.size() && Is_digit(number[i])) ++i;
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    long long written = 0;
    for (; i < number.size() && Is_digit(number[i]); ++i)
      if (written < 1'000'000'000) written = written * 10 + (number[i] - '0');
    exponent += negative ? -written : written;
  }
  return exponent > 0;
}

enum class Category {
  End,
  Space,
  Quote,
  OpenParen,
  CloseParen,
  OpenBracket,
  CloseBracket,
  Point,
  Digit,
  Other
};

Category Category_of(char c) {
  switch (c) {
  case ' ': return Category::Space;
  case '"': return Category::Quote;
  case '(': return Category::OpenParen;
  case ')': return Category::CloseParen;
  case '[': return Category::OpenBracket;
  case ']': return Category::CloseBracket;
  case '.': return Category::Point;
  default: return Is_digit(c) ? Category::Digit : Category::Other;
  }
}

// The tag of a literal whose first kept byte falls into `category`.
ConstType Tag_begun_by(Category category) {
  switch (category) {
  case Category::OpenParen: return ConstType::List;
  case Category::OpenBracket: return ConstType::Tuple;
  case Category::Point: return ConstType::Float;
  case Category::Digit: return ConstType::Integer;
  default: return ConstType::Symbol;
  }
}

} // namespace

double Read_float(std::string_view buffer) {
  std::size_t i = 0;
  while (i < buffer.size() && std::strchr(" \t\n\v\f\r", buffer[i]) != nullptr && buffer[i] != '\0') ++i;
  bool negative = false;
  if (i < buffer.size() && (buffer[i] == '+' || buffer[i] == '-')) {
    negative = buffer[i] == '-';
    ++i;
  }
  const std::string_view number = buffer.substr(i);
  if (number.empty() || number[0] == '+' || number[0] == '-') return 0.0;
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (error == std::errc::invalid_argument) return 0.0;
  if (error == std::errc::result_out_of_range)
    value = Overflows(number.substr(0, static_cast<std::size_t>(end - number.data())))
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  return negative ? -value : value;
}

ConstValue *Read_literal(std::string_view text) {
  Program &program = The_program();
  // What the scan keeps never outgrows the text: the buffer becomes the value's text.
  char *buffer = reinterpret_cast<char *>(program.arena.Allocate_bytes(text.size() + 1));
  std::size_t kept = 0;
  ConstType tag = ConstType::Empty;
  std::uint64_t depth = 0;
  bool finished = false;
  for (std::size_t i = 0; i <= text.size() && !finished; ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    const Category category = i < text.size() ? Category_of(c) : Category::End;
    switch (tag) {
    case ConstType::Empty:
      switch (category) {
      case Category::End: finished = true; break;
      case Category::Space: break;
      case Category::Quote: tag = ConstType::String; break;
      case Category::CloseParen: Fail(kStrayParenthesis);
      case Category::CloseBracket: Fail(kStrayBracket);
      default:
        tag = Tag_begun_by(category);
        if (tag == ConstType::List || tag == ConstType::Tuple) depth = 1;
        buffer[kept++] = c;
        break;
      }
      break;
    case ConstType::Integer:
    case ConstType::Float:
    case ConstType::Symbol:
      switch (category) {
      case Category::End:
      case Category::Space: finished = true; break;
      case Category::Quote: tag = ConstType::String; break;
      case Category::OpenParen: Fail(kListAfterWord);
      case Category::CloseParen: Fail(kStrayParenthesis);
      case Category::OpenBracket:
      case Category::CloseBracket: Fail(kStrayBracket);
      case Category::Point:
        tag = ConstType::Float; // from any tag
        buffer[kept++] = c;
        break;
      case Category::Digit: buffer[kept++] = c; break;
      case Category::Other:
        tag = ConstType::Symbol;
        buffer[kept++] = c;
        break;
      }
      break;
    case ConstType::String: {
      if (category == Category::End) {
        finished = true; // an unclosed string is no error
        break;
      }
      // A string runs to the next double quote, with no escapes.
      const char *quote = static_cast<const char *>(std::memchr(text.data() + i, '"', text.size() - i));
      const std::size_t stop = quote != nullptr ? static_cast<std::size_t>(quote - text.data()) : text.size();
      std::memcpy(buffer + kept, text.data() + i, stop - i);
      kept += stop - i;
      i = stop;
      finished = quote != nullptr;
      if (!finished) i = text.size() - 1; // meet the end on the next round
      break;
    }
    case ConstType::List:
    case ConstType::Tuple: {
      const char open = tag == ConstType::List ? '(' : '[';
      const char close = tag == ConstType::List ? ')' : ']';
      if (category == Category::End) Fail(tag == ConstType::List ? kUnclosedList : kUnclosedTuple);
      if (category == Category::Quote) {
        tag = ConstType::String; // a quote turns the whole literal into a string
        break;
      }
      buffer[kept++] = c;
      if (c == open) ++depth;
      if (c == close && --depth == 0) finished = true;
      break;
    }
    }
  }
  buffer[kept] = '\0';

  auto *value = program.arena.New<ConstValue>();
  value->type = tag;
  const std::string_view kept_text(buffer, kept);
  switch (tag) {
  case ConstType::Empty: break;
  case ConstType::Integer: {
    std::uint32_t accumulated = 0; // wraps modulo 2^32, read as two's complement
    for (const char digit : kept_text)
      accumulated = accumulated * 10U + static_cast<std::uint32_t>(digit - '0');
    value->integer = static_cast<std::int32_t>(accumulated);
    break;
  }
  case ConstType::Float: value->real = Read_float(kept_text); break;
  default: value->text = kept_text; break;
  }
  return value;
}

void Read_literals(const List<VarDef> &list) {
  for (VarDef *var = list.head; var != nullptr; var = var->next)
    if (var->has_value_text) var->value = Read_literal(var->value_text);
}

void Read_all_literals() {
  const Program &program = The_program();
  Read_literals(program.named_values);
  if (program.global_area != nullptr) Read_literals(program.global_area->vars);
  for (const FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    Read_literals(function->args);
    Read_literals(function->locals);
  }
}

} // namespace quilm
