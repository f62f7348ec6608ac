// The object-file reader, the disassembler and the listing: round trips of
// source programs through the built library, corrupt and unwritable files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "host/host_fixture.h"
#include "objfile/disassemble.h"
#include "objfile/generator.h"
#include "objfile/listing.h"
#include "objfile/objfile_builder.h"
#include "objfile/reader.h"

namespace {

namespace fs = std::filesystem;
using namespace quilm_test::objbytes;
using quilm::objfile::Disassemble;
using quilm::objfile::Format_problem;
using quilm::objfile::List_object_file;
using quilm::objfile::ObjectImage;
using quilm::objfile::Problem;
using quilm::objfile::Read_object_file;

// The span borrows the string's memory, so the string must outlive it and stay unchanged while the
// span is in use.
std::span<const std::uint8_t> Bytes_of(const std::string &bytes) {
  return {reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()};
}

// The reader's message, or the empty text when the bytes read.
std::string Read_error(const std::string &bytes) {
  ObjectImage file;
  Problem problem;
  return Read_object_file(Bytes_of(bytes), file, problem) ? std::string() : Format_problem(problem);
}

// The mnemocode of a readable file, or "error: " and the disassembler's message.
std::string Disassembled(const std::string &bytes) {
  // The two stages fail with different prefixes. A test that expects the disassembler to refuse a
  // file thus cannot pass because the reader rejected it first.
  ObjectImage file;
  Problem problem;
  if (!Read_object_file(Bytes_of(bytes), file, problem)) return "read error: " + Format_problem(problem);
  std::string text;
  if (!Disassemble(file, text, problem)) return "error: " + Format_problem(problem);
  return text;
}

// Every translation goes through the one shared host, attached anew before each call. A nonzero
// result becomes an empty optional, and the caller decides whether that is a failure or a source
// that was meant to fail.
std::optional<std::string> Translate(std::string_view source) {
  quilm_test::Host &host = quilm_test::Host::Get();
  host.Attach();
  quilm_test::Translation translation = host.Buffer(source, 0);
  if (translation.result != 0) return std::nullopt;
  return translation.object;
}

// Disassembles `object` and translates the text again: the bytes must be the same.
void Expect_round_trip(const std::string &object, const std::string &what) {
  // The assertions here leave this function alone, not the test that called it. A caller that must
  // stop at the first failure has to ask HasFailure afterwards.
  const std::string text = Disassembled(object);
  ASSERT_FALSE(text.starts_with("error") || text.starts_with("read error")) << what << ": " << text;
  const std::optional<std::string> again = Translate(text);
  ASSERT_TRUE(again.has_value()) << what << ": the disassembly does not translate:\n" << text;
  // Comparing inside EXPECT_TRUE keeps the raw bytes out of the failure message, which shows the
  // mnemocode instead.
  EXPECT_TRUE(*again == object) << what << ": different bytes from\n" << text;
}

// Directory iteration has no fixed order, so the paths are sorted to make runs and their messages
// comparable. A directory that does not exist is passed over; the tests guard against finding too
// little with their own minimum counts.
std::vector<fs::path> Sources() {
  std::vector<fs::path> paths;
  for (const char *dir : {QUILM_EXAMPLES_DIR, QUILM_FIXTURES_DIR, QUILM_OBJFILE_FIXTURES_DIR}) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) continue;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
      if (entry.path().extension() == ".mnc") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The object files of every source that translates, and every fixture object file.
std::vector<std::pair<std::string, std::string>> Fixture_objects() {
  // Sources that do not translate are left out without a failure. The .fc files are added as they
  // are, without a translation, so they can hold layouts that none of the sources here yields. The
  // first member of each pair is a bare file name and serves only for messages.
  std::vector<std::pair<std::string, std::string>> objects;
  for (const fs::path &path : Sources())
    if (const std::optional<std::string> object = Translate(quilm_test::Read_file(path)))
      objects.emplace_back(path.filename().string(), *object);
  for (const char *dir : {QUILM_FIXTURES_DIR, QUILM_OBJFILE_FIXTURES_DIR}) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) continue;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
      if (entry.path().extension() == ".fc")
        objects.emplace_back(entry.path().filename().string(), quilm_test::Read_file(entry.path()));
  }
  return objects;
}

// A failed translation gives the empty string. Tests that patch fixed offsets first assert the
// size of 135 bytes, which also catches that case.
std::string Example_object() {
  const std::optional<std::string> object =
      Translate(quilm_test::Read_file(fs::path(QUILM_EXAMPLES_DIR) / "example.mnc"));
  return object.value_or(std::string());
}

