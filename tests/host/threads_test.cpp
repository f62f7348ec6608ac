// The threads of file mode as a host sees them: which thread reaches the sink,
// callbacks replaced while the worker runs, aborts on the worker, and calls in
// a row or from other host threads. Run clean under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/host_fixture.h"

namespace quilm_test {
namespace {

using namespace std::string_literals;

const std::string kBannerStart = Cp1251(u8"Транслятор мнемокода в функциональный код. v.0.4 \n");

// A program that keeps the worker busy at level 4: every line, statement and
// code byte is dumped in messages of its own.
std::string Busy_program(int statements, bool with_error) {
  std::string text =
      ".GLOBAL X\r\nX 7\r\n.ENDGLOB\r\n.DEFINE F A\r\n.VAR L\r\n.TEXT\r\nV \"value\"\r\n.CODE\r\n";
  for (int i = 0; i < statements; ++i) {
    text += "P"s + std::to_string(i) + ": PUSHC V\r\n";
    text +=
        "LOADAL A\r\nSAVEVL L\r\nCALL G"s + std::to_string(i % 7) + "\r\nJNZ P"s + std::to_string(i) + "\r\n";
  }
  text += with_error ? "JMP NOWHERE\r\n" : "RET\r\n";
  return text + ".END\r\n";
}

// One recorded message: which sink got it, on which thread, in which order.
struct Record {
  int sink;
  std::thread::id thread;
  std::string text;
};

std::mutex records_lock;
std::vector<Record> records;

template <int Sink> void Recording_sink(const char *text) {
  const std::lock_guard guard(records_lock);
  records.push_back({Sink, std::this_thread::get_id(), text});
}

std::vector<Record> Take_records() {
  const std::lock_guard guard(records_lock);
  std::vector<Record> taken;
  taken.swap(records);
  return taken;
}

std::atomic<bool> returned{false};
std::atomic<int> first_hook_calls{0};
std::atomic<int> second_hook_calls{0};

void Check_not_returned() {
  if (returned.load()) std::abort(); // an idle call after the export returned
}

// Replaces the sink and then itself on its first call.
void Swapping_hook() {
  Check_not_returned();
  if (first_hook_calls.fetch_add(1) == 0) {
    Host::Get().set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Recording_sink<2>));
    Host::Get().set_func_interface(QUILM_IDLE_HOOK, reinterpret_cast<QuilmCallback>(+[] {
                                     Check_not_returned();
                                     second_hook_calls.fetch_add(1);
                                   }));
  }
}

// Removes the sink on its first call.
void Silencing_hook() {
  Check_not_returned();
  if (first_hook_calls.fetch_add(1) == 0) Host::Get().set_func_interface(QUILM_MESSAGE_SINK, nullptr);
}

// A first sink that holds the worker in its first message of the translation
// until the idle hook has replaced the callbacks (at most ten seconds), so
// the replacement surely falls in the middle of the translation.
std::atomic<bool> holding{false};
std::atomic<bool> replaced{false};

void Holding_sink(const char *text) {
  Recording_sink<1>(text);
  if (std::string_view(text).starts_with(kBannerStart)) return;
  holding = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!replaced.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

// Waits for the worker to be held, then replaces the sink and itself.
template <bool Remove> void Replacing_hook() {
  Check_not_returned();
  if (!holding.load() || first_hook_calls.fetch_add(1) != 0) return;
  Host::Get().set_func_interface(QUILM_MESSAGE_SINK,
                                 Remove ? nullptr : reinterpret_cast<QuilmCallback>(&Recording_sink<2>));
  Host::Get().set_func_interface(QUILM_IDLE_HOOK, reinterpret_cast<QuilmCallback>(+[] {
                                   Check_not_returned();
                                   second_hook_calls.fetch_add(1);
                                 }));
  replaced = true;
}

class Threads : public ::testing::Test {
protected:
  void SetUp() override {
    Take_records();
    first_hook_calls = 0;
    second_hook_calls = 0;
    replaced = false;
    holding = false;
  }
  void TearDown() override {
    host.set_func_interface(QUILM_MESSAGE_SINK, nullptr);
    host.set_func_interface(QUILM_IDLE_HOOK, nullptr);
  }

  // A file-mode call on `source` with the recording sink 1 and `hook`.
  int Run_file(const std::string &source, int level, IdleHook hook) {
    host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Recording_sink<1>));
    host.set_func_interface(QUILM_IDLE_HOOK, reinterpret_cast<QuilmCallback>(hook));
    std::filesystem::remove(host.Output());
    const auto path = host.Scratch() / "threads.mnc";
    {
      std::ofstream out(path, std::ios::binary);
      out << source;
    }
    returned = false;
    const int result = host.compile_file(path.c_str(), host.Output().c_str(), level);
    returned = true;
    return result;
  }

  // The worker's messages of a reference run without any replacement.
  std::vector<std::string> Reference(const std::string &source, int level) {
    Run_file(source, level, nullptr);
    std::vector<std::string> texts;
    for (const Record &r : Take_records())
      if (!r.text.starts_with(kBannerStart)) texts.push_back(r.text);
    return texts;
  }

  Host &host = Host::Get();
};

