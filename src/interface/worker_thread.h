// The one place that knows the platform's thread API: the worker of a
// file-mode translation runs on a stack of exactly 32768 bytes.
#pragma once

#include <cstdint>

namespace quilm {

class WorkerThread {
public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread &) = delete;
  WorkerThread &operator=(const WorkerThread &) = delete;
  ~WorkerThread() { Join(); }

  // Starts `entry(argument)`; false when the thread cannot be started.
  bool Start(void (*entry)(void *), void *argument) noexcept;
  // Waits for the started thread to end; does nothing when none was started.
  void Join() noexcept;

private:
  void (*entry_)(void *) = nullptr;
  void *argument_ = nullptr;
  std::uintptr_t native_ = 0; // the HANDLE on Windows, the pthread_t elsewhere
  bool started_ = false;

  friend struct WorkerTrampoline;
};

} // namespace quilm