// Seven lower-case hexadecimal digits, a colon, a space and a single non-empty line, as in
// "0000011: bad constant type 9: expected 1 to 6".
const std::regex kOffsetMessage("^[0-9a-f]{7}: [^\n]+$");

// ---------------------------------------------------------------- round trips

TEST(ObjfileRoundTrip, EveryExampleAndFixtureProgram) {
  // Counted because sources that fail to translate are skipped: without the minimum at the end,
  // the test would pass if none translated or no directory was found.
  int translated = 0;
  for (const fs::path &path : Sources()) {
    const std::optional<std::string> object = Translate(quilm_test::Read_file(path));
    if (!object) continue; // a program that is meant to fail
    ++translated;
    Expect_round_trip(*object, path.filename().string());
  }
  EXPECT_GE(translated, 3);
}

TEST(ObjfileRoundTrip, GeneratedPrograms) {
  int translated = 0;
  // The seed is the whole input of a program, so the number in a failure message is enough to make
  // the same source again.
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    const std::string source = quilm_test::ProgramGenerator(seed).Program();
    const std::optional<std::string> object = Translate(source);
    ASSERT_TRUE(object.has_value()) << "seed " << seed << " made no valid program:\n"
                                    << source << quilm_test::Host::Get().Take_messages().size();
    ++translated;
    Expect_round_trip(*object, "seed " + std::to_string(seed));
    // A failed assertion in Expect_round_trip does not end this loop. The check stops at the first
    // bad program and prints its source once, instead of going through the remaining seeds.
    if (HasFailure()) {
      ADD_FAILURE() << "source of seed " << seed << ":\n" << source;
      return;
    }
  }
  EXPECT_EQ(translated, 400);
}

TEST(ObjfileRoundTrip, ExampleDisassemblesToReadableMnemocode) {
  // K1 and L1 are invented, since the object file stores no names for constants or labels. The
  // remarks give offsets from the start of the code: an instruction with an operand takes five
  // bytes and one without takes one. JMP holds the number 15, which is 000f, the SAVEVL line that
  // receives L1. A has no value line because its descriptor has no value.
  EXPECT_EQ(Disassembled(Example_object()), ".GLOBAL X\r\n"
                                            "X 7\r\n"
                                            ".ENDGLOB\r\n"
                                            ".DEFINE F A\r\n"
                                            ".VAR N\r\n"
                                            ".TEXT\r\n"
                                            "N 10\r\n"
                                            "K1 \"hi\"\r\n"
                                            ".CODE\r\n"
                                            "        LOADAL A                 ; 0000\r\n"
                                            "        PUSHC K1                 ; 0005\r\n"
                                            "        CALL G                   ; 000a\r\n"
                                            "L1:     SAVEVL N                 ; 000f\r\n"
                                            "        JMP L1                   ; 0014\r\n"
                                            "        RET                      ; 0019\r\n"
                                            "        END                      ; 001a\r\n"
                                            ".END\r\n");
}

// Constants that no source in the tests spells: every float class, the
// extremes of the integers, texts of every type.
TEST(ObjfileRoundTrip, ConstantsOfEveryKind) {
  // The list includes the smallest subnormal, the smallest normal and the largest finite double.
  // 1e22 is exact in a double and 1e23 is not, which tests how many digits are written. Zero and
  // minus zero compare equal as numbers, so only the byte comparison of the round trip tells them
  // apart.
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> floats = {0.0,
                                      -0.0,
                                      0.1,
                                      -0.1,
                                      1.5,
                                      1e300,
                                      -1e300,
                                      5e-324,
                                      2.2250738585072014e-308,
                                      1.7976931348623157e308,
                                      123456.789,
                                      1e22,
                                      1e23,
                                      inf,
                                      -inf,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN()};
  std::vector<std::string> entries;
  entries.reserve(floats.size() + 30);
  for (const double value : floats) entries.push_back(Float(value));
  for (const std::int32_t value :
       {0, 1, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()})
    entries.push_back(Integer(value));
  // The type byte, not the text, makes these strings: "(x)" must come back as a string and not as
  // a list, and the empty text must survive too.
  for (const char *text : {"", " spaced  out ", "(x)", "[y]", "a\nb", "\t", "\xFF\x80"})
    entries.push_back(Text(3, text));
  for (const char *text : {"abc", "-5", "1.5e3", "a.b", "x\ty", "K1", "\xC0"})
    entries.push_back(Symbol(text));
  for (const char *text : {"()", "(1 [2 (3)])", "(  )"}) entries.push_back(Text(5, text));
  for (const char *text : {"[]", "[1 (2 [3]]", "[(]"}) entries.push_back(Text(6, text));
  // The length of a symbol is one byte that also counts the NUL, so 254 characters give 255, the
  // most it can hold.
  entries.push_back(Symbol(std::string(254, 's')));
  Expect_round_trip(Pushing(entries), "constants");

  // Equal values share one named value; the pool still holds one entry each.
  const std::string shared = Disassembled(Pushing({Integer(5), Integer(5), Float(5.0)}));
  // The point in "5." keeps the float apart from the integer 5, so the three pushed entries need
  // two names, K1 and K2.
  EXPECT_NE(shared.find("K1 5\r\nK2 5.\r\n"), std::string::npos) << shared;
  EXPECT_EQ(shared.find("K3"), std::string::npos) << shared;
}

