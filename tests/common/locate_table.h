// The shared table of the location rule, tests/fixtures/locate_cases.json:
// every host that locates the library's messages is checked against it.
#pragma once

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"

namespace quilm_test {

// One case of the table; the Python package's tests read the same file. Its
// texts are UTF-8 there (with JSON escapes), Windows-1251 here.
struct LocateCase {
  std::string name;
  std::string source;  // Windows-1251
  std::string message; // Windows-1251
  bool translated = false;
  std::optional<int> line, column, length;
  std::optional<std::string> word; // Windows-1251
};

// Reads the table: an array of flat objects whose values are strings,
// integers, booleans or null; enough JSON for it, and a failure for the rest.
class LocateTableReader {
public:
  explicit LocateTableReader(std::string text) : text_(std::move(text)) {}

  std::vector<LocateCase> Cases() {
    std::vector<LocateCase> cases;
    Expect('[');
    if (Eat(']')) return cases;
    do {
      LocateCase c;
      Expect('{');
      do {
        const std::string key = String();
        Expect(':');
        Space();
        if (key == "translated") {
          c.translated = Word() == "true";
        } else if (at_ < text_.size() && text_[at_] == '"') {
          const std::string value = String();
          if (key == "name") c.name = value;
          if (key == "source") c.source = Cp1251(value);
          if (key == "message") c.message = Cp1251(value);
          if (key == "word") c.word = Cp1251(value);
        } else {
          const std::string word = Word();
          if (word != "null") {
            const int number = std::stoi(word);
            if (key == "line") c.line = number;
            if (key == "column") c.column = number;
            if (key == "length") c.length = number;
          }
        }
      } while (Eat(','));
      Expect('}');
      cases.push_back(std::move(c));
    } while (Eat(','));
    Expect(']');
    return cases;
  }

private:
  void Space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }
  bool Eat(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Eat(c))
      throw std::runtime_error(std::string("table: expected ") + c + " at byte " + std::to_string(at_));
  }
  // A bare word: a number, true, false or null.
  std::string Word() {
    Space();
    const std::size_t start = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-'))
      ++at_;
    return text_.substr(start, at_ - start);
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      c = at_ < text_.size() ? text_[at_++] : '\0';
      switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        const unsigned code = static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
        at_ += 4;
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
        break;
      }
      default: out += c; break; // '"', '\\' and '/'
      }
    }
    Expect('"');
    return out;
  }

  std::string text_;
  std::size_t at_ = 0;
};

// The cases of the table at `path`.
inline std::vector<LocateCase> Read_locate_cases(const char *path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return LocateTableReader(std::string(std::istreambuf_iterator<char>(in), {})).Cases();
}

} // namespace quilm_test
