#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/page_end.h"
#include "front_end/lines.h"
#include "language/opcodes.h"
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
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"   X  \r\n", {"X  "}},
      {"\tX\r\n", {"\tX"}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\r\nB", {"A"}},
      {"A\nB\n", {}},
      {"", {}},
      {"\r\r\r", {"", "", ""}},
      {" \n \n X\r", {"X"}},
      {"\r\n \r\n", {"", ""}},
      // A code line's line feed and four blanks, then more, fewer, none, or
      // the end of the text.
      {"A\r\n    B\r\n", {"A", "B"}},
      {"A\r\n        B\r\n    \n    C\r", {"A", "B", "C"}},
      {"A\r\n   B\r\n     C\r", {"A", "B", "C"}},
      {"A\r\n    \r\n    ", {"A", ""}},
      {"\n    \r", {""}},
      {"\n    X\r", {"X"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Lines_of(c.source), c.lines) << "source: " << c.source;
}

// The carriage return that ends a line is searched for eight bytes a step:
// lines of every length up to past three such steps, of bytes one bit away
// from it and above 0x7F, each followed by an unterminated tail of every
// length, which is dropped.
TEST(SplitLines, LinesAndTailsOfEveryLength) {
  const char bytes[] = {'a', '\x0c', '\x0f', '\x8d', '\x1d', '\xff', '\t', '\n'};
  for (std::size_t length = 1; length <= 26; ++length) {
    std::string line(length, 'a');
    for (std::size_t i = 1; i < length; ++i) line[i] = bytes[(length + i) % sizeof bytes];
    for (std::size_t tail = 0; tail <= 17; ++tail) {
      const std::string source = line + "\r" + line + "\r" + std::string(tail, '\x8d');
      EXPECT_EQ(Lines_of(source), (std::vector<std::string>{line, line})) << length << " " << tail;
    }
  }
}

// The carriage returns are marked a window of 64 bytes at a time: random
// sources of many lines, short and long, with runs of leading blanks and line
// feeds, give the lines that taking the bytes one by one gives.
TEST(SplitLines, RandomSourcesCutAsByteByByte) {
  const auto reference = [](const std::string &source) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    bool content = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
      if (!content && (source[i] == ' ' || source[i] == '\n')) {
        start = i + 1;
      } else if (source[i] == '\r') {
        lines.push_back(source.substr(start, i - start));
        start = i + 1;
        content = false;
      } else {
        content = true;
      }
    }
    return lines;
  };
  const char bytes[] = {' ', ' ', ' ', '\n', '\r', 'a', '\x8d', '\x0d' ^ 1, '\t', '\xff'};
  std::minstd_rand random(11);
  for (int round = 0; round < 400; ++round) {
    std::string source;
    const std::size_t size = random() % 400;
    while (source.size() < size) {
      // A line: a run of blanks and line feeds, then a body of random bytes.
      source.append(random() % 24, random() % 3 != 0 ? ' ' : '\n');
      const std::size_t body = random() % 2 != 0 ? random() % 12 : random() % 90;
      for (std::size_t i = 0; i < body; ++i) source += bytes[random() % sizeof bytes];
      if (random() % 8 != 0) source += random() % 2 != 0 ? "\r\n" : "\r";
    }
    EXPECT_EQ(Lines_of(source), reference(source)) << "round " << round;
  }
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

// The readers look for their stops sixteen bytes at a time where they may
// read on, and eight at a time where they may not: on lines of every length up
// to past three such steps, made of the stops, the bytes one bit away from them
// and bytes above 0x7F, every reader must give the words and positions that
// reading byte by byte gives, whether the line ends its text or is followed
// by more of it (stops included), which must never show.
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
  for (std::size_t length = 0; length <= 50; ++length) {
    for (int round = 0; round < 300; ++round) {
      std::string line(length, 'a');
      for (char &c : line) c = bytes[random() % sizeof bytes];
      std::string text = line + "\r"; // the carriage return follows a line in the source
      const bool reads_on = round % 2 != 0;
      if (reads_on)
        for (std::size_t more = random() % 40; more > 0; --more) text += bytes[random() % sizeof bytes];
      quilm::LineReader reader{std::string_view(text.data(), length), 0,
                               reads_on ? text.data() + text.size() : nullptr};
      Reference reference{reader.text};
      for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(line + " step " + std::to_string(step) + (reads_on ? " reading on" : ""));
        switch ((round + step) % 5) {
        case 0: {
          // The reader of a line of the program's text from a position up to its end.
          const bool in_text = reads_on && reader.position <= reader.text.size();
          const quilm::StatementWord word =
              in_text ? quilm::Read_statement_word_in_text(reader) : quilm::Read_statement_word(reader);
          const auto [text_of, ended_by] = reference.Read(" :", false);
          EXPECT_EQ(word.text, text_of);
          EXPECT_EQ(word.text.data(), text_of.data());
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
        case 3: {
          // A line of the program's text only: it needs the carriage return behind it.
          const std::string_view word =
              reads_on ? quilm::Read_word_in_text(reader) : quilm::Read_word(reader);
          const std::string_view expected = reference.Read(" ", true).first;
          EXPECT_EQ(word, expected);
          EXPECT_EQ(word.data(), expected.data());
          break;
        }
        default: EXPECT_EQ(quilm::Read_rest(reader), reference.Read("", true).first); break;
        }
        EXPECT_EQ(reader.position, reference.position);
      }
    }
  }
}

