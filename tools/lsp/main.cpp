// quilm-lsp: the mnemocode language server over standard input and output,
// with the protocol's Content-Length framing.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "server.h"

namespace {

// One header block; false at the end of the input. A block without a usable
// Content-Length gives an empty body, which the server answers as malformed.
bool Read_header(std::size_t &length, bool &has_length) {
  has_length = false;
  std::string line;
  bool seen = false;
  for (;;) {
    const int c = std::getchar();
    if (c == EOF) return false;
    if (c != '\n') {
      if (c != '\r') line += static_cast<char>(c);
      if (line.size() > 4096) line.clear(); // no header is that long
      continue;
    }
    if (line.empty()) {
      if (!seen) continue; // stray line ends between messages
      return true;
    }
    seen = true;
    constexpr std::string_view kName = "content-length:";
    if (line.size() > kName.size()) {
      std::string name = line.substr(0, kName.size());
      for (char &ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      if (name == kName) {
        char *end = nullptr;
        const unsigned long long value = std::strtoull(line.c_str() + kName.size(), &end, 10);
        has_length = end != line.c_str() + kName.size() && value < (1ULL << 40);
        length = static_cast<std::size_t>(value);
      }
    }
    line.clear();
  }
}

// A larger body is read past, not kept.
constexpr std::size_t kLargestBody = std::size_t{1} << 30;

bool Skip_input(std::size_t length) {
  char chunk[4096];
  while (length > 0) {
    const std::size_t wanted = length < sizeof chunk ? length : sizeof chunk;
    if (std::fread(chunk, 1, wanted, stdin) != wanted) return false;
    length -= wanted;
  }
  return true;
}

} // namespace

int main() {
  // A client that closes its end gets no more answers; the server ends at the
  // end of its input instead of dying on a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::mutex output;
  quilm_lsp::Server server([&output](const std::string &body) {
    const std::lock_guard lock(output);
    std::fprintf(stdout, "Content-Length: %zu\r\n\r\n", body.size());
    std::fwrite(body.data(), 1, body.size(), stdout);
    std::fflush(stdout);
  });
  std::string body;
  while (!server.Finished()) {
    std::size_t length = 0;
    bool has_length = false;
    if (!Read_header(length, has_length)) break;
    body.clear();
    if (has_length && length <= kLargestBody) {
      body.resize(length);
      if (std::fread(body.data(), 1, length, stdin) != length) break;
    } else if (has_length && !Skip_input(length)) {
      break;
    }
    server.Handle(body); // a body too large to hold arrives empty, and is answered as malformed
  }
  // The input ended without "exit": as after an exit without shutdown.
  return server.Finished() ? server.Exit_code() : 1;
}