TEST(ObjfileRoundTrip, RandomFloatBits) {
  // The fixed seed gives the same bit patterns in every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  std::vector<std::string> entries;
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t bits = random();
    // Clears bit 62, the top bit of the exponent, and keeps the sign. The exponent field is then
    // at most 1023, which keeps every fourth value below 2 in magnitude; evenly random bits would
    // mostly give very large or very small numbers.
    if (i % 4 == 0) bits &= 0x3FFFFFFFFFFFFFFFull | (bits & 0x8000000000000000ull); // moderate exponents
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    // Random not-a-number patterns are left out because the disassembler refuses payloads such as
    // 0x7FF8000000000001. Infinities may stay.
    if (!std::isnan(value)) entries.push_back(Float_bits(bits));
  }
  Expect_round_trip(Pushing(entries), "random floats");
}

// Names that invented names would take, and names that only some forms of
// declaration can hold.
TEST(ObjfileRoundTrip, NamesThatTempt) {
  // A global with a comma comes by its value line, and so every later one.
  const std::string globals_pool =
      Symbol("L1") + Integer(1) + Symbol("a,b") + Symbol("K1") + Integer(2) + Symbol(".x");
  // Each pair is a name index and a value index, where the value is the entry right after the name
  // or kNone. The pairs read L1 = 1, "a,b" without a value, K1 = 2 and ".x" without a value.
  const std::string globals =
      Descriptor(0, 1) + Descriptor(2, kNone) + Descriptor(3, 4) + Descriptor(5, kNone);
  // The pool runs K1, K2, 3, K3, L2, 9 with indexes 0 to 5. K1 is the argument, K2 the local
  // variable with the value 3, and K3 the called name. That leaves entries 4 and 5 as the
  // constants that need invented names. The code also jumps back to its first instruction, which
  // therefore needs a label.
  FunctionBytes f{"F,G:H",
                  Symbol("K1") + Symbol("K2") + Integer(3) + Symbol("K3") + Symbol("L2") + Integer(9),
                  Descriptor(0, kNone),
                  Descriptor(1, 2),
                  Call(3),
                  Op(0x17, 0) + Op(0x15, 0) + Op(0x79, 0) + Op(0x0B, 4) + Op(0x7B, 0) + Op(0x13, 0xFFFFFFFF) +
                      Op(0x0B, 5)};
  const std::string object = Object(globals_pool, globals, {f});
  Expect_round_trip(object, "names");
  const std::string text = Disassembled(object);
  EXPECT_NE(text.find(".GLOBAL L1\r\nL1 1\r\na,b\r\nK1 2\r\n.x\r\n.ENDGLOB"), std::string::npos) << text;
  EXPECT_NE(text.find("K4 L2\r\nK5 9\r\n"), std::string::npos) << text; // K1 to K3 are the program's own
  // L1 is already a global and L2 a symbol in the pool, so the first free label name is L3.
  EXPECT_NE(text.find("L3:     LOADAL K1"), std::string::npos) << text;
}

TEST(ObjfileRoundTrip, EmptyProgramAndGlobalsOnly) {
  // An empty global pool is just a size of zero, with no descriptor table after it. The whole file
  // is then 12 bytes: the signature, that zero and a function count of zero.
  Expect_round_trip(Object({}, {}, {}), "empty");
  Expect_round_trip(Object(Symbol("X") + Text(3, "s"), Descriptor(0, 1), {}), "globals only");
}

