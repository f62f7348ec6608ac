#include "messages/messages.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "messages/interface_state.h"

namespace quilm {
namespace {

// Every message fits this buffer with its NUL; a longer text is cut to 199
// bytes, keeping its final line end.
constexpr std::size_t kMessageBufferSize = 200;

// Collects one message under the cut rule: at most 199 bytes; when the cut
// text would lose its final line end, the last kept byte becomes that line end.
// A byte goes in with one comparison while there is room and the text has not
// ended; everything else takes the slow path.
class Output {
public:
  explicit Output(char *buffer) : buffer_(buffer), at_(buffer), limit_(buffer + kLimit) {}

  // Any byte but NUL (the fixed texts and the padding hold none).
  void Put(char c) {
    if (at_ < limit_) {
      *at_++ = c;
      last_ = c;
    } else if (!ended_) {
      overflow_ = true;
      last_ = c;
    }
  }

  void Put(std::string_view text) {
    if (ended_ || text.empty()) return;
    const auto room = static_cast<std::size_t>(limit_ - at_);
    const std::size_t kept = text.size() < room ? text.size() : room;
    std::memcpy(at_, text.data(), kept);
    at_ += kept;
    if (kept < text.size()) overflow_ = true;
    last_ = text.back();
  }

  // "%c" of a zero byte: the text ends where it stands.
  void End() {
    ended_ = true;
    limit_ = at_;
  }

  void Pad(std::size_t count, char fill) {
    for (; count > 0; --count) Put(fill);
  }

  void Finish() {
    if (overflow_ && last_ == '\n') buffer_[kLimit - 1] = '\n';
    *at_ = '\0';
  }

private:
  static constexpr std::size_t kLimit = kMessageBufferSize - 1;
  char *buffer_;
  char *at_;
  char *limit_;
  bool overflow_ = false;
  bool ended_ = false;
  char last_ = '\0';
};

struct Conversion {
  bool zero_pad = false;
  bool left = false;
  std::size_t width = 0;
  char letter = 0;
};

void Put_padded(Output &out, const Conversion &conversion, std::string_view body) {
  const std::size_t pad = conversion.width > body.size() ? conversion.width - body.size() : 0;
  if (conversion.left) {
    out.Put(body);
    out.Pad(pad, ' ');
  } else if (conversion.zero_pad && conversion.letter != 's' && conversion.letter != 'c') {
    // Zeros go between the sign and the digits, as printf puts them.
    if (!body.empty() && body.front() == '-') {
      out.Put('-');
      body.remove_prefix(1);
    }
    out.Pad(pad, '0');
    out.Put(body);
  } else {
    out.Pad(pad, ' ');
    out.Put(body);
  }
}

void Put_conversion(Output &out, const Conversion &conversion, const FormatArg &arg) {
  // Room for any double in fixed notation with six decimals.
  char digits[400];
  std::to_chars_result done{digits, std::errc()};
  switch (conversion.letter) {
  case 'd': done = std::to_chars(digits, digits + sizeof digits, arg.integer); break;
  case 'x':
    done = std::to_chars(digits, digits + sizeof digits,
                         static_cast<unsigned long>(arg.integer) & 0xFFFFFFFFUL, 16);
    break;
  case 'f':
    // Locale-independent, unlike printf: the decimal mark is always a point.
    done = std::to_chars(digits, digits + sizeof digits, arg.real, std::chars_format::fixed, 6);
    break;
  case 'c':
    if (arg.integer == 0) { // the text ends here; no padding can follow
      out.End();
      return;
    }
    digits[0] = static_cast<char>(arg.integer);
    done.ptr = digits + 1;
    break;
  case 's': Put_padded(out, conversion, arg.text); return;
  default: return;
  }
  Put_padded(out, conversion, std::string_view(digits, static_cast<std::size_t>(done.ptr - digits)));
}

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

// Formats `format` with `args` into `buffer` (kMessageBufferSize bytes) under
// the cut rule.
void Format_message(char *buffer, const char *format, const FormatArg *args, std::size_t count) noexcept {
  Output out(buffer);
  std::size_t next_arg = 0;
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    Conversion conversion;
    for (++p; *p == '0' || *p == '-'; ++p) (*p == '0' ? conversion.zero_pad : conversion.left) = true;
    for (; *p >= '0' && *p <= '9'; ++p)
      conversion.width = conversion.width * 10 + static_cast<std::size_t>(*p - '0');
    if (*p == 'l') ++p;
    if (*p == '\0') break;
    conversion.letter = *p;
    if (next_arg < count) Put_conversion(out, conversion, args[next_arg++]);
  }
  out.Finish();
}

} // namespace

bool Emit_formatted(const char *format, const FormatArg *args, std::size_t count) {
  if (translating_here && cancel.requested.load(std::memory_order_acquire)) Abort_translation();
  const MessageSink sink = Interface_state().message_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return true;
  char buffer[kMessageBufferSize];
  Format_message(buffer, format, args, count);
  bool delivered = false;
  try {
    sink(buffer);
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
