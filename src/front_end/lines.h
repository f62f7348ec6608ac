// Cutting the source into numbered lines, and the word readers that the
// statement parser uses on one line.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "front_end/model.h"

// The scans compare sixteen bytes at once where the compiler's baseline has
// SSE2 (every x86-64); elsewhere the portable code, which a test holds to the
// same results.
#if defined(__SSE2__) || defined(_M_X64)
#define QUILM_SCAN_SSE2 1
#include <emmintrin.h>
#else
#define QUILM_SCAN_SSE2 0
#endif

namespace quilm {

// Takes the NUL-terminated `source` as the program's text: from here on a
// LineCursor yields its lines.
void Split_lines(const char *source);

namespace detail {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;

// The top bit of every zero byte of `x`. A byte above the lowest zero byte may
// be marked falsely (the borrow runs on), so only the lowest mark counts.
constexpr std::uint64_t Zero_bytes(std::uint64_t x) { return (x - kEachByte) & ~x & (kEachByte << 7); }

// The first byte of [p, end) that is one of `Stops`, or `end`: eight bytes a
// step while eight remain, then byte by byte. The lowest mark of each stop's
// test is true, so the lowest of them all is the first stop. Reads nothing at
// or past `end`: the fallback wherever sixteen bytes cannot be read.
template <char... Stops> const char *Find_stop_portable(const char *p, const char *end) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      const std::uint64_t marks = (Zero_bytes(x ^ (kEachByte * static_cast<unsigned char>(Stops))) | ...);
      if (marks != 0) return p + std::countr_zero(marks) / 8;
    }
  }
  while (p < end && ((*p != Stops) && ...)) ++p;
  return p;
}

#if QUILM_SCAN_SSE2
// Bit i set when byte i of the block is one of `Bytes`.
template <char... Bytes> [[gnu::always_inline]] inline unsigned Match_mask(__m128i block) {
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// Out of line, so that the block loop stays small where it is inlined: only
// the last bytes of the text, or of a line whose reader may not run on, come
// here.
template <char... Stops> [[gnu::noinline]] const char *Find_stop_near_end(const char *p, const char *end) {
  return Find_stop_portable<Stops...>(p, end);
}

// Sixteen bytes a step while sixteen can be read, then the portable code. A
// word is mostly shorter than a block, and the line's end is a mark of its
// own, so the lowest mark is the answer: no byte-wise loop, whose exit the
// word's length would decide.
template <char... Stops>
[[gnu::always_inline]] inline const char *Find_stop_sse2(const char *p, const char *end,
                                                         const char *readable_end) {
  for (; readable_end - p >= 16; p += 16) {
    const unsigned marked = Match_mask<Stops...>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    const auto left = static_cast<std::size_t>(end - p);
    // Bit 16 when the block lies wholly before `end`: then no mark means "go on".
    const unsigned end_mark = 1u << (left < 16 ? left : 16);
    const int at = std::countr_zero(marked | end_mark);
    if (at < 16) return p + at;
  }
  return Find_stop_near_end<Stops...>(p, end);
}
#endif

#if QUILM_SCAN_SSE2
// The same for [p, end) in a line of the program's text, whose carriage
// return is the byte at `end` (a line holds none): the return is one more
// stop, so a block needs no mark of the line's end.
template <char... Stops>
[[gnu::always_inline]] inline const char *Find_stop_in_line_sse2(const char *p, const char *end,
                                                                 const char *readable_end) {
  for (; readable_end - p >= 16; p += 16) {
    const unsigned marked = Match_mask<Stops..., '\r'>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    if (marked != 0) return p + std::countr_zero(marked);
  }
  return Find_stop_near_end<Stops...>(p, end);
}
#endif

// The first byte of [p, end) that is one of `Stops`, or `end`. Bytes up to
// `readable_end` (at or past `end`) may be loaded, never beyond it.
template <char... Stops> const char *Find_stop(const char *p, const char *end, const char *readable_end) {
#if QUILM_SCAN_SSE2
  return Find_stop_sse2<Stops...>(p, end, readable_end);
#else
  (void)readable_end;
  return Find_stop_portable<Stops...>(p, end);
#endif
}

// The carriage returns of the text are marked 64 bytes at a time.
inline constexpr std::ptrdiff_t kWindow = 64;

// Bit i set when byte i of the 64 at `p` is `Byte`, eight bytes a step: a
// byte's top bit of `y` stays clear just when the byte is zero (no carry
// crosses a byte), and one multiplication gathers the eight top bits.
template <char Byte> std::uint64_t Byte_marks_portable(const char *p) {
  std::uint64_t marks = 0;
  for (int step = 0; step < 8; ++step) {
    std::uint64_t eight = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t x;
      std::memcpy(&x, p + 8 * step, 8);
      constexpr std::uint64_t kLow7 = kEachByte * 0x7F;
      const std::uint64_t y = x ^ (kEachByte * static_cast<unsigned char>(Byte));
      const std::uint64_t zero = ~(((y & kLow7) + kLow7) | y) & (kEachByte << 7);
      eight = ((zero >> 7) * 0x0102040810204080ULL) >> 56;
    } else {
      for (int i = 0; i < 8; ++i) eight |= std::uint64_t{p[8 * step + i] == Byte} << i;
    }
    marks |= eight << (8 * step);
  }
  return marks;
}