// ---------------------------------------------------------------- reader errors

TEST(ObjfileReader, ExampleReadsAsItIsLaidOut) {
  const std::string bytes = Example_object();
  // All fixed offsets below and in the next test rest on this size. The function's pool begins at
  // 44, its tables at 69, 82 and 95, and its 27 bytes of code at 108.
  ASSERT_EQ(bytes.size(), 135u);
  ObjectImage file;
  Problem problem;
  ASSERT_TRUE(Read_object_file(Bytes_of(bytes), file, problem)) << Format_problem(problem);
  ASSERT_TRUE(file.has_globals);
  ASSERT_EQ(file.globals.size(), 1u);
  // Entry 0 is the name X; its value follows directly as entry 1.
  EXPECT_EQ(file.global_pool.entries[1].integer, 7);
  ASSERT_EQ(file.functions.size(), 1u);
  const quilm::objfile::Function &f = file.functions[0];
  EXPECT_EQ(f.name, "F");
  ASSERT_EQ(f.pool.entries.size(), 5u);
  EXPECT_EQ(quilm::Type_code(f.pool.entries[4].type), 3);
  EXPECT_EQ(f.pool.entries[4].text, "hi");
  // Pool entries carry offsets from the start of the file: the symbols A and N, the integer 10 and
  // the symbol G take 4, 4, 5 and 4 bytes from 44 on, which puts "hi" at 61.
  EXPECT_EQ(f.pool.entries[4].offset, 61u);
  EXPECT_EQ(f.locals[0].value, 2u);
  EXPECT_EQ(f.args[0].value, kNone);
  ASSERT_EQ(f.code.size(), 7u);
  // Instruction offsets and jump targets count from the start of the code, unlike those of the
  // pool. Instruction 4 is the JMP at 20, byte 128 of the file, and its target 15 is instruction
  // 3.
  EXPECT_EQ(f.code[4].offset, 20u);
  EXPECT_EQ(f.code[4].operand, 15u);
  EXPECT_EQ(f.code_offset, 108u);
}

