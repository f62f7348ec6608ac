// Formatting one fixed text into the message buffer: the literal runs and
// the conversions that the text's pieces describe, each value converted by
// its declared type, under the cut rule.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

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

// A text of up to this many bytes may be copied in one move of this size
// (see WideArea), and a number's digits are stored as one word: the stores
// may run past what they keep, so a buffer that a message is formatted into
// has this room behind the cut.
inline constexpr std::size_t kWideMove = 32;
inline constexpr std::size_t kFormatBufferSize = kMessageBufferSize + kWideMove;

// A block of memory that the library knows it may read, [begin, end): a text
// that starts in it with at least kWideMove bytes of the block from its first
// byte is copied in one wide move, whose length no branch depends on. The
// empty area (the default) holds no text, and a formatting that knows its
// area is empty keeps no wide move at all.
class WideArea {
public:
  constexpr WideArea() = default;
  WideArea(const char *begin, const char *end) {
    const auto size = static_cast<std::size_t>(end - begin);
    if (size < kWideMove) return;
    begin_ = reinterpret_cast<std::uintptr_t>(begin);
    starts_ = size - kWideMove + 1;
  }

  // Whether the kWideMove bytes from `text` lie in the block: one
  // comparison, as a text before the block wraps round to a large offset.
  bool Holds(const char *text) const { return reinterpret_cast<std::uintptr_t>(text) - begin_ < starts_; }

private:
  std::uintptr_t begin_ = 0;
  std::uintptr_t starts_ = 0; // how many first bytes of a wide move lie in the block
};

// A text of a block padded behind its last text (the mnemonics of the
// dumps): the kWideMove bytes from its first byte can always be read.
struct PaddedText {
  std::string_view text;
};

// kWideMove bytes from `from` to `to` (apart: a text is never moved into
// itself).
inline void Move_wide(char *to, const char *from) { std::memcpy(to, from, kWideMove); }

// Collects one message under the cut rule: at most 199 bytes; when the cut
// text would lose its final line end, the last kept byte becomes that line end.
// What fits goes in directly; the last byte put matters only once the text
// overflowed, so only the slow path, which every put after an overflow
// takes, keeps it. The buffer holds kFormatBufferSize bytes: wide stores
// may reach past the cut. `Checked` false is the same formatting of a
// message that cannot reach the cut (its longest text is shorter, see
// Format_message): no put is measured against the room left, so nothing of
// the output leaves the registers.
template <bool Checked> class BasicOutput {
public:
  explicit BasicOutput(char *buffer, WideArea area = {})
      : buffer_(buffer), at_(buffer), limit_(buffer + kLimit), area_(area) {}

  // Any byte but NUL (the fixed texts and the padding hold none).
  void Put(char c) {
    if (Fits(1))
      *at_++ = c;
    else
      Put_cut(&c, 1);
  }

  // Runs, digits and texts: most are short, and only long ones are worth a
  // call of memcpy.
  void Put(const char *text, std::size_t size) {
    if (Fits(size)) {
      if (size > 16)
        std::memcpy(at_, text, size);
      else
        Copy_short(at_, text, size);
      at_ += size;
    } else {
      Put_cut(text, size);
    }
  }

  // A value's text: when it is short and lies in the wide area, one wide
  // move, whose length no branch depends on.
  void Put_text(const char *text, std::size_t size) { Put_text_if_wide(text, size, area_.Holds(text)); }

  // A text of a padded block: a wide move wherever it lies.
  void Put_padded_text(const char *text, std::size_t size) { Put_text_if_wide(text, size, true); }

  // Up to eight bytes held in a word in their order in memory; the word is
  // stored whole.
  void Put_word(std::uint64_t word, std::size_t size) {
    if (Fits(size)) {
      std::memcpy(at_, &word, sizeof word);
      at_ += size;
    } else {
      char bytes[sizeof word];
      std::memcpy(bytes, &word, sizeof word);
      Put_cut(bytes, size);
    }
  }

  // Digits of an integer: at most 20 bytes, never worth a call of memcpy.
  void Put_short(const char *text, std::size_t size) {
    if (Fits(size)) {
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
    if (Fits(count)) {
      Make_digits(at_ + count, magnitude);
      at_ += count;
    } else {
      char digits[24];
      Make_digits(digits + count, magnitude);
      Put_cut(digits, count);
    }
  }

  // "%c" of a zero byte: the text ends where it stands. Only a checked
  // output can end early.
  void End() {
    static_assert(Checked);
    ended_ = true;
    limit_ = at_;
  }

  // A short padding (a width's few blanks) is one word of the fill, stored
  // whole: the buffer has room behind the cut.
  void Pad(std::size_t count, char fill) {
    if (Fits(count)) {
      if (count <= sizeof(std::uint64_t)) {
        const std::uint64_t word = 0x0101010101010101ULL * static_cast<unsigned char>(fill);
        std::memcpy(at_, &word, sizeof word);
      } else {
        for (std::size_t i = 0; i < count; ++i) at_[i] = fill;
      }
      at_ += count;
    } else {
      Pad_cut(fill);
    }
  }

  void Finish() {
    if constexpr (Checked)
      if (overflow_ && last_ == '\n') buffer_[kLimit - 1] = '\n';
    *at_ = '\0';
  }

private:
  static constexpr std::size_t kLimit = kMessageBufferSize - 1;

  std::size_t Room() const { return static_cast<std::size_t>(limit_ - at_); }
  bool Fits(std::size_t size) const {
    if constexpr (Checked)
      return size <= Room();
    else
      return true;
  }

  // `readable`: the kWideMove bytes from `text` may be loaded.
  void Put_text_if_wide(const char *text, std::size_t size, bool readable) {
    if (size - 1 < kWideMove && Fits(size) && readable) {
      Move_wide(at_, text);
      at_ += size;
    } else {
      Put(text, size);
    }
  }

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
    if (!Checked || ended_ || size == 0) return;
    for (const char *from = text; at_ < limit_; ++at_, ++from) *at_ = *from;
    overflow_ = true;
    last_ = text[size - 1];
  }

  [[gnu::noinline]] void Pad_cut(char fill) {
    if (!Checked || ended_) return;
    for (; at_ < limit_; ++at_) *at_ = fill;
    overflow_ = true;
    last_ = fill;
  }

  char *buffer_;
  char *at_;
  char *limit_;
  WideArea area_;
  bool overflow_ = false;
  bool ended_ = false;
  char last_ = '\0';
};

