// The command's writer: the library's Windows-1251 messages converted to
// UTF-8 as iconv converts them, byte for byte, whichever steps copy their
// ASCII (SSE2 where the compiler has it, the portable eight-byte steps
// everywhere), wherever a message lies and however the output buffer fills.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/page_end.h"
#include "quilm/writer.h"

namespace {

// What iconv makes of one byte; a byte without a character (0x98) passes as
// it is, and, escaped, every control byte but the line end is \xNN.
std::string Expected_utf8(std::string_view cp1251, bool escape) {
  const iconv_t to_utf8 = iconv_open("UTF-8", "CP1251");
  EXPECT_NE(to_utf8, reinterpret_cast<iconv_t>(-1));
  std::string out;
  for (const char c : cp1251) {
    const auto byte = static_cast<unsigned char>(c);
    if (escape && (byte < 0x20 || byte == 0x7F || byte == 0x98) && byte != '\n') {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out += code;
      continue;
    }
    char in_byte = c;
    char *in = &in_byte;
    std::size_t in_left = 1;
    char converted[8];
    char *at = converted;
    std::size_t out_left = sizeof converted;
    if (iconv(to_utf8, &in, &in_left, &at, &out_left) == static_cast<std::size_t>(-1))
      out += c;
    else
      out.append(converted, static_cast<std::size_t>(at - converted));
  }
  iconv_close(to_utf8);
  return out;
}

// Messages as the dumps send them: short pieces of ASCII, line ends, control
// bytes, Windows-1251 letters and the byte without a character, of every
// length up to past two of the widest steps.
std::vector<std::string> Messages(std::size_t count) {
  static const std::string_view kPieces[] = {"abc",
                                             " 41 A",
                                             "\n",
                                             "\x1b",
                                             "\x7f",
                                             "\t",
                                             "\x01",
                                             "\xe0\xe1",
                                             "\x98",
                                             "\xa8\xb8",
                                             "  7 -> |PUSH 1|\n",
                                             "0123456789abcdef0123456789ABCDEF",
                                             "\xff"};
  std::vector<std::string> messages;
  std::uint32_t random = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    std::string message;
    const std::size_t target = i % 80;
    while (message.size() < target) {
      random = random * 1103515245 + 12345;
      message += kPieces[(random >> 16) % std::size(kPieces)];
    }
    message.resize(target);
    messages.push_back(message);
  }
  return messages;
}

std::string Read_back(std::FILE *file) {
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, got);
  return bytes;
}

// Every message, at the end of a readable page and in the middle of one,
// through a writer; the output (many times the writer's buffer) is iconv's.
// Put_plain_ascii puts a text whole or not at all.
template <bool Wide> void Check_writer(bool escape) {
  const std::vector<std::string> messages = Messages(6000);
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string all;
  {
    quilm::cli::BasicWriter<Wide> writer(fileno(file));
    std::string middle(200, 'Z');
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const std::string &message = messages[i];
      quilm_test::TextAtPageEnd at_end(message);
      ASSERT_NE(at_end.c_str(), nullptr);
      middle.replace(0, std::string::npos, message + '\0' + std::string(100, 'Z'));
      const char *text = i % 2 == 0 ? at_end.c_str() : middle.c_str();
      // As the command's sink takes them: plain ASCII that fits by the short
      // way, whatever else (or every third text) by the whole conversion.
      const std::uint64_t count = writer.Put_count();
      if (escape || i % 3 == 0 || !writer.Put_plain_ascii(text)) {
        EXPECT_EQ(writer.Put_converted(text, escape), message.empty() ? '\0' : message.back()) << i;
      }
      // What the command's sink reads back of it: the bytes it became, and
      // whether the last of them is a line end just when the text's is.
      EXPECT_EQ(writer.Put_count() - count, Expected_utf8(message, escape).size()) << i;
      if (!message.empty()) {
        EXPECT_EQ(writer.Last_byte() == '\n', message.back() == '\n') << i;
      }
      all += message;
    }
    writer.Flush();
    EXPECT_EQ(writer.Error(), 0);
  }
  const std::string written = Read_back(file);
  std::fclose(file);
  const std::string expected = Expected_utf8(all, escape);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

TEST(CommandWriter, PortableStepsConvertAsIconv) {
  Check_writer<false>(false);
  Check_writer<false>(true);
}

