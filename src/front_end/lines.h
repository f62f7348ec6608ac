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
// test is true, so the lowest of them all is the first stop.
template <char... Stops> const char *Find_stop(const char *p, const char *end) {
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

} // namespace detail

// Walks the lines of the program's text in order: one line per carriage
// return; the bytes behind the last carriage return form no line.
class LineCursor {
public:
  explicit LineCursor(const SourceLines &lines) : at_(lines.begin), end_(lines.end) {}
  // The next line, or false past the last one. Inline: the parser's loop
  // keeps the line in registers.
  bool Next(SourceLine &line) {
    if (at_ == end_) return false;
    const char *p = at_;
    // Blanks and line feeds before a line's first other byte are not part of it.
    while (*p == ' ' || *p == '\n') ++p;
    // Inline rather than memchr: most lines are a few words long, and a long
    // one (a large literal) costs little more searched eight bytes a step.
    const char *ending = detail::Find_stop<'\r'>(p, end_);
    if (ending == end_) { // an unterminated last line is dropped
      at_ = end_;
      return false;
    }
    line = {{p, static_cast<std::size_t>(ending - p)}, static_cast<std::int32_t>(number_++)};
    at_ = ending + 1;
    return true;
  }

private:
  const char *at_;
  const char *end_;
  // Counted without overflow: past 2^31 lines the numbers wrap, as 32 bits do.
  std::uint32_t number_ = 0;
};

// A reading position in one line's text. A word that ends at the end of the
// line leaves the position one past the end (length + 1); reading there meets
// the end of the line again, so every further word is empty.
struct LineReader {
  std::string_view text;
  std::size_t position = 0;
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
  const char *const stop = Find_stop<Stops...>(text.data() + reader.position, line_end);
  const auto end = static_cast<std::size_t>(stop - text.data());
  const std::string_view word(text.data() + reader.position, end - reader.position);
  ended_by = stop != line_end ? *stop : '\0';
  reader.position = end + 1;
  return word;
}

} // namespace detail

inline void Skip_blanks(LineReader &reader) {
  while (reader.position < reader.text.size() && reader.text[reader.position] == ' ') ++reader.position;
}

inline bool At_line_end(const LineReader &reader) { return reader.position >= reader.text.size(); }

// Up to a blank, a colon or the end of the line; skips nothing first.
inline StatementWord Read_statement_word(LineReader &reader) {
  char ended_by = '\0';
  const std::string_view word = detail::Read_until<' ', ':'>(reader, ended_by);
  return {word, ended_by == ':'};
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