using Output = BasicOutput<true>;

// What a conversion puts: the digits of an integer or of a real (both
// zero-padded between the sign and the digits, as printf pads them), one
// byte, or a text.
enum class Body : unsigned char { Integer, Real, Byte, Text, PaddedText };

// `body` padded to the conversion's width. The body is put in one place, so
// that the whole stays inline in the formatting of each message.
template <class Out>
inline void Put_padded(Out &out, const Piece &conversion, const char *body, std::size_t size, Body kind) {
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
  else if (kind == Body::Text)
    out.Put_text(body, size);
  else if (kind == Body::PaddedText)
    out.Put_padded_text(body, size);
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

// The sign and `digits` digits, which `put_digits` puts, padded as printf
// pads them: zeros between the sign and the digits, blanks before the sign
// or after the digits.
template <class Out, class PutDigits>
[[gnu::always_inline]] inline void Put_decimal(Out &out, const Piece &conversion, bool negative,
                                               std::size_t digits, PutDigits put_digits) {
  const std::size_t size = digits + (negative ? 1 : 0);
  const std::size_t pad = conversion.width > size ? conversion.width - size : 0;
  if (pad != 0 && !conversion.left && !conversion.zero_pad) out.Pad(pad, ' ');
  if (negative) out.Put('-');
  if (pad != 0 && !conversion.left && conversion.zero_pad) out.Pad(pad, '0');
  put_digits();
  if (pad != 0 && conversion.left) out.Pad(pad, ' ');
}

// One conversion of each declared type; the type fixes the letter ("%d" and
// "%ld" for int and long, "%x" for unsigned, "%c", "%s", "%f").
template <class Out> inline void Put_value(Out &out, const Piece &conversion, long value) {
  const bool negative = value < 0;
  const auto magnitude =
      negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  const std::size_t digits = Decimal_digit_count(magnitude);
  Put_decimal(out, conversion, negative, digits, [&] { out.Put_digits(magnitude, digits); });
}

template <class Out> inline void Put_value(Out &out, const Piece &conversion, int value) {
  Put_value(out, conversion, static_cast<long>(value));
}

template <class Out> inline void Put_value(Out &out, const Piece &conversion, unsigned value) {
  char digits[8];
  char *const end = digits + sizeof digits;
  const char *start = Hex_digits(end, value);
  Put_padded(out, conversion, start, static_cast<std::size_t>(end - start), Body::Integer);
}

template <class Out> inline void Put_value(Out &out, const Piece &conversion, char value) {
  if (value == 0) { // the text ends here; no padding can follow
    out.End();
    return;
  }
  Put_padded(out, conversion, &value, 1, Body::Byte);
}

template <class Out> inline void Put_value(Out &out, const Piece &conversion, std::string_view value) {
  Put_padded(out, conversion, value.data(), value.size(), Body::Text);
}

template <class Out> inline void Put_value(Out &out, const Piece &conversion, PaddedText value) {
  Put_padded(out, conversion, value.text.data(), value.text.size(), Body::PaddedText);
}

// "%f": six decimals, a point whatever the locale. Its text can reach the
// cut, so only a checked output takes it.
void Put_value(Output &out, const Piece &conversion, double value);
template <class Out> void Put_value(Out &out, const Piece &conversion, double value) = delete;

// The decimal text of a number that moves on by small steps, as the line
// numbers of a dump do: a step is added to the digits held (a carry ripples
// through the nines) rather than all of them divided out again. The digits of
// 0 to 99999999 fit one word; any other number is converted as a long.
class SteppedDecimal {
public:
  // Moves to `value`: by a step of 1 to 9 on the digits held, else anew.
  // Nothing held, the next power is below every value.
  void Move_to(long value) {
    const std::uint64_t step = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(value_);
    value_ = value;
    if (step - 1 < 9 && value < next_power_)
      Step(step);
    else
      *this = Rebuilt(value);
  }

  long Value() const { return value_; }
  bool Held() const { return size_ != 0; }
  // The digits in their order in memory, first digit first; Size() of them.
  std::uint64_t Digits() const {
    const std::uint64_t characters = biased_ - to_character_;
    if constexpr (std::endian::native == std::endian::little)
      return Reversed_bytes(characters) >> unused_bits_;
    else
      return characters << unused_bits_;
  }
  std::size_t Size() const { return size_; }

private:
  static constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
  // Each digit d is held as the byte d + 0xF6 of `biased_`, the units in its
  // lowest byte: a nine plus one carries into the next digit by itself.
  static constexpr std::uint64_t kBias = 0xF6;
  // A held digit's byte minus this is its character ('0' is 0x30).
  static constexpr std::uint64_t kToCharacter = kBias - 0x30;
  static constexpr long kLargest = 99999999;
  static constexpr long kNothingHeld = LONG_MIN;

  // What the number's size alone decides is made once, by Rebuilt: a step
  // is an addition, the carries' repair, and a subtraction, a byte swap and
  // a shift where the digits are put.
  void Step(std::uint64_t step) {
    std::uint64_t next = biased_ + step;
    // A digit that carried reads 0 to 8 now: its top bit is clear, where
    // every held digit's is set; the bias puts it back. The number is below
    // the next power of ten, so no carry leaves its top digit.
    const std::uint64_t carried = ~next & top_bits_;
    next += (carried >> 7) * kBias;
    biased_ = next;
  }

  // Out of line, and by value: the number's address is never handed to a
  // call, so a dump's loop keeps it in registers across its sink's calls.
  [[gnu::noinline]] static SteppedDecimal Rebuilt(long value) {
    SteppedDecimal made;
    made.value_ = value;
    if (value < 0 || value > kLargest) return made;
    made.next_power_ = 1;
    auto rest = static_cast<std::uint64_t>(value);
    do {
      made.biased_ |= (kBias + rest % 10) << (8 * made.size_);
      rest /= 10;
      ++made.size_;
      made.next_power_ *= 10;
    } while (rest != 0);
    const std::uint64_t used =
        made.size_ == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * made.size_)) - 1;
    made.top_bits_ = used & (kEachByte << 7);
    made.to_character_ = used & (kEachByte * kToCharacter);
    made.unused_bits_ = static_cast<unsigned>(64 - 8 * made.size_);
    return made;
  }

  static std::uint64_t Reversed_bytes(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(word);
#else
    std::uint64_t reversed = 0;
    for (int i = 0; i < 8; ++i, word >>= 8) reversed = reversed << 8 | (word & 0xFF);
    return reversed;
#endif
  }

  long value_ = -1;
  long next_power_ = kNothingHeld;
  std::uint64_t biased_ = 0;
  std::uint64_t top_bits_ = 0;     // the top bit of each digit's byte in biased_
  std::uint64_t to_character_ = 0; // kToCharacter in each digit's byte
  std::size_t size_ = 0;
  unsigned unused_bits_ = 0; // of the word, above the digits
};

