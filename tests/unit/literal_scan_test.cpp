// The literal scanner on its own: the type, the kept bytes as the two pieces
// they come from, and the errors, without storage or messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "language/literal_scan.h"

namespace quilm_test {
namespace {

using quilm::ConstType;
using quilm::LiteralError;

TEST(LiteralScan, PiecesTypesAndErrors) {
  struct Case {
    std::string text;
    ConstType type;
    LiteralError error;
    std::string head, tail;
  };
  const Case cases[] = {
      {"", ConstType::Empty, LiteralError::None, "", ""},
      {"   ", ConstType::Empty, LiteralError::None, "", ""},
      {"  42 rest", ConstType::Integer, LiteralError::None, "42", ""},
      {"1.2.3", ConstType::Float, LiteralError::None, "1.2.3", ""},
      {"1e5", ConstType::Symbol, LiteralError::None, "1e5", ""},
      {"abc.5", ConstType::Float, LiteralError::None, "abc.5", ""},
      {"(a (b) [c) tail", ConstType::List, LiteralError::None, "(a (b) [c)", ""},
      {"[a (b] x", ConstType::Tuple, LiteralError::None, "[a (b]", ""},
      // A double quote makes a string; what was kept before it stays in front.
      {"\"a b\" c", ConstType::String, LiteralError::None, "", "a b"},
      {"ab\"cd\"ef", ConstType::String, LiteralError::None, "ab", "cd"},
      {"(x \"y", ConstType::String, LiteralError::None, "(x ", "y"},
      {" \"open", ConstType::String, LiteralError::None, "", "open"},
      {")", ConstType::Empty, LiteralError::StrayParenthesis, "", ""},
      {"5)", ConstType::Empty, LiteralError::StrayParenthesis, "", ""},
      {"]", ConstType::Empty, LiteralError::StrayBracket, "", ""},
      {"a[", ConstType::Empty, LiteralError::StrayBracket, "", ""},
      {"a(", ConstType::Empty, LiteralError::ListAfterWord, "", ""},
      {"((a)", ConstType::Empty, LiteralError::UnclosedList, "", ""},
      {"[[a]", ConstType::Empty, LiteralError::UnclosedTuple, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const quilm::LiteralScan scan = quilm::Scan_literal(c.text);
    EXPECT_EQ(scan.error, c.error);
    if (c.error != LiteralError::None) continue;
    EXPECT_EQ(scan.type, c.type);
    EXPECT_EQ(scan.head, c.head);
    EXPECT_EQ(scan.tail, c.tail);
    EXPECT_TRUE(scan.Keeps(c.head + c.tail));
    EXPECT_FALSE(scan.Keeps(c.head + c.tail + "x"));
  }
}

// The grammar as a reference, byte by byte: a state (the type so far) and
// each byte's category, the way the scanner's rules are written down.
quilm::LiteralScan Reference_scan(std::string_view text) {
  quilm::LiteralScan scan;
  auto failed = [](LiteralError error) {
    quilm::LiteralScan failure;
    failure.error = error;
    return failure;
  };
  auto string_behind = [&](std::size_t quote, std::string_view head) {
    quilm::LiteralScan string;
    string.type = ConstType::String;
    string.head = head;
    std::size_t close = quote + 1;
    while (close < text.size() && text[close] != '"') ++close;
    string.tail = text.substr(quote + 1, close - (quote + 1));
    return string;
  };
  std::size_t begin = 0;
  std::uint64_t depth = 0;
  for (std::size_t i = 0;; ++i) {
    const bool end = i >= text.size();
    const char c = end ? '\0' : text[i];
    const bool digit = !end && c >= '0' && c <= '9';
    const std::string_view kept = text.substr(begin, i - begin);
    if (scan.type == ConstType::Empty) {
      if (end) return scan;
      if (c == ' ') continue;
      if (c == '"') return string_behind(i, {});
      if (c == ')') return failed(LiteralError::StrayParenthesis);
      if (c == ']') return failed(LiteralError::StrayBracket);
      scan.type = c == '('   ? ConstType::List
                  : c == '[' ? ConstType::Tuple
                  : c == '.' ? ConstType::Float
                  : digit    ? ConstType::Integer
                             : ConstType::Symbol;
      depth = 1;
      begin = i;
    } else if (scan.type == ConstType::List || scan.type == ConstType::Tuple) {
      const bool list = scan.type == ConstType::List;
      if (end) return failed(list ? LiteralError::UnclosedList : LiteralError::UnclosedTuple);
      if (c == '"') return string_behind(i, kept);
      if (c == (list ? '(' : '[')) ++depth;
      if (c == (list ? ')' : ']') && --depth == 0) {
        scan.head = text.substr(begin, i + 1 - begin);
        return scan;
      }
    } else { // a number or a symbol
      if (end || c == ' ') {
        scan.head = kept;
        return scan;
      }
      if (c == '"') return string_behind(i, kept);
      if (c == '(') return failed(LiteralError::ListAfterWord);
      if (c == ')') return failed(LiteralError::StrayParenthesis);
      if (c == '[' || c == ']') return failed(LiteralError::StrayBracket);
      if (c == '.')
        scan.type = ConstType::Float;
      else if (!digit)
        scan.type = ConstType::Symbol;
    }
  }
}

// Where a piece lies in `text`: its offset and size (an empty piece anywhere).
std::pair<std::ptrdiff_t, std::size_t> Place_of(std::string_view piece, std::string_view text) {
  if (piece.empty()) return {0, 0};
  return {piece.data() - text.data(), piece.size()};
}

// Every text of up to five bytes over the bytes that matter to the grammar
// (and a tab, a digit, a letter and a byte above 0x7F), and longer texts
// drawn from them, give what the reference gives: the same error, or the
// same type and the same pieces of the same text.
TEST(LiteralScan, SameAsTheReferenceOnEveryShortText) {
  const std::string alphabet = " \"()[].7x\t\xE9";
  auto check = [](const std::string &text) {
    const quilm::LiteralScan scan = quilm::Scan_literal(text);
    const quilm::LiteralScan expected = Reference_scan(text);
    ASSERT_EQ(scan.error, expected.error) << '"' << text << '"';
    if (expected.error != LiteralError::None) return;
    ASSERT_EQ(scan.type, expected.type) << '"' << text << '"';
    ASSERT_EQ(Place_of(scan.head, text), Place_of(expected.head, text)) << '"' << text << '"';
    ASSERT_EQ(Place_of(scan.tail, text), Place_of(expected.tail, text)) << '"' << text << '"';
  };
  std::string text;
  std::vector<std::size_t> digits; // text[i] is alphabet[digits[i]]
  for (std::size_t length = 0; length <= 5; ++length) {
    digits.assign(length, 0);
    for (;;) {
      text.clear();
      for (const std::size_t d : digits) text += alphabet[d];
      check(text);
      if (::testing::Test::HasFatalFailure()) return;
      std::size_t at = 0;
      while (at < length && ++digits[at] == alphabet.size()) digits[at++] = 0;
      if (at == length) break;
    }
  }
  std::uint32_t state = 12345; // a fixed sequence of longer texts
  for (int n = 0; n < 20000; ++n) {
    text.clear();
    state = state * 1103515245U + 12345U;
    const std::size_t length = 6 + (state >> 16) % 27;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1103515245U + 12345U;
      text += alphabet[(state >> 16) % alphabet.size()];
    }
    check(text);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

} // namespace
} // namespace quilm_test