TEST_F(Threads, BannerOnTheCallingThreadEverythingElseOnTheWorker) {
  for (const bool with_error : {false, true}) {
    SCOPED_TRACE(with_error ? "aborted" : "completed");
    EXPECT_EQ(Run_file(Busy_program(50, with_error), 4, nullptr), with_error ? 1 : 0);
    const std::vector<Record> got = Take_records();
    ASSERT_GT(got.size(), 100u);
    int banners = 0;
    std::thread::id worker;
    for (const Record &r : got) {
      if (r.text.starts_with(kBannerStart)) {
        ++banners;
        EXPECT_EQ(r.thread, std::this_thread::get_id());
        continue;
      }
      EXPECT_NE(r.thread, std::this_thread::get_id());
      if (worker == std::thread::id()) worker = r.thread;
      EXPECT_EQ(r.thread, worker) << "every message of the translation comes from one worker";
    }
    EXPECT_EQ(banners, 1);
    if (with_error) {
      const std::string expected = Cp1251(u8"Ошибка - отсутствует метка |NOWHERE| в строке ") + "258 \n";
      EXPECT_EQ(got.back().text.starts_with(kBannerStart) ? got[got.size() - 2].text : got.back().text,
                expected);
    }
  }
}

TEST_F(Threads, SinkAndHookReplacedFromTheIdleHook) {
  const std::string source = Busy_program(400, false);
  const std::vector<std::string> reference = Reference(source, 4);
  ASSERT_GT(reference.size(), 1000u);

  ASSERT_EQ(Run_file(source, 4, &Swapping_hook), 0);
  EXPECT_TRUE(std::filesystem::exists(host.Output()));
  // The banner precedes the wait, so the first sink has it. The worker reads
  // the slot afresh for each message: its messages go to the old sink up to
  // some point and to the new one from there on, none lost, none doubled.
  std::vector<std::string> worker_texts;
  int banners = 0;
  bool switched = false;
  for (const Record &r : Take_records()) {
    if (r.text.starts_with(kBannerStart)) {
      ++banners;
      EXPECT_EQ(r.sink, 1);
      continue;
    }
    if (r.sink == 2) switched = true;
    EXPECT_EQ(r.sink, switched ? 2 : 1) << "a message reached the old sink after the new one";
    worker_texts.push_back(r.text);
  }
  EXPECT_EQ(banners, 1);
  EXPECT_EQ(worker_texts, reference);
  // The replacement hook may or may not have run before the worker ended;
  // neither ran after the return (they would have aborted the process).
  EXPECT_GE(first_hook_calls.load(), 0);
  EXPECT_LE(first_hook_calls.load(), 1);
}

TEST_F(Threads, SinkRemovedFromTheIdleHookSilencesTheRest) {
  const std::string source = Busy_program(400, true);
  const std::vector<std::string> reference = Reference(source, 4);
  ASSERT_EQ(Run_file(source, 4, &Silencing_hook), 1);
  EXPECT_FALSE(std::filesystem::exists(host.Output()));
  std::vector<std::string> worker_texts;
  for (const Record &r : Take_records())
    if (!r.text.starts_with(kBannerStart)) worker_texts.push_back(r.text);
  // What arrived is a prefix of the full sequence.
  ASSERT_LE(worker_texts.size(), reference.size());
  EXPECT_TRUE(std::equal(worker_texts.begin(), worker_texts.end(), reference.begin()));
}

