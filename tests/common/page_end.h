// A copy of a text whose NUL is the last byte of a readable page, followed by
// a page that cannot be read: a load past the NUL faults.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace quilm_test {

class TextAtPageEnd {
public:
  explicit TextAtPageEnd(std::string_view text) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t readable = (text.size() + 1 + page - 1) / page * page;
    size_ = readable + page;
    void *pages = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    base_ = static_cast<char *>(pages);
    if (mprotect(base_ + readable, page, PROT_NONE) != 0) return;
    text_ = base_ + readable - text.size() - 1;
    std::copy(text.begin(), text.end(), text_);
    text_[text.size()] = '\0';
  }
  ~TextAtPageEnd() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  TextAtPageEnd(const TextAtPageEnd &) = delete;
  TextAtPageEnd &operator=(const TextAtPageEnd &) = delete;

  const char *c_str() const { return text_; } // null when the pages could not be set up
  char *data() { return text_; }

private:
  char *base_ = nullptr;
  char *text_ = nullptr;
  std::size_t size_ = 0;
};

} // namespace quilm_test
