// A catalogue of hostile inputs through the real interface: each case states
// its outcome (messages, result, object file or none), and the big ones run
// under a bound of time and memory that catches a hang or a blow-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>

#include "common/page_end.h"
#include "host/host_fixture.h"

namespace quilm_test {
namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;

const std::string kFailed = Cp1251(u8"Ошибка исполнения = 1!\n");
const std::string kBannerStart = Cp1251(u8"Транслятор мнемокода в функциональный код. v.0.4 \n");

#if defined(QUILM_SANITIZED)
constexpr int kSlowdown = 5;           // sanitizers run several times slower
constexpr std::size_t kExtraMiB = 768; // shadow memory and the allocator's quarantine
#else
constexpr int kSlowdown = 1;
constexpr std::size_t kExtraMiB = 0;
#endif

// A message as the sink receives it: at most 199 bytes, keeping its line end.
std::string Cut(std::string message) {
  if (message.size() > 199) {
    message.resize(198);
    message += '\n';
  }
  return message;
}

std::string Number(long value) { return std::to_string(value); }

std::size_t Status_kib(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stoul(line.substr(std::string_view(field).size()));
  return 0;
}

// Bounds one hostile call: wall time, and the growth of the peak resident
// size over what the process held before (its peak is reset first).
class Budget {
public:
  Budget(int seconds, std::size_t mib)
      : seconds_(seconds * kSlowdown), mib_(mib + kExtraMiB), start_(std::chrono::steady_clock::now()) {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    EXPECT_TRUE(clear.good()) << "cannot reset the peak resident size";
    base_kib_ = Status_kib("VmRSS:");
  }
  ~Budget() {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    EXPECT_LT(elapsed, std::chrono::seconds(seconds_)) << "took too long: a hang or a quadratic pass";
    const std::size_t grown_mib = (Status_kib("VmHWM:") - std::min(base_kib_, Status_kib("VmHWM:"))) / 1024;
    EXPECT_LE(grown_mib, mib_) << "peak resident size grew by " << grown_mib << " MiB";
  }

private:
  int seconds_;
  std::size_t mib_;
  std::chrono::steady_clock::time_point start_;
  std::size_t base_kib_ = 0;
};

std::vector<std::string> Without_banner(const Translation &t) {
  std::vector<std::string> own;
  int banners = 0;
  for (const std::string &m : t.messages) {
    if (m.starts_with(kBannerStart))
      ++banners;
    else
      own.push_back(m);
  }
  EXPECT_EQ(banners, 1);
  return own;
}

// A failed translation: its one error, then the guard's message in buffer
// mode (the banner beside it in file mode), and no object file.
void Expect_failure(const Translation &t, bool file_mode, const std::string &error) {
  EXPECT_EQ(t.result, 1);
  EXPECT_FALSE(t.object) << "an object file was left behind";
  if (file_mode)
    EXPECT_EQ(Without_banner(t), std::vector<std::string>{error});
  else
    EXPECT_EQ(t.messages, (std::vector<std::string>{error, kFailed}));
}

void Expect_success(const Translation &t, bool file_mode, const std::optional<std::string> &object) {
  EXPECT_EQ(t.result, 0);
  if (file_mode)
    EXPECT_TRUE(Without_banner(t).empty());
  else
    EXPECT_TRUE(t.messages.empty());
  ASSERT_TRUE(t.object);
  EXPECT_EQ(t.object, object);
}

class Hostile : public HostTest {
protected:
  Hostile() : HostTest(true) {}

