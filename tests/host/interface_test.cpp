// The exports as a host sees them: levels, banner, result codes, callbacks,
// the worker of file mode and the guard of buffer mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "host/host_fixture.h"

namespace quilm_test {
namespace {

// Only the fixed start of the banner, compared byte for byte after conversion to the library's
// Windows-1251 text; Is_banner leaves the wording of the last line open.
const std::string kBannerStart =
    Cp1251(u8"Транслятор мнемокода в функциональный код. v.0.4 \nWorked in Meridian conception.\n");
const std::string kBadLevel = Cp1251(u8"Неверное значение опции отладки!\n");
const std::string kFailed = Cp1251(u8"Ошибка исполнения = 1!\n");
const std::string kGood = ".DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n";
const std::string kBad = ".DEFINE F\r\n.CODE\r\nFOO\r\n.END\r\n";
const std::string kBadMessage = Cp1251(u8"Ошибка - Нет такой команды или слова |FOO| в строке 2 позиция 4\n");

// kBannerStart already holds two line ends, so a count of three allows exactly one further line
// end after it.
bool Is_banner(const std::string &message) {
  return message.starts_with(kBannerStart) && std::count(message.begin(), message.end(), '\n') == 3;
}

class Interface : public HostTest {};

TEST_F(Interface, LevelTableOfBothExports) {
  struct Case {
    bool file_mode;
    int level;
    bool accepted;
    int dumps;
  };
  // The highest accepted level is 4 in file mode and 2 in buffer mode. Within that range the level
  // equals the number of dumps, and a negative level behaves like 0.
  const Case cases[] = {
      {true, -7, true, 0},  {true, 0, true, 0},   {true, 1, true, 1},   {true, 2, true, 2},
      {true, 3, true, 3},   {true, 4, true, 4},   {true, 5, false, 0},  {true, 1000, false, 0},
      {false, -1, true, 0}, {false, 0, true, 0},  {false, 1, true, 1},  {false, 2, true, 2},
      {false, 3, false, 0}, {false, 4, false, 0}, {false, 5, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.file_mode ? "file" : "buffer") << " level " << c.level);
    const Translation t = c.file_mode ? host.File(kGood, c.level) : host.Buffer(kGood, c.level);
    if (!c.accepted) {
      EXPECT_EQ(t.result, -1);
      ASSERT_EQ(t.messages.size(), 2u);
      // A rejected level shows the banner in buffer mode too, although an accepted buffer call
      // shows none.
      EXPECT_TRUE(Is_banner(t.messages[0]));
      EXPECT_EQ(t.messages[1], kBadLevel);
      EXPECT_FALSE(t.object);
      continue;
    }
    EXPECT_EQ(t.result, 0);
    EXPECT_TRUE(t.object);
    int banners = 0, dumps = 0;
    for (const std::string &m : t.messages) {
      banners += Is_banner(m);
      dumps += m.starts_with("Pass ");
    }
    EXPECT_EQ(banners, c.file_mode ? 1 : 0);
    EXPECT_EQ(dumps, c.dumps);
    if (!c.file_mode && c.level <= 0) {
      EXPECT_TRUE(t.messages.empty());
    }
  }
}

TEST_F(Interface, RejectedLevelReadsAndWritesNothing) {
  // The source does not exist either, so the result tells which check comes first: opening the
  // file before checking the level would give 1 and the missing-file message, as in
  // MissingSourceFile.
  const Translation t = host.File_at(host.Scratch() / "no-such-file.mnc", 5);
  EXPECT_EQ(t.result, -1);
  ASSERT_EQ(t.messages.size(), 2u);
  EXPECT_EQ(t.messages[1], kBadLevel);
}

TEST_F(Interface, MissingSourceFile) {
  const auto missing = host.Scratch() / "missing.mnc";
  const Translation t = host.File_at(missing, 1);
  EXPECT_EQ(t.result, 1);
  EXPECT_FALSE(t.object);
  ASSERT_EQ(t.messages.size(), 2u); // banner and message, in either order
  const std::string expected = Cp1251(u8"Нет такого файла ") + missing.string() + "!\n";
  // The banner comes from the calling thread and the error from the worker, so neither is sure to
  // arrive first.
  EXPECT_TRUE((Is_banner(t.messages[0]) && t.messages[1] == expected) ||
              (Is_banner(t.messages[1]) && t.messages[0] == expected));
}

TEST_F(Interface, SourceThatIsADirectory) {
  // On Linux a directory can be opened for reading and fails only at the read, so a successful
  // open alone does not prove a usable source.
  const Translation t = host.File_at(host.Scratch(), 0);
  EXPECT_EQ(t.result, 1);
  EXPECT_NE(std::find(t.messages.begin(), t.messages.end(),
                      Cp1251(u8"Нет такого файла ") + host.Scratch().string() + "!\n"),
            t.messages.end());
}

TEST_F(Interface, BufferModeErrorEndsWithTheGuardsMessage) {
  const Translation t = host.Buffer(kBad, 0);
  EXPECT_EQ(t.result, 1);
  EXPECT_FALSE(t.object);
  // The whole list is compared because order matters: the translation's own error first, the
  // guard's message last.
  EXPECT_EQ(t.messages, (std::vector<std::string>{kBadMessage, kFailed}));
}

TEST_F(Interface, FileModeErrorHasNoGuardMessage) {
  const Translation t = host.File(kBad, 0);
  EXPECT_EQ(t.result, 1);
  EXPECT_FALSE(t.object);
  // The two messages are the banner and the error; a guard message would make a third.
  ASSERT_EQ(t.messages.size(), 2u);
  EXPECT_TRUE(std::find(t.messages.begin(), t.messages.end(), kBadMessage) != t.messages.end());
}

TEST_F(Interface, NullNames) {
  const std::string empty_name = Cp1251(u8"Нет такого файла !\n");
  // A null pointer is reported like an empty name, with nothing between the space and the
  // exclamation mark. The messages are taken after each call, so each comparison sees only that
  // call's.
  EXPECT_EQ(host.compile_buffer(nullptr, host.Output().c_str(), 0), 1);
  EXPECT_EQ(host.Take_messages(), (std::vector<std::string>{empty_name, kFailed}));
  EXPECT_EQ(host.compile_file(nullptr, host.Output().c_str(), 0), 1);
  const auto messages = host.Take_messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), empty_name), messages.end());
  EXPECT_EQ(host.compile_buffer(kGood.c_str(), nullptr, 0), 1);
  EXPECT_EQ(host.Take_messages(), (std::vector<std::string>{Cp1251(u8"Ошибка записи в файл !\n"), kFailed}));
}

