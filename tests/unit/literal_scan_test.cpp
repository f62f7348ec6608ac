// The literal scanner on its own: the type, the kept bytes as the two pieces
// they come from, and the errors, without storage or messages.
#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace quilm_test