  Translation Run(bool file_mode, std::string_view source, int level = 0) {
    return file_mode ? host.File(source, level) : host.Buffer(source, level);
  }
  // A file-mode call on names of the test's choosing, under the fixture's
  // idle hook (which must not run after the return).
  int Compile_file(const fs::path &source, const fs::path &output) {
    Host::returned = false;
    const int result = host.compile_file(source.c_str(), output.c_str(), 0);
    Host::returned = true;
    return result;
  }
  std::string Object_of(std::string_view source) {
    const Translation t = host.Buffer(source, 0);
    EXPECT_EQ(t.result, 0) << "reference source failed";
    return t.object.value_or("");
  }
  // `text` translated in buffer mode from a copy whose NUL is the last
  // readable byte before a no-access page: the same result, messages and
  // object as `expected`, its translation in ordinary memory.
  void Expect_same_at_page_end(const std::string &text, int level, const Translation &expected) {
    const TextAtPageEnd guarded(text);
    ASSERT_NE(guarded.c_str(), nullptr) << "cannot set up the pages";
    host.Take_messages();
    std::filesystem::remove(host.Output());
    Translation got;
    got.result = host.compile_buffer(guarded.c_str(), host.Output().c_str(), level);
    got.messages = host.Take_messages();
    if (fs::exists(host.Output())) {
      got.object = Read_file(host.Output());
      fs::remove(host.Output());
    }
    EXPECT_EQ(got.result, expected.result);
    EXPECT_EQ(got.messages, expected.messages);
    EXPECT_EQ(got.object, expected.object);
  }
};

const std::string kMinimal = ".DEFINE F\r.CODE\rRET\r.END\r";
const std::string kEmptyProgramSource;

// --- Garbage and every byte value.

TEST_F(Hostile, BinaryGarbage) {
  // A megabyte of bytes that stop nothing (no blank, colon, line end or zero):
  // without a carriage return there is no line, so the program is empty.
  std::string garbage;
  std::uint32_t state = 12345;
  while (garbage.size() < (1u << 20)) {
    state = state * 1664525u + 1013904223u;
    const char c = static_cast<char>(state >> 24);
    if (c != ' ' && c != ':' && c != '\r' && c != '\n' && c != '\0') garbage += c;
  }
  const std::string empty_object = Object_of(kEmptyProgramSource);
  for (const bool file_mode : {false, true}) {
    SCOPED_TRACE(file_mode ? "file" : "buffer");
    const Budget budget(20, 256);
    Expect_success(Run(file_mode, garbage), file_mode, empty_object);
    // One carriage return behind it makes it one unknown word at the top level,
    // reported folded and cut to the message size.
    std::string folded = garbage;
    for (char &c : folded)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    Expect_failure(Run(file_mode, garbage + "\r"), file_mode,
                   Cut(Cp1251(u8"Ошибка - Нет такой команды |") + folded.substr(0, 400)));
  }
  // Garbage of every other byte value, line ends and separators included:
  // whatever it gives, the contract holds, at every level, and both modes
  // agree on the outcome.
  std::string all;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    const char c = static_cast<char>(state >> 24);
    all += c == '\0' ? '\x01' : c;
  }
  for (int level = 0; level <= 4; ++level) {
    SCOPED_TRACE(level);
    const std::string text = all.substr(static_cast<std::size_t>(level) * 997);
    const Translation t = host.File(text, level);
    EXPECT_TRUE(t.result == 0 || t.result == 1);
    EXPECT_EQ(t.object.has_value(), t.result == 0);
    for (const std::string &m : t.messages) EXPECT_LE(m.size(), 199u);
    const Translation b = host.Buffer(text, 0);
    EXPECT_EQ(b.result, t.result);
    EXPECT_EQ(b.object, t.object);
    if (t.result == 1) {
      ASSERT_EQ(b.messages.size(), 2u);
      EXPECT_EQ(Without_banner(t).back(), b.messages.front());
    }
  }
}

std::string Folded_byte(char c) {
  return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
}

// The object file of `source` with the one byte 'x' in it replaced by `c`.
std::string With_byte(std::string object, char c) {
  const std::size_t at = object.find('x');
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(object.find('x', at + 1), std::string::npos);
  if (at != std::string::npos) object[at] = c;
  return object;
}

TEST_F(Hostile, EveryByteAsPartOfAMnemonic) {
  const std::string only_ret = Object_of(kMinimal);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const std::string source = ".DEFINE F\r.CODE\rQ"s + c + "Q\rRET\r.END\r";
    const Translation t = host.Buffer(source, 0);
    const std::string unknown = Cp1251(u8"Ошибка - Нет такой команды или слова |");
    switch (c) {
    case '\0': Expect_failure(t, false, Cp1251(u8"Ошибка - отсутствует код в функции |F| \n")); break;
    case '\r':
    case ' ': Expect_failure(t, false, unknown + "Q| " + Cp1251(u8"в строке 2 позиция 2\n")); break;
    case ':': Expect_success(t, false, only_ret); break; // a label Q; the Q after it is the separator
    default:
      Expect_failure(t, false, unknown + "Q" + Folded_byte(c) + "Q| " + Cp1251(u8"в строке 2 позиция 4\n"));
    }
  }
}

