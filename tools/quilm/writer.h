// The command's output: Windows-1251 converted to UTF-8 through one table,
// collected in a buffered writer that writes in large pieces.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <string_view>
#include <unistd.h>

// The dumps' ASCII is copied 32 bytes a step where the compiler's baseline
// has SSE2 (every x86-64); elsewhere eight bytes a step, which a test holds
// to the same results.
#if defined(__SSE2__) || defined(_M_X64)
#define QUILM_CLI_SSE2 1
#include <emmintrin.h>
#else
#define QUILM_CLI_SSE2 0
#endif

namespace quilm::cli {

// What one Windows-1251 byte becomes: up to four bytes (UTF-8 takes at most
// three, an escape \xNN four), copied whole and cut to `size`.
struct Utf8Of {
  char bytes[4];
  unsigned char size;
};

struct Utf8Tables {
  Utf8Of plain[256];   // UTF-8; a byte without a character passes as it is
  Utf8Of escaped[256]; // the same, but control bytes other than the line end as \xNN
};

inline bool Is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == 0x98; }

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

inline const Utf8Tables &Conversion() {
  static const auto tables = [] {
    auto made = std::make_unique<Utf8Tables>();
    const iconv_t to_utf8 = iconv_open("UTF-8", "CP1251");
    for (unsigned value = 0; value < 256; ++value) {
      Utf8Of &row = made->plain[value];
      row = {{static_cast<char>(value), 0, 0, 0}, 1};
      if (value >= 0x80 && to_utf8 != reinterpret_cast<iconv_t>(-1)) {
        char in_byte = static_cast<char>(value);
        char *in = &in_byte;
        std::size_t in_left = 1;
        char out[4];
        char *at = out;
        std::size_t out_left = sizeof out;
        if (iconv(to_utf8, &in, &in_left, &at, &out_left) != static_cast<std::size_t>(-1)) {
          row.size = static_cast<unsigned char>(at - out);
          std::memcpy(row.bytes, out, row.size);
        }
      }
      made->escaped[value] = row;
      if (Is_control(static_cast<unsigned char>(value)) && value != '\n')
        made->escaped[value] = {{'\\', 'x', kHexDigits[value >> 4], kHexDigits[value & 15]}, 4};
    }
    if (to_utf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(to_utf8);
    return made;
  }();
  return *tables;
}

// ---- The ASCII at the start of a text, copied as it is (ASCII is its own
// UTF-8) in wide steps: each step loads `Step` bytes and stores them whole at
// `out`, keeping those before the text's zero byte or its first byte from
// 0x80 up. A step loads past the text's end only within the page of its
// first byte, so never where nothing is mapped, and stores only while `out`
// is at most `last_out`. Returns where the copy stopped: at the zero byte, at
// the first byte from 0x80 up, or where a step could not be taken; `out` is
// moved past what was kept. The sanitizers would take the loads past the
// end for an overflow or a race.

#if defined(__GNUC__) || defined(__clang__)
#define QUILM_CLI_LOADS_PAST_END __attribute__((no_sanitize("address", "thread")))
#else
#define QUILM_CLI_LOADS_PAST_END
#endif

template <std::size_t Step> bool Step_readable(const char *at) {
  constexpr std::uintptr_t kBlock = 4096; // no platform has smaller pages
  return (reinterpret_cast<std::uintptr_t>(at) & (kBlock - 1)) <= kBlock - Step;
}

inline constexpr std::size_t kPortableStep = 8;

// One step: the eight bytes at `at` stored at `to`; returns how many come
// before the first stop (8 when there is none). The lowest flag of a word is
// its first zero byte (a borrow runs only upward from one) or its first byte
// with the top bit set.
QUILM_CLI_LOADS_PAST_END inline std::size_t Step_portable(const char *at, char *to) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  std::memcpy(to, &word, 8);
  const std::uint64_t stop = ((word - kOnes) & ~word & kHigh) | (word & kHigh);
  return stop != 0 ? static_cast<std::size_t>(std::countr_zero(stop) / 8) : kPortableStep;
}

// Eight bytes a step while they can be read.
QUILM_CLI_LOADS_PAST_END inline const char *Copy_ascii_portable(const char *at, char *&out,
                                                                const char *last_out) {
  if constexpr (std::endian::native != std::endian::little) return at;
  char *to = out;
  while (Step_readable<kPortableStep>(at) && to <= last_out) {
    const std::size_t kept = Step_portable(at, to);
    to += kept;
    at += kept;
    if (kept != kPortableStep) break;
  }
  out = to;
  return at;
}

#if QUILM_CLI_SSE2
inline constexpr std::size_t kWideStep = 32;

// One step: the 32 bytes at `at` stored at `to`; returns how many come
// before the first stop (32 when there is none).
QUILM_CLI_LOADS_PAST_END inline std::size_t Step_sse2(const char *at, char *to) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(to), first);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 16), second);
  // Taken as signed, the zero byte and the bytes from 0x80 up are just
  // those below 1: one comparison with zero marks both, as the bytes that
  // are not above it.
  const __m128i zero = _mm_setzero_si128();
  const auto above_of = [zero](__m128i block) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(block, zero)));
  };
  // The 33rd bit stands for the step's end, so that no stop counts 32.
  const std::uint64_t stops = ~std::uint64_t{above_of(first) | above_of(second) << 16};
  return static_cast<std::size_t>(std::countr_zero(stops));
}

