#include "language/literal_scan.h"

#include <cstdint>

namespace quilm {
namespace {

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
  default: return c >= '0' && c <= '9' ? Category::Digit : Category::Other;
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

} // namespace

LiteralScan Scan_literal(std::string_view text) {
  LiteralScan scan;
  std::size_t begin = 0; // of the kept bytes
  std::uint64_t depth = 0;
  for (std::size_t i = 0;; ++i) {
    const Category category = i < text.size() ? Category_of(text[i]) : Category::End;
    const std::string_view kept = text.substr(begin, i - begin);
    switch (scan.type) {
    case ConstType::Empty:
      switch (category) {
      case Category::End: return scan;
      case Category::Space: break;
      case Category::Quote: return String_behind(text, i, {});
      case Category::CloseParen: return Failed(LiteralError::StrayParenthesis);
      case Category::CloseBracket: return Failed(LiteralError::StrayBracket);
      default:
        scan.type = Tag_begun_by(category);
        depth = 1;
        begin = i;
        break;
      }
      break;
    case ConstType::Integer:
    case ConstType::Float:
    case ConstType::Symbol:
      switch (category) {
      case Category::End:
      case Category::Space: scan.head = kept; return scan;
      case Category::Quote: return String_behind(text, i, kept);
      case Category::OpenParen: return Failed(LiteralError::ListAfterWord);
      case Category::CloseParen: return Failed(LiteralError::StrayParenthesis);
      case Category::OpenBracket:
      case Category::CloseBracket: return Failed(LiteralError::StrayBracket);
      case Category::Point: scan.type = ConstType::Float; break; // from any tag
      case Category::Digit: break;
      case Category::Other: scan.type = ConstType::Symbol; break;
      }
      break;
    default: { // a list or a tuple counts only the brackets of its own kind
      const bool list = scan.type == ConstType::List;
      if (category == Category::End)
        return Failed(list ? LiteralError::UnclosedList : LiteralError::UnclosedTuple);
      // A quote turns the whole literal into a string.
      if (category == Category::Quote) return String_behind(text, i, kept);
      if (text[i] == (list ? '(' : '[')) ++depth;
      if (text[i] == (list ? ')' : ']') && --depth == 0) {
        scan.head = text.substr(begin, i + 1 - begin);
        return scan;
      }
      break;
    }
    }
  }
}

} // namespace quilm