// The line feed and the blanks before a line's first other byte are not part
// of it; after a line feed four blanks are taken at once. Any other byte
// behind the line feed and two, three or four blanks starts the statement
// word, whose line and position stay as they were.
TEST_F(Hostile, EveryByteInAnIndentation) {
  const std::string only_ret = Object_of(kMinimal);
  const std::string no_code = Cp1251(u8"Ошибка - отсутствует код в функции |F| \n");
  for (const std::string indent : {"  ", "   ", "    "}) {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      SCOPED_TRACE(indent.size());
      SCOPED_TRACE(b);
      const Translation t = host.Buffer(".DEFINE F\r\n.CODE\r\n" + indent + c + "  RET\r\n.END\r\n", 0);
      switch (c) {
      case '\0': Expect_failure(t, false, no_code); break;
      case ' ':
      case '\n':
      case '\r': Expect_success(t, false, only_ret); break; // the RET on a line of its own
      case ':':                                             // a line of no word, whatever follows
      case ';': Expect_failure(t, false, no_code); break;   // a remark
      default:
        Expect_failure(t, false,
                       Cp1251(u8"Ошибка - Нет такой команды или слова |") + Folded_byte(c) +
                           Cp1251(u8"| в строке 2 позиция 2\n"));
      }
    }
  }
}

TEST_F(Hostile, EveryByteInAnOperand) {
  // A called function's name is taken as written and lands in the pool.
  const std::string reference = Object_of(".DEFINE F\r.CODE\rCALL GxG\rRET\r.END\r");
  const std::string short_name = Object_of(".DEFINE F\r.CODE\rCALL G\rRET\r.END\r");
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const Translation t = host.Buffer(".DEFINE F\r.CODE\rCALL G"s + c + "G\rRET\r.END\r", 0);
    switch (c) {
    case '\0': Expect_failure(t, false, Cp1251(u8"Ошибка - отсутствует код в функции |F| \n")); break;
    case '\r':
      Expect_failure(t, false, Cp1251(u8"Ошибка - Нет такой команды или слова |G| в строке 3 позиция 2\n"));
      break;
    case ' ': Expect_success(t, false, short_name); break; // the rest is a remark
    default: Expect_success(t, false, With_byte(reference, c));
    }
  }
}

TEST_F(Hostile, EveryByteInAValueText) {
  const auto program = [](const std::string &value) {
    return ".DEFINE F\r.TEXT\rV " + value + "\r.CODE\rPUSHC V\rRET\r.END\r";
  };
  const std::string reference = Object_of(program("AxA"));
  const std::string symbol_a = Object_of(program("A"));
  const std::string string_aa = Object_of(program("\"AA\""));
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const Translation t = host.Buffer(program("A"s + c + "A"), 0);
    switch (c) {
    case '\0': Expect_failure(t, false, Cp1251(u8"Ошибка - отсутствует код в функции |F| \n")); break;
    case '\r':
    case ' ': Expect_success(t, false, symbol_a); break;
    case '"': Expect_success(t, false, string_aa); break; // a quote turns the rest into a string
    case '(': Expect_failure(t, false, Cp1251(u8"Ошибка - список не опознан(1)!\n")); break;
    case ')': Expect_failure(t, false, Cp1251(u8"Ошибка - список неопознан!(3)\n")); break;
    case '[':
    case ']': Expect_failure(t, false, Cp1251(u8"Ошибка - тип неопознан!\n")); break;
    default: Expect_success(t, false, With_byte(reference, c));
    }
  }
}

TEST_F(Hostile, EveryByteInALabel) {
  // Label names do not reach the object file: any name that parses gives
  // the same code.
  const auto program = [](const std::string &name) {
    return ".DEFINE F\r.CODE\r" + name + ": RET\rJMP " + name + "\r.END\r";
  };
  const std::string reference = Object_of(program("LxL"));
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const Translation t = host.Buffer(program("L"s + c + "L"), 0);
    switch (c) {
    case '\0': Expect_failure(t, false, Cp1251(u8"Ошибка - отсутствует код в функции |F| \n")); break;
    case '\r':
    case ' ':
      Expect_failure(t, false, Cp1251(u8"Ошибка - Нет такой команды или слова |L| в строке 2 позиция 2\n"));
      break;
    case ':': Expect_failure(t, false, Cp1251(u8"Ошибка - двойная метка в строке 2 позиция 4\n")); break;
    default: Expect_success(t, false, reference);
    }
  }
}

TEST_F(Hostile, EveryByteThroughEveryDump) {
  // The same sources in file mode at level 4: every byte passes through the
  // dumps ("%s" and "%c"), and the contract of the messages holds.
  for (int b = 1; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const std::string s(1, c);
    const std::string source = ".GLOBAL G" + s + "G\rG" + s + "G A" + s + "A\r.ENDGLOB\r.DEFINE F" + s +
                               "F\r.TEXT\rV A" + s + "A\r.CODE\rL" + s + "L: PUSHC V\rCALL G" + s +
                               "G\rJMP L" + s + "L\rRET\r.END\r";
    const Translation t = host.File(source, 4);
    EXPECT_TRUE(t.result == 0 || t.result == 1);
    EXPECT_EQ(t.object.has_value(), t.result == 0);
    for (const std::string &m : t.messages) ASSERT_LE(m.size(), 199u);
    if (t.result == 1) {
      const std::vector<std::string> own = Without_banner(t);
      ASSERT_FALSE(own.empty());
      EXPECT_TRUE(own.back().starts_with(Cp1251(u8"Ошибка - "))) << own.back();
      EXPECT_TRUE(own.back().ends_with("\n"));
    }
  }
}

