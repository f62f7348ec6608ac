/*
 * Converts text between the UTF-8 of the editor's protocol and the single-byte Windows-1251 of the
 * translator. Convert_document decodes one code point at a time, turns it into a byte or '?' and
 * normalises line ends, noting the line and column of whatever had no byte. It then splits the
 * finished bytes into lines, so both the noted positions and the lines follow the same line-end
 * rules. To_utf8 goes the other way, one byte at a time. Both directions rest on kHigh, so a
 * change to that table moves them together.
 */
#include "text_codec.h"

#include <array>
#include <cstdint>

namespace quilm_lsp {
namespace {

// Code points of the bytes 0x80 to 0xFF. 0x98 has no character in the code
// page; it maps to U+0098 so that every byte survives a round trip.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// The byte of a code point, or -1 when the code page has none.
int Byte_of(char32_t code) {
  if (code < 0x80) return static_cast<int>(code);
  // The 64 code points from U+0410 to U+044F sit in order at 0xC0 to 0xFF, so arithmetic replaces
  // the search: U+0430 gives 0x20 + 0xC0 = 0xE0.
  if (code >= 0x0410 && code <= 0x044F) return static_cast<int>(code - 0x0410 + 0xC0);
  // The rest is found by position in the table: U+20AC is at index 8, so its byte is 0x88.
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == code) return static_cast<int>(0x80 + i);
  return -1;
}

// Three bytes are the longest form needed, because the values passed in are ASCII or come from the
// 16-bit entries of kHigh. U+0410 takes the two-byte branch and becomes 0xD0 0x90.
void Put_utf8(std::string &out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `at`; advances `at`. Returns false for an
// invalid sequence (then `at` has moved one byte).
bool Next_code_point(std::string_view text, std::size_t &at, char32_t &code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t extra = 0;
  // The smallest code point that needs this many bytes; it exposes overlong forms such as 0xC0
  // 0x80, which decodes to 0.
  char32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    ++at;
    return true;
  }
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++at;
    return false;
  }
  for (std::size_t i = 1; i <= extra; ++i) {
    // A sequence cut off by the end of the text skips its lead byte alone, so the bytes behind it
    // are decoded afresh.
    if (at + i >= text.size()) {
      ++at;
      return false;
    }
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return false;
    }
    code = (code << 6) | (next & 0x3F);
  }
  // Surrogates are refused too: 0xED 0xA0 0x80 decodes to 0xD800, fails here, and ends up as three
  // '?' since its two continuation bytes then fail as lead bytes.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++at;
    return false;
  }
  at += extra + 1;
  return true;
}

} // namespace

std::vector<std::string> Split_editor_lines(std::string_view bytes) {
  // Starting with one line means empty text yields one empty line, and a final line end yields an
  // empty last line.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

SourceText Convert_document(std::string_view utf8) {
  SourceText source;
  source.bytes.reserve(utf8.size() + utf8.size() / 16);
  int line = 0;
  int column = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t code = 0;
    if (!Next_code_point(utf8, at, code)) {
      // Recorded before the column advances, so the position is that of the '?' itself.
      source.unmappable_line.push_back(line);
      source.unmappable_column.push_back(column);
      source.bytes += '?';
      ++column;
      continue;
    }
    // The line is counted here for both LF and CR LF; the CR of a pair is already in the output
    // and is not doubled.
    if (code == '\n') {
      // The translator ends lines only at carriage returns.
      if (source.bytes.empty() || source.bytes.back() != '\r') source.bytes += '\r';
      source.bytes += '\n';
      ++line, column = 0;
      continue;
    }
    if (code == '\r') {
      source.bytes += '\r';
      // A CR before an LF leaves the counting to the LF, otherwise CR LF would count as two lines.
      if (at >= utf8.size() || utf8[at] != '\n') ++line, column = 0;
      continue;
    }
    const int byte = Byte_of(code);
    if (byte < 0) {
      source.unmappable_line.push_back(line);
      source.unmappable_column.push_back(column);
      // U+1F600, for example, is recorded once but adds two '?' and moves the column by two.
      const int units = code >= 0x10000 ? 2 : 1;
      source.bytes.append(static_cast<std::size_t>(units), '?');
      column += units;
      continue;
    }
    source.bytes += static_cast<char>(byte);
    ++column;
  }
  source.lines = Split_editor_lines(source.bytes);
  return source;
}

std::string To_utf8(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (const char c : cp1251) {
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned byte matters: a plain char may be negative from 0x80 up and would give a wrong
    // table index.
    Put_utf8(out, byte < 0x80 ? char32_t{byte} : char32_t{kHigh[byte - 0x80]});
  }
  return out;
}

} // namespace quilm_lsp
