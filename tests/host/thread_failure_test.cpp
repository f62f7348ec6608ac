// A worker thread that cannot be started: this program defines pthread_create
// itself, so the library's call reaches it, and fails it on demand; otherwise
// it forwards to the real one. The call returns -1 with "Ошибка исполнения!\n"
// and nothing else, and leaves nothing behind: the next call works.
// (Not built under the sanitizers, whose runtimes define pthread_create too.)
#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

#include "host/host_fixture.h"

namespace {
std::atomic<bool> fail_thread_creation{false};
std::atomic<int> refused_creations{0};
} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*entry)(void *),
                              void *argument) {
  using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (fail_thread_creation.load()) {
    ++refused_creations;
    return EAGAIN;
  }
  return real(thread, attributes, entry, argument);
}

namespace quilm_test {
namespace {

TEST(ThreadFailure, CallReturnsMinusOneAndTheNextCallWorks) {
  Host &host = Host::Get();
  host.Attach(true);
  const std::string source = ".DEFINE F\r.CODE\rRET\r.END\r";
  const Translation reference = host.Buffer(source, 0);
  ASSERT_EQ(reference.result, 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fail_thread_creation = true;
    Host::idle_calls = 0;
    const Translation failed = host.File(source, 1);
    fail_thread_creation = false;
    EXPECT_EQ(refused_creations.exchange(0), 1) << "the library's thread did not come here";
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(failed.messages, std::vector<std::string>{Cp1251(u8"Ошибка исполнения!\n")});
    EXPECT_FALSE(failed.object);
    EXPECT_EQ(Host::idle_calls.load(), 0);
    // Nothing stays behind: the next calls of both modes translate.
    const Translation next = host.File(source, 0);
    EXPECT_EQ(next.result, 0);
    EXPECT_EQ(next.object, reference.object);
    ASSERT_EQ(next.messages.size(), 1u);
    EXPECT_TRUE(next.messages[0].starts_with(Cp1251(u8"Транслятор мнемокода")));
    EXPECT_EQ(host.Buffer(source, 0).object, reference.object);
  }
  host.Detach();
}

} // namespace
} // namespace quilm_test