// A sink that writes over the text it was handed (which it must not) spoils
// only that one message: every message comes in a buffer of its own, the
// dump of pass 4's bytes too.
std::vector<std::string> scribbled;
std::mutex scribbled_lock; // the banner comes on the calling thread, beside the worker's messages
void Scribbling_sink(const char *text) {
  const std::lock_guard hold(scribbled_lock);
  scribbled.emplace_back(text);
  std::fill_n(const_cast<char *>(text), std::char_traits<char>::length(text), 'X');
}

TEST_F(Hostile, SinkThatWritesOverItsTextSpoilsNoLaterMessage) {
  const std::string source = ".GLOBAL G\rG 7\r.ENDGLOB\r.DEFINE F A\r.VAR B\r.TEXT\rS \"ab\"\r.CODE\r"
                             "PUSHC S\rLOADAL A\rSAVEVL B\rCALL H\rRET\r.END\r";
  const Translation reference = host.File(source, 4);
  ASSERT_EQ(reference.result, 0);
  const fs::path path = host.Scratch() / "scribbled.mnc";
  std::ofstream(path, std::ios::binary) << source;
  scribbled.clear();
  host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Scribbling_sink));
  Host::returned = false;
  const int result = host.compile_file(path.c_str(), host.Output().c_str(), 4);
  Host::returned = true;
  host.Attach();
  EXPECT_EQ(result, 0);
  Translation seen;
  seen.messages = scribbled;
  EXPECT_EQ(Without_banner(seen), Without_banner(reference));
}

// --- Sizes.

TEST_F(Hostile, HundredMegabyteLine) {
  const std::size_t size = std::size_t{100} << 20;
  {
    // One word of 100 MB at the top level: reported folded and cut.
    std::string source(size, 'x');
    source += '\r';
    const Budget budget(30, 1024);
    Expect_failure(host.Buffer(source, 0), false,
                   Cut(Cp1251(u8"Ошибка - Нет такой команды |") + std::string(400, 'X')));
  }
  {
    // A comment line of 100 MB read from a file, dumped at level 1 in a cut line.
    std::string source = "; "s + std::string(size, 'y') + "\r" + kMinimal;
    const std::string expected = Object_of(kMinimal);
    const Budget budget(30, 1024);
    const Translation t = host.File(source, 1);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.object, expected);
    EXPECT_NE(std::find(t.messages.begin(), t.messages.end(), Cut("  0 -> |; "s + std::string(400, 'y'))),
              t.messages.end());
  }
}

TEST_F(Hostile, MillionEmptyLines) {
  const Budget budget(30, 512);
  // Every carriage return counts a line, so the error is on line 1,000,000.
  Expect_failure(host.Buffer(std::string(1'000'000, '\r') + "FOO\r", 0), false,
                 Cp1251(u8"Ошибка - Нет такой команды |FOO| в строке 1000000 позиция 4\n"));
  std::string crlf;
  for (int i = 0; i < 1'000'000; ++i) crlf += "\r\n";
  Expect_success(host.File(crlf + kMinimal, 0), true, Object_of(kMinimal));
}

TEST_F(Hostile, MillionLevelNestedList) {
  const std::size_t depth = 1'000'000;
  const auto program = [](const std::string &value) {
    return ".DEFINE F\r.TEXT\rV " + value + "\r.CODE\rPUSHC V\rRET\r.END\r";
  };
  const std::string nested = std::string(depth, '(') + std::string(depth, ')');
  const std::string shallow = Object_of(program("()"));
  const Budget budget(30, 512);
  // Balanced: one list constant whose text is the whole nest.
  const Translation t = host.File(program(nested), 3);
  ASSERT_EQ(t.result, 0);
  ASSERT_TRUE(t.object);
  EXPECT_EQ(t.object->size(), shallow.size() + nested.size() - 2);
  EXPECT_NE(t.object->find(nested), std::string::npos);
  EXPECT_NE(std::find(t.messages.begin(), t.messages.end(), Cut(std::string(400, '('))), t.messages.end());
  // Unclosed, as a list and as a tuple; a closing excess ends the value early.
  Expect_failure(host.Buffer(program(std::string(depth, '(')), 0), false,
                 Cp1251(u8"Ошибка - список неопределен!\n"));
  Expect_failure(host.Buffer(program(std::string(depth, '[')), 0), false,
                 Cp1251(u8"Ошибка - кортеж неопределен!\n"));
  Expect_success(host.Buffer(program("()"s + std::string(depth, ')')), 0), false, shallow);
}