// The same for the fewer than 64 bytes of [p, end), byte by byte.
template <char Byte> [[gnu::noinline]] std::uint64_t Byte_marks_before(const char *p, const char *end) {
  std::uint64_t marks = 0;
  for (int i = 0; p + i < end; ++i) marks |= std::uint64_t{p[i] == Byte} << i;
  return marks;
}

#if QUILM_SCAN_SSE2
// The same, sixteen bytes a compare.
template <char Byte> [[gnu::always_inline]] inline std::uint64_t Byte_marks_sse2(const char *p) {
  const auto marks = [p](int block) {
    return std::uint64_t{
        Match_mask<Byte>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * block)))};
  };
  return marks(0) | marks(1) << 16 | marks(2) << 32 | marks(3) << 48;
}
#endif

template <char Byte> std::uint64_t Byte_marks(const char *p) {
#if QUILM_SCAN_SSE2
  return Byte_marks_sse2<Byte>(p);
#else
  return Byte_marks_portable<Byte>(p);
#endif
}

// Find_stop where the byte at `end` is a carriage return, the first at or
// after `p`: the end of a line of the program's text.
template <char... Stops>
const char *Find_stop_in_line(const char *p, const char *end, const char *readable_end) {
#if QUILM_SCAN_SSE2
  return Find_stop_in_line_sse2<Stops...>(p, end, readable_end);
#else
  (void)readable_end;
  return Find_stop_portable<Stops...>(p, end);
#endif
}

} // namespace detail

// Walks the lines of the program's text in order: one line per carriage
// return; the bytes behind the last carriage return form no line.
class LineCursor {
public:
  explicit LineCursor(const SourceLines &lines)
      : at_(lines.begin), end_(lines.end), window_(lines.begin), scanned_(lines.begin) {}
  // The next line, or false past the last one. Inline: the parser's loop
  // keeps the line in registers.
  bool Next(SourceLine &line) {
    while (returns_ == 0) {
      if (scanned_ == end_) return false; // an unterminated last line is dropped
      Scan_window();
    }
    // Each carriage return ends a line. Taken from the marks of a window, a
    // line's end waits on no search of the line before it.
    const char *const ending = window_ + std::countr_zero(returns_);
    returns_ &= returns_ - 1;
    // Blanks and line feeds before a line's first other byte are not part of
    // it. A code line begins with the line feed of a CR LF and an indentation
    // of four blanks: those five bytes are taken in one compare first, once
    // (the byte loop takes whatever blanks and line feeds follow, so a second
    // compare would only fail, at every code line). The tests exit by
    // branches the lines predict, never by a value computed from the bytes,
    // so the line's start is known without waiting for them.
    const char *p = at_;
    if (end_ - p >= 5 && std::memcmp(p, "\n    ", 5) == 0) p += 5;
    while (*p == ' ' || *p == '\n') ++p;
    line = {{p, static_cast<std::size_t>(ending - p)}, static_cast<std::int32_t>(number_++)};
    at_ = ending + 1;
    return true;
  }

private:
  void Scan_window() {
    window_ = scanned_;
    if (end_ - scanned_ >= detail::kWindow) {
      returns_ = detail::Byte_marks<'\r'>(scanned_);
      scanned_ += detail::kWindow;
    } else {
      returns_ = detail::Byte_marks_before<'\r'>(scanned_, end_);
      scanned_ = end_;
    }
  }

  const char *at_;            // where the next line's leading blanks begin
  const char *end_;           // the NUL that ends the text
  const char *window_;        // the bytes that returns_ marks, from here
  const char *scanned_;       // past the last window
  std::uint64_t returns_ = 0; // the window's carriage returns not yet taken
  // Counted without overflow: past 2^31 lines the numbers wrap, as 32 bits do.
  std::uint32_t number_ = 0;
};

// A reading position in one line's text. A word that ends at the end of the
// line leaves the position one past the end (length + 1); reading there meets
// the end of the line again, so every further word is empty.
struct LineReader {
  std::string_view text;
  std::size_t position = 0;
  // How far the bytes behind `text` may be loaded by the word scans: the end
  // of the program's text for a line of it, which its carriage return ends
  // (the scans then stop at that return); null for the line's end.
  const char *readable_end = nullptr;
};

struct StatementWord {
  std::string_view text;
  bool ended_by_colon = false;
};

