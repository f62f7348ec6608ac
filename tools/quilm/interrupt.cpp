#include "quilm/interrupt.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace quilm::cli {

std::atomic<int> interrupt_signal{0};

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Which of kCaught have the handler; written before it is installed.
bool installed[std::size(kCaught)] = {};

// A slot's name is written only while the slot is Filling and read by the
// handler only once it is Ready; the handler takes it for good (Removing), so
// that the name is never rewritten under it.
enum SlotState : int { Free, Filling, Ready, Removing };

struct TemporarySlot {
  std::atomic<int> state{Free};
  char name[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

// The command has two temporary files at most at a time.
TemporarySlot slots[4];

void Set_action(int signal, void (*action)(int)) {
  struct sigaction wanted {};
  wanted.sa_handler = action;
  // No SA_RESTART: a read or write blocked on a pipe or a terminal returns
  // EINTR, and its loop sees the flag. The other interrupts wait while the
  // handler runs.
  sigemptyset(&wanted.sa_mask);
  for (const int other : kCaught) sigaddset(&wanted.sa_mask, other);
  sigaction(signal, &wanted, nullptr);
}

// A second interrupt: the command's temporary files go at once, and the
// signal's default action ends the process as the handler returns (the
// signal is blocked until then).
void End_at_once(int signal) {
  for (TemporarySlot &slot : slots) {
    int ready = Ready;
    if (slot.state.compare_exchange_strong(ready, Removing, std::memory_order_acquire)) unlink(slot.name);
  }
  Set_action(signal, SIG_DFL);
  raise(signal);
}

// Async-signal-safe: lock-free atomics, unlink, sigaction and raise only.
extern "C" void On_interrupt(int signal) {
  const int saved = errno;
  int none = 0;
  // A closed pipe may be met by several writes; it is never a second interrupt.
  if (!interrupt_signal.compare_exchange_strong(none, signal, std::memory_order_acq_rel) && signal != SIGPIPE)
    End_at_once(signal);
  errno = saved;
}

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  return set;
}

} // namespace

void Catch_interrupts() {
  for (std::size_t i = 0; i < std::size(kCaught); ++i) {
    struct sigaction current {};
    if (sigaction(kCaught[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    installed[i] = true;
    Set_action(kCaught[i], &On_interrupt);
  }
}

void End_interrupts() {
  for (std::size_t i = 0; i < std::size(kCaught); ++i)
    if (installed[i]) Set_action(kCaught[i], SIG_DFL);
  const int signal = Interrupt_signal();
  if (signal == 0) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal); // not reached: the default action of each ends the process
}

void Take_interrupts_here() {
  const sigset_t set = Interrupts();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool Take_pending_interrupt() {
  if (Interrupt_signal() != 0) return true;
  const sigset_t set = Interrupts();
  const timespec now{};
  const int signal = sigtimedwait(&set, nullptr, &now);
  if (signal > 0) On_interrupt(signal);
  return Interrupt_signal() != 0;
}

InterruptsHeld::InterruptsHeld() noexcept {
  const sigset_t set = Interrupts();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

int Register_temporary(const char *name) noexcept {
  const std::size_t size = std::strlen(name);
  if (size >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < std::size(slots); ++i) {
    int empty = Free;
    if (!slots[i].state.compare_exchange_strong(empty, Filling, std::memory_order_relaxed)) continue;
    std::memcpy(slots[i].name, name, size + 1);
    slots[i].state.store(Ready, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void Forget_temporary(int slot) noexcept {
  if (slot < 0) return;
  // A slot that the handler has taken stays its own.
  int ready = Ready;
  slots[slot].state.compare_exchange_strong(ready, Free, std::memory_order_relaxed);
}

} // namespace quilm::cli