// Breaks the example in one place per case and expects the exact message. Many changes upset
// several fields at once, so the messages also fix the order of the reader's checks: whoever
// reorders them will see other messages here.
TEST(ObjfileReader, EveryViolationNamesItsOffset) {
  const std::string example = Example_object();
  ASSERT_EQ(example.size(), 135u);
  // Patches a copy, so the cases do not add up. Most numbers in the file are little-endian, so
  // changing their first byte changes the low digits.
  const auto changed = [&example](std::size_t at, int byte) {
    std::string bytes = example;
    bytes[at] = static_cast<char>(byte);
    return bytes;
  };
  const auto cut = [&example](std::size_t size) { return example.substr(0, size); };
  struct Case {
    std::string bytes;
    const char *message;
  };
  // Some errors show up later than the changed byte. Global pool size 10 instead of 9 takes in the
  // first byte of the next size, a 9, and reads it as a constant type. A call table size of 0
  // makes the reader take the call descriptor's bytes 04 03 00 00 for the code size, 772. A
  // local-variable table of 80 bytes fails for the end of the file, although 80 is no multiple of
  // 9 either, because the file's end is checked first. Jump target 16 lies inside the instruction
  // at 15, and 27 just behind the code.
  const Case cases[] = {
      {changed(0, 0x47), "0000000: bad signature: expected 46 43 00 01"},
      {changed(3, 0x02), "0000000: bad signature: expected 46 43 00 01"},
      {cut(2), "0000000: file ends inside the signature: expected 4 bytes, 2 remain"},
      {cut(6), "0000004: file ends inside global pool size: expected 4 bytes, 2 remain"},
      {cut(12), "0000008: file ends inside global pool: expected 9 bytes, 4 remain"},
      {changed(4, 0x0A), "0000011: bad constant type 9: expected 1 to 6"},
      {changed(4, 0x0B), "0000011: bad constant type 9: expected 1 to 6"},
      {changed(4, 0x08), "000000c: integer entry runs past the end of the pool: expected 4 bytes"},
      {changed(4, 0x03), "0000009: symbol runs past the end of the pool: length 2"},
      {changed(9, 0x00), "0000009: symbol length 0: expected at least 1 for the NUL"},
      {changed(11, 0x41), "000000b: text does not end in a NUL byte"},
      {changed(12, 0x00), "000000c: bad constant type 0: expected 1 to 6"},
      {changed(12, 0x07), "000000c: bad constant type 7: expected 1 to 6"},
      {changed(17, 0x00), "0000011: global descriptor table size 0: expected at least 9"},
      {changed(17, 0x0A), "0000011: global descriptor table size 10 is not a multiple of 9"},
      {changed(17, 0x75),
       "0000015: file ends inside global descriptor table: expected 117 bytes, 114 remain"},
      {changed(21, 0x05), "0000015: bad descriptor type 5: expected 4"},
      {changed(22, 0x01), "0000016: name index 1 does not name a symbol"},
      {changed(22, 0x02), "0000016: name index 2 outside the pool of 2"},
      {changed(26, 0x02),
       "000001a: value index 2: expected 0x00FFFFFF or the name index plus one inside the pool of 2"},
      {changed(26, 0x00),
       "000001a: value index 0: expected 0x00FFFFFF or the name index plus one inside the pool of 2"},
      {changed(29, 0xFF), "000001a: value index 4278190081: expected 0x00FFFFFF or the name index plus one "
                          "inside the pool of 2"},
      {changed(30, 0x02), "0000087: file ends inside function name size: expected 4 bytes, 0 remain"},
      {changed(30, 0x00), "0000022: expected the end of the file, 101 more bytes follow"},
      {example + "x", "0000087: expected the end of the file, 1 more bytes follow"},
      {changed(34, 0x01), "0000022: function name size 1: expected at least 2"},
      {changed(39, 0x41), "0000027: function name does not end in a NUL byte"},
      {changed(40, 0x1A), "0000045: bad constant type 9: expected 1 to 6"},
      {changed(40, 0x18), "000003e: text runs past the end of the pool: length 3"},
      {changed(62, 0x00), "000003e: text length 0: expected at least 1 for the NUL"},
      {changed(69, 0x08), "0000045: argument table size 8 is not a multiple of 9"},
      {changed(73, 0x00), "0000049: bad descriptor type 0: expected 4"},
      {changed(82, 0x12), "000005f: bad descriptor type 5: expected 4"},
      {changed(82, 0x50), "0000056: file ends inside local-variable table: expected 80 bytes, 49 remain"},
      {changed(95, 0x04), "000005f: call table size 4 is not a multiple of 5"},
      {changed(95, 0x00), "0000067: file ends inside code: expected 772 bytes, 32 remain"},
      {changed(100, 0x02), "0000064: name index 2 does not name a symbol"},
      {changed(104, 0x00), "0000068: code size 0: expected at least 1"},
      {changed(108, 0x01), "000006c: unknown opcode 1"},
      {changed(108, 0xFF), "000006c: unknown opcode 255"},
      {changed(134, 0xAA), "0000086: unknown opcode 170"},
      {changed(104, 0x16), "0000080: JMP at the end of the code: expected a 4-byte operand"},
      {changed(109, 0x01), "000006d: argument index 1: expected below 1"},
      {changed(114, 0x05), "0000072: constant index 5: expected below 5"},
      {changed(119, 0x01), "0000077: call index 1: expected below 1"},
      {changed(124, 0x01), "000007c: local variable index 1: expected below 1"},
      {changed(129, 0x10), "0000081: jump target 16 is not the start of an instruction of this code"},
      {changed(129, 0x1B), "0000081: jump target 27 is not the start of an instruction of this code"},
      {changed(132, 0x01), "0000081: jump target 16777231 is not the start of an instruction of this code"},
  };
  for (const Case &c : cases) EXPECT_EQ(Read_error(c.bytes), c.message);
  // The unchanged example must read, or the messages above could come from a fault in the example
  // itself.
  EXPECT_EQ(Read_error(example), "");
}

