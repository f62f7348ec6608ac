#include "message_location.h"

#include <algorithm>
#include <string>

namespace quilm_lsp {
namespace {

// "в строке " and "позиция " in Windows-1251.
constexpr std::string_view kLineMark = "\xE2 \xF1\xF2\xF0\xEE\xEA\xE5 ";
constexpr std::string_view kPositionMark = "\xEF\xEE\xE7\xE8\xF6\xE8\xFF ";

std::optional<int> Number_after(std::string_view text, std::string_view mark) {
  const std::size_t at = text.find(mark);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + mark.size();
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFF) return std::nullopt;
  }
  return static_cast<int>(value);
}

// The editor line `wanted` (0-based): the bytes after the previous CR (or
// CR LF) up to the next CR; empty past the last line.
std::string_view Editor_line(std::string_view source, int wanted) {
  std::size_t start = 0;
  for (int line = 0; line < wanted; ++line) {
    const std::size_t cr = source.find('\r', start);
    if (cr == std::string_view::npos) return {};
    start = cr + 1;
    if (start < source.size() && source[start] == '\n') ++start;
  }
  const std::size_t end = std::min(source.find('\r', start), source.size());
  return source.substr(start, end - start);
}

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool Same_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

bool Is_boundary(char c) { return c == ' ' || c == ',' || c == ':' || c == '\t'; }

// The first occurrence of `word` in `text` as a whole word, else the first
// plain one, ASCII letters compared case-insensitively.
std::optional<std::size_t> Find_word(std::string_view text, std::string_view word) {
  if (word.empty() || word.size() > text.size()) return std::nullopt;
  std::optional<std::size_t> plain;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (!Same_folded(text.substr(i, word.size()), word)) continue;
    const bool starts = i == 0 || Is_boundary(text[i - 1]);
    const std::size_t after = i + word.size();
    const bool ends = after == text.size() || Is_boundary(text[after]);
    if (starts && ends) return i;
    if (!plain) plain = i;
  }
  return plain;
}

} // namespace

std::optional<MessageLocation> Locate_message(std::string_view message, std::string_view source) {
  // The quoted word: between the first bar or apostrophe and the last one of
  // the same kind; the numbers come after it.
  std::optional<std::string_view> word;
  std::string_view rest = message;
  const std::size_t open = message.find_first_of("|'");
  if (open != std::string_view::npos) {
    const std::size_t close = message.rfind(message[open]);
    if (close > open) {
      word = message.substr(open + 1, close - open - 1);
      rest = message.substr(close + 1);
    }
  }
  const std::optional<int> line = Number_after(rest, kLineMark);
  if (!line) return std::nullopt;
  const std::optional<int> position = Number_after(rest, kPositionMark);

  const std::string_view editor = Editor_line(source, *line);
  std::size_t blanks = 0;
  while (blanks < editor.size() && (editor[blanks] == ' ' || editor[blanks] == '\n')) ++blanks;
  const std::string_view stored = editor.substr(blanks);
  const long b = static_cast<long>(blanks);

  long column = b;
  long length = 0;
  if (position && word) {
    column = b + (*position - 1 - static_cast<long>(word->size()));
    length = static_cast<long>(word->size());
  } else if (position) {
    column = b + *position - 1;
    length = 1;
  } else if (word) {
    if (const std::optional<std::size_t> at = Find_word(stored, *word)) {
      column = b + static_cast<long>(*at);
      length = static_cast<long>(word->size());
    }
  } else {
    length = static_cast<long>(stored.size());
  }
  const long limit = static_cast<long>(editor.size());
  const long start = std::clamp(column, 0L, limit);
  const long end = std::min(start + length, limit);
  return MessageLocation{*line, static_cast<int>(start), static_cast<int>(end - start)};
}

} // namespace quilm_lsp