template <class Out>
[[gnu::always_inline]] inline void Put_value(Out &out, const Piece &conversion, const SteppedDecimal &value) {
  if (!value.Held()) {
    Put_value(out, conversion, value.Value());
    return;
  }
  Put_decimal(out, conversion, false, value.Size(), [&] { out.Put_word(value.Digits(), value.Size()); });
}

// Which values stand for a declared argument type: the type itself, a
// SteppedDecimal for an int or a long, and a PaddedText for a text.
template <class Value, class Declared>
inline constexpr bool kShows = std::is_same_v<Value, Declared> ||
                               (std::is_same_v<Value, SteppedDecimal> &&
                                (std::is_same_v<Declared, int> || std::is_same_v<Declared, long>)) ||
                               (std::is_same_v<Value, PaddedText> && std::is_same_v<Declared, Text>);

// The longest text that a value of this type gives on the unchecked way:
// a text is taken there only when it is at most kWideMove bytes; a byte
// (which may end the text) and a real (hundreds of digits) are never.
template <class Value> consteval std::size_t Longest_unchecked_value() {
  if constexpr (std::is_same_v<Value, std::string_view> || std::is_same_v<Value, PaddedText>)
    return kWideMove;
  else if constexpr (std::is_same_v<Value, unsigned>)
    return 2 * sizeof(unsigned);
  else if constexpr (std::is_same_v<Value, int>)
    return 11; // "-2147483648"
  else if constexpr (std::is_same_v<Value, long> || std::is_same_v<Value, SteppedDecimal>)
    return 20; // "-9223372036854775808"
  else
    return 0;
}

