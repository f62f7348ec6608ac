// Small text helpers shared by the tests.
#pragma once

#include <iconv.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quilm_test {

// Sources in the tests end their lines in "\n"; the translator wants carriage
// returns, so every "\n" becomes CR LF.
inline std::string Crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// "0B 04 00" as bytes.
inline std::string Hex(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ' ') continue;
    bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    ++i;
  }
  return bytes;
}

// `text` converted from the code page `from` to `to` by iconv, an
// independent conversion to compare the library's bytes with; a text that
// does not convert throws, so the test that wrote it fails.
inline std::string Iconv(std::string_view text, const char *to, const char *from) {
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string in(text), out(in.size() * 4 + 1, '\0');
  char *from_at = in.data(), *to_at = out.data();
  std::size_t from_left = in.size(), to_left = out.size();
  const std::size_t done = iconv(cd, &from_at, &from_left, &to_at, &to_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("text outside the code page");
  out.resize(out.size() - to_left);
  return out;
}

// The Windows-1251 bytes of a UTF-8 text: expected messages are written
// readably in the tests and compared byte for byte.
inline std::string Cp1251(std::string_view utf8) { return Iconv(utf8, "CP1251", "UTF-8"); }
inline std::string Cp1251(std::u8string_view utf8) {
  return Cp1251(std::string_view(reinterpret_cast<const char *>(utf8.data()), utf8.size()));
}

// The UTF-8 text of Windows-1251 bytes.
inline std::string Utf8(std::string_view cp1251) { return Iconv(cp1251, "UTF-8", "CP1251"); }

} // namespace quilm_test
