// Small text helpers shared by the unit and host tests.
#pragma once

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

} // namespace quilm_test
