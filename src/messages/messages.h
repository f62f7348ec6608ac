// The only way out for text (Emit_message) and the end of a failed
// translation (Abort_translation).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "messages/texts.h"

namespace quilm {

// Every message fits this buffer with its NUL; a longer text is cut to 199
// bytes, keeping its final line end.
inline constexpr std::size_t kMessageBufferSize = 200;

struct FormatArg {
  long integer = 0;
  double real = 0.0;
  std::string_view text;
};

// Formats `format` (a fixed text) with `args` into a local buffer and hands it
// to the registered sink; does nothing at all when no sink is registered.
// Returns false when the sink threw. On the thread of a translation (inside
// Run_guarded) a sink that throws, or a cancel from the calling thread, aborts
// the translation instead; elsewhere nothing is ever thrown.
bool Emit_formatted(const char *format, const FormatArg *args, std::size_t count);

// Formats `format` with `args` into `buffer` (kMessageBufferSize bytes) under
// the cut rule; exposed for the tests of that rule.
void Format_message(char *buffer, const char *format, const FormatArg *args, std::size_t count) noexcept;

namespace detail {
template <class Declared, class Given> constexpr bool Accepts() {
  if constexpr (std::is_same_v<Declared, std::string_view>)
    return std::is_convertible_v<const Given &, std::string_view>;
  else
    return std::is_same_v<Declared, Given>;
}

template <class Declared, class Given> FormatArg Make_arg(const Given &value) {
  FormatArg arg;
  if constexpr (std::is_same_v<Declared, std::string_view>)
    arg.text = std::string_view(value);
  else if constexpr (std::is_same_v<Declared, double>)
    arg.real = value;
  else if constexpr (std::is_same_v<Declared, char>)
    arg.integer = static_cast<unsigned char>(value); // the byte, whatever its sign
  else
    arg.integer = static_cast<long>(value);
  return arg;
}
} // namespace detail

// Emits one fixed message; the argument types must be exactly those that the
// message declares (a "%ld" gets a long, a "%d" an int), checked at build time.
template <std::size_t N, class... Declared, class... Given>
bool Emit_message(const Message<N, Declared...> &message, const Given &...values) {
  static_assert(sizeof...(Declared) == sizeof...(Given), "wrong number of message arguments");
  static_assert((detail::Accepts<Declared, Given>() && ...), "wrong type of a message argument");
  const std::array<FormatArg, sizeof...(Given)> args{detail::Make_arg<Declared>(values)...};
  return Emit_formatted(message.bytes, args.data(), args.size());
}

// Thrown by Abort_translation; caught only by the guards of the exports.
struct TranslationAborted {};

// Marks the translation failed (result code 1) and unwinds to the guard of the
// export; nothing behind the call runs.
[[noreturn]] void Abort_translation();

// Emits a fixed message, then aborts: the reporting convention of every pass.
template <std::size_t N, class... Declared, class... Given>
[[noreturn]] void Fail(const Message<N, Declared...> &message, const Given &...values) {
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
