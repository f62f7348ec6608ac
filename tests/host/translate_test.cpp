// Whole translations through the loaded library: the worked example byte for
// byte and message by message, object file layouts, the rejections of code
// generation, write failures and the bundled examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/text.h"
#include "host/host_fixture.h"

namespace quilm_test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = QUILM_FIXTURES_DIR;
const fs::path kExamples = QUILM_EXAMPLES_DIR;

const std::string kBannerStart = Cp1251(u8"Транслятор мнемокода в функциональный код. v.0.4 \n");

// The messages of a fixture: one per line, between double quotes, with the
// escapes \n, \\, \" and \xHH.
std::vector<std::string> Read_messages(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> messages;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 2 || line.front() != '"' || line.back() != '"')
      throw std::runtime_error("bad fixture line");
    std::string message;
    for (std::size_t i = 1; i + 1 < line.size(); ++i) {
      if (line[i] != '\\') {
        message += line[i];
        continue;
      }
      const char code = line[++i];
      if (code == 'n') {
        message += '\n';
      } else if (code == 'x') {
        message += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        message += code;
      }
    }
    messages.push_back(message);
  }
  return messages;
}

// The messages before the first one equal to `stop`.
std::vector<std::string> Before(const std::vector<std::string> &messages, const std::string &stop) {
  return {messages.begin(), std::find(messages.begin(), messages.end(), stop)};
}

// File mode emits the banner beside the worker's messages; the dumps are the rest.
std::vector<std::string> Without_banner(std::vector<std::string> messages) {
  std::erase_if(messages, [](const std::string &m) { return m.starts_with(kBannerStart); });
  return messages;
}

class Translate : public HostTest {};

TEST_F(Translate, WorkedExampleObjectFileInBothModes) {
  const std::string source = Read_file(kFixtures / "example.mnc");
  const std::string expected = Read_file(kFixtures / "example.fc");
  ASSERT_EQ(expected.size(), 135u);
  ASSERT_EQ(std::count(source.begin(), source.end(), '\r'), 18);
  const Translation file = host.File_at(kFixtures / "example.mnc", 0);
  EXPECT_EQ(file.result, 0);
  EXPECT_EQ(file.object, expected);
  const Translation buffer = host.Buffer(source, 0);
  EXPECT_EQ(buffer.result, 0);
  EXPECT_TRUE(buffer.messages.empty());
  EXPECT_EQ(buffer.object, expected);
  // The bundled copy is the same program.
  EXPECT_EQ(Read_file(kExamples / "example.mnc"), source);
}

TEST_F(Translate, WorkedExampleDumps) {
  const std::vector<std::string> all = Read_messages(kFixtures / "example.level4.messages");
  ASSERT_EQ(all.front(), "Pass 1:\n");
  const Translation level4 = host.File_at(kFixtures / "example.mnc", 4);
  EXPECT_EQ(level4.result, 0);
  EXPECT_EQ(level4.messages.size(), all.size() + 1); // and the banner
  EXPECT_EQ(Without_banner(level4.messages), all);
  EXPECT_EQ(level4.object, Read_file(kFixtures / "example.fc"));

  const Translation level3 = host.File_at(kFixtures / "example.mnc", 3);
  EXPECT_EQ(Without_banner(level3.messages), Before(all, "Pass 4:\n"));
  const Translation level2 = host.Buffer(Read_file(kFixtures / "example.mnc"), 2);
  EXPECT_EQ(level2.messages, Before(all, "Pass 3:\n"));
  const Translation level1 = host.Buffer(Read_file(kFixtures / "example.mnc"), 1);
  EXPECT_EQ(level1.messages, Before(all, "Pass 2:\n"));
}