// Thirty-two bytes a step: nearly every piece of a dump ends within the
// first, so the loop's exit depends on no length.
QUILM_CLI_LOADS_PAST_END inline const char *Copy_ascii_sse2(const char *at, char *&out,
                                                            const char *last_out) {
  char *to = out;
  while (Step_readable<kWideStep>(at) && to <= last_out) {
    const std::size_t kept = Step_sse2(at, to);
    to += kept;
    at += kept;
    if (kept != kWideStep) break;
  }
  out = to;
  return at;
}
#endif

// Whether the writers take the SSE2 steps.
inline constexpr bool kWideAscii = QUILM_CLI_SSE2 != 0;

// Collects output in one fixed buffer and writes it in large pieces;
// remembers the first failure. The library's messages are converted straight
// from its NUL-terminated text into the buffer. `Wide` picks the SSE2 steps
// of the ASCII copy (where there are any) over the portable ones.
template <bool Wide = kWideAscii> class BasicWriter {
public:
  explicit BasicWriter(int fd)
      : fd_(fd), buffer_(std::make_unique<char[]>(kSize)), tables_(Conversion()), end_(buffer_.get()),
        flush_mark_(buffer_.get() + kFlushAt), last_step_(buffer_.get() + kSize - kStep) {}

  void Put(std::string_view bytes) {
    while (!bytes.empty()) {
      if (Used() == kSize) Flush();
      const std::size_t take = std::min(bytes.size(), kSize - Used());
      std::memcpy(end_, bytes.data(), take);
      end_ += take;
      bytes.remove_prefix(take);
    }
    if (Used() >= kFlushAt) Flush();
  }
  void Put_converted(std::string_view cp1251, bool escape) {
    const Utf8Of *table = escape ? tables_.escaped : tables_.plain;
    for (const char c : cp1251) Put_row(table[static_cast<unsigned char>(c)]);
    if (Used() >= kFlushAt) Flush();
  }
  // Converts `text` up to its zero byte; returns its last byte ('\0' when
  // the text is empty). Unescaped, its ASCII goes first, in wide steps, and
  // the step that meets the zero byte ends the text, so that nothing
  // measures it first. From the first byte that needs its table row on, and
  // for every text on a terminal, it goes byte by byte through the table.
  char Put_converted(const char *text, bool escape) {
    // The end of the bytes held is read and written once: each message's
    // position hangs on the one before, and a second trip through memory
    // would lengthen that chain.
    const char *at = text;
    char *out = end_;
    if (!escape) at = Copy_ascii(at, out);
    end_ = out;
    if (*at != '\0') {
      at = Put_converted_rest(at, escape);
      out = end_;
    }
    if (out >= Flush_mark()) Flush();
    return at == text ? '\0' : at[-1];
  }
  // The whole of `text` when it is ASCII and fits before the flush mark:
  // then true; else false, and nothing is put (the bytes copied past the end
  // held are not kept). So a text that starts with a byte from 0x80 up is
  // never put here.
  bool Put_plain_ascii(const char *text) {
    char *out;
    const char *const at = Copy_plain_start(text, out);
    if (*at != '\0' || out >= flush_mark_) return false;
    end_ = out;
    return true;
  }
  // The command's sink for the pieces of the dumps: the whole of `text`,
  // unescaped, when it starts with a byte below 0x80 and its conversion fits
  // before the flush mark; else nothing is put and `Otherwise(text)` takes
  // it. So a text that starts with a byte from 0x80 up (the banner, every
  // error) always goes to `Otherwise`. Its ASCII start goes in without a
  // call: a caller that takes this way first saves no registers for it, and
  // the rest (a byte from 0x80 up, a long text at a page's end) and every
  // refusal are a jump out of line.
  template <void (*Otherwise)(const char *)> void Put_plain_or(const char *text) {
    char *out;
    const char *const at = Copy_plain_start(text, out);
    if (*at != '\0' || out >= flush_mark_) [[unlikely]] {
      Put_plain_rest<Otherwise>(text, at, out);
      return;
    }
    end_ = out;
  }
  // How many bytes have been put (flushed or held), and the last of them
  // ('\0' before the first).
  std::uint64_t Put_count() const { return flushed_ + Used(); }
  char Last_byte() const { return end_ != buffer_.get() ? end_[-1] : last_flushed_; }
  [[gnu::noinline]] void Flush() {
    std::size_t done = 0;
    const std::size_t used = Used();
    if (used != 0) {
      flushed_ += used;
      last_flushed_ = end_[-1];
    }
    while (done < used && error_ == 0) {
      if (stop_ != nullptr && stop_->load(std::memory_order_relaxed) != 0) {
        error_ = EINTR;
        break;
      }
      const ssize_t wrote = write(fd_, buffer_.get() + done, used - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        error_ = wrote < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(wrote);
    }
    end_ = buffer_.get();
  }
  int Error() const { return error_; }
  // Once `*flag` is not 0 nothing more is written: a write that a signal
  // broke is not taken up again, and Error() is EINTR.
  void Stop_when(const std::atomic<int> *flag) { stop_ = flag; }

private:
#if QUILM_CLI_SSE2
  static constexpr std::size_t kStep = Wide ? kWideStep : kPortableStep;
#else
  static constexpr std::size_t kStep = kPortableStep;
#endif

  std::size_t Used() const { return static_cast<std::size_t>(end_ - buffer_.get()); }
  const char *Flush_mark() const { return flush_mark_; }

  QUILM_CLI_LOADS_PAST_END static std::size_t Step(const char *at, char *to) {
#if QUILM_CLI_SSE2
    if constexpr (Wide) return Step_sse2(at, to);
#endif
    return Step_portable(at, to);
  }

  // The buffer has room past its flush mark for a whole step.
  const char *Copy_ascii(const char *at, char *&out) {
#if QUILM_CLI_SSE2
    if constexpr (Wide) return Copy_ascii_sse2(at, out, last_step_);
#endif
    return Copy_ascii_portable(at, out, last_step_);
  }

  // The ASCII at the start of `text` copied at the end held, which stays as
  // it was; returns where the copy stopped (the zero byte, the first byte
  // from 0x80 up, or where no whole step could be taken) and sets `out` past
  // what it kept.
  // The end is held as a pointer, not a count, so that the chain from one
  // message's position to the next is its load, the step's length and the
  // store. Between two calls the end held is before the flush mark, which
  // has a whole step's room behind it: the first step, which nearly every
  // piece of a dump ends in, measures no room.
  const char *Copy_plain_start(const char *text, char *&out) {
    out = end_;
    const char *at = text;
    if (Step_readable<kStep>(at)) [[likely]] {
      const std::size_t kept = Step(at, out);
      out += kept;
      at += kept;
      if (kept == kStep) at = Copy_ascii(at, out);
    }
    return at;
  }

  // Put_plain_or's rest of `text` from `at`, where its ASCII copy stopped
  // with `out`: through the plain table, when something was kept and the
  // rest, at most four bytes each, fits before the flush mark, so that the
  // short way never flushes (each flush comes through `Otherwise`, which
  // the command's sink checks for a broken output).
  template <void (*Otherwise)(const char *)>
  [[gnu::noinline]] void Put_plain_rest(const char *text, const char *at, char *out) {
    if (at == text || out >= flush_mark_) return Otherwise(text);
    const std::size_t rest = std::strlen(at);
    const auto room = static_cast<std::size_t>(flush_mark_ - out);
    if (rest > (room - 1) / sizeof(Utf8Of::bytes)) return Otherwise(text);
    for (const char *const end = at + rest; at != end; ++at) {
      const Utf8Of &row = tables_.plain[static_cast<unsigned char>(*at)];
      std::memcpy(out, row.bytes, sizeof row.bytes);
      out += row.size;
    }
    end_ = out;
  }

  // The rest of a text from a byte that needs its table row or more room;
  // out of line, so that the short way of the dumps stays small. Returns the
  // end of the text. Every byte goes through its table row, its own bytes
  // for ASCII: a text of letters and blanks, as the comments in Russian are,
  // would otherwise leave a loop of ASCII at every word, each exit a branch
  // that the text decides.
  [[gnu::noinline]] const char *Put_converted_rest(const char *at, bool escape) {
    const Utf8Of *table = escape ? tables_.escaped : tables_.plain;
    char *out = end_;
    char *const last_room = buffer_.get() + kSize - sizeof(Utf8Of::bytes);
    for (auto c = static_cast<unsigned char>(*at); c != '\0'; c = static_cast<unsigned char>(*++at)) {
      if (out > last_room) [[unlikely]] {
        end_ = out;
        Flush();
        out = buffer_.get();
      }
      const Utf8Of &row = table[c];
      std::memcpy(out, row.bytes, sizeof row.bytes);
      out += row.size;
    }
    end_ = out;
    return at;
  }

  void Put_row(const Utf8Of &row) {
    if (kSize - Used() < sizeof row.bytes) Flush();
    std::memcpy(end_, row.bytes, sizeof row.bytes);
    end_ += row.size;
  }

  static constexpr std::size_t kFlushAt = 1 << 16;
  static constexpr std::size_t kSize = kFlushAt + 1024;
  static_assert(kSize - kFlushAt >= kStep);
  int fd_;
  std::unique_ptr<char[]> buffer_;
  const Utf8Tables &tables_;
  char *end_; // past the bytes held
  const char *const flush_mark_;
  const char *const last_step_; // the last place where a whole step can be stored
  std::uint64_t flushed_ = 0;
  char last_flushed_ = '\0';
  int error_ = 0;
  const std::atomic<int> *stop_ = nullptr;
};

using Writer = BasicWriter<>;

} // namespace quilm::cli