TEST_F(Hostile, HundredThousandLabelsFunctionsAndCallees) {
  const int count = 100'000;
  std::string labels = ".DEFINE F\r.CODE\r";
  for (int i = 0; i < count; ++i) labels += "L"s + Number(i) + ": RET\r";
  labels += "JMP L"s + Number(count - 1) + "\r";
  std::string functions;
  for (int i = 0; i < count; ++i) functions += ".DEFINE F"s + Number(i) + "\r.CODE\rRET\r";
  std::string callees = ".DEFINE F\r.CODE\r";
  for (int i = 0; i < count; ++i) callees += "CALL G"s + Number(i) + "\r";
  callees += "RET\r";

  const Budget budget(60, 1024);
  const Translation l = host.File(labels + ".END\r", 0);
  ASSERT_EQ(l.result, 0);
  // The code ends with the jump to the last label: its offset, little-endian.
  const std::uint32_t offset = count - 1;
  EXPECT_TRUE(
      l.object->ends_with(std::string{static_cast<char>(offset & 0xFF), static_cast<char>(offset >> 8 & 0xFF),
                                      static_cast<char>(offset >> 16 & 0xFF), '\0'}));
  Expect_failure(host.Buffer(labels + "L0: RET\r.END\r", 0), false,
                 Cp1251(u8"Ошибка - двойная метка 'L0' в строке ") + Number(count + 3) + " \n");

  const Translation f = host.File(functions + ".END\r", 0);
  ASSERT_EQ(f.result, 0);
  // Signature, the empty global area, then the number of functions.
  EXPECT_EQ(f.object->substr(8, 4),
            (std::string{static_cast<char>(count & 0xFF), static_cast<char>(count >> 8 & 0xFF),
                         static_cast<char>(count >> 16), '\0'}));
  Expect_failure(host.Buffer(functions + ".DEFINE F0\r.END\r", 0), false,
                 Cp1251(u8"Ошибка - повторное объявление функции |F0| в строке ") + Number(3 * count) +
                     " \n");

  const Translation c = host.Buffer(callees + ".END\r", 0);
  ASSERT_EQ(c.result, 0);
  EXPECT_NE(c.object->find("G"s + Number(count - 1) + '\0'), std::string::npos);
}

// --- Zero bytes and odd files.

TEST_F(Hostile, ZeroByteInASourceFile) {
  const std::string expected = Object_of(kMinimal);
  // The zero ends the text: what follows it is never read.
  Expect_success(host.File(kMinimal + std::string(1, '\0') + "FOO\r", 0), true, expected);
  Expect_success(host.File(".DEFINE F\r.CODE\rRET\rFO"s + std::string(1, '\0') + "O\r.END\r", 0), true,
                 expected);
  Expect_success(host.File(std::string(1, '\0') + kMinimal, 0), true, Object_of(kEmptyProgramSource));
  Expect_failure(host.File(".DEFINE F\r.CODE\r"s + std::string(1, '\0') + "RET\r.END\r", 0), true,
                 Cp1251(u8"Ошибка - отсутствует код в функции |F| \n"));
}

TEST_F(Hostile, SourceThatIsADirectoryOrADevice) {
  const fs::path directory = host.Scratch() / "a-directory.mnc";
  fs::create_directory(directory);
  Expect_failure(host.File_at(directory, 0), true,
                 Cp1251(u8"Нет такого файла ") + directory.string() + "!\n");
  EXPECT_TRUE(fs::is_directory(directory));
  // Only a regular file is read: a device is refused like a missing file.
  Expect_failure(host.File_at("/dev/null", 0), true, Cp1251(u8"Нет такого файла /dev/null!\n"));
}