TEST_F(Threads, CallbacksReplacedWhileTheWorkerIsInTheOldSink) {
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "sink removed" : "sink replaced");
    const std::string source = Busy_program(100, remove);
    const std::vector<std::string> reference = Reference(source, 4);
    replaced = false;
    holding = false;
    first_hook_calls = 0;
    second_hook_calls = 0;
    host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Holding_sink));
    host.set_func_interface(QUILM_IDLE_HOOK, reinterpret_cast<QuilmCallback>(
                                                 remove ? &Replacing_hook<true> : &Replacing_hook<false>));
    std::filesystem::remove(host.Output());
    const auto path = host.Scratch() / "held.mnc";
    std::ofstream(path, std::ios::binary) << source;
    returned = false;
    const int result = host.compile_file(path.c_str(), host.Output().c_str(), 4);
    returned = true;
    EXPECT_EQ(result, remove ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(host.Output()), !remove);
    EXPECT_TRUE(replaced.load());
    EXPECT_EQ(first_hook_calls.load(), 1) << "the first hook replaced itself";
    // The old sink has the banner and the one message it held the worker in;
    // every later message went to the new sink, or nowhere once removed.
    std::vector<std::string> old_sink, new_sink;
    for (const Record &r : Take_records()) {
      if (r.text.starts_with(kBannerStart)) {
        EXPECT_EQ(r.sink, 1);
        continue;
      }
      (r.sink == 1 ? old_sink : new_sink).push_back(r.text);
    }
    ASSERT_EQ(old_sink.size(), 1u);
    EXPECT_EQ(old_sink.front(), reference.front());
    if (remove) {
      EXPECT_TRUE(new_sink.empty());
    } else {
      new_sink.insert(new_sink.begin(), old_sink.front());
      EXPECT_EQ(new_sink, reference);
    }
  }
}

TEST_F(Threads, BackToBackCallsInBothModesKeepTheirMessagesApart) {
  const std::string good = Busy_program(5, false);
  const std::string bad = Busy_program(5, true);
  const std::vector<std::string> good_reference = Reference(good, 4);
  const std::vector<std::string> bad_reference = Reference(bad, 4);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    const bool with_error = round % 3 == 2;
    if (round % 2 == 0) {
      ASSERT_EQ(Run_file(
                    with_error ? bad : good, 4, +[] { Check_not_returned(); }),
                with_error ? 1 : 0);
      std::vector<std::string> texts;
      for (const Record &r : Take_records())
        if (!r.text.starts_with(kBannerStart)) texts.push_back(r.text);
      // Every message of the call arrived before it returned, and only those.
      ASSERT_EQ(texts, with_error ? bad_reference : good_reference);
    } else {
      host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Recording_sink<1>));
      const std::string text = with_error ? bad : good;
      ASSERT_EQ(host.compile_buffer(text.c_str(), host.Output().c_str(), 2), with_error ? 1 : 0);
      const std::vector<Record> got = Take_records();
      ASSERT_FALSE(got.empty());
      for (const Record &r : got) EXPECT_EQ(r.thread, std::this_thread::get_id());
      EXPECT_EQ(got.back().text == Cp1251(u8"Ошибка исполнения = 1!\n"), with_error);
    }
    EXPECT_EQ(std::filesystem::exists(host.Output()), !with_error);
    std::filesystem::remove(host.Output());
  }
}

TEST_F(Threads, CallsFromOtherHostThreadsOneAtATime) {
  const std::string source = Busy_program(20, false);
  Run_file(source, 0, nullptr);
  Take_records();
  const std::string expected = Read_file(host.Output());
  ASSERT_FALSE(expected.empty());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove(host.Output());
    int result = -2;
    std::thread caller([&] {
      if (round % 2 == 0) {
        result = Run_file(
            source, 1, +[] { Check_not_returned(); });
      } else {
        result = host.compile_buffer(source.c_str(), host.Output().c_str(), 1);
      }
    });
    caller.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Read_file(host.Output()), expected);
    for (const Record &r : Take_records()) EXPECT_NE(r.thread, std::this_thread::get_id());
  }
}

