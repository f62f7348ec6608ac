// A host that misuses the library, through the real interface: calls that
// overlap or re-enter from a callback, callbacks that throw, an output that
// names the source, sources that are no regular files, and a caller that must
// wait without spinning. Run clean under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/host_fixture.h"

namespace quilm_test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kBannerStart = Cp1251(u8"Транслятор мнемокода в функциональный код. v.0.4 \n");
const std::string kFailed = Cp1251(u8"Ошибка исполнения = 1!\n");
const std::string kErrorStart = Cp1251(u8"Ошибка - ");

bool Is_banner(const std::string &text) { return text.starts_with(kBannerStart); }

// A program of a few functions; `tag` makes its dump lines its own.
std::string Program(const std::string &tag, bool with_error = false) {
  std::string text = ".GLOBAL X" + tag + "\r\nX" + tag + " 7\r\n.ENDGLOB\r\n";
  for (int f = 0; f < 3; ++f) {
    const std::string name = "F" + tag + std::to_string(f);
    text += ".DEFINE " + name + " A\r\n.VAR N\r\n.TEXT\r\nN 10\r\n.CODE\r\nL" + name + ": LOADAL A\r\n";
    text += "SAVEVL N\r\nCALL G\r\nJMP L" + name + "\r\nRET\r\n";
  }
  return text + (with_error ? "FOO\r\n" : "") + ".END\r\n";
}

// Every message of the process in order, and a hook run on one of them.
std::mutex records_lock;
std::vector<std::string> records;
std::vector<std::string> Take_records() {
  const std::lock_guard guard(records_lock);
  std::vector<std::string> taken;
  taken.swap(records);
  return taken;
}
void Record(const char *text) {
  const std::lock_guard guard(records_lock);
  records.emplace_back(text);
}
void Recording_sink(const char *text) { Record(text); }

class Misuse : public ::testing::Test {
protected:
  void SetUp() override {
    Take_records();
    dir = host.Scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Recording_sink));
    host.set_func_interface(QUILM_IDLE_HOOK, nullptr);
  }
  void TearDown() override {
    host.set_func_interface(QUILM_MESSAGE_SINK, nullptr);
    host.set_func_interface(QUILM_IDLE_HOOK, nullptr);
    fs::remove_all(dir);
  }

  fs::path Write(const std::string &name, const std::string &text) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The messages and object file of an undisturbed translation.
  Translation Reference(bool file_mode, const std::string &source, int level) {
    host.Attach(false);
    Translation t = file_mode ? host.File(source, level) : host.Buffer(source, level);
    host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Recording_sink));
    return t;
  }
  int Call(bool file_mode, const std::string &source, const fs::path &output, int level) {
    if (!file_mode) return host.compile_buffer(source.c_str(), output.c_str(), level);
    const fs::path path = Write("source.mnc", source);
    return host.compile_file(path.c_str(), output.c_str(), level);
  }
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Host &host = Host::Get();
  fs::path dir;
};

std::vector<std::string> Without_banners(const std::vector<std::string> &messages, int *banners = nullptr) {
  std::vector<std::string> rest;
  for (const std::string &m : messages) {
    if (Is_banner(m)) {
      if (banners != nullptr) ++*banners;
    } else {
      rest.push_back(m);
    }
  }
  return rest;
}

// --- Overlapping and re-entrant calls are refused.

