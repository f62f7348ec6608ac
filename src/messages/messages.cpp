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
// What fits goes in directly; the last byte put matters only once the text
// overflowed, so only the slow path, which every put after an overflow
// takes, keeps it.
class Output {
public:
  explicit Output(char *buffer) : buffer_(buffer), at_(buffer), limit_(buffer + kLimit) {}

  // Any byte but NUL (the fixed texts and the padding hold none).
  void Put(char c) {
    if (at_ < limit_)
      *at_++ = c;
    else
      Put_cut(&c, 1);
  }

  void Put(const char *text, std::size_t size) {
    if (size <= Room()) {
      Copy(at_, text, size);
      at_ += size;
    } else {
      Put_cut(text, size);
    }
  }

  // "%c" of a zero byte: the text ends where it stands.
  void End() {
    ended_ = true;
    limit_ = at_;
  }

  void Pad(std::size_t count, char fill) {
    if (count <= Room()) {
      for (std::size_t i = 0; i < count; ++i) at_[i] = fill;
      at_ += count;
    } else {
      Pad_cut(fill);
    }
  }

  void Finish() {
    if (overflow_ && last_ == '\n') buffer_[kLimit - 1] = '\n';
    *at_ = '\0';
  }

private:
  static constexpr std::size_t kLimit = kMessageBufferSize - 1;

  std::size_t Room() const { return static_cast<std::size_t>(limit_ - at_); }

  // The runs and digits are short: a call of memcpy would cost more.
  static void Copy(char *to, const char *from, std::size_t size) {
    if (size > 16) {
      std::memcpy(to, from, size);
      return;
    }
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  }

  // A put that does not fit: what still fits, then the overflow is noted
  // (unless the text has ended).
  void Put_cut(const char *text, std::size_t size) {
    if (ended_ || size == 0) return;
    const std::size_t kept = Room();
    std::memcpy(at_, text, kept);
    at_ += kept;
    overflow_ = true;
    last_ = text[size - 1];
  }

  void Pad_cut(char fill) {
    if (ended_) return;
    const std::size_t kept = Room();
    std::memset(at_, fill, kept);
    at_ += kept;
    overflow_ = true;
    last_ = fill;
  }

  char *buffer_;
  char *at_;
  char *limit_;
  bool overflow_ = false;
  bool ended_ = false;
  char last_ = '\0';
};

void Put_padded(Output &out, const Piece &conversion, const char *body, std::size_t size) {
  const std::size_t pad = conversion.width > size ? conversion.width - size : 0;
  if (pad == 0) {
    out.Put(body, size);
  } else if (conversion.left) {
    out.Put(body, size);
    out.Pad(pad, ' ');
  } else if (conversion.zero_pad && conversion.letter != 's' && conversion.letter != 'c') {
    // Zeros go between the sign and the digits, as printf puts them.
    if (size > 0 && body[0] == '-') {
      out.Put('-');
      ++body;
      --size;
    }
    out.Pad(pad, '0');
    out.Put(body, size);
  } else {
    out.Pad(pad, ' ');
    out.Put(body, size);
  }
}

// The digits of `value` in base 10, backwards from `end`; returns their start.
char *Decimal_digits(char *end, long value) {
  auto magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    *--end = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--end = '-';
  return end;
}

// The digits of `value` in lower-case base 16, backwards from `end`.
char *Hex_digits(char *end, unsigned long value) {
  do {
    *--end = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  return end;
}

void Put_conversion(Output &out, const Piece &conversion, const FormatArg &arg) {
  // Room for any long, sign included.
  char digits[24];
  char *const end = digits + sizeof digits;
  switch (conversion.letter) {
  case 'd': {
    const char *start = Decimal_digits(end, arg.integer);
    Put_padded(out, conversion, start, static_cast<std::size_t>(end - start));
    return;
  }
  case 'x': {
    const char *start = Hex_digits(end, static_cast<unsigned long>(arg.integer) & 0xFFFFFFFFUL);
    Put_padded(out, conversion, start, static_cast<std::size_t>(end - start));
    return;
  }
  case 'f': {
    // Room for any double in fixed notation with six decimals.
    char fixed[400];
    // Locale-independent, unlike printf: the decimal mark is always a point.
    const auto done = std::to_chars(fixed, fixed + sizeof fixed, arg.real, std::chars_format::fixed, 6);
    Put_padded(out, conversion, fixed, static_cast<std::size_t>(done.ptr - fixed));
    return;
  }
  case 'c': {
    if (arg.integer == 0) { // the text ends here; no padding can follow
      out.End();
      return;
    }
    const char c = static_cast<char>(arg.integer);
    Put_padded(out, conversion, &c, 1);
    return;
  }
  case 's': Put_padded(out, conversion, arg.text.data(), arg.text.size()); return;
  default: return;
  }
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

// Formats a fixed text with `args` into `buffer` (kMessageBufferSize bytes)
// under the cut rule: each literal run is copied whole, each value converted.
void Format_message(char *buffer, const char *bytes, const Piece *pieces, const FormatArg *args,
                    std::size_t count) noexcept {
  Output out(buffer);
  for (std::size_t i = 0; i < count; ++i) {
    out.Put(bytes + pieces[i].begin, pieces[i].size);
    Put_conversion(out, pieces[i], args[i]);
  }
  out.Put(bytes + pieces[count].begin, pieces[count].size);
  out.Finish();
}

} // namespace

bool Emit_formatted(const char *bytes, const Piece *pieces, const FormatArg *args, std::size_t count) {
  // The cancel flag first: the thread-local flag costs a call in a shared
  // library, and is read only when a cancel is pending.
  if (cancel.requested.load(std::memory_order_acquire) && translating_here) Abort_translation();
  const MessageSink sink = Interface_state().message_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return true;
  char buffer[kMessageBufferSize];
  Format_message(buffer, bytes, pieces, args, count);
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
