// The only way out for text (Emit_message) and the end of a failed
// translation (Abort_translation).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "messages/texts.h"

namespace quilm {

struct FormatArg {
  long integer = 0;
  double real = 0.0;
  std::string_view text;
};

// Formats `format` (a fixed text) with `args` into a local buffer and hands it
// to the registered sink; does nothing at all when no sink is registered.
void Emit_formatted(const char *format, const FormatArg *args, std::size_t count) noexcept;

namespace detail {
template <class Declared> FormatArg Make_arg(const Declared &value) {
  FormatArg arg;
  if constexpr (std::is_same_v<Declared, std::string_view>)
    arg.text = value;
  else if constexpr (std::is_same_v<Declared, double>)
    arg.real = value;
  else if constexpr (std::is_same_v<Declared, char>)
    arg.integer = static_cast<unsigned char>(value); // the byte, whatever its sign
  else
    arg.integer = static_cast<long>(value);
  return arg;
}
} // namespace detail

// Emits one fixed message. The values take the argument types that the message
// declares (its conversions were checked against them when it was built), so a
// line number or a name is passed as it is.
template <std::size_t N, class... Declared>
void Emit_message(const Message<N, Declared...> &message, std::type_identity_t<Declared>... values) noexcept {
  const std::array<FormatArg, sizeof...(Declared)> args{detail::Make_arg<Declared>(values)...};
  Emit_formatted(message.bytes, args.data(), args.size());
}

// Thrown by Abort_translation; caught only by the guards of the exports.
struct TranslationAborted {};

// Marks the translation failed (result code 1) and unwinds to the guard of the
// export; nothing behind the call runs.
[[noreturn]] void Abort_translation();

// Emits a fixed message, then aborts: the reporting convention of every pass.
template <std::size_t N, class... Declared>
[[noreturn]] void Fail(const Message<N, Declared...> &message, std::type_identity_t<Declared>... values) {
  Emit_message(message, values...);
  Abort_translation();
}

// Runs one translation under the guard shared by both modes. Returns true when
// it ended normally; false after an abort, an exhausted memory (reported here)
// or any other failure. Never lets an exception out.
bool Run_guarded(void (*translation)(const void *), const void *context) noexcept;

} // namespace quilm
