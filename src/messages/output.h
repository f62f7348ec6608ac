// Formatting one fixed text into the message buffer: the literal runs and
// the conversions that the text's pieces describe, each value converted by
// its declared type, under the cut rule.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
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

  // The `count` decimal digits of `magnitude`, made where they go: made in
  // a buffer of their own and copied, the copy's wide reads would wait for
  // the byte writes that made them.
  void Put_digits(unsigned long magnitude, std::size_t count) {
    if (count <= Room()) {
      Make_digits(at_ + count, magnitude);
      at_ += count;
    } else {
      char digits[24];
      Make_digits(digits + count, magnitude);
      Put_cut(digits, count);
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

  // The digits of `magnitude`, backwards from `end`: two at a time, so that
  // a line number's chain of divisions is half as long.
  static void Make_digits(char *end, unsigned long magnitude) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (magnitude >= 100) {
      const auto pair = static_cast<std::size_t>(magnitude % 100) * 2;
      magnitude /= 100;
      end -= 2;
      end[0] = kPairs[pair];
      end[1] = kPairs[pair + 1];
    }
    if (magnitude >= 10) {
      const auto pair = static_cast<std::size_t>(magnitude) * 2;
      end[-2] = kPairs[pair];
      end[-1] = kPairs[pair + 1];
    } else {
      end[-1] = static_cast<char>('0' + magnitude);
    }
  }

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

// How many decimal digits `magnitude` has: its bit width gives the power of
// ten below it, or the one above, and one comparison tells which.
inline std::size_t Decimal_digit_count(std::uint64_t magnitude) {
  static constexpr std::uint64_t kPowers[] = {1,
                                              10,
                                              100,
                                              1000,
                                              10000,
                                              100000,
                                              1000000,
                                              10000000,
                                              100000000,
                                              1000000000,
                                              10000000000,
                                              100000000000,
                                              1000000000000,
                                              10000000000000,
                                              100000000000000,
                                              1000000000000000,
                                              10000000000000000,
                                              100000000000000000,
                                              1000000000000000000,
                                              10000000000000000000U};
  const auto width = static_cast<std::size_t>(std::bit_width(magnitude | 1));
  const std::size_t guess = width * 1233 >> 12; // about width times log10(2)
  return guess + 1 - ((magnitude | 1) < kPowers[guess] ? 1 : 0);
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
// The sign and digits padded as printf pads them: zeros between the sign and
// the digits, blanks before the sign or after the digits.
inline void Put_value(Output &out, const Piece &conversion, long value) {
  const bool negative = value < 0;
  const auto magnitude =
      negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  const std::size_t digits = Decimal_digit_count(magnitude);
  const std::size_t size = digits + (negative ? 1 : 0);
  const std::size_t pad = conversion.width > size ? conversion.width - size : 0;
  if (pad != 0 && !conversion.left && !conversion.zero_pad) out.Pad(pad, ' ');
  if (negative) out.Put('-');
  if (pad != 0 && !conversion.left && conversion.zero_pad) out.Pad(pad, '0');
  out.Put_digits(magnitude, digits);
  if (pad != 0 && conversion.left) out.Pad(pad, ' ');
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