// Pass 1's dump holds its messages back a few at a time and steps on
// differently once it holds them all: at every count of lines from none to
// past two rounds of that, each line is one message, whole and in order,
// and no line's message comes twice or is left out.
TEST_F(Translate, PassOneEveryLineOnceInOrder) {
  for (int count = 0; count <= 20; ++count) {
    std::string source;
    std::vector<std::string> expected = {"Pass 1:\n"};
    for (int i = 0; i < count; ++i) {
      // Lines of every kind of length the dump copies: short, past one wide
      // move of the text, and past its cut.
      const std::string text = i % 3 == 0   ? "; " + std::to_string(i)
                               : i % 3 == 1 ? "; a line of more than thirty-two bytes " + std::to_string(i)
                                            : ";" + std::string(220, 'x');
      source += text + "\n";
      std::string line = (i < 10 ? "  " : " ") + std::to_string(i) + " -> |" + text + "|\n";
      if (line.size() > 199) line = line.substr(0, 198) + "\n";
      expected.push_back(line);
    }
    const Translation t = host.Buffer(Crlf(source), 1);
    ASSERT_GE(t.messages.size(), expected.size()) << count;
    const auto after = t.messages.begin() + static_cast<std::ptrdiff_t>(expected.size());
    EXPECT_EQ(std::vector<std::string>(t.messages.begin(), after), expected) << count;
    EXPECT_TRUE(std::none_of(after, t.messages.end(), [](const std::string &m) {
      return m.find(" -> |") != std::string::npos;
    })) << count;
  }
}

TEST_F(Translate, PassThreeFormats) {
  const std::string source =
      Crlf(".DEFINE F\n.TEXT\nR 1.5\nJ 4294967284\nY abc\nT [1 2]\nE  \n.CODE\nPUSHC R\n"
           "PUSHC J\nPUSHC Y\nCLEAR T\nCPA 9\nPUSHC E\nRET\n");
  const Translation t = host.File(source, 3);
  EXPECT_EQ(t.result, 1);
  EXPECT_FALSE(t.object);
  const std::vector<std::string> messages = Without_banner(t.messages);
  const auto pass3 = std::find(messages.begin(), messages.end(), "Pass 3:\n");
  ASSERT_NE(pass3, messages.end());
  const std::vector<std::string> expected = {
      "Pass 3:\n", "Func F\n", "  8 -> PUSHC ", "1.500000\n", "  9 -> PUSHC ", "-12\n", " 10 -> PUSHC ",
      "abc \n", " 11 -> CLEAR ", "[1 2] \n", " 12 -> CPA ", "\n", " 13 -> PUSHC ", "\n", " 14 -> RET\n",
      // Code generation then rejects the empty value.
      Cp1251(u8"Ошибка - пустое значение |E| в строке 13 \n")};
  EXPECT_EQ(std::vector<std::string>(pass3, messages.end()), expected);
}

// The resolved dump looks a few statements ahead through each operand's
// record: a function longer than that look-ahead, with every kind of operand
// in turn, prints each statement whole and in order (and, under the address
// checks, reads nothing outside the records).
TEST_F(Translate, PassThreeLongFunctionEveryOperandKind) {
  struct Kind {
    const char *statement;
    const char *head; // after the line number
    const char *operand;
  };
  const Kind kinds[] = {
      {"LOADAL A", " -> LOADAL ", ">> A \n"}, {"PUSHC S", " -> PUSHC ", "'hi' \n"},
      {"CALL G", " -> CALL ", ">> G \n"},     {"SAVEVL N", " -> SAVEVL ", ">> N \n"},
      {"JMP L", " -> JMP ", "(7) L \n"},      {"CPA 9", " -> CPA ", "\n"},
      {"RET", " -> RET\n", nullptr},
  };
  std::string source = ".DEFINE F A\n.VAR N\n.TEXT\nN 10\nS \"hi\"\n.CODE\nL:\n";
  std::vector<std::string> expected = {"Pass 3:\n", "Func F\n"};
  // "%3d": the line number in three columns or more.
  const auto numbered = [](int line) {
    const std::string digits = std::to_string(line);
    return std::string(3 - std::min<std::size_t>(3, digits.size()), ' ') + digits;
  };
  int line = 7;
  for (int round = 0; round < 5; ++round)
    for (const Kind &kind : kinds) {
      source += std::string(kind.statement) + "\n";
      expected.push_back(numbered(line++) + kind.head);
      if (kind.operand != nullptr) expected.push_back(kind.operand);
    }
  source += ".DEFINE G\n.CODE\nRET\n";
  expected.insert(expected.end(), {"Func G\n", numbered(line + 2) + " -> RET\n"});
  const Translation t = host.File(Crlf(source), 3);
  EXPECT_EQ(t.result, 0);
  const std::vector<std::string> messages = Without_banner(t.messages);
  const auto pass3 = std::find(messages.begin(), messages.end(), "Pass 3:\n");
  ASSERT_NE(pass3, messages.end());
  EXPECT_EQ(std::vector<std::string>(pass3, messages.end()), expected);
}