TEST_F(Misuse, ThreadsRacingForTheTranslatorEachGetAllOrNothing) {
  // Each thread calls until this many of its calls got through; a refused
  // call comes back at once, so there are thousands of them besides.
  constexpr int kAccepted = 500;
  constexpr int kMaxCalls = 1'000'000; // only against a hang
  struct Side {
    std::string source;
    Translation reference_file, reference_buffer;
    fs::path output, source_path;
    int accepted_file = 0, accepted_buffer = 0, refused = 0, wrong = 0;
  } sides[2];
  for (int i = 0; i < 2; ++i) {
    Side &side = sides[i];
    side.source = Program(i == 0 ? "A" : "B");
    side.reference_file = Reference(true, side.source, 1);
    side.reference_buffer = Reference(false, side.source, 1);
    ASSERT_EQ(side.reference_file.result, 0);
    ASSERT_TRUE(side.reference_file.object);
    side.output = dir / ("out" + std::to_string(i) + ".fc");
    side.source_path = Write("source" + std::to_string(i) + ".mnc", side.source);
  }
  Take_records();
  std::atomic<bool> go{false};
  const auto run = [&](Side &side, int parity) {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < kMaxCalls && side.accepted_file + side.accepted_buffer < kAccepted; ++round) {
      const bool file_mode = (round + parity) % 2 == 0;
      const int result = file_mode ? host.compile_file(side.source_path.c_str(), side.output.c_str(), 1)
                                   : host.compile_buffer(side.source.c_str(), side.output.c_str(), 1);
      std::error_code error;
      const bool written = fs::exists(side.output, error);
      if (result == -1) {
        ++side.refused;
        side.wrong += written; // a refused call touches no file
        continue;
      }
      ++(file_mode ? side.accepted_file : side.accepted_buffer);
      side.wrong += result != 0 || !written || Read_file(side.output) != side.reference_file.object;
      fs::remove(side.output, error);
    }
  };
  std::thread first(run, std::ref(sides[0]), 0);
  std::thread second(run, std::ref(sides[1]), 1);
  go = true;
  first.join();
  second.join();

  int banners = 0;
  const std::vector<std::string> got = Without_banners(Take_records(), &banners);
  int accepted = 0;
  for (const Side &side : sides) {
    EXPECT_EQ(side.wrong, 0);
    EXPECT_EQ(side.accepted_file + side.accepted_buffer, kAccepted);
    EXPECT_GT(side.accepted_file, 0);
    EXPECT_GT(side.accepted_buffer, 0);
    accepted += side.accepted_file + side.accepted_buffer;
  }
  EXPECT_GT(sides[0].refused + sides[1].refused, 0) << "the calls never overlapped";
  RecordProperty("accepted", accepted);
  RecordProperty("refused", sides[0].refused + sides[1].refused);
  EXPECT_EQ(banners, sides[0].accepted_file + sides[1].accepted_file) << "a refused call showed the banner";
  // The dumps of the accepted calls, each whole and never mixed with another.
  const std::vector<std::string> &dump_a = sides[0].reference_buffer.messages;
  const std::vector<std::string> &dump_b = sides[1].reference_buffer.messages;
  std::size_t at = 0;
  int blocks = 0;
  while (at < got.size()) {
    const auto matches = [&](const std::vector<std::string> &dump) {
      return got.size() - at >= dump.size() &&
             std::equal(dump.begin(), dump.end(), got.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (matches(dump_a)) {
      at += dump_a.size();
    } else if (matches(dump_b)) {
      at += dump_b.size();
    } else {
      ADD_FAILURE() << "messages of two translations mixed, at message " << at << ": " << got[at];
      break;
    }
    ++blocks;
  }
  EXPECT_EQ(blocks, accepted);
}

// A callback that calls both translation exports once, at a chosen message
// or idle call, and keeps what they returned.
struct Reentry {
  std::string trigger; // the start of the message to act on; "" for the idle hook
  int file_result = 0, buffer_result = 0;
  std::atomic<int> entries{0};
  std::string source_path, output_path, source_text;
};
Reentry reentry;

void Reenter() {
  ++reentry.entries;
  reentry.file_result = Host::Get().compile_file(reentry.source_path.c_str(), reentry.output_path.c_str(), 4);
  reentry.buffer_result =
      Host::Get().compile_buffer(reentry.source_text.c_str(), reentry.output_path.c_str(), 0);
}

void Reentering_sink(const char *text) {
  Record(text);
  if (reentry.trigger.empty()) {
    // Holds the worker in its first message until the idle hook has run, so
    // that the hook surely runs during the translation.
    if (Is_banner(text)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reentry.entries.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return;
  }
  if (reentry.entries == 0 && std::string_view(text).starts_with(reentry.trigger)) Reenter();
}

void Reentering_hook() {
  if (reentry.entries == 0) Reenter();
}

TEST_F(Misuse, CallsFromTheSinkOrTheIdleHookAreRefused) {
  struct Case {
    bool file_mode;
    bool with_error;
    std::string trigger; // "" : from the idle hook
    const char *what;
  };
  const Case cases[] = {
      {true, false, kBannerStart, "file mode, at the banner"},
      {true, false, "  5 -> ", "file mode, in mid-dump"},
      {true, true, kErrorStart, "file mode, at the error"},
      {true, false, "", "file mode, from the idle hook"},
      {false, false, "  5 -> ", "buffer mode, in mid-dump"},
      {false, true, kErrorStart, "buffer mode, at the error"},
      {false, true, kFailed, "buffer mode, at the guard's message"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = Program("R", c.with_error);
    const Translation reference = Reference(c.file_mode, source, c.file_mode ? 4 : 2);
    const fs::path nested_output = dir / "nested.fc";
    reentry.trigger = c.trigger;
    reentry.file_result = reentry.buffer_result = 0;
    reentry.entries = 0;
    reentry.source_path = Write("nested.mnc", Program("N")).string();
    reentry.output_path = nested_output.string();
    reentry.source_text = Program("N");
    host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Reentering_sink));
    host.set_func_interface(QUILM_IDLE_HOOK,
                            c.trigger.empty() ? reinterpret_cast<QuilmCallback>(&Reentering_hook) : nullptr);
    const fs::path output = dir / "out.fc";
    const int result = Call(c.file_mode, source, output, c.file_mode ? 4 : 2);
    host.set_func_interface(QUILM_IDLE_HOOK, nullptr);
    EXPECT_EQ(reentry.entries, 1);
    EXPECT_EQ(reentry.file_result, -1);
    EXPECT_EQ(reentry.buffer_result, -1);
    EXPECT_FALSE(fs::exists(nested_output)) << "a refused call wrote a file";
    // The running translation went on as if nothing had happened.
    EXPECT_EQ(result, reference.result);
    EXPECT_EQ(Without_banners(Take_records()), Without_banners(reference.messages));
    std::optional<std::string> object;
    if (fs::exists(output)) object = Read_file(output);
    EXPECT_EQ(object, reference.object);
    fs::remove(output);
  }
}

// --- Callbacks that throw end the translation as an error would.

std::atomic<int> throws_left{0};
std::string throw_trigger;
std::atomic<bool> holding{false};
std::atomic<bool> hook_threw{false};

void Throwing_sink(const char *text) {
  Record(text);
  if (std::string_view(text).starts_with(throw_trigger) && throws_left.fetch_sub(1) > 0)
    throw std::runtime_error("the host's sink gives up");
}

// Holds the worker in its first message until the idle hook has thrown.
void Holding_sink(const char *text) {
  Record(text);
  if (Is_banner(text)) return;
  holding = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!hook_threw.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

// Throws once the worker is held; never called again after that.
void Throwing_hook() {
  if (!holding.load()) return;
  Record("idle");
  hook_threw = true;
  throw 42;
}

TEST_F(Misuse, ThrowingCallbacksEndTheTranslationCleanly) {
  struct Case {
    bool file_mode;
    std::string trigger; // the message the sink throws at; "" : the idle hook throws
    int level;
    std::vector<std::string> expected; // every message, the banner left out
  };
  const std::string source = Program("T");
  const Translation reference = Reference(false, source, 2);
  ASSERT_GT(reference.messages.size(), 6u);
  const std::vector<std::string> first_dump_lines(reference.messages.begin(), reference.messages.begin() + 6);
  const Case cases[] = {
      // At the banner, on the calling thread: the worker writes nothing.
      {true, kBannerStart, 0, {}},
      // In mid-dump: the message that threw is the last the sink gets.
      {true, "  4 -> ", 1, first_dump_lines},
      {false, "  4 -> ", 1, {first_dump_lines.begin(), first_dump_lines.end()}},
      // The idle hook, while the worker is held in its first message.
      {true, "", 1, {"Pass 1:\n", "idle"}},
  };
  const std::string old_object = "an older object file";
  for (const Case &c : cases) {
    SCOPED_TRACE((c.file_mode ? "file mode, "s : "buffer mode, "s) +
                 (c.trigger.empty() ? "idle" : c.trigger));
    const fs::path output = Write("out.fc", old_object);
    throw_trigger = c.trigger;
    throws_left = 1;
    holding = false;
    hook_threw = false;
    host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(
                                                    c.trigger.empty() ? &Holding_sink : &Throwing_sink));
    host.set_func_interface(QUILM_IDLE_HOOK,
                            c.trigger.empty() ? reinterpret_cast<QuilmCallback>(&Throwing_hook) : nullptr);
    const int result = Call(c.file_mode, source, output, c.level);
    host.set_func_interface(QUILM_IDLE_HOOK, nullptr);
    EXPECT_EQ(result, 1);
    int banners = 0;
    std::vector<std::string> expected = c.expected;
    if (!c.file_mode) expected.push_back(kFailed); // the guard's message still follows
    std::vector<std::string> got = Without_banners(Take_records(), &banners);
    if (c.trigger.empty() && got.size() > expected.size()) {
      // The worker goes on from its held message while the hook's exception
      // is still unwinding; it stops at its next message after the cancel,
      // so what it said in between is the start of the rest of its dump.
      const std::vector<std::string> rest(got.begin() + 2, got.end());
      ASSERT_LT(rest.size(), reference.messages.size());
      EXPECT_TRUE(std::equal(rest.begin(), rest.end(), reference.messages.begin() + 1));
      got.resize(expected.size());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(banners, c.file_mode ? 1 : 0);
    EXPECT_EQ(Read_file(output), old_object) << "the old object file was changed";
    for (const std::string &name : Entries())
      EXPECT_TRUE(name == "out.fc" || name == "source.mnc") << name << " left behind";
    // The model was emptied: the next translation is like a first one.
    host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Recording_sink));
    EXPECT_EQ(host.compile_buffer(source.c_str(), output.c_str(), 0), 0);
    EXPECT_EQ(Read_file(output), reference.object);
    Take_records();
  }
}

