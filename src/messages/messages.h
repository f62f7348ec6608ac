// The only way out for text (Emit_message) and the end of a failed
// translation (Abort_translation).
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "messages/interface_state.h"
#include "messages/output.h"
#include "messages/texts.h"

namespace quilm {

namespace detail {
// Set by the calling thread of a file-mode call to cancel the translation.
extern constinit std::atomic<bool> cancel_requested;
// Aborts the translation when this thread runs it (inside Run_guarded).
void Abort_if_translating_here();
} // namespace detail

// Hands a formatted message to the registered sink; does nothing at all when
// no sink is registered. Returns false when the sink threw. On the thread of
// a translation (inside Run_guarded) a sink that throws, or a cancel from the
// calling thread, aborts the translation instead; elsewhere nothing is ever
// thrown. Inline, as the dumps deliver tens of millions of messages: the
// cancel flag is read first, and the thread-local flag (a call in a shared
// library) only when a cancel is pending or the sink threw.
inline bool Deliver_message(const char *text) {
  if (detail::cancel_requested.load(std::memory_order_acquire)) [[unlikely]]
    detail::Abort_if_translating_here();
  const MessageSink sink = Interface_state().message_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return true;
  try {
    sink(text);
    return true;
  } catch (...) {
    // The host's exception ends here, whatever it is.
  }
  detail::Abort_if_translating_here();
  return false;
}

// Emits one fixed message. The values take the argument types that the message
// declares (its conversions were checked against them when it was built), so a
// line number or a name is passed as it is. It is formatted here, where the
// text is known, so that its runs and widths are constants of the call.
template <std::size_t N, class... Declared>
bool Emit_message(const Message<N, Declared...> &message, std::type_identity_t<Declared>... values) {
  char buffer[detail::kFormatBufferSize];
  detail::Format_message(buffer, message, values...);
  return Deliver_message(buffer);
}

// Thrown by Abort_translation; caught only by the guards of the exports.
struct TranslationAborted {};

// Marks the translation failed (result code 1) and unwinds to the guard of the
// export; nothing behind the call runs.
[[noreturn]] void Abort_translation();

// Emits a fixed message, then aborts: the reporting convention of every pass.
// Cold: the error path is taken once, so it is compiled for size.
template <std::size_t N, class... Declared>
[[noreturn, gnu::cold]] void Fail(const Message<N, Declared...> &message,
                                  std::type_identity_t<Declared>... values) {
  Emit_message(message, values...);
  Abort_translation();
}

// The calling thread of a file-mode call runs host callbacks (the banner's
// sink, the idle hook) while the worker translates. One that throws cancels
// the translation: the worker stops at its next message, or at the latest at
// its point of no return. Calls and that point exclude each other, so a
// cancel is either taken or comes after the point and is never half taken.

// Starts a translation with no cancel and the point of no return ahead.
void Open_translation() noexcept;

// Runs `call(context)` on the calling thread unless the translation has passed
// its point of no return. A throw, or a result of false, cancels the
// translation. Returns whether the call ran and succeeded.
bool Run_host_call(bool (*call)(const void *), const void *context) noexcept;

// On the translation's thread, just before its first effect outside the
// library (the object file): aborts a cancelled translation; no cancel is
// taken after it.
void Pass_point_of_no_return();

// Runs one translation under the guard shared by both modes. Returns true when
// it ended normally; false after an abort, an exhausted memory (reported here)
// or any other failure. Never lets an exception out.
bool Run_guarded(void (*translation)(const void *), const void *context) noexcept;

} // namespace quilm
