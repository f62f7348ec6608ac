#include "diagnostics/diagnostics.h"

#include <charconv>
#include <cstddef>

namespace quilm::diagnostics {
namespace {

// Windows-1251 spellings of the words that frame a location or an error.
constexpr std::string_view kLineMark = " \xE2 \xF1\xF2\xF0\xEE\xEA\xE5 ";    // " в строке "
constexpr std::string_view kPositionMark = " \xEF\xEE\xE7\xE8\xF6\xE8\xFF "; // " позиция "
constexpr std::string_view kErrorPrefix = "\xCE\xF8\xE8\xE1\xEA\xE0 - ";     // "Ошибка - "
constexpr std::string_view kEnglishLineMark = " on line ";
constexpr std::string_view kEnglishPositionMark = " position ";
constexpr std::string_view kEnglishErrorPrefix = "Error - ";

// One printf conversion of a format: where it starts and ends, and its letter.
struct Conversion {
  std::size_t begin = 0; // at '%'
  std::size_t end = 0;   // just past the letter
  char letter = 0;
};

Conversion Read_conversion(std::string_view format, std::size_t at) {
  Conversion conversion;
  conversion.begin = at;
  std::size_t i = at + 1;
  while (i < format.size() &&
         (format[i] == '0' || format[i] == '-' || (format[i] >= '1' && format[i] <= '9')))
    ++i;
  if (i < format.size() && format[i] == 'l') ++i;
  conversion.letter = i < format.size() ? format[i] : '\0';
  conversion.end = i < format.size() ? i + 1 : i;
  return conversion;
}

bool Is_digit(char c) { return c >= '0' && c <= '9'; }
bool Is_hex(char c) { return Is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// How many bytes of `text` from `at` a conversion other than %s takes, or
// npos when it cannot stand there.
std::size_t Match_fixed(char letter, std::string_view text, std::size_t at) {
  std::size_t i = at;
  switch (letter) {
  case 'd': {
    while (i < text.size() && text[i] == ' ') ++i; // the padding of a width
    if (i < text.size() && text[i] == '-') ++i;
    const std::size_t digits = i;
    while (i < text.size() && Is_digit(text[i])) ++i;
    return i > digits ? i - at : std::string_view::npos;
  }
  case 'x':
    while (i < text.size() && Is_hex(text[i])) ++i;
    return i > at ? i - at : std::string_view::npos;
  case 'c': return at < text.size() ? 1 : std::string_view::npos;
  case 'f':
    while (i < text.size() &&
           (Is_digit(text[i]) || text[i] == '-' || text[i] == '.' || (text[i] >= 'a' && text[i] <= 'z')))
      ++i;
    return i > at ? i - at : std::string_view::npos;
  default: return std::string_view::npos;
  }
}

// Matches `text` against `format` whole; on success fills `values`. A "%s"
// takes as much as it can and gives back byte by byte when the rest fails:
// the choices wait on an explicit stack, as nothing here may recurse.
bool Match(std::string_view format, std::string_view text, std::vector<std::string_view> &values) {
  struct Choice {
    std::size_t resume;  // format index just past the %s
    std::size_t begin;   // where its value starts in the text
    std::size_t end;     // where it ends now
    std::size_t counted; // values before it
  };
  std::vector<Choice> choices;
  values.clear();
  std::size_t f = 0;
  std::size_t t = 0;
  for (;;) {
    bool failed = false;
    if (f == format.size()) {
      if (t == text.size()) return true;
      failed = true;
    } else if (format[f] == '%' && f + 1 < format.size() && format[f + 1] == '%') {
      if (t < text.size() && text[t] == '%') {
        f += 2;
        ++t;
      } else {
        failed = true;
      }
    } else if (format[f] == '%') {
      const Conversion conversion = Read_conversion(format, f);
      if (conversion.letter == 's') {
        choices.push_back({conversion.end, t, text.size(), values.size()});
        values.push_back(text.substr(t));
        f = conversion.end;
        t = text.size();
      } else if (const std::size_t taken = Match_fixed(conversion.letter, text, t);
                 taken != std::string_view::npos) {
        values.push_back(text.substr(t, taken));
        f = conversion.end;
        t += taken;
      } else {
        failed = true;
      }
    } else if (t < text.size() && text[t] == format[f]) {
      ++f;
      ++t;
    } else {
      failed = true;
    }
    if (!failed) continue;
    while (!choices.empty() && choices.back().end == choices.back().begin) choices.pop_back();
    if (choices.empty()) return false;
    Choice &choice = choices.back();
    --choice.end;
    values.resize(choice.counted);
    values.push_back(text.substr(choice.begin, choice.end - choice.begin));
    f = choice.resume;
    t = choice.end;
  }
}

int To_int(std::string_view digits) {
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  int value = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() ? value : -1;
}

// The format with each conversion replaced by its value; with `drop_location`
// the location clauses go, together with their values.
std::string Render(std::string_view format, const std::vector<std::string_view> &values, bool drop_location) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t f = 0; f < format.size();) {
    if (format[f] != '%') {
      out += format[f++];
      continue;
    }
    if (f + 1 < format.size() && format[f + 1] == '%') {
      out += '%';
      f += 2;
      continue;
    }
    const Conversion conversion = Read_conversion(format, f);
    f = conversion.end;
    const std::string_view value = next < values.size() ? values[next] : std::string_view();
    ++next;
    if (drop_location) {
      std::size_t mark_size = 0;
      for (const std::string_view mark : {kLineMark, kPositionMark, kEnglishLineMark, kEnglishPositionMark})
        if (std::string_view(out).ends_with(mark)) mark_size = mark.size();
      if (mark_size > 0) {
        out.erase(out.size() - mark_size);
        continue;
      }
    }
    out += value;
  }
  return out;
}

bool Ends_word(char c) { return c == ' ' || c == ',' || c == ':' || c == '\t'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool Same_at(std::string_view text, std::size_t at, std::string_view word) {
  for (std::size_t k = 0; k < word.size(); ++k)
    if (Upper(text[at + k]) != Upper(word[k])) return false;
  return true;
}

// Index of the word in a stored line by the rule above, or npos.
std::size_t Find_word(std::string_view stored, std::string_view word) {
  if (word.empty() || word.size() > stored.size()) return std::string_view::npos;
  std::size_t plain = std::string_view::npos;
  for (std::size_t at = 0; at + word.size() <= stored.size(); ++at) {
    if (!Same_at(stored, at, word)) continue;
    const bool starts = at == 0 || Ends_word(stored[at - 1]);
    const bool ends = at + word.size() == stored.size() || Ends_word(stored[at + word.size()]);
    if (starts && ends) return at;
    if (plain == std::string_view::npos) plain = at;
  }
  return plain;
}

// The library cuts a longer message to this many bytes, keeping its line end.
constexpr std::size_t kLongestMessage = 199;

// The value of the digits that end `text`, which loses them; -1 when it ends
// in none or they overflow.
int Take_trailing_number(std::string_view &text) {
  std::size_t start = text.size();
  while (start > 0 && Is_digit(text[start - 1])) --start;
  if (start == text.size()) return -1;
  const int value = To_int(text.substr(start));
  text = text.substr(0, start);
  return value;
}

// The line, the position and the word of a message, by the rule of the
// header: the location clause is read only where it ends the message.
void Read_location(std::string_view message, DecodedMessage &decoded) {
  std::string_view head = message;
  if (message.ends_with('\n')) {
    std::string_view body = message.substr(0, message.size() - 1);
    std::string_view rest = body;
    if (rest.ends_with(' ')) { // " в строке N \n"
      rest.remove_suffix(1);
      if (const int line = Take_trailing_number(rest); line >= 0 && rest.ends_with(kLineMark)) {
        decoded.line = line;
        head = rest.substr(0, rest.size() - kLineMark.size());
      }
    } else if (const int position = Take_trailing_number(rest);
               position >= 0 && rest.ends_with(kPositionMark)) {
      rest.remove_suffix(kPositionMark.size()); // " в строке N позиция P\n"
      if (const int line = Take_trailing_number(rest); line >= 0 && rest.ends_with(kLineMark)) {
        decoded.line = line;
        // A message as long as the library's limit may have been cut inside
        // its position, so the word is searched for instead.
        if (message.size() < kLongestMessage) decoded.position = position;
        head = rest.substr(0, rest.size() - kLineMark.size());
      }
    }
  }
  const std::size_t first = head.find_first_of("|'");
  if (first == std::string_view::npos) return;
  const std::size_t last = head.rfind(head[first]);
  if (last == first) return;
  decoded.has_word = true;
  decoded.word = head.substr(first + 1, last - first - 1);
}

} // namespace

DecodedMessage Decode_message(std::string_view message) {
  DecodedMessage decoded;
  for (const TextInfo &info : kTextTable) {
    if (!Match(info.format, message, decoded.values)) continue;
    decoded.text = &info;
    decoded.english = Render(info.english, decoded.values, false);
    break;
  }
  if (decoded.text == nullptr) decoded.values.clear();
  Read_location(message, decoded);
  return decoded;
}

Location Locate(const DecodedMessage &decoded, std::string_view source) {
  Location location;
  if (decoded.line < 0) return location;
  location.has_line = true;
  location.line = decoded.line + 1;
  if (const std::size_t zero = source.find('\0'); zero != std::string_view::npos)
    source = source.substr(0, zero);
  std::size_t start = 0;
  for (int k = 0;; ++k) {
    const std::size_t end = source.find('\r', start);
    if (end == std::string_view::npos) return location; // the library counted a line the text lacks
    if (k == decoded.line) {
      location.line_text = source.substr(start, end - start);
      break;
    }
    start = end + 1;
    if (start < source.size() && source[start] == '\n') ++start;
  }
  const std::string_view text = location.line_text;
  std::size_t b = 0;
  while (b < text.size() && (text[b] == ' ' || text[b] == '\n')) ++b;
  const std::string_view stored = text.substr(b);
  const long blanks = static_cast<long>(b);
  long column = blanks + 1;
  long length = 0;
  if (decoded.position >= 0 && decoded.has_word) {
    const long width = static_cast<long>(decoded.word.size());
    column = blanks + (decoded.position - 1 - width) + 1;
    length = width;
  } else if (decoded.position >= 0) {
    column = blanks + decoded.position;
    length = 1;
  } else if (decoded.has_word) {
    if (const std::size_t at = Find_word(stored, decoded.word); at != std::string_view::npos) {
      column = blanks + static_cast<long>(at) + 1;
      length = static_cast<long>(decoded.word.size());
    }
  } else {
    length = static_cast<long>(stored.size());
  }
  // The column clamped to the line and the place just past its end, then
  // the range cut at that place.
  const long last = static_cast<long>(text.size()) + 1;
  column = column < 1 ? 1 : (column > last ? last : column);
  if (length > last - column) length = last - column;
  if (length < 0) length = 0;
  location.column = static_cast<int>(column);
  location.length = static_cast<int>(length);
  return location;
}

std::string Located_text(const DecodedMessage &decoded, std::string_view message, bool english) {
  std::string out = decoded.text == nullptr ? std::string(message)
                    : english               ? Render(decoded.text->english, decoded.values, true)
                                            : Render(decoded.text->format, decoded.values, true);
  for (const std::string_view prefix : {kErrorPrefix, kEnglishErrorPrefix})
    if (std::string_view(out).starts_with(prefix)) {
      out.erase(0, prefix.size());
      break;
    }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

} // namespace quilm::diagnostics