TEST_F(Interface, WithoutSinkNothingIsReportedAndCodesStay) {
  host.Detach();
  EXPECT_EQ(host.File(kBad, 4).result, 1);
  EXPECT_EQ(host.Buffer(kBad, 2).result, 1);
  EXPECT_EQ(host.File(kGood, 4).result, 0);
  // Level 3 is above the buffer limit, so the rejection code is checked without a sink as well.
  EXPECT_EQ(host.compile_buffer(kGood.c_str(), host.Output().c_str(), 3), -1);
  EXPECT_TRUE(host.Take_messages().empty());
}

TEST_F(Interface, RegistrationTypes) {
  // Type 3 and 0 are ignored: the sink stays.
  host.set_func_interface(3, nullptr);
  host.set_func_interface(0, nullptr);
  host.set_func_interface(-1, nullptr);
  // Two messages, the error and the guard's, show that the null pointers registered above did not
  // replace the sink.
  EXPECT_EQ(host.Buffer(kBad, 0).messages.size(), 2u);
  // Type 2 is stored and never called: a callback that would crash is harmless.
  host.set_func_interface(2, reinterpret_cast<QuilmCallback>(+[] { std::abort(); }));
  // Level 4 in file mode runs the worker and every dump, which gives a stored callback the most
  // chances to be called; a call would abort the whole test process.
  EXPECT_EQ(host.File(kGood, 4).result, 0);
  host.set_func_interface(2, nullptr);
  // A null sink silences the library.
  host.set_func_interface(1, nullptr);
  EXPECT_TRUE(host.Buffer(kBad, 0).messages.empty());
}

