// A host for the tests: loads the built shared library with dlopen, finds the
// three exports by name, and records every message the library emits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

#include "common/text.h"
#include "quilm.h"

namespace quilm_test {

struct Translation {
  int result = 0;
  std::vector<std::string> messages;
  std::optional<std::string> object; // the object file, when one was written
  std::string Joined() const;        // all messages as one text
};

class Host {
public:
  static Host &Get();

  using SetFunc = void (*)(int, QuilmCallback);
  using Compile = int (*)(const char *, const char *, int);
  SetFunc set_func_interface = nullptr;
  Compile compile_file = nullptr;
  Compile compile_buffer = nullptr;

  // Registers the recording sink (type 1) and, when asked, the counting idle
  // hook (type 4); removes both otherwise.
  void Attach(bool with_idle_hook = false);
  void Detach();

  // Translates `source` (written to a temporary file in file mode) and
  // collects the messages and the object file.
  Translation File(std::string_view source, int level);
  Translation Buffer(std::string_view source, int level);
  // A file-mode call on a file that is already there.
  Translation File_at(const std::filesystem::path &source, int level);

  std::vector<std::string> Take_messages();
  std::filesystem::path Scratch() const { return scratch_; }
  std::filesystem::path Output() const { return scratch_ / "out.fc"; }

  static std::atomic<int> idle_calls;
  static std::atomic<bool> returned; // set by the test after an export returned

private:
  Host();
  ~Host();
  Translation Collect(int result);
  static void Sink(const char *text);
  static void Idle();

  std::filesystem::path scratch_;
  static std::mutex lock_;
  static std::vector<std::string> messages_;
};

// A fixture whose tests run with the host's recording sink attached (and its
// counting idle hook, when asked for), detached again after each test.
class HostTest : public ::testing::Test {
protected:
  explicit HostTest(bool with_idle_hook = false) : with_idle_hook_(with_idle_hook) {}
  void SetUp() override { host.Attach(with_idle_hook_); }
  void TearDown() override { host.Detach(); }

  Host &host = Host::Get();

private:
  bool with_idle_hook_;
};

// Lowers the file size limit of the process while it lives, with SIGXFSZ
// ignored so that a write past the limit fails with EFBIG instead of killing
// the test; both are restored however the scope ends, a failed assertion too.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    if (saved_handler_ == SIG_ERR) return;
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  bool Set() const { return set_; } // the lower limit is in force

private:
  rlimit saved_{};
  void (*saved_handler_)(int) = SIG_ERR;
  bool set_ = false;
};

// Reads a whole file as bytes.
std::string Read_file(const std::filesystem::path &path);

} // namespace quilm_test