TEST_F(Misuse, SinkThatThrowsAtEveryMessage) {
  // Every message throws: the error's message is the only one of the
  // translation, and the guard's message in buffer mode.
  for (const bool file_mode : {false, true}) {
    SCOPED_TRACE(file_mode ? "file mode" : "buffer mode");
    throw_trigger = "";
    throws_left = 1000;
    host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Throwing_sink));
    const fs::path output = dir / "out.fc";
    EXPECT_EQ(Call(file_mode, Program("E"), output, 2), 1);
    // In file mode the banner and the worker's first message race; whichever
    // throws first ends the translation.
    int banners = 0;
    const std::vector<std::string> got = Without_banners(Take_records(), &banners);
    EXPECT_EQ(banners, file_mode ? 1 : 0);
    if (file_mode) {
      EXPECT_LE(got.size(), 1u);
      if (!got.empty()) {
        EXPECT_EQ(got[0], "Pass 1:\n");
      }
    } else {
      EXPECT_EQ(got, (std::vector<std::string>{"Pass 1:\n", kFailed}));
    }
    EXPECT_FALSE(fs::exists(output));
    // Rejected levels and the like are unchanged: the results stay.
    EXPECT_EQ(host.compile_buffer(Program("E").c_str(), output.c_str(), 3), -1);
    Take_records();
  }
}

