// Code generation: the encodings of constants, descriptors and instructions,
// the order of the pools, and the rejections of what the format cannot carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/codegen.h"
#include "front_end/lines.h"
#include "front_end/parser.h"
#include "resolve/literals.h"
#include "resolve/resolve.h"
#include "unit/capture.h"
#include "unit/model_summary.h"

namespace quilm_test {
namespace {

std::string Bytes(const std::uint8_t *data, std::uint32_t size) {
  return size == 0 ? std::string() : std::string(reinterpret_cast<const char *>(data), size);
}

// A function's tables, through the encoder's entry point at the sizes that
// code generation measured.
struct FunctionBytes {
  std::string pool, code, args, locals, calls;
};

FunctionBytes Encoded(const quilm::FuncDef &f) {
  std::vector<std::uint8_t> pool(f.pool_size), args(f.arg_table_size), locals(f.local_table_size),
      calls(f.call_table_size), code(f.code_size);
  quilm::MemoryStream pool_stream(pool.data(), pool.size());
  quilm::Encode_function(f, {&pool_stream, args.data(), locals.data(), calls.data(), code.data()});
  // The pool's stream ends exactly at the measured size.
  EXPECT_EQ(pool_stream.at, pool.data() + pool.size());
  return {Bytes(pool.data(), f.pool_size), Bytes(code.data(), f.code_size),
          Bytes(args.data(), f.arg_table_size), Bytes(locals.data(), f.local_table_size),
          Bytes(calls.data(), f.call_table_size)};
}

struct Tables {
  Outcome outcome;
  std::string pool, code, args, locals, calls; // of the first function
  std::string global_descriptors, global_pool;
};

Tables Generate(const std::string &text) {
  const std::string source = Crlf(text);
  Tables tables;
  tables.outcome = Run_passes([&] { Run_up_to(source.c_str(), Stage::Code); });
  const quilm::Program &program = quilm::The_program();
  if (!tables.outcome.aborted && program.functions.head != nullptr) {
    FunctionBytes f = Encoded(*program.functions.head);
    tables.pool = std::move(f.pool);
    tables.code = std::move(f.code);
    tables.args = std::move(f.args);
    tables.locals = std::move(f.locals);
    tables.calls = std::move(f.calls);
  }
  if (!tables.outcome.aborted && program.global_area != nullptr) {
    const quilm::GlobalArea &area = *program.global_area;
    std::vector<std::uint8_t> descriptors(area.descriptor_size), pool(area.pool_size);
    quilm::MemoryStream pool_stream(pool.data(), pool.size());
    quilm::Encode_global_image(area, descriptors.data(), pool_stream);
    EXPECT_EQ(pool_stream.at, pool.data() + pool.size());
    tables.global_descriptors = Bytes(descriptors.data(), area.descriptor_size);
    tables.global_pool = Bytes(pool.data(), area.pool_size);
  }
  return tables;
}

TEST(Codegen, EncodingTable) {
  struct Case {
    std::string source;
    std::string pool, code, args, locals, calls;
  };
  const std::string a254(254, 'a');
  const std::string symbol254 = Cat(Hex("04 FF"), a254, std::string(1, '\0'));
  const Case cases[] = {
      {".DEFINE F\n.TEXT\nS \"\"\n.CODE\nPUSHC S\n", Hex("03 01 00 00 00 00"), Hex("0B 00 00 00 00"), "", "",
       ""},
      {".DEFINE F\n.TEXT\nS 1.5\n.CODE\nPUSHC S\n", Hex("02 00 00 00 00 00 00 F8 3F"), Hex("0B 00 00 00 00"),
       "", "", ""},
      {".DEFINE F\n.TEXT\nS (1 2)\n.CODE\nPUSHC S\n", Hex("05 06 00 00 00 28 31 20 32 29 00"),
       Hex("0B 00 00 00 00"), "", "", ""},
      {".DEFINE F\n.TEXT\nS [a]\n.CODE\nPUSHC S\n", Hex("06 04 00 00 00 5B 61 5D 00"), Hex("0B 00 00 00 00"),
       "", "", ""},
      {".DEFINE F\n.TEXT\nS abc\n.CODE\nPUSHC S\n", Hex("04 04 61 62 63 00"), Hex("0B 00 00 00 00"), "", "",
       ""},
      {".DEFINE F\n.TEXT\nS \"hi\"\n.CODE\nPUSHC S\n", Hex("03 03 00 00 00 68 69 00"), Hex("0B 00 00 00 00"),
       "", "", ""},
      {".DEFINE F\n.TEXT\nS 4294967294\n.CODE\nPUSHC S\n", Hex("01 FE FF FF FF"), Hex("0B 00 00 00 00"), "",
       "", ""},
      {Cat(".DEFINE F\n.TEXT\nS ", a254, "\n.CODE\nPUSHC S\n"), symbol254, Hex("0B 00 00 00 00"), "", "", ""},
      {Cat(".DEFINE F\n.VAR ", a254, "\n.CODE\nRET\n"), symbol254, Hex("55"), "",
       Hex("04 00 00 00 00 FF FF FF 00"), ""},
      {".DEFINE F\n.CODE\nCPA -1\n", "", Hex("13 FF FF FF FF"), "", "", ""},
      // A label on the first statement: offset 0.
      {".DEFINE F\n.CODE\nL: RET\nJMP L\n", "", Hex("55 7B 00 00 00 00"), "", "", ""},
      // Number instructions take 5 bytes whatever their width column says; SETIFN one.
      {".DEFINE F\n.CODE\nSETIF 5\nGETIF 6\nCALLI 7\nBREAK 8\nSETIFN\n", "",
       Hex("A0 05 00 00 00 A1 06 00 00 00 A2 07 00 00 00 A3 08 00 00 00 A6"), "", "", ""},
      {".DEFINE F\n.TEXT\nS 1\n.CODE\nCLEAR S\n", Hex("01 01 00 00 00"), Hex("A7 00 00 00 00"), "", "", ""},
      // Every reference appends an entry of its own.
      {".DEFINE F\n.TEXT\nS 7\n.CODE\nPUSHC S\nPUSHC S\n", Hex("01 07 00 00 00 01 07 00 00 00"),
       Hex("0B 00 00 00 00 0B 01 00 00 00"), "", "", ""},
      // Empty values count as none: no pool entry, no-value index.
      {".DEFINE F A\n.VAR N\n.TEXT\nN\nA   \n.CODE\nRET\n", Hex("04 02 41 00 04 02 4E 00"), Hex("55"),
       Hex("04 00 00 00 00 FF FF FF 00"), Hex("04 01 00 00 00 FF FF FF 00"), ""},
      // Pool order: arguments, locals, calls, then constants in code order; labels at 5-byte steps.
      {".DEFINE F A B\n.VAR N\n.TEXT\nB 2\nN \"x\"\nK 9\n.CODE\nPUSHC K\nL: CALL H\nCALL F\nCALL H\nJNZ L\n"
       "LOADAL B\nLOADVL N\nEND\n",
       Hex("04 02 41 00 04 02 42 00 01 02 00 00 00 04 02 4E 00 03 02 00 00 00 78 00 04 02 48 00 04 02 46 00 "
           "01 09 00 00 00"),
       Hex("0B 07 00 00 00 79 00 00 00 00 79 01 00 00 00 79 00 00 00 00 8C 05 00 00 00 17 01 00 00 00 15 00 "
           "00 00 "
           "00 57"),
       Hex("04 00 00 00 00 FF FF FF 00 04 01 00 00 00 02 00 00 00"), Hex("04 03 00 00 00 04 00 00 00"),
       Hex("04 05 00 00 00 04 06 00 00 00")},
      // Every kind of operand, and one-byte instructions at the end of the table.
      {".DEFINE F A B\n.VAR N\n.TEXT\nK 1\n.CODE\nLOADAL B\nPUSHC K\nL: SETIF 5\nCALL G\nJMP L\nLOADVL N\n"
       "RET\nRET\nRET\n",
       Hex("04 02 41 00 04 02 42 00 04 02 4E 00 04 02 47 00 01 01 00 00 00"),
       Hex("17 01 00 00 00 0B 04 00 00 00 A0 05 00 00 00 79 00 00 00 00 7B 0A 00 00 00 15 00 00 00 00 55 55 "
           "55"),
       Hex("04 00 00 00 00 FF FF FF 00 04 01 00 00 00 FF FF FF 00"), Hex("04 02 00 00 00 FF FF FF 00"),
       Hex("04 03 00 00 00")},
      // The last five instructions around the end of a table of its measured
      // size: every byte stored lies within it.
      {".DEFINE F\n.CODE\nCPA 1\nRET\nRET\nRET\nRET\nRET\n", "", Hex("13 01 00 00 00 55 55 55 55 55"), "", "",
       ""},
      {".DEFINE F\n.CODE\nRET\nRET\nRET\nRET\nCPA 7\n", "", Hex("55 55 55 55 13 07 00 00 00"), "", "", ""},
      // A label that moved past blank lines takes the offset of the statement it marks.
      {".DEFINE F\n.CODE\nRET\nRET\nL:\n\nJLNG L\n", "", Hex("55 55 84 02 00 00 00"), "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source.substr(0, 80));
    const Tables t = Generate(c.source);
    ASSERT_FALSE(t.outcome.aborted) << (t.outcome.messages.empty() ? "" : t.outcome.messages[0]);
    EXPECT_EQ(t.pool, c.pool);
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.args, c.args);
    EXPECT_EQ(t.locals, c.locals);
    EXPECT_EQ(t.calls, c.calls);
  }
}

TEST(Codegen, GlobalImage) {
  const Tables t = Generate(".GLOBAL X Y, Z\nY 1.5\nZ\n.ENDGLOB\n.GLOBAL\nW 3\n.ENDGLOB\n");
  ASSERT_FALSE(t.outcome.aborted);
  EXPECT_EQ(t.global_descriptors, Hex("04 00 00 00 00 FF FF FF 00 04 01 00 00 00 02 00 00 00 "
                                      "04 03 00 00 00 FF FF FF 00 04 04 00 00 00 05 00 00 00"));
  EXPECT_EQ(t.global_pool, Hex("04 02 58 00 04 02 59 00 02 00 00 00 00 00 00 F8 3F 04 02 5A 00 04 02 57 00 "
                               "01 03 00 00 00"));
}

TEST(Codegen, FunctionWithoutDeclarationsHasEmptyTables) {
  const std::string source = Crlf(".DEFINE F\n.CODE\nRET\n.DEFINE G\n.TEXT\nS 1\n.CODE\nPUSHC S\n");
  Run_passes([&] {
    Run_up_to(source.c_str(), Stage::Code);
    const quilm::FuncDef &f = *quilm::The_program().functions.head;
    EXPECT_EQ(f.pool_size, 0u);
    EXPECT_EQ(f.arg_table_size, 0u);
    EXPECT_EQ(f.local_table_size, 0u);
    EXPECT_EQ(f.call_table_size, 0u);
    EXPECT_EQ(f.code_size, 1u);
    const quilm::FuncDef &g = *f.next;
    EXPECT_EQ(Encoded(g).pool, Hex("01 01 00 00 00"));
    EXPECT_EQ(g.arg_table_size + g.local_table_size + g.call_table_size, 0u);
  });
}

TEST(Codegen, Rejections) {
  struct Case {
    std::string source;
    const char8_t *error;
    int line;
  };
  const std::string a255(255, 'a');
  const char8_t kEmpty[] = u8"Ошибка - пустое значение |%s| в строке %d \n";
  const char8_t kOutside[] = u8"Ошибка - метка |%s| вне функции в строке %d \n";
  const char8_t kLong[] = u8"Ошибка - слишком длинный символ в строке %d \n";
  const Case cases[] = {
      {".DEFINE F\n.TEXT\nE  \n.CODE\nRET\nPUSHC E\n", kEmpty, 5},
      {".DEFINE F\n.TEXT\nE\n.CODE\nCLEAR E\n", kEmpty, 4},
      // A label of another function, earlier or later, or of no statement at all.
      {".DEFINE F\n.CODE\nL: RET\n.DEFINE G\n.CODE\nJMP L\n", kOutside, 5},
      {".DEFINE F\n.CODE\nJMP L\n.DEFINE G\n.CODE\nL: RET\n", kOutside, 2},
      {".DEFINE F\n.CODE\nRET\nJZ L\nL:\n", kOutside, 3},
      {".DEFINE F\n.CODE\nJMP L\nL:\n.DEFINE G\n.CODE\nRET\n", kOutside, 2},
      // Behind the program's last statement, jumped to from an earlier function.
      {".DEFINE F\n.CODE\nRET\nJMP L\n.DEFINE G\n.CODE\nRET\nL:\n", kOutside, 3},
      // Behind jumps ahead inside the function, which are fine.
      {".DEFINE F\n.CODE\nJMP M\nJZ M\nJMP L\nM: RET\n.DEFINE G\n.CODE\nL: RET\n", kOutside, 4},
      {".DEFINE F\n.CODE\nL: RET\n.DEFINE G\n.CODE\nJMP M\nM: RET\nJMP L\n", kOutside, 7},
      // A symbol of 255 characters: the line of what brings it.
      {Cat(".DEFINE F\n.TEXT\nS ", a255, "\n.CODE\nRET\nPUSHC S\n"), kLong, 5},
      {Cat(".DEFINE F\n.VAR N\n.TEXT\nN ", a255, "\n.CODE\nRET\n"), kLong, 3},
      {Cat(".DEFINE F\n.VAR N ", a255, "\n.CODE\nRET\n"), kLong, 1},
      {Cat(".DEFINE F ", a255, "\n.CODE\nRET\n"), kLong, 0},
      {Cat(".DEFINE F\n.CODE\nRET\nCALL ", a255, "\nCALL ", a255, "\n"), kLong, 3},
      {Cat(".GLOBAL X\n", a255, " 1\n.ENDGLOB\n"), kLong, 1},
      {Cat(".GLOBAL X ", a255, "\n.ENDGLOB\n"), kLong, 0},
      {Cat(".GLOBAL X\nX 1\nX ", a255, "\n.ENDGLOB\n"), kLong, 2},
      // Of several faults in one function the code's constants come first, a
      // foreign label last.
      {Cat(".DEFINE F ", a255, "\n.TEXT\nE\n.CODE\nPUSHC E\n"), kEmpty, 4},
      {Cat(".DEFINE F ", a255, "\n.CODE\nJMP L\n.DEFINE G\n.CODE\nL: RET\n"), kLong, 0},
      // Among the declarations the first in table order: arguments, local
      // variables (each one's name, then its value), calls.
      {Cat(".DEFINE F\n.VAR ", a255, "\n.CODE\nCALL ", a255, "\n"), kLong, 1},
      {Cat(".DEFINE F\n.VAR N ", a255, "\n.TEXT\nN ", a255, "\n.CODE\nRET\n"), kLong, 3},
      {Cat(".DEFINE F ", a255, "\n.VAR ", a255, "\n.CODE\nRET\n"), kLong, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source.substr(0, 80));
    const Tables t = Generate(c.source);
    EXPECT_TRUE(t.outcome.aborted);
    // The operand word of an empty value is E, the label of a jump L.
    const std::string format = Cp1251(reinterpret_cast<const char *>(c.error));
    char expected[400];
    if (c.error == kLong)
      std::snprintf(expected, sizeof expected, format.c_str(), c.line);
    else
      std::snprintf(expected, sizeof expected, format.c_str(), c.error == kEmpty ? "E" : "L", c.line);
    EXPECT_EQ(t.outcome.messages, std::vector<std::string>{expected});
  }
}

// The message of an empty value names the operand as written, of any length
// (cut with the message to 199 bytes, its line end last), whether its
// statement opens a function, follows linked statements of every kind or
// holds the longest operands.
TEST(Codegen, EmptyValueNamedWhateverItsLength) {
  const char *const fillers = "LOADAL A\nLOADVL N\nPUSHC K\nJZ L\nCALL G\nSETIF 1\nADD\n";
  for (const std::size_t size : {std::size_t{1}, std::size_t{9}, std::size_t{150}, std::size_t{65534},
                                 std::size_t{65535}, std::size_t{65536}, std::size_t{100000}})
    for (const bool behind_fillers : {false, true}) {
      std::string name(size, 'e');
      for (std::size_t i = 0; i < size; i += 5) name[i] = static_cast<char>('a' + i % 26);
      const std::string source = Cat(".DEFINE F A\n.VAR N\n.TEXT\nK 1\n", name, "\n.CODE\nL: NOP\n",
                                     behind_fillers ? Cat(fillers, fillers, fillers, fillers, fillers) : "",
                                     "PUSHC ", name, " remark\n", fillers, "RET\n.DEFINE G\n.CODE\nRET\n");
      SCOPED_TRACE(Cat(std::to_string(size), behind_fillers ? " behind fillers" : ""));
      const Tables t = Generate(source);
      EXPECT_TRUE(t.outcome.aborted);
      std::string expected = Cp1251(Cat(reinterpret_cast<const char *>(u8"Ошибка - пустое значение |"), name,
                                        "| в строке ", behind_fillers ? "42" : "7", " \n"));
      if (expected.size() > 199) expected = expected.substr(0, 198) + "\n";
      EXPECT_EQ(t.outcome.messages, std::vector<std::string>{expected});
    }
}

// Names and texts of every length up to past the inline copies' widths reach
// the pool byte for byte, and nothing is written beside them.
TEST(Codegen, TextsOfEveryShortLength) {
  for (std::size_t size = 0; size <= 40; ++size) {
    SCOPED_TRACE(size);
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
    std::uint8_t place[64];
    std::memset(place, 0xEE, sizeof place);
    EXPECT_EQ(quilm::Put_bytes(place + 8, text.data(), size), place + 8 + size);
    EXPECT_EQ(Bytes(place, 8 + static_cast<std::uint32_t>(size)), Cat(std::string(8, '\xEE'), text));
    EXPECT_EQ(Bytes(place + 8 + size, static_cast<std::uint32_t>(56 - size)), std::string(56 - size, '\xEE'));
    if (size == 0) continue;
    // As a local variable's name and a string value through the encoder.
    const Tables t =
        Generate(Cat(".DEFINE F\n.VAR ", text, "\n.TEXT\n", text, " \"", text, "\"\n.CODE\nRET\n"));
    ASSERT_FALSE(t.outcome.aborted);
    EXPECT_EQ(t.pool, Cat(Hex("04"), std::string(1, static_cast<char>(size + 1)), text, std::string(1, '\0'),
                          Hex("03"), std::string(1, static_cast<char>(size + 1)), Hex("00 00 00"), text,
                          std::string(1, '\0')));
  }
  std::uint8_t word[4];
  EXPECT_EQ(quilm::Put_u32(word, 0x04030201U), word + 4);
  EXPECT_EQ(Bytes(word, 4), Hex("01 02 03 04"));
}

// Only what reaches a pool is limited: an unused long symbol, a long string
// and a long function name are fine.
TEST(Codegen, LongTextsOutsideSymbolEntries) {
  const std::string a300(300, 'a');
  const Tables t =
      Generate(Cat(".DEFINE ", a300, "\n.TEXT\nUNUSED ", a300, "\nS \"", a300, "\"\n.CODE\nPUSHC S\n"));
  ASSERT_FALSE(t.outcome.aborted) << (t.outcome.messages.empty() ? "" : t.outcome.messages[0]);
  EXPECT_EQ(t.pool, Cat(Hex("03 2D 01 00 00"), a300, std::string(1, '\0')));
}

// The same label used from the function it marks is fine, even across a function boundary.
TEST(Codegen, LabelBetweenFunctionsServesTheNextOne) {
  const Tables t = Generate(".DEFINE F\n.CODE\nRET\nL:\n.DEFINE G\n.CODE\nRET\nJMP L\n");
  ASSERT_FALSE(t.outcome.aborted);
  const quilm::FuncDef &g = *quilm::The_program().functions.head->next;
  EXPECT_EQ(Encoded(g).code, Hex("55 7B 00 00 00 00"));
}

// Code generation measures the whole object file, which the writer announces
// to the file system before writing it: the measure is the written size, for
// a program without and with a global section, one record larger than the
// write buffer and names of several lengths.
TEST(Codegen, ObjectSizeIsTheWrittenFilesSize) {
  const std::string long_text(70'000, 's');
  const std::string cases[] = {
      ".DEFINE F\n.CODE\nRET\n",
      ".GLOBAL X Y, Z\nY 1.5\n.ENDGLOB\n.DEFINE Main A\n.VAR V\n.TEXT\nV 1.5\nN x\n.CODE\nPUSHC N\nLOADAL A\n"
      "CALL Other\nCALL Other\nRET\n.DEFINE Other\n.CODE\nRET\n",
      Cat(".DEFINE Big\n.TEXT\nS \"", long_text, "\"\n.CODE\nPUSHC S\nRET\n.DEFINE After\n.CODE\nRET\n"),
      Cat(".DEFINE ", std::string(200, 'n'), "\n.CODE\nRET\n.DEFINE F2\n.CODE\nL:\nJMP L\n"),
  };
  const std::string output = testing::TempDir() + "codegen_object_size.fc";
  for (const std::string &text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    const std::string source = Crlf(text);
    const Outcome outcome = Run_passes([&] {
      quilm::Run_passes({source.c_str(), output.c_str()}, Stage::Object, 0);
    });
    ASSERT_FALSE(outcome.aborted) << (outcome.messages.empty() ? "" : outcome.messages[0]);
    std::FILE *file = std::fopen(output.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 0, SEEK_END);
    const long written = std::ftell(file);
    std::fclose(file);
    EXPECT_EQ(static_cast<std::uint64_t>(written), quilm::The_program().object_size);
  }
  std::remove(output.c_str());
}

} // namespace
} // namespace quilm_test