TEST_F(Translate, PassFourWithoutGlobalsOrTables) {
  const Translation t = host.File(Crlf(".DEFINE F\n.CODE\nL: JLNG L\nJMP L\n"), 4);
  EXPECT_EQ(t.result, 0);
  const std::vector<std::string> messages = Without_banner(t.messages);
  const auto pass4 = std::find(messages.begin(), messages.end(), "Pass 4:\n");
  ASSERT_NE(pass4, messages.end());
  const std::vector<std::string> expected = {
      "Pass 4:\n", "Func F:", "\nCode", " -124", " 0",      " 0",    " 0",      " 0",          " 123",
      " 0",        " 0",      " 0",     " 0",    "\nConst", "\nArg", "\nLocal", "\nCalls 0\n", "\n"};
  EXPECT_EQ(std::vector<std::string>(pass4, messages.end()), expected);
}

TEST_F(Translate, PassOneNumbersTakeThreeColumnsOrMore) {
  const Translation t = host.Buffer(std::string(1234, '\r') + "; X\r", 1);
  ASSERT_EQ(t.messages.size(), 1236u);
  EXPECT_EQ(t.messages[1], "  0 -> ||\n");
  EXPECT_EQ(t.messages[100], " 99 -> ||\n");
  EXPECT_EQ(t.messages[1235], "1234 -> |; X|\n");
}