template <class Value> inline constexpr bool kUncheckable = Longest_unchecked_value<Value>() != 0;

// Whether this value stays within its longest unchecked text.
template <class Value> bool Short_value(const Value &value) {
  if constexpr (std::is_same_v<Value, std::string_view>)
    return value.size() <= kWideMove;
  else if constexpr (std::is_same_v<Value, PaddedText>)
    return value.text.size() <= kWideMove;
  else
    return true;
}

template <bool Checked, std::size_t N, class... Declared, class... Values>
[[gnu::always_inline]] inline void
Format_into(char *buffer, WideArea area, const Message<N, Declared...> &message, const Values &...values) {
  BasicOutput<Checked> out(buffer, area);
  std::size_t piece = 0;
  const auto put_run = [&] {
    out.Put(message.bytes + message.pieces[piece].begin, message.pieces[piece].size);
  };
  ((put_run(), Put_value(out, message.pieces[piece], values), ++piece), ...);
  put_run();
  out.Finish();
}

// Formats `message` with `values` into `buffer` (kFormatBufferSize bytes);
// texts that lie in `area` may be copied in wide moves. A message whose
// longest text for these values stays before the cut (its runs, and each
// conversion at its width or its value's longest) is formatted unchecked:
// the same bytes with no measuring. Where the message is a constant, as in
// the dumps, only the values' sizes are left to test.
template <std::size_t N, class... Declared, class... Values>
requires(sizeof...(Values) == sizeof...(Declared) && (kShows<Values, Declared> && ...))
    [[gnu::always_inline]] inline void Format_message(char *buffer, WideArea area,
                                                      const Message<N, Declared...> &message,
                                                      const Values &...values) {
  if constexpr ((kUncheckable<Values> && ...)) {
    std::size_t longest = 0;
    for (const Piece &piece : message.pieces) longest += piece.size;
    std::size_t piece = 0;
    ((longest += std::max<std::size_t>(message.pieces[piece++].width, Longest_unchecked_value<Values>())),
     ...);
    if (longest < kMessageBufferSize && (Short_value(values) && ...)) {
      Format_into<false>(buffer, area, message, values...);
      return;
    }
  }
  Format_into<true>(buffer, area, message, values...);
}

// The same with no wide area, and always measured (the messages of
// Emit_message): every text takes the ordinary copy.
template <std::size_t N, class... Declared, class... Values>
requires(sizeof...(Values) == sizeof...(Declared) && (kShows<Values, Declared> && ...)) void Format_message(
    char *buffer, const Message<N, Declared...> &message, const Values &...values) {
  Format_into<true>(buffer, WideArea{}, message, values...);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace quilm::detail
