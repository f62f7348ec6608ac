// Fails the N-th allocation of a translation, for every N up to the number of
// allocations it makes, in both modes (the worker thread's allocations
// included): each run either reports "Ошибка - Мало памяти \n" and returns 1
// with no object file, or translates normally; nothing leaks or escapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/text.h"
#include "quilm.h"

namespace {

// Every operator new of the process counts here; when armed, the call whose
// number is `fail_at` fails as the operator's form prescribes.
std::atomic<long> allocations{0};
std::atomic<long> live{0};
std::atomic<long> fail_at{0}; // 0: none fails

void *Allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  const long number = allocations.fetch_add(1) + 1;
  void *block = nullptr;
  if (number != fail_at.load()) {
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t))
      block = std::malloc(size);
    else
      block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  if (block == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  live.fetch_add(1);
  return block;
}

void Release(void *block) noexcept {
  if (block == nullptr) return;
  live.fetch_sub(1);
  std::free(block);
}

} // namespace

void *operator new(std::size_t size) { return Allocate(size, 0, false); }
void *operator new[](std::size_t size) { return Allocate(size, 0, false); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size, 0, true); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size, 0, true); }
void *operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment), false);
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment), false);
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment), true);
}
void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment), true);
}
void operator delete(void *block) noexcept { Release(block); }
void operator delete[](void *block) noexcept { Release(block); }
void operator delete(void *block, std::size_t) noexcept { Release(block); }
void operator delete[](void *block, std::size_t) noexcept { Release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { Release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { Release(block); }
void operator delete(void *block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void *block, std::align_val_t) noexcept { Release(block); }
void operator delete(void *block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept { Release(block); }
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept { Release(block); }

namespace {

// The sink copies into fixed storage: it must not allocate while armed.
constexpr int kMaxMessages = 16;
char recorded[kMaxMessages][200];
std::atomic<int> recorded_count{0};

void Sink(const char *text) {
  const int slot = recorded_count.fetch_add(1);
  if (slot < kMaxMessages) {
    std::strncpy(recorded[slot], text, sizeof recorded[slot] - 1);
    recorded[slot][sizeof recorded[slot] - 1] = '\0';
  }
}

using quilm_test::Cp1251;

std::string Read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small program that still reaches every kind of allocation: many lines
// and names (several arena chunks, a growing name index), words longer than
// a short string, globals, values of every type, labels and calls.
std::string Program() {
  std::string text = ".GLOBAL GLOBAL_VARIABLE_WITH_A_LONG_NAME, Y\rY (1 [2] \"3\")\r.ENDGLOB\r";
  for (int f = 0; f < 40; ++f) {
    const std::string n = std::to_string(f);
    text += ".DEFINE FUNCTION_WITH_A_LONG_NAME_" + n + " ARGUMENT_" + n + "\r.VAR LOCAL_" + n +
            "\r.TEXT\rVALUE_" + n + " \"a string value\"\rREAL_" + n + " 2.5e3\rLOCAL_" + n + " 7\r.CODE\r";
    for (int i = 0; i < 40; ++i) {
      const std::string l = n + "_" + std::to_string(i);
      text += "LABEL_" + l + ": PUSHC VALUE_" + n + "\rcall CALLEE_WITH_A_LONG_NAME_" +
              std::to_string(i % 5) + "\rLOADAL ARGUMENT_" + n + "\rSAVEVL LOCAL_" + n + "\rJZ LABEL_" + l +
              "\r";
    }
    text += "RET\r";
  }
  return text + ".END\r";
}

struct Outcome {
  int result;
  long allocations;
  long leaked;
  std::vector<std::string> messages;
};

class AllocationFailure : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Set_Func_Interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Sink));
  }

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quilm-alloc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    source_path_ = (scratch_ / "source.mnc").string();
    output_ = (scratch_ / "out.fc").string();
    std::ofstream(source_path_, std::ios::binary) << source_;
  }
  void TearDown() override { std::filesystem::remove_all(scratch_); }

  // One translation with the `fail`-th allocation failing (0: none), over
  // an older object file when `old_file` is set.
  Outcome Translate(bool file_mode, long fail) {
    std::filesystem::remove(output_);
    if (old_file_) std::ofstream(output_, std::ios::binary) << kOld;
    recorded_count = 0;
    const long live_before = live.load();
    allocations = 0;
    fail_at = fail;
    const int result = file_mode ? Compile_file_QUIL(source_path_.c_str(), output_.c_str(), 0)
                                 : Compile_buffer_QUIL(source_.c_str(), output_.c_str(), 0);
    fail_at = 0;
    Outcome outcome{result, allocations.load(), live.load() - live_before, {}};
    const int count = std::min(recorded_count.load(), kMaxMessages);
    for (int i = 0; i < count; ++i) outcome.messages.emplace_back(recorded[i]);
    EXPECT_LE(recorded_count.load(), kMaxMessages);
    return outcome;
  }

  void Every_failure_point(bool file_mode) {
    const Outcome clean = Translate(file_mode, 0);
    ASSERT_EQ(clean.result, 0);
    ASSERT_EQ(clean.leaked, 0);
    const std::string expected = Read_file(output_);
    ASSERT_FALSE(expected.empty());
    ASSERT_GT(clean.allocations, 10);
    RecordProperty("allocations", static_cast<int>(clean.allocations));
    const std::string out_of_memory = Cp1251("Ошибка - Мало памяти \n");
    const std::string failed = Cp1251("Ошибка исполнения = 1!\n");
    const std::string banner = Cp1251("Транслятор мнемокода");
    int reported = 0;
    for (long n = 1; n <= clean.allocations + 1; ++n) {
      SCOPED_TRACE(::testing::Message() << "allocation " << n << " of " << clean.allocations);
      const Outcome got = Translate(file_mode, n);
      EXPECT_EQ(got.leaked, 0) << "blocks still held after the call";
      std::vector<std::string> own;
      for (const std::string &m : got.messages)
        if (!m.starts_with(banner)) own.push_back(m);
      if (got.result == 0) {
        EXPECT_TRUE(own.empty());
        EXPECT_EQ(Read_file(output_), expected);
        continue;
      }
      ++reported;
      ASSERT_EQ(got.result, 1);
      if (old_file_)
        EXPECT_EQ(Read_file(output_), kOld) << "the older object file was changed";
      else
        EXPECT_FALSE(std::filesystem::exists(output_)) << "a half-written object file";
      // The source, and the older file if there was one.
      EXPECT_EQ(Entries(), old_file_ ? 2u : 1u) << "something was left behind";
      if (file_mode)
        EXPECT_EQ(own, std::vector<std::string>{out_of_memory});
      else
        EXPECT_EQ(own, (std::vector<std::string>{out_of_memory, failed}));
    }
    // Every allocation of the translation is needed: each failure is reported.
    EXPECT_EQ(reported, clean.allocations);
  }

  std::size_t Entries() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(scratch_)) ++count;
    return count;
  }

  static constexpr const char *kOld = "an older object file";
  bool old_file_ = false;
  std::string source_ = Program();
  std::filesystem::path scratch_;
  std::string source_path_;
  std::string output_;
};

