// The command's answer to the signals that end a process from outside
// (SIGINT, SIGTERM, SIGHUP) and to a closed pipe (SIGPIPE). The handler only
// notes the first of them; the sink and the idle hook then throw, which the
// library takes for a failed translation (its temporary removed, an older
// object file kept), the command removes its own temporary files on the way
// out and at last dies of that signal, as any command would. A second
// interrupt ends the process at once, from the handler, after removing the
// command's temporary files that are still registered here.
#pragma once

#include <atomic>
#include <signal.h>

namespace quilm::cli {

// The first signal that interrupted the command; 0 while none has.
extern std::atomic<int> interrupt_signal;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores it");

inline int Interrupt_signal() { return interrupt_signal.load(std::memory_order_acquire); }

// Thrown by the command's callbacks to end the translation under way.
struct Interrupted {};

// Installs the handler for each of the four signals that the command was not
// started with ignored (a command started with SIGINT ignored, as in the
// background of a script or under nohup, keeps it so; one started with
// SIGPIPE ignored sees EPIPE instead).
void Catch_interrupts();

// Restores the default actions of the signals caught and, when one of them
// came, dies of it. Returns only when none came.
void End_interrupts();

// A file-mode call is made with the interrupts held off the calling thread
// (InterruptsHeld), and the worker, which inherits that, takes them itself
// before it first writes: so a signal breaks a write to a pipe that the
// worker is blocked in. Until then (at level 0, for the whole translation)
// the idle hook takes a held one with Take_pending_interrupt. Once
// interrupted, the calling thread takes them again, so that a second one
// ends the command at once.
void Take_interrupts_here();
// Notes a held interrupt as if the handler had; whether the command is
// interrupted.
bool Take_pending_interrupt();

// Holds the interrupts off this thread for a step that must not be cut in
// two (a temporary file made and registered, or removed and forgotten), or
// for a file-mode call; one that comes meanwhile is delivered at the end.
class InterruptsHeld {
public:
  InterruptsHeld() noexcept;
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld &) = delete;
  InterruptsHeld &operator=(const InterruptsHeld &) = delete;

private:
  sigset_t saved_; // the thread's signal mask before
};

// The name of a temporary file that a second interrupt removes; returns its
// slot, or -1 when there is no room (the file is then removed only on the
// orderly way out).
int Register_temporary(const char *name) noexcept;
void Forget_temporary(int slot) noexcept;

} // namespace quilm::cli
