#include "objfile/command.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/disassemble.h"
#include "objfile/listing.h"
#include "objfile/reader.h"

namespace quilm::objfile {
namespace {

int Usage(const std::string &problem) {
  std::fprintf(stderr, "quilm: %s\nTry 'quilm --help' for more information.\n", problem.c_str());
  return 2;
}

// Standard output for no name or "-"; false with errno set when it fails.
bool Write_all(const char *name, const std::string &text) {
  errno = 0;
  if (name == nullptr || std::string_view(name) == "-")
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

const char *Reason() { return errno != 0 ? std::strerror(errno) : "input/output error"; }

// Reads FILE (or standard input for "-") and writes its disassembly or
// listing; the exit status.
int Read_and_write(const char *input, const char *output, bool list) {
  const bool from_stdin = std::string_view(input) == "-";
  std::ifstream file_in;
  if (!from_stdin) {
    errno = 0;
    file_in.open(input, std::ios::binary);
    if (!file_in) {
      std::fprintf(stderr, "quilm: cannot read %s: %s\n", input, Reason());
      return 1;
    }
  }
  std::istream &in = from_stdin ? std::cin : file_in;
  if (from_stdin) std::ios::sync_with_stdio(false);
  // A regular file over the format's limit is rejected from its size alone,
  // and one within it is read in one block of its size.
  std::vector<std::uint8_t> bytes;
  Problem problem;
  std::error_code size_error;
  const std::uintmax_t size = from_stdin ? 0 : std::filesystem::file_size(input, size_error);
  if (!from_stdin && !size_error) {
    if (!Check_file_size(size, problem)) {
      std::fprintf(stderr, "quilm: %s: %s\n", input, Format_problem(problem).c_str());
      return 1;
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (!in.bad()) in.clear(); // a file that shrank meanwhile is taken as it now is
  }
  errno = 0;
  // Whatever the size did not tell (standard input, a pipe, a file that grew).
  if (in && in.peek() != std::istream::traits_type::eof())
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "quilm: cannot read %s: %s\n", from_stdin ? "standard input" : input, Reason());
    return 1;
  }
  ObjectImage file;
  if (!Read_object_file(bytes, file, problem)) {
    std::fprintf(stderr, "quilm: %s: %s\n", input, Format_problem(problem).c_str());
    return 1;
  }
  std::string text;
  if (list) {
    text = List_object_file(file, bytes);
  } else if (!Disassemble(file, text, problem)) {
    std::fprintf(stderr, "quilm: %s: %s\n", input, Format_problem(problem).c_str());
    return 1;
  }
  if (!Write_all(output, text)) {
    const bool to_stdout = output == nullptr || std::string_view(output) == "-";
    std::fprintf(stderr, "quilm: cannot write %s: %s\n", to_stdout ? "standard output" : output, Reason());
    return 1;
  }
  return 0;
}

} // namespace

int Run_command(int argc, char **argv) {
  bool disassemble = false;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    disassemble = disassemble || arg == "--disassemble";
    list = list || arg == "--list";
    if (arg == "--help" || arg == "-h") return -1; // the host's usage text covers both
  }
  if (!disassemble && !list) return -1;
  if (disassemble && list) return Usage("--disassemble and --list exclude each other");
  const char *input = nullptr;
  const char *output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--disassemble" || arg == "--list") continue;
    if (arg == "-o") {
      if (++i == argc) return Usage("option '-o' needs a value");
      output = argv[i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option '" + std::string(arg) + "'");
    } else if (input == nullptr) {
      input = argv[i];
    } else {
      return Usage("only one FILE at a time");
    }
  }
  if (input == nullptr) return Usage("no FILE given");

  try {
    return Read_and_write(input, output, list);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "quilm: %s: not enough memory\n", input);
    return 1;
  }
}

} // namespace quilm::objfile
