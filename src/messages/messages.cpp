#include "messages/messages.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "messages/interface_state.h"

namespace quilm {
namespace detail {

void Put_value(Output &out, const Piece &conversion, double value) {
  // Room for any double in fixed notation with six decimals.
  char fixed[400];
  // Locale-independent, unlike printf: the decimal mark is always a point.
  const auto done = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed, 6);
  Put_padded(out, conversion, fixed, static_cast<std::size_t>(done.ptr - fixed), Body::Real);
}

} // namespace detail

namespace {

InterfaceState &state = Interface_state();

// Whether this thread is running a translation under Run_guarded.
thread_local bool translating_here = false;

struct TranslatingHere {
  TranslatingHere() noexcept { translating_here = true; }
  ~TranslatingHere() { translating_here = false; }
  TranslatingHere(const TranslatingHere &) = delete;
  TranslatingHere &operator=(const TranslatingHere &) = delete;
};

// The cancel of a file-mode translation by the calling thread.
struct Cancel {
  std::mutex lock;
  std::atomic<bool> requested{false};
  bool past_point = false; // guarded by `lock`
};

Cancel cancel;

} // namespace

bool Deliver_message(const char *text) {
  // The cancel flag first: the thread-local flag costs a call in a shared
  // library, and is read only when a cancel is pending.
  if (cancel.requested.load(std::memory_order_acquire) && translating_here) Abort_translation();
  const MessageSink sink = state.message_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return true;
  bool delivered = false;
  try {
    sink(text);
    delivered = true;
  } catch (...) {
    // The host's exception ends here, whatever it is.
  }
  if (!delivered && translating_here) Abort_translation();
  return delivered;
}

void Open_translation() noexcept {
  const std::lock_guard hold(cancel.lock);
  cancel.requested.store(false, std::memory_order_relaxed);
  cancel.past_point = false;
}

bool Run_host_call(bool (*call)(const void *), const void *context) noexcept {
  const std::lock_guard hold(cancel.lock);
  if (cancel.past_point) return false;
  bool succeeded = false;
  try {
    succeeded = call(context);
  } catch (...) {
  }
  if (!succeeded) cancel.requested.store(true, std::memory_order_release);
  return succeeded;
}

void Pass_point_of_no_return() {
  {
    const std::lock_guard hold(cancel.lock);
    if (!cancel.requested.load(std::memory_order_relaxed)) {
      cancel.past_point = true;
      return;
    }
  }
  Abort_translation();
}

void Abort_translation() {
  Interface_state().result_code.store(1, std::memory_order_release);
  throw TranslationAborted{};
}

bool Run_guarded(void (*translation)(const void *), const void *context) noexcept {
  try {
    const TranslatingHere here;
    translation(context);
    return true;
  } catch (const TranslationAborted &) {
    // Its message has been emitted by the pass that stopped.
  } catch (...) {
    // bad_alloc, or a container asked to outgrow the address space.
    Emit_message(kOutOfMemory);
  }
  Interface_state().result_code.store(1, std::memory_order_release);
  return false;
}

} // namespace quilm