TEST_F(Threads, SlowSinkAndBusyIdleHook) {
  // The wait keeps polling while the sink takes its time on the worker.
  const std::string source = Busy_program(3, true);
  host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(+[](const char *text) {
                            std::this_thread::sleep_for(std::chrono::microseconds(50));
                            Recording_sink<1>(text);
                          }));
  host.set_func_interface(QUILM_IDLE_HOOK, reinterpret_cast<QuilmCallback>(+[] {
                            Check_not_returned();
                            first_hook_calls.fetch_add(1);
                            std::this_thread::yield();
                          }));
  const auto path = host.Scratch() / "slow.mnc";
  std::ofstream(path, std::ios::binary) << source;
  returned = false;
  const int result = host.compile_file(path.c_str(), host.Output().c_str(), 4);
  returned = true;
  EXPECT_EQ(result, 1);
  const std::vector<Record> got = Take_records();
  ASSERT_GT(got.size(), 2u);
  EXPECT_EQ(got.back().text.starts_with(kBannerStart) ? got[got.size() - 2].text : got.back().text,
            Cp1251(u8"Ошибка - отсутствует метка |NOWHERE| в строке ") + "23 \n");
}

// The worker's stack as seen from the sink: its size, and the least room left
// below the sink's own frame over all messages of a translation.
std::atomic<std::size_t> worker_stack_size{0};
std::atomic<std::size_t> least_stack_room{~std::size_t{0}};

void Stack_measuring_sink(const char *text) {
  if (std::string_view(text).starts_with(kBannerStart)) return;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void *low = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  const char probe = 0;
  const auto room = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(&probe) -
                                             reinterpret_cast<std::uintptr_t>(low));
  worker_stack_size = size;
  if (room < least_stack_room.load()) least_stack_room = room;
}

TEST_F(Threads, WorkerStackIsSmallAndHalfOfItStaysFree) {
  worker_stack_size = 0;
  least_stack_room = ~std::size_t{0};
  host.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Stack_measuring_sink));
  // Every dump and every kind of constant, then errors from the parser, the
  // literal reader, resolution and code generation.
  const std::string values =
      ".GLOBAL X\rX (1 [2])\r.ENDGLOB\r.DEFINE F A\r.VAR L\r.TEXT\rI 7\rR -2.5e300\rS \"s\"\r"
      "Y sym\rT [1 (2)]\rA 3\r.CODE\r";
  const std::string statements =
      "P: PUSHC I\rPUSHC R\rPUSHC S\rPUSHC Y\rPUSHC T\rLOADAL A\rSAVEVL L\rCALL G\rJMP P\r";
  const std::string sources[] = {
      values + statements + "RET\r.END\r",
      values + statements + "FOO\r.END\r",
      ".DEFINE F\r.TEXT\rV (1 2\r.CODE\rPUSHC V\r.END\r",
      values + statements + "JMP NOWHERE\r.END\r",
      values + statements + "CALL " + std::string(300, 'n') + "\r.END\r",
  };
  for (const std::string &source : sources) {
    const auto path = host.Scratch() / "stack.mnc";
    std::ofstream(path, std::ios::binary) << source;
    returned = false;
    EXPECT_NE(host.compile_file(path.c_str(), host.Output().c_str(), 4), -1);
    returned = true;
  }
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILM_TEST_TSAN 1
#endif
#endif
#if defined(QUILM_TEST_TSAN)
  // ThreadSanitizer's runtime enlarges small thread stacks.
  EXPECT_GE(worker_stack_size.load(), 32768u);
#else
  EXPECT_EQ(worker_stack_size.load(), 32768u);
  EXPECT_GE(least_stack_room.load(), 16384u) << "the translation's frames grew past half the worker's stack";
#endif
}

} // namespace
} // namespace quilm_test