#if QUILM_CLI_SSE2
TEST(CommandWriter, Sse2StepsConvertAsIconv) {
  Check_writer<true>(false);
  Check_writer<true>(true);
}
#endif

// The texts that a short way declines, in order, put nowhere.
struct Declined {
  static inline std::vector<const char *> texts;
  static void Take(const char *text) { texts.push_back(text); }
};

// The command's sink hands every message to the short way first and tells
// the banner and the errors by their first byte only when the short way
// refuses. Put_plain_ascii refuses a text with a byte from 0x80 up, first or
// anywhere before its end, whole, whatever its length and wherever it lies,
// and the writer then holds what it held; Put_plain_or, the sink's way, so
// refuses every text that starts with such a byte.
template <bool Wide> void Check_short_way_refuses() {
  const std::string_view kTexts[] = {
      "\xD2\xF0\xE0\xED\xF1\xEB\xFF\xF2\xEE\xF0 1.0\n", // the banner's first word
      "\xCE\xF8\xE8\xE1\xEA\xE0 - 1\n",                 // an error's first word
      "\xCD\xE5\xF2 \xF2\xE0\xEA\xEE\xE3\xEE",
      "\x80",
      "\xFF abc",
      "abc\xE0",
      "0123456789abcdef0123456789ABCDE\x98",
      "0123456789abcdef0123456789ABCDEF\xC0",
      "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF0\xCD",
  };
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    quilm::cli::BasicWriter<Wide> writer(fileno(file));
    alignas(64) const char first[64] = "ab\n";
    ASSERT_TRUE(writer.Put_plain_ascii(first));
    for (const std::string_view text : kTexts) {
      quilm_test::TextAtPageEnd at_end(text);
      ASSERT_NE(at_end.c_str(), nullptr);
      alignas(64) char middle[256] = {};
      std::copy(text.begin(), text.end(), middle + 7);
      for (const char *copy : {at_end.c_str(), static_cast<const char *>(middle + 7)}) {
        EXPECT_FALSE(writer.Put_plain_ascii(copy)) << text;
        EXPECT_EQ(writer.Put_count(), 3u) << text;
        EXPECT_EQ(writer.Last_byte(), '\n') << text;
        if (static_cast<unsigned char>(text[0]) < 0x80) continue;
        Declined::texts.clear();
        writer.template Put_plain_or<&Declined::Take>(copy);
        EXPECT_EQ(Declined::texts, std::vector<const char *>{copy}) << text;
        EXPECT_EQ(writer.Put_count(), 3u) << text;
        EXPECT_EQ(writer.Last_byte(), '\n') << text;
      }
    }
    writer.Flush();
  }
  EXPECT_EQ(Read_back(file), "ab\n");
  std::fclose(file);
}

TEST(CommandWriter, ShortWayRefusesEveryTextBeyondAscii) {
  Check_short_way_refuses<false>();
#if QUILM_CLI_SSE2
  Check_short_way_refuses<true>();
#endif
}

// What Put_plain_or hands on, in order: each refused text is put then by
// the whole conversion, as the command's sink puts it.
template <bool Wide> struct Refused {
  static inline quilm::cli::BasicWriter<Wide> *writer = nullptr;
  static inline std::vector<const char *> texts;
  static void Take(const char *text) {
    texts.push_back(text);
    writer->Put_converted(text, false);
  }
};

off_t Size_of(std::FILE *file) {
  struct stat status {};
  EXPECT_EQ(fstat(fileno(file), &status), 0);
  return status.st_size;
}

