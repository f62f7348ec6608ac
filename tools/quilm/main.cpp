// quilm: translate a mnemocode file from the shell.
//
// Every message of the library is printed in UTF-8 (or raw Windows-1251 with
// --raw): the dumps on standard output, the banner and the errors on standard
// error. In file mode the sink is called from two threads, so writes are
// serialized.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include "objfile/command.h"
#include "quilm.h"

namespace {

constexpr const char *kUsage =
    "usage: quilm [-d LEVEL] [--buffer] [-o OUTPUT] [--raw] [--quiet] SOURCE\n"
    "       quilm --disassemble FILE [-o OUT]\n"
    "       quilm --list FILE [-o OUT]\n"
    "\n"
    "Translates the mnemocode file SOURCE into an object file of functional code.\n"
    "--disassemble writes the object file FILE back as mnemocode that translates\n"
    "to the same bytes; --list writes a listing of its tables and code. Both write\n"
    "to OUT, or to standard output.\n"
    "\n"
    "  -d LEVEL     debug level: 1 to 4 dump the state after each pass (default 0);\n"
    "               levels 3 and 4 are for file mode only\n"
    "  -o OUTPUT    object file name (default: SOURCE with its extension replaced\n"
    "               by .fc)\n"
    "  --buffer     read SOURCE here and translate it from memory\n"
    "  --raw        print messages as the library sends them (Windows-1251)\n"
    "  --quiet      leave the banner out\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 translated, 1 stopped at an error, 2 usage error or rejected\n"
    "debug level. --disassemble and --list exit with 1 when FILE is no valid object\n"
    "file (or holds what no mnemocode can produce), naming the offset.\n";

struct Printer {
  std::mutex lock;
  bool raw = false;
  bool quiet = false;
  bool at_line_start = true; // of the translation's own messages
  iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
};

Printer printer;

// The banner's first line and the starts of every error text, in Windows-1251.
constexpr std::string_view kBannerStart = "\xD2\xF0\xE0\xED\xF1\xEB\xFF\xF2\xEE\xF0"; // "Транслятор"
constexpr std::string_view kErrorStarts[] = {
    "\xCE\xF8\xE8\xE1\xEA\xE0",              // "Ошибка"
    "\xCD\xE5\xF2 \xF2\xE0\xEA\xEE\xE3\xEE", // "Нет такого"
    "\xCD\xE5\xE2\xE5\xF0\xED\xEE\xE5",      // "Неверное"
};

std::string To_utf8(std::string_view text) {
  if (printer.raw || printer.to_utf8 == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out(text.size() * 2 + 4, '\0');
  char *in = const_cast<char *>(text.data());
  std::size_t in_left = text.size();
  char *at = out.data();
  std::size_t out_left = out.size();
  iconv(printer.to_utf8, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    if (iconv(printer.to_utf8, &in, &in_left, &at, &out_left) == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) break;
      // A byte without a character in the code page: pass it on as it is.
      if (out_left == 0) break;
      *at++ = *in++;
      --in_left;
      --out_left;
    }
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}

void Print_message(const char *text) {
  const std::string_view message(text);
  const std::lock_guard guard(printer.lock);
  if (message.starts_with(kBannerStart)) {
    if (!printer.quiet) {
      std::fflush(stdout);
      std::fputs(To_utf8(message).c_str(), stderr);
    }
    return;
  }
  bool error = false;
  if (printer.at_line_start)
    for (const std::string_view start : kErrorStarts) error = error || message.starts_with(start);
  if (!message.empty()) printer.at_line_start = message.back() == '\n';
  const std::string converted = To_utf8(message);
  if (error) std::fflush(stdout); // keep the dump before the error that ends it
  std::fwrite(converted.data(), 1, converted.size(), error ? stderr : stdout);
}

std::string Default_output(std::string_view source) {
  const std::size_t slash = source.find_last_of('/');
  const std::size_t dot = source.find_last_of('.');
  const bool has_extension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
  return std::string(has_extension ? source.substr(0, dot) : source) + ".fc";
}

// Whether two names lead to one file (also through links); the spelling of
// a name alone cannot tell.
bool Same_file(const std::string &first, const std::string &second) {
  std::error_code error;
  return first == second || std::filesystem::equivalent(first, second, error);
}

int Usage_error(const char *problem) {
  std::fprintf(stderr, "quilm: %s\n%s", problem, kUsage);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (const int status = quilm::objfile::Run_command(argc, argv); status >= 0) return status;
  int level = 0;
  bool buffer_mode = false;
  const char *output = nullptr;
  const char *source = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("quilm 1.0.0");
      return 0;
    }
    if (arg == "--buffer") {
      buffer_mode = true;
    } else if (arg == "--raw") {
      printer.raw = true;
    } else if (arg == "--quiet") {
      printer.quiet = true;
    } else if (arg == "-d" || arg == "-o") {
      if (++i == argc) return Usage_error("option needs a value");
      if (arg == "-o") {
        output = argv[i];
        continue;
      }
      char *end = nullptr;
      errno = 0;
      const long value = std::strtol(argv[i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || errno != 0 || value < -2147483647L - 1 || value > 2147483647L)
        return Usage_error("debug level must be an integer");
      level = static_cast<int>(value);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage_error("unknown option");
    } else if (source == nullptr) {
      source = argv[i];
    } else {
      return Usage_error("only one SOURCE can be translated at a time");
    }
  }
  if (source == nullptr) return Usage_error("no SOURCE given");
  const std::string output_name = output != nullptr ? std::string(output) : Default_output(source);
  if (output == nullptr && Same_file(source, output_name))
    return Usage_error("the default output would replace SOURCE (it ends in .fc); name the output with -o");

  printer.to_utf8 = iconv_open("UTF-8", "CP1251");
  Set_Func_Interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Print_message));

  int result = 0;
  if (buffer_mode) {
    // The library sees no source file in buffer mode; the command guards it.
    if (Same_file(source, output_name)) {
      std::fprintf(stderr, "quilm: cannot write %s: it is the source file\n", output_name.c_str());
      return 1;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "quilm: cannot read %s\n", source);
      return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Like a source file, the text ends at its first zero byte.
    result = Compile_buffer_QUIL(text.c_str(), output_name.c_str(), level);
  } else {
    result = Compile_file_QUIL(source, output_name.c_str(), level);
  }
  std::fflush(stdout);
  if (result == -1) return level > (buffer_mode ? 2 : 4) ? 2 : 1;
  return result == 0 ? 0 : 1;
}
