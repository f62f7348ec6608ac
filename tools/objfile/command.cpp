#include "objfile/command.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/disassemble.h"
#include "objfile/listing.h"
#include "objfile/reader.h"

namespace quilm::objfile {
namespace {

int Usage(const char *problem) {
  std::fprintf(stderr,
               "quilm: %s\nusage: quilm --disassemble FILE [-o OUT]\n       quilm --list FILE [-o OUT]\n",
               problem);
  return 2;
}

bool Write_all(const char *name, const std::string &text) {
  if (name == nullptr)
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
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
      if (++i == argc) return Usage("option needs a value");
      output = argv[i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option");
    } else if (input == nullptr) {
      input = argv[i];
    } else {
      return Usage("only one FILE at a time");
    }
  }
  if (input == nullptr) return Usage("no FILE given");

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "quilm: cannot read %s\n", input);
    return 1;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  ObjectImage file;
  Problem problem;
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
    std::fprintf(stderr, "quilm: cannot write %s\n", output != nullptr ? output : "standard output");
    return 1;
  }
  return 0;
}

} // namespace quilm::objfile