// The block scans and the portable code they fall back to (the only code
// where the compiler's baseline has no SSE2) find the same stops and mark the
// same carriage returns as a byte-by-byte walk, from every start, up to every
// end, with any number of bytes readable behind it.
TEST(WordScans, BlocksAndPortableCodeAgreeWithAByteWalk) {
  const char bytes[] = {'a',    ' ',    ':',    ',',    '\r',   '!',  ';',
                        '\x0c', '\x8d', '\xa0', '\xba', '\xff', '\n', '\t'};
  std::minstd_rand random(5);
  const auto first_of = [](std::string_view stops, const char *p, const char *end) {
    while (p < end && stops.find(*p) == std::string_view::npos) ++p;
    return p;
  };
  for (int round = 0; round < 60; ++round) {
    std::string buffer(80, 'a');
    for (char &c : buffer) c = bytes[random() % sizeof bytes];
    const char *const base = buffer.data();
    const char *const limit = base + buffer.size();
    for (std::size_t from = 0; from <= 40; ++from) {
      for (std::size_t to = from; to <= from + 36; ++to) {
        const char *const p = base + from;
        const char *const end = base + to;
        const char *const readable = end + random() % static_cast<std::size_t>(limit - end + 1);
        SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(from) + " to " + std::to_string(to));
        EXPECT_EQ((quilm::detail::Find_stop<' ', ':'>(p, end, readable)), first_of(" :", p, end));
        EXPECT_EQ((quilm::detail::Find_stop_portable<' ', ':'>(p, end)), first_of(" :", p, end));
        EXPECT_EQ((quilm::detail::Find_stop<' ', ','>(p, end, readable)), first_of(" ,", p, end));
        EXPECT_EQ((quilm::detail::Find_stop_portable<' ', ','>(p, end)), first_of(" ,", p, end));
        EXPECT_EQ(quilm::detail::Find_stop<' '>(p, end, readable), first_of(" ", p, end));
        EXPECT_EQ(quilm::detail::Find_stop_portable<' '>(p, end), first_of(" ", p, end));
      }
    }
    for (std::size_t from = 0; from + quilm::detail::kWindow <= buffer.size(); ++from) {
      std::uint64_t expected = 0;
      for (int i = 0; i < quilm::detail::kWindow; ++i)
        expected |= std::uint64_t{base[from + static_cast<std::size_t>(i)] == '\r'} << i;
      EXPECT_EQ(quilm::detail::Byte_marks<'\r'>(base + from), expected) << round << " " << from;
      EXPECT_EQ(quilm::detail::Byte_marks_portable<'\r'>(base + from), expected) << round << " " << from;
      for (int size = 0; size < quilm::detail::kWindow; ++size) {
        const std::uint64_t below = expected & ((std::uint64_t{1} << size) - 1);
        EXPECT_EQ(quilm::detail::Byte_marks_before<'\r'>(base + from, base + from + size), below);
      }
    }
  }
}

// The same where the readable bytes end at an unreadable page: every scan
// that may read up to the text's NUL stops there, from every start and up
// to every end before it, and the lines of every tail of the text are cut as
// in ordinary memory.
TEST(WordScans, NothingReadPastTheEndOfTheText) {
  const char bytes[] = {'a', ' ', ':', ',', '\r', '\n', '\xff', 'R', 'E', 'T', 'x'};
  std::minstd_rand random(11);
  const auto first_of = [](std::string_view stops, const char *p, const char *end) {
    while (p < end && stops.find(*p) == std::string_view::npos) ++p;
    return p;
  };
  constexpr std::size_t kSize = 80;
  for (int round = 0; round < 20; ++round) {
    std::string text(kSize, 'a');
    for (char &c : text) c = bytes[random() % sizeof bytes];
    quilm_test::TextAtPageEnd guarded(text);
    ASSERT_NE(guarded.c_str(), nullptr) << "cannot set up the pages";
    const char *const base = guarded.c_str();
    const char *const readable = base + kSize; // the NUL
    for (std::size_t from = 0; from <= kSize; ++from) {
      const char *const p = base + from;
      for (std::size_t to = from; to <= kSize; ++to) {
        const char *const end = base + to;
        SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(from) + " to " + std::to_string(to));
        EXPECT_EQ((quilm::detail::Find_stop<' ', ':'>(p, end, readable)), first_of(" :", p, end));
        EXPECT_EQ((quilm::detail::Find_stop<' ', ','>(p, end, readable)), first_of(" ,", p, end));
        EXPECT_EQ(quilm::detail::Find_stop<' '>(p, end, readable), first_of(" ", p, end));
        if (to - from <= 9) {
          const std::string_view word(p, to - from);
          EXPECT_EQ(quilm::Find_opcode_any_case(word, readable), quilm::Find_opcode_any_case(word));
        }
      }
      std::uint64_t expected = 0;
      for (std::size_t i = from; i < kSize && i - from < 64; ++i)
        expected |= std::uint64_t{base[i] == '\r'} << (i - from);
      if (kSize - from >= 64)
        EXPECT_EQ(quilm::detail::Byte_marks<'\r'>(p), expected) << from;
      else
        EXPECT_EQ(quilm::detail::Byte_marks_before<'\r'>(p, readable), expected) << from;
      // The lines of the tail from here, cut where it lies in the pages.
      quilm_test::Run_passes([&] { quilm::Split_lines(p); });
      std::vector<std::string> lines;
      quilm::LineCursor cursor(The_program().lines);
      for (quilm::SourceLine line; cursor.Next(line);) lines.emplace_back(line.text);
      EXPECT_EQ(lines, Lines_of(std::string(p))) << from;
    }
  }
}

TEST(WordReaders, FoldCaseChangesLatinLettersOnly) {
  std::string word = "push\xE0\xC0z_9.";
  quilm::Fold_case(word);
  EXPECT_EQ(word, "PUSH\xE0\xC0Z_9.");
}

} // namespace