TEST_F(Translate, ObjectFileLayouts) {
  struct Case {
    const char *source;
    const char *bytes;
  };
  const Case cases[] = {
      {"", "46 43 00 01 00 00 00 00 00 00 00 00"},
      {"; only a remark\n", "46 43 00 01 00 00 00 00 00 00 00 00"},
      // A global block that declares nothing makes no global area.
      {".GLOBAL\n.ENDGLOB\n", "46 43 00 01 00 00 00 00 00 00 00 00"},
      // No functions: the global section, then the count 0.
      {".GLOBAL X\n.ENDGLOB\n", "46 43 00 01 04 00 00 00 04 02 58 00 09 00 00 00 04 00 00 00 00 FF FF FF 00 "
                                "00 00 00 00"},
      // No globals; a function without tables.
      {".DEFINE F\n.CODE\nRET\n", "46 43 00 01 00 00 00 00 01 00 00 00 02 00 00 00 46 00 00 00 00 00 00 00 "
                                  "00 00 00 00 00 00 00 00 00 00 "
                                  "01 00 00 00 55"},
      {".DEFINE Fn\n.CODE\nEND\n.DEFINE G\n.TEXT\nS 5\n.CODE\nPUSHC S\n",
       "46 43 00 01 00 00 00 00 02 00 00 00 "
       "03 00 00 00 46 6E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 57 "
       "02 00 00 00 47 00 05 00 00 00 01 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 05 00 00 00 "
       "0B 00 00 00 00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = Crlf(c.source);
    for (const bool file_mode : {true, false}) {
      const Translation t = file_mode ? host.File(source, 0) : host.Buffer(source, 0);
      EXPECT_EQ(t.result, 0);
      EXPECT_EQ(t.object, Hex(c.bytes)) << (file_mode ? "file mode" : "buffer mode");
    }
  }
}

// A 32-bit field of the object file, little-endian.
std::string U32(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
  return bytes;
}

// `source` translates in file and buffer mode to exactly `expected` (compared
// whole: a printed difference of megabytes would drown the report).
void Expect_object_in_both_modes(Host &host, const std::string &source, const std::string &expected) {
  for (const bool file_mode : {true, false}) {
    const Translation t = file_mode ? host.File(source, 0) : host.Buffer(source, 0);
    EXPECT_EQ(t.result, 0);
    ASSERT_TRUE(t.object);
    EXPECT_EQ(t.object->size(), expected.size()) << (file_mode ? "file mode" : "buffer mode");
    EXPECT_TRUE(*t.object == expected) << (file_mode ? "file mode" : "buffer mode");
  }
}

// The object file leaves through a buffer of 64 KiB: records
// larger than it (a long global value, a long constant) stream through it,
// and many small ones fill it again and again.
TEST_F(Translate, ObjectFileLargerThanItsWriteBuffer) {
  const std::string g(300000, 'g');
  const std::string x(300000, 'x');
  std::string source = ".GLOBAL X\nX \"" + g + "\"\n.ENDGLOB\n.DEFINE F A\n.TEXT\nS \"" + x +
                       "\"\n.CODE\nLOADAL A\nPUSHC S\nRET\n";
  const std::string global_pool = Hex("04 02 58 00 03") + U32(300001) + g + '\0';
  std::string expected = Hex("46 43 00 01") + U32(static_cast<std::uint32_t>(global_pool.size())) +
                         global_pool + U32(9) + Hex("04 00 00 00 00 01 00 00 00");
  const int small_functions = 30000;
  expected += U32(2 + small_functions); // F, the small ones and H
  const std::string f_pool = Hex("04 02 41 00 03") + U32(300001) + x + '\0';
  const auto large_record = [&](char name) {
    std::string record = U32(2);
    record += name;
    record += '\0';
    record += U32(static_cast<std::uint32_t>(f_pool.size()));
    record += f_pool;
    record += U32(9) + Hex("04 00 00 00 00 FF FF FF 00") + U32(0) + U32(0) + U32(11);
    record += Hex("17 00 00 00 00 0B 01 00 00 00 55");
    return record;
  };
  expected += large_record('F');
  for (int i = 0; i < small_functions; ++i) {
    const std::string name = std::string("G").append(std::to_string(i));
    source += ".DEFINE " + name + "\n.CODE\nRET\n";
    expected += U32(static_cast<std::uint32_t>(name.size() + 1));
    expected.append(name.c_str(), name.size() + 1);
    expected += U32(0) + U32(0) + U32(0) + U32(0) + U32(1) + Hex("55");
  }
  // A large function again, after the small ones left the buffer part full.
  source += ".DEFINE H A\n.TEXT\nT \"" + x + "\"\n.CODE\nLOADAL A\nPUSHC T\nRET\n";
  expected += large_record('H');
  Expect_object_in_both_modes(host, Crlf(source), expected);
}

// A global section whose pool and descriptor table are each larger than the
// write buffer (of 64 KiB to 256 KiB): both stream through it, a long text
// among short values leaves on its own, and a function follows.
TEST_F(Translate, GlobalSectionLargerThanItsWriteBuffer) {
  const int globals = 40000; // nine bytes of descriptor each: 360,000 bytes
  const std::string long_text(70000, 't');
  std::string source = ".GLOBAL A0\n";
  std::string pool = Hex("04 03 41 30 00");
  std::string descriptors = Hex("04 00 00 00 00 FF FF FF 00");
  std::uint32_t k = 1;
  for (int i = 1; i < globals; ++i) {
    const std::string name = std::string(1, 'A').append(std::to_string(i));
    pool += Hex("04") + static_cast<char>(name.size() + 1) + name + '\0';
    descriptors += Hex("04") + U32(k);
    if (i % 3 == 0) { // no value
      source += ".ENDGLOB\n.GLOBAL " + name + "\n";
      descriptors += Hex("FF FF FF 00");
      k += 1;
      continue;
    }
    descriptors += U32(k + 1);
    k += 2;
    if (i == globals / 2) {
      source += name + " \"" + long_text + "\"\n";
      pool += Hex("03") + U32(static_cast<std::uint32_t>(long_text.size() + 1)) + long_text + '\0';
    } else if (i % 3 == 1) {
      source += name + " " + std::to_string(i) + "\n";
      pool += Hex("01") + U32(static_cast<std::uint32_t>(i));
    } else {
      source += name + " \"g\"\n";
      pool += Hex("03") + U32(2) + "g" + '\0';
    }
  }
  source += ".ENDGLOB\n.DEFINE F\n.CODE\nRET\n";
  const std::string expected = Hex("46 43 00 01") + U32(static_cast<std::uint32_t>(pool.size())) + pool +
                               U32(static_cast<std::uint32_t>(descriptors.size())) + descriptors + U32(1) +
                               U32(2) + "F" + '\0' + U32(0) + U32(0) + U32(0) + U32(0) + U32(1) + Hex("55");
  Expect_object_in_both_modes(host, Crlf(source), expected);
}

// A record whose code alone is larger than the write buffer: its tables are
// encoded aside and leave through the buffer behind its pool, between small
// records that leave the buffer part full.
TEST_F(Translate, ObjectRecordWhoseCodeOutgrowsTheWriteBuffer) {
  const int loads = 60000; // five bytes each: 300,000 bytes of code
  std::string source = ".DEFINE E\n.CODE\nRET\n.DEFINE F A\n.CODE\n";
  std::string code;
  for (int i = 0; i < loads; ++i) {
    source += "LOADAL A\n";
    code += Hex("17 00 00 00 00");
  }
  source += "RET\n.DEFINE G\n.CODE\nRET\n";
  code += Hex("55");
  const std::string small = U32(0) + U32(0) + U32(0) + U32(0) + U32(1) + Hex("55");
  std::string expected = Hex("46 43 00 01") + U32(0) + U32(3);
  expected += U32(2) + "E" + '\0' + small;
  expected += U32(2) + "F" + '\0' + U32(4) + Hex("04 02 41 00") + U32(9) + Hex("04 00 00 00 00 FF FF FF 00") +
              U32(0) + U32(0) + U32(static_cast<std::uint32_t>(code.size())) + code;
  expected += U32(2) + "G" + '\0' + small;
  Expect_object_in_both_modes(host, Crlf(source), expected);
}

// A text of about the buffer's size behind a small record: one shorter than
// the buffer goes through it, one at least as long leaves on its own, behind
// what the buffer held.
TEST_F(Translate, TextsAroundTheWriteBufferSize) {
  const std::string small = U32(0) + U32(0) + U32(0) + U32(0) + U32(1) + Hex("55");
  for (const std::uint32_t size : {65530U, 65535U, 65536U, 65537U, 131072U}) {
    SCOPED_TRACE(size);
    std::string text;
    for (std::uint32_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
    const std::string source = std::string(".DEFINE E\n.CODE\nRET\n.DEFINE F\n.TEXT\nS \"")
                                   .append(text)
                                   .append("\"\n.CODE\nPUSHC S\n.DEFINE G\n.CODE\nRET\n");
    const std::string pool = Hex("03") + U32(size + 1) + text + '\0';
    std::string expected = Hex("46 43 00 01") + U32(0) + U32(3);
    expected += U32(2) + "E" + '\0' + small;
    expected += U32(2) + "F" + '\0' + U32(static_cast<std::uint32_t>(pool.size())) + pool + U32(0) + U32(0) +
                U32(0) + U32(5) + Hex("0B 00 00 00 00");
    expected += U32(2) + "G" + '\0' + small;
    Expect_object_in_both_modes(host, Crlf(source), expected);
  }
}

// File mode keeps the source of a program of about a megabyte beside its
// first records, in memory of huge pages as far as a source of its size is
// expected to use; from 2 MiB on the source is a block of its own. Around
// those sizes, and with far more or far fewer records than expected, the
// object file is the one written from memory.
TEST_F(Translate, SourcesAroundTheSizesThatDecideTheirMemory) {
  struct Case {
    const char *what;
    int functions;     // small ones, beside F and its text
    std::size_t bytes; // of the source with its line ends, the zero byte behind it not counted
  };
  const Case cases[] = {
      {"less than expected to fill a huge page", 30000, 900000},
      {"one huge page, records as expected", 40000, 1200000},
      {"one huge page, few records", 10, 1200000},
      {"two huge pages, far more records than expected", 74000, 2 * 1024 * 1024 - 1},
      {"a block of its own", 74000, 2 * 1024 * 1024},
  };
  const std::string small = U32(0) + U32(0) + U32(0) + U32(0) + U32(1) + Hex("55");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string functions;
    std::string records;
    for (int i = 0; i < c.functions; ++i) {
      const std::string name = std::string("G").append(std::to_string(i));
      functions += ".DEFINE " + name + "\r\n.CODE\r\nRET\r\n";
      records += U32(static_cast<std::uint32_t>(name.size() + 1)) + name + '\0' + small;
    }
    const std::string head = ".DEFINE F\r\n.TEXT\r\nS \"";
    const std::string tail = "\"\r\n.CODE\r\nPUSHC S\r\n";
    ASSERT_LT(head.size() + tail.size() + functions.size(), c.bytes);
    std::string text(c.bytes - head.size() - tail.size() - functions.size(), 'x');
    for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
    const std::string source = head + text + tail + functions;
    ASSERT_EQ(source.size(), c.bytes);
    const std::string pool = Hex("03") + U32(static_cast<std::uint32_t>(text.size() + 1)) + text + '\0';
    const std::string expected = Hex("46 43 00 01") + U32(0) +
                                 U32(static_cast<std::uint32_t>(c.functions + 1)) + U32(2) + "F" + '\0' +
                                 U32(static_cast<std::uint32_t>(pool.size())) + pool + U32(0) + U32(0) +
                                 U32(0) + U32(5) + Hex("0B 00 00 00 00") + records;
    Expect_object_in_both_modes(host, source, expected);
  }
}

TEST_F(Translate, CodeGenerationRejectionsWriteNothing) {
  struct Case {
    const char *source;
    const char8_t *message;
  };
  const Case cases[] = {
      {".DEFINE F\n.TEXT\nE\n.CODE\nPUSHC E\n", u8"Ошибка - пустое значение |E| в строке 4 \n"},
      {".DEFINE F\n.CODE\nL: RET\n.DEFINE G\n.CODE\nJMP L\n",
       u8"Ошибка - метка |L| вне функции в строке 5 \n"},
      {".DEFINE F\n.CODE\nJMP L\nL:\n", u8"Ошибка - метка |L| вне функции в строке 2 \n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    const Translation t = host.Buffer(Crlf(c.source), 2);
    EXPECT_EQ(t.result, 1);
    EXPECT_FALSE(t.object);
    ASSERT_GE(t.messages.size(), 2u);
    EXPECT_EQ(t.messages[t.messages.size() - 2], Cp1251(c.message));
  }
  // A symbol too long for its length byte.
  const Translation t = host.File(Crlf(".DEFINE F\n.CODE\nCALL " + std::string(255, 'g') + "\n"), 0);
  EXPECT_EQ(t.result, 1);
  EXPECT_FALSE(t.object);
  EXPECT_NE(std::find(t.messages.begin(), t.messages.end(),
                      Cp1251(u8"Ошибка - слишком длинный символ в строке 2 \n")),
            t.messages.end());
}

// A list nested a million deep is read on the worker's 32 KiB stack.
TEST_F(Translate, DeepListOnTheWorker) {
  std::string list(1'000'000, '(');
  list.append(1'000'000, ')');
  const Translation t = host.File(Crlf(".DEFINE F\n.TEXT\nS " + list + "\n.CODE\nPUSHC S\n"), 0);
  EXPECT_EQ(t.result, 0);
  ASSERT_TRUE(t.object);
  EXPECT_NE(t.object->find(list), std::string::npos);
}

class WriteFailure : public Translate {
protected:
  // A buffer-mode and a file-mode translation of a good program into `output`.
  std::vector<int> Both_modes(const fs::path &output) {
    const fs::path source = host.Scratch() / "write.mnc";
    std::ofstream(source, std::ios::binary) << kGood;
    host.Take_messages();
    const int buffer = host.compile_buffer(kGood.c_str(), output.c_str(), 0);
    buffer_messages = host.Take_messages();
    const int file = host.compile_file(source.c_str(), output.c_str(), 0);
    file_messages = host.Take_messages();
    return {buffer, file};
  }
  const std::string kGood = "; a program\r\n.DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n";
  std::vector<std::string> buffer_messages, file_messages;
};

TEST_F(WriteFailure, MissingDirectory) {
  const fs::path output = host.Scratch() / "no-such-directory" / "out.fc";
  EXPECT_EQ(Both_modes(output), (std::vector<int>{1, 1}));
  const std::string message = Cp1251(u8"Ошибка записи в файл ") + output.string() + "!\n";
  EXPECT_EQ(buffer_messages, (std::vector<std::string>{message, Cp1251(u8"Ошибка исполнения = 1!\n")}));
  EXPECT_EQ(Without_banner(file_messages), std::vector<std::string>{message});
  EXPECT_FALSE(fs::exists(output.parent_path()));
}

TEST_F(WriteFailure, DeviceWithoutSpace) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  EXPECT_EQ(Both_modes("/dev/full"), (std::vector<int>{1, 1}));
  const std::string message = Cp1251(u8"Ошибка записи в файл /dev/full!\n");
  EXPECT_EQ(buffer_messages, (std::vector<std::string>{message, Cp1251(u8"Ошибка исполнения = 1!\n")}));
  EXPECT_EQ(Without_banner(file_messages), std::vector<std::string>{message});
  EXPECT_TRUE(fs::exists("/dev/full")); // a device is never removed
}

// A regular file that cannot be written whole (the file size limit) is not
// left behind looking complete.
TEST_F(WriteFailure, ShortWriteLeavesNoFile) {
  const fs::path output = host.Scratch() / "limited.fc";
  const std::string source =
      Crlf(".DEFINE F\n.TEXT\nS \"" + std::string(100000, 'x') + "\"\n.CODE\nPUSHC S\n");
  host.Take_messages();
  int result = 0;
  {
    const FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Set());
    result = host.compile_buffer(source.c_str(), output.c_str(), 0);
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(host.Take_messages(),
            (std::vector<std::string>{Cp1251(u8"Ошибка записи в файл ") + output.string() + "!\n",
                                      Cp1251(u8"Ошибка исполнения = 1!\n")}));
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(WriteFailure, ExistingFileIsReplaced) {
  const fs::path output = host.Scratch() / "existing.fc";
  std::ofstream(output, std::ios::binary) << std::string(10000, 'z');
  EXPECT_EQ(Both_modes(output), (std::vector<int>{0, 0}));
  EXPECT_EQ(Read_file(output),
            Hex("46 43 00 01 00 00 00 00 01 00 00 00 02 00 00 00 46 00 00 00 00 00 00 00 00 00 "
                "00 00 00 00 00 00 00 00 01 00 00 00 55"));
  fs::remove(output);
}

TEST_F(Translate, BundledExamplesTranslate) {
  int count = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator(kExamples)) {
    if (entry.path().extension() != ".mnc") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++count;
    const std::string source = Read_file(entry.path());
    // Every line ends in CR LF.
    EXPECT_EQ(std::count(source.begin(), source.end(), '\n'), std::count(source.begin(), source.end(), '\r'));
    EXPECT_TRUE(source.ends_with("\r\n"));
    const Translation file = host.File_at(entry.path(), 4);
    EXPECT_EQ(file.result, 0) << file.Joined();
    const Translation buffer = host.Buffer(source, 0);
    EXPECT_EQ(buffer.result, 0) << buffer.Joined();
    EXPECT_TRUE(file.object);
    EXPECT_EQ(file.object, buffer.object);
  }
  EXPECT_GE(count, 3);
}

} // namespace
} // namespace quilm_test
