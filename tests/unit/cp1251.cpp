/*
 * Turns UTF-8 text into Windows-1251 bytes through iconv, throwing when the conversion fails.
 */
#include <iconv.h>
#include <stdexcept>

#include "unit/capture.h"

namespace quilm_test {

std::string Cp1251(const std::string &utf8) {
  iconv_t cd = iconv_open("CP1251", "UTF-8");
  // Windows-1251 needs one byte per character, UTF-8 at least one, so the output fits.
  std::string in(utf8), out(in.size() + 1, '\0');
  char *from = in.data(), *to = out.data();
  std::size_t from_left = in.size(), to_left = out.size();
  const std::size_t done = iconv(cd, &from, &from_left, &to, &to_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("text outside Windows-1251");
  // Two Cyrillic letters: 4 bytes in, 5 reserved, 3 left over, 2 kept.
  out.resize(out.size() - to_left);
  return out;
}

} // namespace quilm_test
