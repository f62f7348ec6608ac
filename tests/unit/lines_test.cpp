#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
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

// The readers look for their stops eight bytes at a time: on lines of every
// length up to past three such steps, made of the stops, the bytes one bit away
// from them and bytes above 0x7F, every reader must give the words and
// positions that reading byte by byte gives.
TEST(WordReaders, EveryLineReadsAsByteByByte) {
  struct Reference {
    std::string_view text;
    std::size_t position = 0;
    // The word up to a byte of `stops` (skipping blanks first when `skip`), the byte that ended it.
    std::pair<std::string_view, char> Read(std::string_view stops, bool skip) {
      if (skip)
        while (position < text.size() && text[position] == ' ') ++position;
      if (position >= text.size()) {
        position = text.size() + 1;
        return {std::string_view(text.data() + text.size(), 0), '\0'};
      }
      std::size_t end = position;
      while (end < text.size() && stops.find(text[end]) == std::string_view::npos) ++end;
      const std::string_view word = text.substr(position, end - position);
      const char ended_by = end < text.size() ? text[end] : '\0';
      position = end + 1;
      return {word, ended_by};
    }
  };
  const char bytes[] = {'a',    ' ',    ':',    ',',    '!',    ';',  '.',
                        '\xa0', '\xba', '\xac', '\x80', '\xff', '\n', '\t'};
  std::minstd_rand random(7);
  for (std::size_t length = 0; length <= 26; ++length) {
    for (int round = 0; round < 300; ++round) {
      std::string line(length, 'a');
      for (char &c : line) c = bytes[random() % sizeof bytes];
      const std::string text = line + "\r"; // the carriage return follows a line in the source
      quilm::LineReader reader{std::string_view(text.data(), length)};
      Reference reference{reader.text};
      for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(line + " step " + std::to_string(step));
        switch ((round + step) % 4) {
        case 0: {
          const quilm::StatementWord word = quilm::Read_statement_word(reader);
          const auto [text_of, ended_by] = reference.Read(" :", false);
          EXPECT_EQ(word.text, text_of);
          EXPECT_EQ(word.ended_by_colon, ended_by == ':');
          break;
        }
        case 1: {
          bool at_end = false;
          const std::string_view word = quilm::Read_list_name(reader, at_end);
          const auto [text_of, ended_by] = reference.Read(" ,", true);
          EXPECT_EQ(word, text_of);
          EXPECT_EQ(at_end, ended_by == '\0');
          break;
        }
        case 2: EXPECT_EQ(quilm::Read_word(reader), reference.Read(" ", true).first); break;
        default: EXPECT_EQ(quilm::Read_rest(reader), reference.Read("", true).first); break;
        }
        EXPECT_EQ(reader.position, reference.position);
      }
    }
  }
}

TEST(WordReaders, FoldCaseChangesLatinLettersOnly) {
  std::string word = "push\xE0\xC0z_9.";
  quilm::Fold_case(word);
  EXPECT_EQ(word, "PUSH\xE0\xC0Z_9.");
}

} // namespace