TEST_F(Interface, IdleHookOnlyInFileModeAndOnlyBeforeReturn) {
  host.Attach(true);
  // The counter is static and outlives a single test, so it is cleared before counting.
  Host::idle_calls = 0;
  EXPECT_EQ(host.Buffer(kGood, 2).result, 0);
  EXPECT_EQ(Host::idle_calls.load(), 0);
  // The hook aborts the process if called after the export returned.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(host.File(kGood, 1).result, 0);
  // The failing path has to stop the hook before returning too.
  EXPECT_EQ(host.File(kBad, 1).result, 1);
}

TEST_F(Interface, CallsAfterAnAbortTranslateAsInAFreshProcess) {
  const Translation fresh = host.File(kGood, 4);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(host.Buffer(kBad, 2).result, 1);
    const Translation buffer = host.Buffer(kGood, 2);
    EXPECT_EQ(buffer.result, 0);
    // Both modes must produce the same object bytes, so one file-mode reference serves for both.
    EXPECT_EQ(buffer.object, fresh.object);
    EXPECT_EQ(host.File(kBad, 4).result, 1);
    const Translation again = host.File(kGood, 4);
    EXPECT_EQ(again.object, fresh.object);
    // Only the count is compared, since the banner may land at a different place among the
    // worker's messages from run to run.
    EXPECT_EQ(again.messages.size(), fresh.messages.size());
  }
}

TEST_F(Interface, MessageCutRule) {
  // A dump line of pass 1 holds the source line: "%3d -> |%s|\n".
  const auto pass1_line = [&](const std::string &text) {
    const Translation t = host.Buffer(text + "\r\n", 1);
    EXPECT_GE(t.messages.size(), 2u);
    return t.messages.size() >= 2 ? t.messages[1] : std::string();
  };
  // The longest text that passes whole: 8 bytes before it, 189 of text and 2 after it make 199.
  const std::string fits(189, 'x'); // "  0 -> |" + text + "|\n" is 199 bytes
  EXPECT_EQ(pass1_line(fits), "  0 -> |" + fits + "|\n");
  const std::string longer(500, 'y');
  const std::string cut = pass1_line(longer);
  EXPECT_EQ(cut.size(), 199u);
  // The cut keeps the line end and gives up the closing bar: 8 + 190 + 1 = 199.
  EXPECT_EQ(cut, "  0 -> |" + std::string(190, 'y') + "\n");
  // A text that does not end in a line end is cut at 199 bytes: "Func %s:" of pass 4.
  const std::string name(300, 'F');
  // Pass 4 is dumped only at level 4, which buffer mode rejects, so this part needs file mode.
  const Translation t = host.File(".DEFINE " + name + "\r\n.CODE\r\nRET\r\n.END\r\n", 4);
  EXPECT_NE(std::find(t.messages.begin(), t.messages.end(), "Func " + name.substr(0, 194)), t.messages.end());
  // The same name in a message that does end in a line end loses one more letter to keep it: 5 +
  // 193 + 1 = 199, against 5 + 194 above.
  EXPECT_NE(std::find(t.messages.begin(), t.messages.end(), "Func " + name.substr(0, 193) + "\n"),
            t.messages.end());
  for (const std::string &m : t.messages) EXPECT_LE(m.size(), 199u);
}

TEST_F(Interface, ZeroByteOfPercentCEndsTheMessage) {
  // Pass 4 prints every pool byte as " %02x %c"; the name A's entry ends in 00.
  const Translation t = host.File(".DEFINE F A\r\n.CODE\r\nRET\r\n.END\r\n", 4);
  EXPECT_EQ(t.result, 0);
  // The heading is searched for because the banner and the earlier dumps come at no fixed index.
  const auto at = std::find(t.messages.begin(), t.messages.end(), "\nConst");
  ASSERT_NE(at, t.messages.end());
  // The last entry is formatted as " 00 " and then a zero byte; the sink receives a C string, so
  // it sees just the four characters before that byte.
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 5),
            (std::vector<std::string>{" 04 \x04", " 02 \x02", " 41 A", " 00 "}));
}

} // namespace
} // namespace quilm_test