// The command's sink puts every piece of a dump by Put_plain_or: a text that
// starts with a byte from 0x80 up (the banner, an error) goes whole to the
// way of every message, and so does one whose conversion would pass the
// flush mark; any other is put there, its bytes from 0x80 up after the first
// through the table. The short way itself never writes: each write follows a
// refusal, where the command checks for a broken output. The output, many
// times the writer's buffer, is iconv's.
template <bool Wide> void Check_short_way_takes_the_rest() {
  static const std::string_view kStartsHigh[] = {
      "\xD2\xF0\xE0\xED\xF1\xEB\xFF\xF2\xEE\xF0 1.0\n", // the banner's first word
      "\xCE\xF8\xE8\xE1\xEA\xE0 - 1\n",                 // an error's first word
      "\x80",
      "\xFF abc",
      "\xE0\n",
  };
  const std::vector<std::string> pieces = Messages(6000);
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string all;
  std::size_t refused_for_room = 0;
  {
    quilm::cli::BasicWriter<Wide> writer(fileno(file));
    Refused<Wide>::writer = &writer;
    Refused<Wide>::texts.clear();
    // In the middle of a page, where every step can be taken.
    alignas(4096) static char page[4096];
    char *const middle = page + 1024;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::string message =
          i % 7 == 0 ? std::string(kStartsHigh[i / 7 % std::size(kStartsHigh)]) + pieces[i] : pieces[i];
      const bool starts_high = !message.empty() && static_cast<unsigned char>(message[0]) >= 0x80;
      quilm_test::TextAtPageEnd at_end(message);
      ASSERT_NE(at_end.c_str(), nullptr);
      std::fill(std::copy(message.begin(), message.end(), middle), middle + 1024, '\0');
      const char *text = i % 2 == 0 ? at_end.c_str() : middle;
      const std::uint64_t count = writer.Put_count();
      const off_t written = Size_of(file);
      const std::size_t refusals = Refused<Wide>::texts.size();
      writer.template Put_plain_or<&Refused<Wide>::Take>(text);
      const bool refused = Refused<Wide>::texts.size() == refusals + 1;
      if (refused) {
        EXPECT_EQ(Refused<Wide>::texts.back(), text) << i;
        if (!starts_high && text == middle) ++refused_for_room;
      } else {
        EXPECT_EQ(Refused<Wide>::texts.size(), refusals) << i;
        EXPECT_FALSE(starts_high) << i;
        EXPECT_EQ(Size_of(file), written) << i;
      }
      EXPECT_EQ(writer.Put_count() - count, Expected_utf8(message, false).size()) << i;
      all += message;
    }
    writer.Flush();
    EXPECT_EQ(writer.Error(), 0);
  }
  // The buffer filled several times, and in the middle of a page only a
  // text near the mark was refused for its room.
  EXPECT_GT(refused_for_room, 0u);
  EXPECT_LT(refused_for_room, 100u);
  const std::string written = Read_back(file);
  std::fclose(file);
  const std::string expected = Expected_utf8(all, false);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

// Near the flush mark, which the short way shows by refusing a byte of
// ASCII: a rest of four letters is taken with room for four bytes each
// before the mark, and refused whole with less.
template <bool Wide> void Check_short_way_room() {
  std::size_t before_mark = 0;
  {
    quilm::cli::BasicWriter<Wide> writer(-1);
    alignas(64) static const char kLetter[64] = "a";
    while (writer.Put_plain_ascii(kLetter)) ++before_mark;
  }
  ASSERT_GT(before_mark, 64u);
  alignas(64) static const char kText[64] = "abc\xE0\xE1\xE2\xE3";
  for (const std::size_t room :
       {std::size_t{8}, std::size_t{16}, std::size_t{19}, std::size_t{20}, std::size_t{30}}) {
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
      quilm::cli::BasicWriter<Wide> writer(fileno(file));
      Refused<Wide>::writer = &writer;
      Refused<Wide>::texts.clear();
      // The mark lies one byte past the bytes held then.
      writer.Put(std::string(before_mark + 1 - room, 'x'));
      writer.template Put_plain_or<&Refused<Wide>::Take>(kText);
      // Past the three bytes of ASCII, the rest needs 16 bytes before the mark.
      EXPECT_EQ(Refused<Wide>::texts.size(), room - 3 > 16 ? 0u : 1u) << room;
      EXPECT_EQ(writer.Put_count(), before_mark + 1 - room + 11) << room;
      writer.Flush();
    }
    EXPECT_EQ(Read_back(file), std::string(before_mark + 1 - room, 'x') + Expected_utf8(kText, false))
        << room;
    std::fclose(file);
  }
}

TEST(CommandWriter, ShortWayTakesTheRestAndRefusesTheOthersWhole) {
  Check_short_way_room<false>();
#if QUILM_CLI_SSE2
  Check_short_way_room<true>();
#endif
  Check_short_way_takes_the_rest<false>();
#if QUILM_CLI_SSE2
  Check_short_way_takes_the_rest<true>();
#endif
}