TEST_F(AllocationFailure, BufferModeAtEveryAllocation) { Every_failure_point(false); }

TEST_F(AllocationFailure, FileModeAtEveryAllocationOnTheWorker) { Every_failure_point(true); }

// A failure at any point leaves an existing object file as it was.
TEST_F(AllocationFailure, OlderObjectFileKeptAtEveryAllocation) {
  old_file_ = true;
  Every_failure_point(false);
  Every_failure_point(true);
}

// A function record larger than the object writer's buffer, whose tables
// are encoded in memory of their own once the file is open: a failure there
// leaves no file either.
TEST_F(AllocationFailure, RecordLargerThanTheWriteBufferAtEveryAllocation) {
  source_ = ".DEFINE F\r.TEXT\rK 1\r.CODE\r";
  for (int i = 0; i < 8000; ++i) source_ += "PUSHC K\r";
  source_ += "RET\r.END\r";
  std::ofstream(source_path_, std::ios::binary) << source_;
  Every_failure_point(false);
  old_file_ = true;
  Every_failure_point(true);
}

// The same record over an older file in a directory where no new file can be
// made, so that the file is written in place: a failure once it is open
// (the record's own memory is made then) must not leave it half written,
// and one before that leaves it as it was. Root may write anything, so as
// root each translation runs in a child process as an ordinary user.
TEST_F(AllocationFailure, RecordLargerThanTheWriteBufferWrittenInPlace) {
  source_ = ".DEFINE F\r.TEXT\rK 1\r.CODE\r";
  for (int i = 0; i < 8000; ++i) source_ += "PUSHC K\r";
  source_ += "RET\r.END\r";
  const std::filesystem::path closed = scratch_ / "closed";
  ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
  output_ = (closed / "out.fc").string();
  const bool root = geteuid() == 0;
  // The result of one translation with the `fail`-th allocation failing,
  // over the older file; 101 when root could not be dropped.
  const auto translate = [&](long fail) {
    chmod(closed.c_str(), 0755);
    std::ofstream(output_, std::ios::binary) << kOld;
    chmod(output_.c_str(), 0666);
    chmod(closed.c_str(), 0555); // only the directory's mode keeps a new file out
    const auto run = [&] {
      recorded_count = 0;
      allocations = 0;
      fail_at = fail;
      const int result = Compile_buffer_QUIL(source_.c_str(), output_.c_str(), 0);
      fail_at = 0;
      return result;
    };
    if (!root) return run();
    const pid_t child = fork();
    if (child == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 ? run() : 101);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status);
  };
  if (root) {
    ASSERT_EQ(chmod(scratch_.c_str(), 0755), 0);
  }
  ASSERT_EQ(translate(0), 0);
  const std::string expected = Read_file(output_);
  ASSERT_FALSE(expected.empty());
  int failed = 0;
  for (long n = 1; n < 100000; ++n) {
    SCOPED_TRACE(::testing::Message() << "allocation " << n);
    const int result = translate(n);
    if (result == 0) { // past the translation's last allocation
      EXPECT_EQ(Read_file(output_), expected);
      break;
    }
    ++failed;
    ASSERT_EQ(result, 1);
    if (std::filesystem::exists(output_)) {
      EXPECT_EQ(Read_file(output_), kOld) << "a half-written object file";
    }
  }
  EXPECT_GT(failed, 10);
  chmod(closed.c_str(), 0755);
  std::size_t left = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(closed)) ++left;
  EXPECT_LE(left, 1u) << "something was left behind";
}