TEST_F(Hostile, OutputThatCannotBeWritten) {
  const fs::path directory = host.Scratch() / "out-directory";
  fs::create_directory(directory);
  const fs::path missing = host.Scratch() / "missing-directory" / "out.fc";
  const fs::path source = host.Scratch() / "good.mnc";
  std::ofstream(source, std::ios::binary) << kMinimal;
  for (const fs::path &output : {directory, missing, fs::path("/dev/full")}) {
    for (const bool file_mode : {false, true}) {
      SCOPED_TRACE(output.string() + (file_mode ? " file" : " buffer"));
      host.Take_messages();
      Translation t;
      t.result =
          file_mode ? Compile_file(source, output) : host.compile_buffer(kMinimal.c_str(), output.c_str(), 0);
      t.messages = host.Take_messages();
      Expect_failure(t, file_mode, Cp1251(u8"Ошибка записи в файл ") + output.string() + "!\n");
    }
  }
  // Nothing was left behind, and nothing was taken away.
  EXPECT_TRUE(fs::is_directory(directory));
  EXPECT_TRUE(fs::is_empty(directory));
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(Hostile, RegularOutputCutShortIsRemoved) {
  // A file size limit of 64 bytes: the writer fails in the middle of a
  // regular file and must not leave the part it wrote behind.
  const fs::path small = host.Scratch() / "small.mnc";
  const fs::path large = host.Scratch() / "large.mnc";
  const std::string large_source = ".DEFINE F\r.CODE\rCALL " + std::string(100, 'g') + "\rRET\r.END\r";
  std::ofstream(small, std::ios::binary) << kMinimal;
  std::ofstream(large, std::ios::binary) << large_source;
  const std::string small_object = Object_of(kMinimal);
  ASSERT_LT(small_object.size(), 64u);
  const std::string write_failed = Cp1251(u8"Ошибка записи в файл ") + host.Output().string() + "!\n";

  std::vector<Translation> got;
  {
    const FileSizeLimit limit(64); // the write fails with EFBIG instead
    ASSERT_TRUE(limit.Set());
    for (const bool file_mode : {false, true}) {
      for (const fs::path *source : {&large, &small}) {
        fs::remove(host.Output());
        host.Take_messages();
        Translation t;
        t.result = file_mode ? Compile_file(*source, host.Output())
                             : host.compile_buffer(source == &large ? large_source.c_str() : kMinimal.c_str(),
                                                   host.Output().c_str(), 0);
        t.messages = host.Take_messages();
        if (fs::exists(host.Output())) t.object = Read_file(host.Output());
        got.push_back(t);
      }
    }
  }

  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const bool file_mode = i >= 2;
    if (i % 2 == 0)
      Expect_failure(got[i], file_mode, write_failed);
    else
      Expect_success(got[i], file_mode, small_object);
  }
}

// --- Texts that end where readable memory ends.