// --- The output names the source.

TEST_F(Misuse, OutputThatIsTheSourceIsRefused) {
  const std::string source = Program("S");
  const fs::path path = Write("prog.mnc", source);
  fs::create_hard_link(path, dir / "hard.mnc");
  fs::create_symlink("prog.mnc", dir / "link.mnc");
  const fs::path outputs[] = {path, dir / "." / "prog.mnc", dir / "hard.mnc", dir / "link.mnc"};
  for (const fs::path &output : outputs) {
    SCOPED_TRACE(output.string());
    EXPECT_EQ(host.compile_file(path.c_str(), output.c_str(), 0), 1);
    EXPECT_EQ(Without_banners(Take_records()),
              std::vector<std::string>{Cp1251(u8"Ошибка записи в файл ") + output.string() + "!\n"});
    EXPECT_EQ(Read_file(path), source) << "the source was overwritten";
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.mnc"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"hard.mnc", "link.mnc", "prog.mnc"}));
  // Another file beside it is written as ever.
  EXPECT_EQ(host.compile_file(path.c_str(), (dir / "prog.fc").c_str(), 0), 0);
  EXPECT_EQ(Read_file(dir / "prog.fc"), Reference(false, source, 0).object);
}

// --- Sources that are no regular files are refused at once.

TEST_F(Misuse, SourceThatIsAFifoSocketOrDeviceIsRefusedAtOnce) {
  const fs::path fifo = dir / "fifo.mnc";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket_path = dir / "socket.mnc";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  for (const fs::path &source : {fifo, socket_path, fs::path("/dev/zero"), fs::path("/dev/null")}) {
    SCOPED_TRACE(source.string());
    // A FIFO without a writer would block for ever; the test process would
    // hang here rather than fail, so a watchdog ends it.
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 1000 && !returned.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!returned.load()) {
        std::fprintf(stderr, "the call blocked on %s\n", source.c_str());
        std::_Exit(3);
      }
    });
    const int result = host.compile_file(source.c_str(), (dir / "out.fc").c_str(), 0);
    returned = true;
    watchdog.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Without_banners(Take_records()),
              std::vector<std::string>{Cp1251(u8"Нет такого файла ") + source.string() + "!\n"});
    EXPECT_FALSE(fs::exists(dir / "out.fc"));
  }
  close(listener);
}