// A translation that stops at a missing name takes no memory for what comes
// behind that name: calls later in the same function would grow its call
// list (a name table once it is long), and running out of memory there would
// report "Мало памяти" instead of the missing name.
TEST_F(AllocationFailure, NothingTakenBehindTheFirstMissingName) {
  auto translate = [](const std::string &text) {
    recorded_count = 0;
    allocations = 0;
    const int result = Compile_buffer_QUIL(text.c_str(), "/dev/null", 0);
    Outcome outcome{result, allocations.load(), 0, {}};
    for (int i = 0; i < std::min(recorded_count.load(), kMaxMessages); ++i)
      outcome.messages.emplace_back(recorded[i]);
    return outcome;
  };
  const std::string head = ".DEFINE F\r.VAR A\r.CODE\rLOADVL MISSING\r";
  std::string calls;
  for (int i = 0; i < 20; ++i) calls += "CALL G" + std::to_string(i) + "\r";
  const Outcome alone = translate(head + "RET\r.END\r");
  const Outcome with_calls = translate(head + calls + "RET\r.END\r");
  const std::string missing =
      Cp1251("Ошибка - отсутствует объявление локальной переменной |MISSING| в строке 3 \n");
  for (const Outcome *outcome : {&alone, &with_calls}) {
    EXPECT_EQ(outcome->result, 1);
    EXPECT_NE(std::find(outcome->messages.begin(), outcome->messages.end(), missing),
              outcome->messages.end());
  }
  EXPECT_EQ(with_calls.allocations, alone.allocations);
}

