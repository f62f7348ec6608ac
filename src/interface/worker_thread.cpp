/*
 * Start stores the entry and its argument in the object and hands the new thread the object's
 * address; the trampoline reads them back and makes the call. The object must therefore outlive
 * the thread, which the destructor ensures by joining. The started flag alone tells Join whether
 * there is a thread to wait for.
 */
#include "interface/worker_thread.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace quilm {
namespace {

constexpr unsigned kWorkerStackSize = 0x8000;

} // namespace

struct WorkerTrampoline {
#if defined(_WIN32)
  static DWORD WINAPI Run(LPVOID self) {
    auto *worker = static_cast<WorkerThread *>(self);
    worker->entry_(worker->argument_);
    return 0;
  }
#else
  static void *Run(void *self) {
    auto *worker = static_cast<WorkerThread *>(self);
    worker->entry_(worker->argument_);
    return nullptr;
  }
#endif
};

bool WorkerThread::Start(void (*entry)(void *), void *argument) noexcept {
  // Both fields are set before the thread is created, because it may read them at once.
  entry_ = entry;
  argument_ = argument;
#if defined(_WIN32)
  // The size is the stack's reservation, not merely its first commit.
  const HANDLE thread = CreateThread(nullptr, kWorkerStackSize, &WorkerTrampoline::Run, this,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  started_ = thread != nullptr;
  native_ = reinterpret_cast<std::uintptr_t>(thread);
#else
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  // A refused stack size skips pthread_create, so the worker never runs on a stack of default
  // size.
  started_ = pthread_attr_setstacksize(&attributes, kWorkerStackSize) == 0 &&
             pthread_create(&thread, &attributes, &WorkerTrampoline::Run, this) == 0;
  pthread_attr_destroy(&attributes);
  if (started_) native_ = static_cast<std::uintptr_t>(thread);
#endif
  return started_;
}

void WorkerThread::Join() noexcept {
  if (!started_) return;
  // Cleared so that the destructor's Join after an explicit one returns early: a thread may be
  // joined, and its handle closed, only once.
  started_ = false;
#if defined(_WIN32)
  const auto thread = reinterpret_cast<HANDLE>(native_);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  pthread_join(static_cast<pthread_t>(native_), nullptr);
#endif
}

} // namespace quilm
