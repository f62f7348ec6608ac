// Formatting one fixed text into the message buffer: the literal runs and
// the conversions that the text's pieces describe, each value converted by
// its declared type, under the cut rule.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "messages/texts.h"

namespace quilm::detail {

// GCC 12 warns of copies beyond the digits of a byte on paths that its own
// range of the size rules out (a byte has at most two hex digits).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

// Every message fits this buffer with its NUL; a longer text is cut to 199
// bytes, keeping its final line end.
inline constexpr std::size_t kMessageBufferSize = 200;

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

  // Runs, digits and texts: most are short, and only long ones are worth a
  // call of memcpy.
  void Put(const char *text, std::size_t size) {
    if (size <= Room()) {
      if (size > 16)
        std::memcpy(at_, text, size);
      else
        Copy_short(at_, text, size);
      at_ += size;
    } else {
      Put_cut(text, size);
    }
  }

  // Digits of an integer: at most 20 bytes, never worth a call of memcpy.
  void Put_short(const char *text, std::size_t size) {
    if (size <= Room()) {
      if (size <= 16)
        Copy_short(at_, text, size);
      else
        for (std::size_t i = 0; i < size; ++i) at_[i] = text[i];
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

  // Up to 16 bytes in two overlapping moves of a fixed size, or bytes.
  static void Copy_short(char *to, const char *from, std::size_t size) {
    if (size >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size > 0) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  }

  // A put that does not fit: what still fits, then the overflow is noted
  // (unless the text has ended). Rare, so kept out of line.
  [[gnu::noinline]] void Put_cut(const char *text, std::size_t size) {
    if (ended_ || size == 0) return;
    for (const char *from = text; at_ < limit_; ++at_, ++from) *at_ = *from;
    overflow_ = true;
    last_ = text[size - 1];
  }

  [[gnu::noinline]] void Pad_cut(char fill) {
    if (ended_) return;
    for (; at_ < limit_; ++at_) *at_ = fill;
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

// What a conversion puts: the digits of an integer or of a real (both
// zero-padded between the sign and the digits, as printf pads them), one
// byte, or a text.
enum class Body : unsigned char { Integer, Real, Byte, Text };

// `body` padded to the conversion's width. The body is put in one place, so
// that the whole stays inline in the formatting of each message.
inline void Put_padded(Output &out, const Piece &conversion, const char *body, std::size_t size, Body kind) {
  const std::size_t pad = conversion.width > size ? conversion.width - size : 0;
  if (pad != 0 && !conversion.left) {
    if (conversion.zero_pad && (kind == Body::Integer || kind == Body::Real)) {
      if (size > 0 && body[0] == '-') {
        out.Put('-');
        ++body;
        --size;
      }
      out.Pad(pad, '0');
    } else {
      out.Pad(pad, ' ');
    }
  }
  if (kind == Body::Byte)
    out.Put(body[0]);
  else if (kind == Body::Integer)
    out.Put_short(body, size);
  else
    out.Put(body, size);
  if (pad != 0 && conversion.left) out.Pad(pad, ' ');
}

// The digits of `value` in base 10, backwards from `end`; returns their start.
inline char *Decimal_digits(char *end, long value) {
  auto magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    *--end = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--end = '-';
  return end;
}

// The digits of `value` in lower-case base 16, backwards from `end`.
inline char *Hex_digits(char *end, unsigned long value) {
  do {
    *--end = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  return end;
}

// One conversion of each declared type; the type fixes the letter ("%d" and
// "%ld" for int and long, "%x" for unsigned, "%c", "%s", "%f").
inline void Put_value(Output &out, const Piece &conversion, long value) {
  char digits[24]; // any long, sign included
  char *const end = digits + sizeof digits;
  const char *start = Decimal_digits(end, value);
  Put_padded(out, conversion, start, static_cast<std::size_t>(end - start), Body::Integer);
}

inline void Put_value(Output &out, const Piece &conversion, int value) {
  Put_value(out, conversion, static_cast<long>(value));
}

inline void Put_value(Output &out, const Piece &conversion, unsigned value) {
  char digits[8];
  char *const end = digits + sizeof digits;
  const char *start = Hex_digits(end, value);
  Put_padded(out, conversion, start, static_cast<std::size_t>(end - start), Body::Integer);
}

inline void Put_value(Output &out, const Piece &conversion, char value) {
  if (value == 0) { // the text ends here; no padding can follow
    out.End();
    return;
  }
  Put_padded(out, conversion, &value, 1, Body::Byte);
}

inline void Put_value(Output &out, const Piece &conversion, std::string_view value) {
  Put_padded(out, conversion, value.data(), value.size(), Body::Text);
}

// "%f": six decimals, a point whatever the locale.
void Put_value(Output &out, const Piece &conversion, double value);

// Formats `message` with `values` into `buffer` (kMessageBufferSize bytes).
template <std::size_t N, class... Declared>
void Format_message(char *buffer, const Message<N, Declared...> &message, const Declared &...values) {
  Output out(buffer);
  std::size_t piece = 0;
  const auto put_run = [&] {
    out.Put(message.bytes + message.pieces[piece].begin, message.pieces[piece].size);
  };
  ((put_run(), Put_value(out, message.pieces[piece], values), ++piece), ...);
  put_run();
  out.Finish();
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace quilm::detail