// A function head is checked for a repeated name only after its arguments
// are read: wherever an allocation for them fails (the table of a long
// list), the repeated name is still what is reported.
TEST_F(AllocationFailure, RepeatedHeadReportedWhereverItsArgumentsRunOut) {
  std::string functions;
  for (int i = 0; i < 9; ++i) functions += ".DEFINE F" + std::to_string(i) + "\r.CODE\rRET\r";
  std::string arguments;
  for (int i = 0; i < 20; ++i) arguments += " A" + std::to_string(i);
  source_ = functions + ".DEFINE F3\r";
  const Outcome bare = Translate(false, 0);
  source_ = functions + ".DEFINE F3" + arguments + "\r.CODE\rRET\r";
  const Outcome with_arguments = Translate(false, 0);
  const std::string repeated = Cp1251("Ошибка - повторное объявление функции |F3| в строке 27 \n");
  const auto reports_repeat = [&](const Outcome &outcome) {
    return std::find(outcome.messages.begin(), outcome.messages.end(), repeated) != outcome.messages.end();
  };
  EXPECT_TRUE(reports_repeat(bare));
  EXPECT_TRUE(reports_repeat(with_arguments));
  // The same allocations up to the head, then those of the arguments.
  ASSERT_GT(with_arguments.allocations, bare.allocations);
  for (long n = bare.allocations + 1; n <= with_arguments.allocations; ++n) {
    SCOPED_TRACE(::testing::Message() << "allocation " << n);
    const Outcome got = Translate(false, n);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.leaked, 0);
    EXPECT_TRUE(reports_repeat(got));
  }
}

// The dumps at level 4: wherever an allocation fails, the messages that came
// before the report are the first messages of a clean translation, up to a
// line's end, none lost or held back, and the report follows them.
char dumped[1 << 16];
std::atomic<std::size_t> dumped_size{0};

void Dump_sink(const char *text) {
  const std::size_t size = std::strlen(text) + 1;
  const std::size_t at = dumped_size.fetch_add(size);
  if (at + size <= sizeof dumped) std::memcpy(dumped + at, text, size);
}

TEST(AllocationFailureInDumps, MessagesBeforeTheReportAreTheCleanOnes) {
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "quilm-alloc-dumps";
  std::filesystem::create_directories(scratch);
  const std::string source = (scratch / "source.mnc").string();
  const std::string output = (scratch / "out.fc").string();
  // A global area, and two functions whose tables differ in size, so that
  // the memory the dump of pass 4 encodes them in grows.
  std::ofstream(source, std::ios::binary)
      << ".GLOBAL G\rG 7\r.ENDGLOB\r.DEFINE F A\r.VAR B\r.TEXT\rS \"ab\"\r"
         ".CODE\rPUSHC S\rLOADAL A\rSAVEVL B\rCALL H\rRET\r.END\r"
         ".DEFINE H X Y\r.TEXT\rT \"a longer text for a larger pool\"\r"
         ".CODE\rPUSHC T\rLOADAL X\rLOADAL Y\rRET\r.END\r";
  const std::string banner = Cp1251("Транслятор мнемокода");
  long made = 0;
  const auto translate = [&](long fail, int &result) {
    dumped_size = 0;
    allocations = 0;
    fail_at = fail;
    result = Compile_file_QUIL(source.c_str(), output.c_str(), 4);
    fail_at = 0;
    made = allocations.load();
    EXPECT_LE(dumped_size.load(), sizeof dumped);
    std::vector<std::string> messages;
    for (std::size_t at = 0; at < std::min(dumped_size.load(), sizeof dumped);) {
      std::string message(dumped + at);
      at += message.size() + 1;
      if (!message.starts_with(banner)) messages.push_back(std::move(message));
    }
    return messages;
  };
  Set_Func_Interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Dump_sink));
  int result = -1;
  const std::vector<std::string> clean = translate(0, result);
  ASSERT_EQ(result, 0);
  const long count = made;
  ASSERT_GT(clean.size(), 100u);
  const std::string out_of_memory = Cp1251("Ошибка - Мало памяти \n");
  long reported = 0;
  bool after_header = false;
  for (long n = 1; n <= count + 1; ++n) {
    SCOPED_TRACE(::testing::Message() << "allocation " << n << " of " << count);
    std::vector<std::string> got = translate(n, result);
    if (result == 0) {
      EXPECT_EQ(got, clean);
      continue;
    }
    ++reported;
    ASSERT_EQ(result, 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), out_of_memory);
    got.pop_back();
    ASSERT_LE(got.size(), clean.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), clean.begin()));
    // Memory is taken between the dumps' lines, never inside one.
    if (!got.empty()) {
      EXPECT_TRUE(got.back().ends_with('\n')) << got.back();
    }
    after_header = after_header || (!got.empty() && got.back() == "Pass 4:\n");
  }
  EXPECT_EQ(reported, count);
  // The dump of pass 4 takes memory for the tables it prints once its
  // header is out.
  EXPECT_TRUE(after_header);
  Set_Func_Interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Sink));
  std::filesystem::remove_all(scratch);
}

} // namespace
