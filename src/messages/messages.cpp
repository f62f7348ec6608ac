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

// Whether this thread is running a translation under Run_guarded.
thread_local bool translating_here = false;

struct TranslatingHere {
  TranslatingHere() noexcept { translating_here = true; }
  ~TranslatingHere() { translating_here = false; }
  TranslatingHere(const TranslatingHere &) = delete;
  TranslatingHere &operator=(const TranslatingHere &) = delete;
};

// The cancel of a file-mode translation by the calling thread; its flag,
// which every delivery reads, is detail::cancel_requested.
struct Cancel {
  std::mutex lock;
  bool past_point = false; // guarded by `lock`
};

Cancel cancel;

} // namespace

namespace detail {

constinit std::atomic<bool> cancel_requested{false};

void Abort_if_translating_here() {
  if (translating_here) Abort_translation();
}

} // namespace detail

void Open_translation() noexcept {
  const std::lock_guard hold(cancel.lock);
  detail::cancel_requested.store(false, std::memory_order_relaxed);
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
  if (!succeeded) detail::cancel_requested.store(true, std::memory_order_release);
  return succeeded;
}

void Pass_point_of_no_return() {
  {
    const std::lock_guard hold(cancel.lock);
    if (!detail::cancel_requested.load(std::memory_order_relaxed)) {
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