// The ASCII copies themselves: both stop at the same byte of a text (its
// zero byte, or its first byte from 0x80 up) wherever they can step to it,
// and keep exactly the bytes before it.
TEST(CommandWriter, AsciiCopiesStopAtTheSameByte) {
  for (std::size_t size = 0; size <= 70; ++size) {
    for (const char stop : {'\0', '\xC0', '\x80', '\xFF'}) {
      std::string text(size, 'a');
      for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('!' + i % 90);
      text += stop;
      text += "tail";
      // In the middle of a page: every step can be taken.
      alignas(4096) static char page[4096];
      char *const middle = page + 1024;
      std::copy(text.begin(), text.end(), middle);
      std::vector<char> out(512, 'Z');
      char *to = out.data();
      const char *at = quilm::cli::Copy_ascii_portable(middle, to, out.data() + out.size() - 32);
      EXPECT_EQ(at, middle + size) << size;
      EXPECT_EQ(to, out.data() + size) << size;
      EXPECT_EQ(std::string_view(out.data(), size), std::string_view(middle, size));
#if QUILM_CLI_SSE2
      std::vector<char> wide(512, 'Z');
      char *wide_to = wide.data();
      const char *wide_at = quilm::cli::Copy_ascii_sse2(middle, wide_to, wide.data() + wide.size() - 32);
      EXPECT_EQ(wide_at, at) << size;
      EXPECT_EQ(wide_to - wide.data(), to - out.data()) << size;
      EXPECT_EQ(std::string_view(wide.data(), size), std::string_view(middle, size));
#endif
    }
  }
}

// The writer's two ways of stopping, which let an interrupted translation,
// or one whose dumps meet a closed pipe, end at once: from the moment the
// stop flag is set nothing more is written and the error is EINTR; a closed
// pipe (SIGPIPE ignored, as it is here) is remembered as EPIPE, and the
// writes after it are not tried.
TEST(CommandWriter, StopsWhenToldAndAtAClosedPipe) {
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::atomic<int> stop{0};
  {
    quilm::cli::Writer writer(fileno(file));
    writer.Stop_when(&stop);
    writer.Put("before ");
    writer.Flush();
    stop.store(SIGINT);
    writer.Put("after");
    writer.Flush();
    EXPECT_EQ(writer.Error(), EINTR);
    writer.Put(std::string(1 << 17, 'x')); // past the flush mark
    EXPECT_EQ(writer.Error(), EINTR);
  }
  EXPECT_EQ(Read_back(file), "before ");
  std::fclose(file);

  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  {
    quilm::cli::Writer writer(ends[1]);
    writer.Put("nobody reads this");
    writer.Flush();
    EXPECT_EQ(writer.Error(), EPIPE);
    writer.Put_converted("nor this", false);
    writer.Flush();
    EXPECT_EQ(writer.Error(), EPIPE);
  }
  close(ends[1]);
  std::signal(SIGPIPE, previous);
}

// The lowest and the highest byte that is its own UTF-8 (0x01, 0x7F) never
// stop a copy, wherever they stand in a step; only the zero byte does here.
TEST(CommandWriter, AsciiCopiesPassTheEdgesOfAscii) {
  for (const char edge : {'\x01', '\x7F'}) {
    for (std::size_t position = 0; position < 40; ++position) {
      std::string text(40, 'a');
      text[position] = edge;
      alignas(4096) static char page[4096];
      char *const middle = page + 1024;
      std::copy(text.begin(), text.end(), middle);
      middle[text.size()] = '\0';
      std::vector<char> out(512, 'Z');
      char *to = out.data();
      EXPECT_EQ(quilm::cli::Copy_ascii_portable(middle, to, out.data() + out.size() - 32),
                middle + text.size());
      EXPECT_EQ(std::string_view(out.data(), static_cast<std::size_t>(to - out.data())), text);
#if QUILM_CLI_SSE2
      std::vector<char> wide(512, 'Z');
      char *wide_to = wide.data();
      EXPECT_EQ(quilm::cli::Copy_ascii_sse2(middle, wide_to, wide.data() + wide.size() - 32),
                middle + text.size());
      EXPECT_EQ(std::string_view(wide.data(), static_cast<std::size_t>(wide_to - wide.data())), text);
#endif
    }
  }
}

} // namespace