// Every prefix of every fixture object fails with an offset; every change of
// one byte of the example reads or fails cleanly, and what reads and
// disassembles translates back to the same bytes.
TEST(ObjfileReader, TruncatedAndChangedFiles) {
  const auto objects = Fixture_objects();
  ASSERT_FALSE(objects.empty());
  for (const auto &[name, object] : objects) {
    ASSERT_EQ(Read_error(object), "") << name;
    // The cut starts at the empty file and stops one byte short of the whole, which the line above
    // requires to read.
    for (std::size_t size = 0; size < object.size(); ++size) {
      const std::string message = Read_error(object.substr(0, size));
      EXPECT_TRUE(std::regex_match(message, kOffsetMessage)) << name << " cut to " << size << ": " << message;
    }
  }
  const std::string example = Example_object();
  int read = 0, written = 0;
  for (std::size_t at = 0; at < example.size(); ++at) {
    // All 256 values are tried, including the one already there, so 135 of the 34560 files are the
    // unchanged example.
    for (int byte = 0; byte < 256; ++byte) {
      std::string bytes = example;
      bytes[at] = static_cast<char>(byte);
      ObjectImage file;
      Problem problem;
      if (!Read_object_file(Bytes_of(bytes), file, problem)) {
        const std::string message = Format_problem(problem);
        ASSERT_TRUE(std::regex_match(message, kOffsetMessage)) << at << "=" << byte << ": " << message;
        // An offset equal to the size is allowed: it is where a file that ends too early is
        // reported.
        ASSERT_LT(problem.offset, bytes.size() + 1);
        continue;
      }
      ++read;
      // The listing has to cope with every file that reads, so it is asked for before the
      // disassembler has a chance to refuse the file.
      EXPECT_FALSE(List_object_file(file, Bytes_of(bytes)).empty());
      std::string text;
      // A refusal is a correct outcome here, provided that its message names an offset. Wrong
      // mnemocode is not, and the translation below would reveal it.
      if (!Disassemble(file, text, problem)) {
        ASSERT_TRUE(std::regex_match(Format_problem(problem), kOffsetMessage)) << Format_problem(problem);
        continue;
      }
      ++written;
      const std::optional<std::string> again = Translate(text);
      ASSERT_TRUE(again.has_value()) << at << "=" << byte << ":\n" << text;
      // The comparison is with the changed bytes, not with the example: a disassembler that
      // quietly repaired a file would fail here.
      ASSERT_TRUE(*again == bytes) << at << "=" << byte << ":\n" << text;
    }
  }
  // These minimums keep the test from passing when the reader or the disassembler turns nearly
  // everything away, since a refusal skips the checks that follow it.
  EXPECT_GT(read, 1000);
  EXPECT_GT(written, 500);
}

// Random changes of one to three bytes in generated objects: whatever the
// disassembler accepts must translate back to exactly those bytes.
TEST(ObjfileReader, ChangedGeneratedObjects) {
  std::mt19937 random(11);
  int written = 0;
  // These seeds lie outside the 1 to 400 of the round-trip test, so other programs are used.
  for (std::uint32_t seed = 1000; seed < 1060; ++seed) {
    const std::optional<std::string> object = Translate(quilm_test::ProgramGenerator(seed).Program());
    ASSERT_TRUE(object.has_value()) << seed;
    for (int round = 0; round < 400; ++round) {
      std::string bytes = *object;
      // The remainder is 0, 1 or 2 and the loop runs down through 0, which gives one to three
      // writes. Two writes may hit the same place, and a write may leave a byte as it was.
      for (int change = static_cast<int>(random() % 3); change >= 0; --change)
        bytes[random() % bytes.size()] = static_cast<char>(random());
      ObjectImage file;
      Problem problem;
      // Refusals by the reader or the disassembler are passed over without looking at the message;
      // the test above checks messages. Here only accepted files matter.
      if (!Read_object_file(Bytes_of(bytes), file, problem)) continue;
      std::string text;
      if (!Disassemble(file, text, problem)) continue;
      ++written;
      const std::optional<std::string> again = Translate(text);
      ASSERT_TRUE(again.has_value()) << "seed " << seed << " round " << round << ":\n" << text;
      ASSERT_TRUE(*again == bytes) << "seed " << seed << " round " << round << ":\n" << text;
    }
  }
  // Out of 24000 rounds, more than 1000 must get as far as the comparison, or the test would show
  // little.
  EXPECT_GT(written, 1000);
}

// ---------------------------------------------------------------- unwritable files