// The readers are inline: the parser calls them for every line.
namespace detail {

// Reads from the position up to (not including) one of `Stops` or the end of
// the line, and leaves the position just past the byte that ended the word.
template <char... Stops> std::string_view Read_until(LineReader &reader, char &ended_by) {
  const std::string_view text = reader.text;
  if (reader.position >= text.size()) {
    reader.position = text.size() + 1;
    ended_by = '\0';
    return {text.data() + text.size(), 0}; // empty, at the end of the line
  }
  const char *const line_end = text.data() + text.size();
  const char *const from = text.data() + reader.position;
  const char *stop;
  if (reader.readable_end != nullptr) {
    stop = Find_stop_in_line<Stops...>(from, line_end, reader.readable_end);
    // The byte at the line's end is its carriage return, which is no stop:
    // the byte is read as it is, with no branch on where the word ended
    // (about every fifth code line ends with its mnemonic).
    ended_by = *stop == '\r' ? '\0' : *stop;
  } else {
    stop = Find_stop<Stops...>(from, line_end, line_end);
    ended_by = stop != line_end ? *stop : '\0';
  }
  const auto end = static_cast<std::size_t>(stop - text.data());
  const std::string_view word(text.data() + reader.position, end - reader.position);
  reader.position = end + 1;
  return word;
}

} // namespace detail

// The position is counted in a local: a store to the reader at each blank
// would wait on the byte loads, which may alias it.
inline void Skip_blanks(LineReader &reader) {
  const char *const text = reader.text.data();
  const std::size_t size = reader.text.size();
  std::size_t at = reader.position;
  while (at < size && text[at] == ' ') ++at;
  reader.position = at;
}

inline bool At_line_end(const LineReader &reader) { return reader.position >= reader.text.size(); }

// Up to a blank, a colon or the end of the line; skips nothing first.
inline StatementWord Read_statement_word(LineReader &reader) {
  char ended_by = '\0';
  const std::string_view word = detail::Read_until<' ', ':'>(reader, ended_by);
  return {word, ended_by == ':'};
}

// Read_statement_word for a line of the program's text (a reader with a
// `readable_end`) at a position up to its end: the scan stops at the line's
// carriage return at the latest, so an empty line needs no test of its own.
inline StatementWord Read_statement_word_in_text(LineReader &reader) {
  const std::string_view text = reader.text;
  const char *const from = text.data() + reader.position;
  const char *const stop =
      detail::Find_stop_in_line<' ', ':'>(from, text.data() + text.size(), reader.readable_end);
  reader.position = static_cast<std::size_t>(stop - text.data()) + 1;
  return {{from, static_cast<std::size_t>(stop - from)}, *stop == ':'};
}

// Skips blanks; up to a blank, a comma or the end of the line.
inline std::string_view Read_list_name(LineReader &reader, bool &ended_by_line_end) {
  Skip_blanks(reader);
  char ended_by = '\0';
  const std::string_view word = detail::Read_until<' ', ','>(reader, ended_by);
  ended_by_line_end = ended_by == '\0';
  return word;
}

// Skips blanks; up to a blank or the end of the line.
inline std::string_view Read_word(LineReader &reader) {
  Skip_blanks(reader);
  char ended_by = '\0';
  return detail::Read_until<' '>(reader, ended_by);
}

// Read_word for a line of the program's text (a reader with a
// `readable_end`), with no branch on whether the word is empty: from a
// position at or past the line's end it gives the empty word there. The
// blanks end at the line's carriage return at the latest.
inline std::string_view Read_word_in_text(LineReader &reader) {
  const std::string_view text = reader.text;
  const char *p = text.data() + (reader.position < text.size() ? reader.position : text.size());
  while (*p == ' ') ++p;
  const char *const stop = detail::Find_stop_in_line<' '>(p, text.data() + text.size(), reader.readable_end);
  reader.position = static_cast<std::size_t>(stop - text.data()) + 1;
  return {p, static_cast<std::size_t>(stop - p)};
}

// Skips blanks; up to the end of the line, which the reader knows: nothing is
// scanned for it.
inline std::string_view Read_rest(LineReader &reader) {
  Skip_blanks(reader);
  const std::string_view text = reader.text;
  const std::size_t from = reader.position < text.size() ? reader.position : text.size();
  reader.position = text.size() + 1;
  return {text.data() + from, text.size() - from};
}

// Latin a-z to A-Z; every other byte stays.
inline char Folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Latin a-z to A-Z in place; every other byte stays.
inline void Fold_case(std::string &word) {
  for (char &c : word) c = Folded(c);
}

// A copy of `word` with a-z folded, for the messages that show a statement
// word as it was looked up.
inline std::string Folded_copy(std::string_view word) {
  std::string folded(word);
  Fold_case(folded);
  return folded;
}

} // namespace quilm