// --- The caller waits without spinning.

// The state letter of a thread of this process, from /proc: 'R' running,
// 'S' sleeping, ...
char Thread_state(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

std::atomic<pid_t> caller_thread{0};
std::atomic<int> caller_asleep{0};
std::atomic<int> caller_looks{0};

// Looks at the waiting caller from the worker, in the first message.
void Watching_sink(const char *text) {
  if (Is_banner(text) || caller_looks.load() > 0) return;
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const char state = Thread_state(caller_thread.load());
    caller_asleep += state == 'S';
    ++caller_looks;
  }
}

std::atomic<int> idle_calls{0};

TEST_F(Misuse, CallerSleepsWhileTheWorkerRuns) {
  for (const bool with_hook : {false, true}) {
    SCOPED_TRACE(with_hook ? "with an idle hook" : "without an idle hook");
    caller_thread = gettid();
    caller_asleep = 0;
    caller_looks = 0;
    idle_calls = 0;
    host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Watching_sink));
    host.set_func_interface(QUILM_IDLE_HOOK,
                            with_hook ? reinterpret_cast<QuilmCallback>(+[] { ++idle_calls; }) : nullptr);
    EXPECT_EQ(Call(true, Program("W"), dir / "out.fc", 1), 0);
    host.set_func_interface(QUILM_IDLE_HOOK, nullptr);
    EXPECT_EQ(caller_looks.load(), 50);
    // Blocked, the caller sleeps at every look; calling the hook about once a
    // millisecond, at most looks (a busy machine may keep it runnable);
    // spinning, it never does.
    EXPECT_GE(caller_asleep.load(), with_hook ? 10 : 45);
    // The hook is still called again and again, about once a millisecond.
    if (with_hook) {
      EXPECT_GE(idle_calls.load(), 5);
    }
  }
}

} // namespace
} // namespace quilm_test