TEST(ObjfileDisassembler, ConstructsNoSourceProduces) {
  const std::string example = Example_object();
  const auto changed = [&example](std::size_t at, int byte) {
    std::string bytes = example;
    bytes[at] = static_cast<char>(byte);
    return bytes;
  };
  // The code calls entry 1 before entry 0, while the translator enters called names in the order
  // of their first use. Translating the text would give the table H, G instead of G, H.
  const FunctionBytes two_calls{"F", Symbol("G") + Symbol("H"), {},
                                {},  Call(0) + Call(1),         Op(0x79, 1) + Op(0x79, 0)};
  const FunctionBytes unused_call{"F", Symbol("G") + Symbol("H"), {}, {}, Call(0) + Call(1), Op(0x79, 0)};
  const FunctionBytes same_calls{"F", Symbol("G") + Symbol("G"), {},
                                 {},  Call(0) + Call(1),         Op(0x79, 0) + Op(0x79, 1)};
  // The argument A has the value 1 and the local variable A has none. A value line holds just a
  // name, so it could not say that the argument is meant.
  const FunctionBytes hidden{
      "F", Symbol("A") + Integer(1) + Symbol("A"), Descriptor(0, 1), Descriptor(2, kNone), {}, Op(0x55)};
  // A value line starts with the variable's name, and this one would read as the directive .END.
  const FunctionBytes directive_local{"F", Symbol(".end") + Integer(1), {}, Descriptor(0, 1), {}, Op(0x55)};
  const FunctionBytes colon_local{"F", Symbol("a:b") + Integer(1), {}, Descriptor(0, 1), {}, Op(0x55)};
  // The comma separates names in the argument list, so this single name would come back as two.
  const FunctionBytes comma_arg{"F", Symbol("a,b"), Descriptor(0, kNone), {}, {}, Op(0x55)};
  const FunctionBytes blank_name{"F G", {}, {}, {}, {}, Op(0x55)};
  // The length is given because the NUL would otherwise end the literal after F.
  const FunctionBytes nul_name{std::string("F\0G", 3), {}, {}, {}, {}, Op(0x55)};
  const FunctionBytes ret{"F", {}, {}, {}, {}, Op(0x55)};
  const FunctionBytes empty_callee{"F", Symbol(""), {}, {}, Call(0), Op(0x79, 0)};
  struct Case {
    std::string bytes;
    const char *message;
  };
  // Each file is well formed for the reader but matches no source. In the files made by Pushing,
  // the first pool entry lies at 0x16: 12 bytes of file header, 6 for the function name and 4 for
  // the pool size. Setting byte 114 to 2 makes PUSHC use the integer 10, which already belongs to
  // the local variable N; the translator would have given the constant an entry of its own, number
  // 4.
  const Case cases[] = {
      {Pushing({Text(3, "a\"b")}), "0000016: a string holding a double quote cannot be written as mnemocode"},
      {Pushing({Text(3, "a\rb")}),
       "0000016: a text holding a carriage return or a NUL byte cannot be written as mnemocode"},
      {Pushing({Text(3, std::string("a\0b", 3))}),
       "0000016: a text holding a carriage return or a NUL byte cannot be written as mnemocode"},
      {Pushing({Float_bits(0x7FF0000000000001ull)}),
       "0000016: a not-a-number with the bits 0x7FF0000000000001 cannot be written as mnemocode"},
      {Pushing({Float_bits(0x7FF8000000000001ull)}),
       "0000016: a not-a-number with the bits 0x7FF8000000000001 cannot be written as mnemocode"},
      {Pushing({Symbol("5")}),
       "0000016: a symbol whose text reads as another value cannot be written as mnemocode"},
      {Pushing({Symbol("a.")}),
       "0000016: a symbol whose text reads as another value cannot be written as mnemocode"},
      {Pushing({Symbol("a b")}),
       "0000016: a symbol whose text reads as another value cannot be written as mnemocode"},
      {Pushing({Symbol("")}),
       "0000016: a symbol whose text reads as another value cannot be written as mnemocode"},
      {Pushing({Text(5, "(a) b")}),
       "0000016: a list whose text reads as another value cannot be written as mnemocode"},
      {Pushing({Text(5, "(a")}),
       "0000016: a list whose text reads as another value cannot be written as mnemocode"},
      {Pushing({Text(6, "[a]]")}),
       "0000016: a tuple whose text reads as another value cannot be written as mnemocode"},
      {Pushing({Text(6, "x")}),
       "0000016: a tuple whose text reads as another value cannot be written as mnemocode"},
      {changed(114, 0x02), "0000071: a pool out of the translator's order (constant index 2, expected 4) "
                           "cannot be written as mnemocode"},
      {changed(100, 0x00), "0000063: a pool out of the translator's order (call name at index 0, expected 3) "
                           "cannot be written as mnemocode"},
      {changed(74, 0x01), "0000049: a pool out of the translator's order (argument name at index 1, expected "
                          "0) cannot be written as "
                          "mnemocode"},
      {Object({}, {}, {two_calls}), "0000038: a call table out of the order of first use (CALL of entry 1 "
                                    "before entry 0) cannot be written as "
                                    "mnemocode"},
      {Object({}, {}, {unused_call}),
       "000002f: a call table entry that no CALL uses cannot be written as mnemocode"},
      {Object({}, {}, {same_calls}), "000002f: a repeated call table name cannot be written as mnemocode"},
      {Object({}, {}, {empty_callee}), "0000016: the called name cannot be written as mnemocode"},
      {Object({}, {}, {hidden}), "0000027: an argument value hidden by a local variable of the same name "
                                 "cannot be written as mnemocode"},
      {Object({}, {}, {directive_local}),
       "000002a: the name of a variable with an initial value cannot be written as mnemocode"},
      {Object({}, {}, {colon_local}),
       "0000029: the name of a variable with an initial value cannot be written as mnemocode"},
      {Object({}, {}, {comma_arg}), "0000016: the argument name cannot be written as mnemocode"},
      {Object({}, {}, {blank_name}), "000000c: the function name cannot be written as mnemocode"},
      {Object({}, {}, {nul_name}), "000000c: the function name cannot be written as mnemocode"},
      {Object({}, {}, {ret, ret}), "0000027: a repeated function name cannot be written as mnemocode"},
      {Object(Symbol("X") + Symbol("X"), Descriptor(0, kNone) + Descriptor(1, kNone), {}),
       "000001d: a repeated global variable name cannot be written as mnemocode"},
      {Object(Symbol("X") + Integer(1), Descriptor(0, kNone), {}),
       "000000c: a global pool entry that no descriptor names cannot be written as mnemocode"},
      {Object(Symbol("a:b") + Integer(1), Descriptor(0, 1), {}),
       "0000017: the global variable name cannot be written as mnemocode"},
  };
  for (const Case &c : cases) {
    // The file must read first, so that the message checked next can come from nothing but the
    // disassembler.
    ASSERT_EQ(Read_error(c.bytes), "") << c.message;
    EXPECT_EQ(Disassembled(c.bytes), std::string("error: ") + c.message);
  }
  // An entry behind the last one referred to.
  FunctionBytes f{"F", Integer(1) + Integer(2), {}, {}, {}, Op(0x0B, 0)};
  // The first integer takes five bytes from 0x16, so the unused second one is reported at 0x1b.
  EXPECT_EQ(Disassembled(Object({}, {}, {f})),
            "error: 000001b: a pool entry that nothing refers to cannot be written as mnemocode");
}

