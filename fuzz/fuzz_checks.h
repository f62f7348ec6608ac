// What every fuzz target checks on every input, whatever the bytes: the
// result code, the object file, the last message and the size of each message.
// A violation aborts, which libFuzzer records as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quilm.h"

namespace quilm_fuzz {

[[noreturn]] inline void Violation(const char *what, const std::string &detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
  std::abort();
}

// The Windows-1251 bytes of a UTF-8 text.
inline std::string Cp1251(std::string_view utf8) {
  iconv_t cd = iconv_open("CP1251", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) Violation("iconv_open");
  std::string out(utf8.size() + 1, '\0');
  char *in = const_cast<char *>(utf8.data());
  std::size_t in_left = utf8.size();
  char *at = out.data();
  std::size_t out_left = out.size();
  if (iconv(cd, &in, &in_left, &at, &out_left) == static_cast<std::size_t>(-1)) Violation("iconv");
  iconv_close(cd);
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}

// What one checked translation left: its own messages (without the banner
// and the guard's message) and its object file.
struct Outcome {
  int result = 0;
  std::vector<std::string> own;
  std::optional<std::string> object;
};

// The sink, the scratch directory and the checks, shared by the targets.
class Harness {
public:
  static Harness &Get() {
    static Harness harness;
    return harness;
  }

  const std::string &Output() const { return output_; }
  const std::string &Source() const { return source_; }

  // Forgets the messages and the object file of the previous input.
  void Reset() {
    {
      const std::lock_guard guard(lock_);
      messages_.clear();
    }
    std::error_code error;
    std::filesystem::remove(output_, error);
  }

  std::vector<std::string> Take_messages() {
    const std::lock_guard guard(lock_);
    return std::move(messages_);
  }

  // Checks that hold in both modes.
  Outcome Check(int result, int level, bool file_mode) {
    if (result != 0 && result != 1) Violation("result is neither 0 nor 1", std::to_string(result));
    Outcome outcome;
    outcome.result = result;
    std::error_code error;
    const bool exists = std::filesystem::exists(output_, error);
    if (exists != (result == 0)) Violation("object file present exactly when the result is 0");
    if (exists) {
      std::ifstream in(output_, std::ios::binary);
      outcome.object.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(output_, error);

    std::vector<std::string> messages = Take_messages();
    std::vector<std::string> own; // without the banner
    int banners = 0;
    for (const std::string &m : messages) {
      if (m.size() > 199) Violation("message longer than 199 bytes", std::to_string(m.size()));
      if (m.starts_with(banner_start_))
        ++banners;
      else
        own.push_back(m);
    }
    if (banners != (file_mode ? 1 : 0)) Violation("banner count", std::to_string(banners));
    if (result == 0) {
      if (level <= 0 && !own.empty()) Violation("a quiet translation emitted a message", own.front());
      outcome.own = std::move(own);
      return outcome;
    }
    // A failed translation: its error is the last message of the translation,
    // followed in buffer mode by the guard's own.
    if (!file_mode) {
      if (own.size() < 2 || own.back() != failed_)
        Violation("buffer mode did not end with the guard message");
      own.pop_back();
    }
    if (own.empty()) Violation("a failed translation emitted no message");
    const std::string &last = own.back();
    if (last.empty() || last.back() != '\n') Violation("the error message does not end in a line end", last);
    if (!last.starts_with(error_start_) && !last.starts_with(no_file_start_))
      Violation("the last message is no error message", last);
    outcome.own = std::move(own);
    return outcome;
  }

private:
  Harness() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quilm-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Violation("mkdtemp");
    directory_ = pattern;
    output_ = (directory_ / "out.fc").string();
    source_ = (directory_ / "source.mnc").string();
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(Get().directory_, error);
    });
    Set_Func_Interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Sink));
  }

  static void Sink(const char *text) {
    Harness &self = Get();
    const std::lock_guard guard(self.lock_);
    self.messages_.emplace_back(text);
  }

  std::filesystem::path directory_;
  std::string output_;
  std::string source_;
  std::mutex lock_;
  std::vector<std::string> messages_;
  const std::string banner_start_ = Cp1251("Транслятор мнемокода в функциональный код.");
  const std::string failed_ = Cp1251("Ошибка исполнения = 1!\n");
  const std::string error_start_ = Cp1251("Ошибка ");
  const std::string no_file_start_ = Cp1251("Нет такого файла ");
};

} // namespace quilm_fuzz
