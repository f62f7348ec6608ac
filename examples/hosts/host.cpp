// A minimal C++ host: translates the text of SOURCE into OUTPUT in buffer
// mode at debug level 1 and keeps copies of the messages, which belong to
// the library only while the sink runs.
#include <quilm.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex lock;
std::vector<std::string> messages;
} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: host SOURCE OUTPUT\n";
    return 2;
  }
  std::ifstream source(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(source), {}};
  Quilm_set_message_sink([](const char *message) {
    const std::lock_guard guard(lock);
    messages.emplace_back(message);
  });
  const int result = Compile_buffer_QUIL(text.c_str(), argv[2], 1);
  std::cout << "result " << result << ", " << messages.size() << " messages\n";
  return result;
}