// ---------------------------------------------------------------- listing

TEST(ObjfileListing, FixturesLineByLine) {
  int compared = 0;
  for (const fs::directory_entry &entry :
       fs::directory_iterator(fs::path(QUILM_OBJFILE_FIXTURES_DIR) / "listings")) {
    if (entry.path().extension() != ".lst") continue;
    // The source of a listing is looked for beside it, then among the object-file fixtures, then
    // among the examples; the first one found is used. Without any, the last path is kept and the
    // translation has to expose the problem.
    fs::path source = entry.path();
    source.replace_extension(".mnc");
    if (!fs::exists(source)) source = fs::path(QUILM_OBJFILE_FIXTURES_DIR) / source.filename();
    if (!fs::exists(source)) source = fs::path(QUILM_EXAMPLES_DIR) / source.filename();
    const std::optional<std::string> object = Translate(quilm_test::Read_file(source));
    ASSERT_TRUE(object.has_value()) << source;
    ObjectImage file;
    Problem problem;
    ASSERT_TRUE(Read_object_file(Bytes_of(*object), file, problem)) << Format_problem(problem);
    std::istringstream got(List_object_file(file, Bytes_of(*object)));
    std::istringstream want(quilm_test::Read_file(entry.path()));
    std::string got_line, want_line;
    for (int number = 1;; ++number) {
      const bool more_got = static_cast<bool>(std::getline(got, got_line));
      const bool more_want = static_cast<bool>(std::getline(want, want_line));
      // Both texts must end at the same line. A listing with lines missing or left over fails
      // here, which also ends the loop safely for the check after it.
      ASSERT_EQ(more_got, more_want) << entry.path().filename() << " line " << number;
      if (!more_got) break;
      // Unlike the length check, a differing line does not stop the test, so one run shows all the
      // lines that changed.
      EXPECT_EQ(got_line, want_line) << entry.path().filename() << " line " << number;
    }
    ++compared;
  }
  // Without this minimum, a directory emptied of .lst files would let the test pass with nothing
  // compared.
  EXPECT_GE(compared, 3);
}

} // namespace
