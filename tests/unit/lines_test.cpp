#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_end/lines.h"
#include "unit/capture.h"

namespace {

using quilm::The_program;

std::vector<std::string> Lines_of(const std::string &source) {
  quilm_test::Run_passes([&] { quilm::Split_lines(source.c_str()); });
  std::vector<std::string> lines;
  int expected_number = 0;
  quilm::LineCursor cursor(The_program().lines);
  for (quilm::SourceLine line; cursor.Next(line);) {
    EXPECT_EQ(line.number, expected_number++);
    // A view of the source: the carriage return that ended the line follows it.
    EXPECT_GE(line.text.data(), source.data());
    EXPECT_EQ(line.text.data()[line.text.size()], '\r');
    lines.emplace_back(line.text);
  }
  return lines;
}

TEST(SplitLines, LineTable) {
  struct Case {
    std::string source;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"A\r\nB\r\n", {"A", "B"}}, {"A\rB\r", {"A", "B"}}, {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"   X  \r\n", {"X  "}},    {"\tX\r\n", {"\tX"}},   {"A\nB\r\n", {"A\nB"}},
      {"A\r\nB", {"A"}},          {"A\nB\n", {}},         {"", {}},
      {"\r\r\r", {"", "", ""}},   {" \n \n X\r", {"X"}},  {"\r\n \r\n", {"", ""}},
  };
  for (const Case &c : cases) EXPECT_EQ(Lines_of(c.source), c.lines) << "source: " << c.source;
}

TEST(SplitLines, ZeroByteEndsTheText) {
  const std::string source("A\r\nB\0C\r\n", 8);
  EXPECT_EQ(Lines_of(source), std::vector<std::string>{"A"});
}

TEST(WordReaders, PositionsFollowTheWordsTerminator) {
  quilm::LineReader reader{"AB CD:E"};
  quilm::StatementWord word = quilm::Read_statement_word(reader);
  EXPECT_EQ(word.text, "AB");
  EXPECT_FALSE(word.ended_by_colon);
  EXPECT_EQ(reader.position, 3u);
  word = quilm::Read_statement_word(reader);
  EXPECT_EQ(word.text, "CD");
  EXPECT_TRUE(word.ended_by_colon);
  EXPECT_EQ(reader.position, 6u);
  word = quilm::Read_statement_word(reader);
  EXPECT_EQ(word.text, "E");
  EXPECT_EQ(reader.position, 8u); // length + 1
  EXPECT_EQ(quilm::Read_word(reader), "");
  EXPECT_EQ(quilm::Read_rest(reader), "");
  EXPECT_EQ(reader.position, 8u);
}

TEST(WordReaders, ListNamesStopAtCommasAndBlanks) {
  quilm::LineReader reader{"  A, B C"};
  bool at_end = false;
  EXPECT_EQ(quilm::Read_list_name(reader, at_end), "A");
  EXPECT_FALSE(at_end);
  EXPECT_EQ(reader.position, 4u);
  EXPECT_EQ(quilm::Read_list_name(reader, at_end), "B");
  EXPECT_FALSE(at_end);
  EXPECT_EQ(quilm::Read_list_name(reader, at_end), "C");
  EXPECT_TRUE(at_end);
  EXPECT_EQ(reader.position, 9u);
}

TEST(WordReaders, ReadWordKeepsCommasAndColonsReadRestKeepsEverything) {
  quilm::LineReader reader{"F, A: B ; x,y "};
  EXPECT_EQ(quilm::Read_word(reader), "F,");
  EXPECT_EQ(quilm::Read_word(reader), "A:");
  EXPECT_EQ(quilm::Read_rest(reader), "B ; x,y ");
  EXPECT_EQ(reader.position, 15u);
}

TEST(WordReaders, FoldCaseChangesLatinLettersOnly) {
  std::string word = "push\xE0\xC0z_9.";
  quilm::Fold_case(word);
  EXPECT_EQ(word, "PUSH\xE0\xC0Z_9.");
}

} // namespace