TEST_F(Hostile, BufferEndingAtAnUnreadablePage) {
  // Each text's last bytes are the ones named, so every word, line, label and
  // value text of them ends at the NUL's distance that they show; the leading
  // remark of every length moves the rest over the scans' blocks. The
  // translation must be the one of the same text in ordinary memory.
  const std::vector<std::string> endings = {
      "",
      "\r",
      " \r\n \r",
      ".DEFINE F\r.CODE\rRET\r",
      ".DEFINE F\r.CODE\rRET\r.END\r",
      ".DEFINE F\r.CODE\rRET\r.END",
      ".DEFINE F\r.CODE\rRET",
      ".DEFINE F\r.CODE\rR",
      ".DEFINE F\r.CODE\rret\r",
      ".DEFINE F\r.CODE\r    RET \r",
      ".DEFINE F\r.CODE\rRETX\r",
      ".DEFINE F\r.CODE\rPUSHC\r",
      ".DEFINE F\r.CODE\rPUSHC   \r",
      ".DEFINE F\r.CODE\rRET X\r",
      ".DEFINE F\r.CODE\rRET ; a remark of twenty\r",
      ".DEFINE F\r.CODE\rRETURNED\r",
      ".DEFINE F\r.CODE\rRETURNEDX\r",
      ".DEFINE F\r.CODE\rABCDEFGHIJKLMNOPQRSTU\r",
      ".DEFINE F\r.CODE\rL: RET\rJMP L\r",
      ".DEFINE F\r.CODE\rJMP L\rL: RET\r",
      ".DEFINE F\r.CODE\rRET\rL:\r",
      ".DEFINE F\r.CODE\rRET\rL:",
      ".DEFINE F\r.CODE\rJMP LABEL_OF_SEVENTEEN\rLABEL_OF_SEVENTEEN:RET\r",
      ".DEFINE F\r.CODE\rL: M: RET\r",
      ".DEFINE F\r.CODE\rCALL G\rRET\r",
      ".DEFINE F\r.CODE\rRET\rCALL GEE\r",
      ".DEFINE F\r.CODE\rPUSHC 12345678901234567\r",
      ".DEFINE F\r.CODE\rPUSHC 1.5E3\rRET\r",
      ".DEFINE F\r.CODE\rPUSHC \"abc\"\rRET\r",
      ".DEFINE F A, B,\r.LOCAL C\r.CODE\rPUSH A\rPOP C\rRET\r",
      ".DEFINE F A,B\r",
      ".DEFINE F\r.TEXT\rV 1.5\r.CODE\rPUSHC V\rRET\r",
      ".DEFINE F\r.TEXT\rV \"a long string of seventeen\"\r",
      ".GLOBAL G\rG 1.5\r",
      ".GLOBAL G\rG (1 2 \"ab\" (3))\r",
      ".GLOBAL G\rG (1 2\r",
      ".GLOBAL G\rG \"abc\r",
      ".GLOBAL G,H\rG [1]\r",
      ".GLOBAL G\rG SYMBOL_OF_SIXTEEN\r",
      ".GLOBAL G, H, I\r.ENDGLOB\r.DEFINE F\r.CODE\rRET\r.END\r",
      // Words over several pages, and an operand too long for its size field.
      ".DEFINE F\r.CODE\rCALL " + std::string(5000, 'G') + "\rRET\r",
      ".DEFINE F\r.CODE\rRET\rCALL " + std::string(70000, 'G') + "\r",
      ".DEFINE F\r.CODE\rJMP " + std::string(70000, 'L') + "\r",
  };
  for (const std::string &ending : endings) {
    for (std::size_t remark = 0; remark <= 80; ++remark) {
      std::string text;
      if (remark > 0) text.append(";").append(remark - 1, 'x').append("\r");
      text += ending;
      for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE(testing::Message() << "remark " << remark << ", level " << level << ", text: " << text);
        const Translation expected = host.Buffer(text, level);
        Expect_same_at_page_end(text, level, expected);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The dumps copy a text of the source in one wide move only where the source
// holds the move's bytes: a buffer whose texts of every length (a line, a
// mnemonic's operand, a label, a function's name, a callee, a literal) end
// right before its NUL, at the end of readable memory, dumps as the same
// text does in ordinary memory. Buffer mode takes levels up to 2; levels 3
// and 4 are refused alike.
TEST_F(Hostile, DumpsOfABufferEndingAtAnUnreadablePage) {
  const auto tails = [](std::size_t n) {
    const std::string word(n, 'w');
    return std::vector<std::string>{
        ".DEFINE F\r.CODE\r" + word + ": RET",
        ".DEFINE F\r.CODE\rJMP " + word + "\r" + word + ":RET",
        ".DEFINE F\r.CODE\rRET\rJMP " + word,
        ".DEFINE " + word + "\r.CODE\rRET",
        ".DEFINE F\r.CODE\rCALL " + word + "\rRET",
        ".DEFINE F\r.CODE\rPUSHC \"" + word + "\"\rRET",
        ".DEFINE F\r.TEXT\rV " + word + "\r.CODE\rPUSHC V\rRET",
        ".DEFINE F " + word + "\r.CODE\rLOADAL " + word + "\rRET",
        // Scope lookups whose operand ends the last line.
        ".DEFINE F " + word + "\r.CODE\rLOADAL " + word + "\r",
        ".DEFINE F\r.CODE\rCALL " + word + "\r",
        ".DEFINE F\r.CODE\rRET\r;" + word,
    };
  };
  for (std::size_t n = 1; n <= 40; ++n) {
    for (const std::string &text : tails(n)) {
      for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level << ", text: " << text);
        const Translation expected = host.Buffer(text, level);
        if (level <= 2) {
          EXPECT_GT(expected.messages.size(), 2u) << "no dump";
        }
        Expect_same_at_page_end(text, level, expected);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The host's file names end where readable memory may end: the messages
// that carry them read no byte behind the name. A source name of every
// length names no file; an output name of every length cannot be written
// (the root, or a name in a directory that is not there), in both modes.
TEST_F(Hostile, FileNamesEndingAtAnUnreadablePage) {
  const fs::path source = host.Scratch() / "good.mnc";
  std::ofstream(source, std::ios::binary) << kMinimal;
  ASSERT_FALSE(fs::exists("Q"));
  for (std::size_t n = 1; n <= 40; ++n) {
    const std::string missing(n, 'Q');
    ASSERT_FALSE(fs::exists(missing));
    const std::string unwritable = n == 1 ? "/" : "Q/" + std::string(n - 2, 'q');
    SCOPED_TRACE(missing + " " + unwritable);
    const TextAtPageEnd source_name(missing);
    const TextAtPageEnd output_name(unwritable);
    ASSERT_NE(source_name.c_str(), nullptr) << "cannot set up the pages";
    ASSERT_NE(output_name.c_str(), nullptr) << "cannot set up the pages";

    host.Take_messages();
    Translation t;
    t.result = Compile_file(source_name.c_str(), host.Output());
    t.messages = host.Take_messages();
    Expect_failure(t, true, Cp1251(u8"Нет такого файла ") + missing + "!\n");

    const std::string write_failed = Cp1251(u8"Ошибка записи в файл ") + unwritable + "!\n";
    t.result = Compile_file(source, output_name.c_str());
    t.messages = host.Take_messages();
    Expect_failure(t, true, write_failed);
    t.result = host.compile_buffer(kMinimal.c_str(), output_name.c_str(), 0);
    t.messages = host.Take_messages();
    Expect_failure(t, false, write_failed);
  }
  EXPECT_FALSE(fs::exists("Q"));
}

// --- Long names.

TEST_F(Hostile, LongSymbolsAndNames) {
  const auto name = [](std::size_t length) { return std::string(length, 'n'); };
  const std::string too_long = Cp1251(u8"Ошибка - слишком длинный символ в строке ");
  struct Case {
    std::string source;
    int error_line; // -1: translates
  };
  const Case cases[] = {
      // A called function's name and a symbol value: 254 characters fit the
      // entry's length byte, 255 do not.
      {".DEFINE F\r.CODE\rCALL "s + name(254) + "\rRET\r.END\r", -1},
      {".DEFINE F\r.CODE\rCALL "s + name(255) + "\rRET\r.END\r", 2},
      {".DEFINE F\r.CODE\rCALL "s + name(100000) + "\rRET\r.END\r", 2},
      {".DEFINE F\r.TEXT\rV "s + name(254) + "\r.CODE\rPUSHC V\rRET\r.END\r", -1},
      {".DEFINE F\r.TEXT\rV "s + name(255) + "\r.CODE\rRET\rPUSHC V\rRET\r.END\r", 5},
      // Variable names enter the pool as symbols too.
      {".DEFINE F "s + name(255) + "\r.CODE\rRET\r.END\r", 0},
      {".DEFINE F\r.VAR "s + name(255) + "\r.CODE\rRET\r.END\r", 1},
      {".GLOBAL "s + name(255) + "\r.ENDGLOB\r" + kMinimal, 0},
      {".GLOBAL X\rX "s + name(255) + "\r.ENDGLOB\r" + kMinimal, 1},
      // A function's own name is counted in four bytes, labels are not stored.
      {".DEFINE "s + name(100000) + "\r.CODE\rRET\r.END\r", -1},
      {".DEFINE F\r.CODE\r"s + name(100000) + ": RET\rJMP "s + name(100000) + "\r.END\r", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source.substr(0, 40));
    for (const bool file_mode : {false, true}) {
      const Translation t = Run(file_mode, c.source);
      if (c.error_line >= 0) {
        Expect_failure(t, file_mode, too_long + Number(c.error_line) + " \n");
        continue;
      }
      EXPECT_EQ(t.result, 0);
      ASSERT_TRUE(t.object);
    }
  }
  // The 254-character symbol has the length byte 0xFF.
  const Translation t = host.Buffer(cases[0].source, 0);
  EXPECT_NE(t.object.value_or("").find("\x04\xFF"s + name(254) + '\0'), std::string::npos);
}

TEST_F(Hostile, LongFileNames) {
  const fs::path long_source = host.Scratch() / (std::string(300, 's') + ".mnc");
  const fs::path long_output = host.Scratch() / (std::string(300, 'o') + ".fc");
  const fs::path fitting_source = host.Scratch() / (std::string(250, 's') + ".mnc");
  const fs::path fitting_output = host.Scratch() / (std::string(250, 'o') + ".fc");
  std::ofstream(fitting_source, std::ios::binary) << kMinimal;
  const std::string expected = Object_of(kMinimal);

  // Names too long for the file system: the message carries the name, cut.
  Expect_failure(host.File_at(long_source, 0), true,
                 Cut(Cp1251(u8"Нет такого файла ") + long_source.string() + "!\n"));
  host.Take_messages();
  EXPECT_EQ(Compile_file(fitting_source, long_output), 1);
  std::vector<std::string> messages = host.Take_messages();
  const std::string write_failed = Cut(Cp1251(u8"Ошибка записи в файл ") + long_output.string() + "!\n");
  EXPECT_NE(std::find(messages.begin(), messages.end(), write_failed), messages.end());
  EXPECT_EQ(host.compile_buffer(kMinimal.c_str(), long_output.c_str(), 0), 1);
  EXPECT_EQ(host.Take_messages(), (std::vector<std::string>{write_failed, kFailed}));

  // Long names that fit are used as they are.
  EXPECT_EQ(Compile_file(fitting_source, fitting_output), 0);
  EXPECT_EQ(Read_file(fitting_output), expected);
  fs::remove(fitting_output);
  EXPECT_EQ(host.compile_buffer(kMinimal.c_str(), fitting_output.c_str(), 0), 0);
  EXPECT_EQ(Read_file(fitting_output), expected);
  host.Take_messages();
}

} // namespace
} // namespace quilm_test
