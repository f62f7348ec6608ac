// quilm: translate mnemocode files from the shell.
//
// Silent on success. The library's dumps go to standard output (to standard
// error when the object file itself goes there), converted from Windows-1251
// to UTF-8; its errors are shown after the call, located in the source as
// compilers show theirs (FILE:LINE:COL, the line, a caret), in Russian or
// English, or as JSON for tools. --raw passes every message on as the library
// sends it. In file mode the sink is called from two threads, which share
// the session only until the banner is in (see Receive).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "objfile/command.h"
#include "quilm.h"
#include "quilm/interrupt.h"
#include "quilm/writer.h"

namespace {

constexpr const char *kUsage =
    "usage: quilm [OPTION]... SOURCE...\n"
    "       quilm --disassemble FILE [-o OUT]\n"
    "       quilm --list FILE [-o OUT]\n"
    "\n"
    "Translates each mnemocode file SOURCE into an object file of functional code.\n"
    "Lines of mnemocode end at carriage returns (CR or CR LF). SOURCE - reads\n"
    "standard input. --disassemble writes the object file FILE back as mnemocode\n"
    "that translates to the same bytes; --list writes a listing of its tables and\n"
    "code. Both read standard input for FILE -, and write to OUT, or to standard\n"
    "output.\n"
    "\n"
    "  -d LEVEL     debug level: 1 to 4 dump the state after each pass (default 0);\n"
    "               levels 3 and 4 are for file mode only\n"
    "  -o OUTPUT    object file name (default: SOURCE with its extension replaced\n"
    "               by .fc; standard output for SOURCE -); - is standard output;\n"
    "               one SOURCE only\n"
    "  --buffer     read SOURCE here and translate it from memory\n"
    "  --lf         read every line feed without a carriage return as CR LF\n"
    "  --lang LANG  ru (default) or en: the language of the error messages\n"
    "  --diagnostics-format FORMAT\n"
    "               text (default) or json: one JSON object a line per message\n"
    "  --raw        print messages as the library sends them (Windows-1251), the\n"
    "               banner included\n"
    "  -v, --verbose  show the banner\n"
    "  -q, --quiet  show no banner (the default)\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 translated, 1 stopped at an error (or a file could not be read\n"
    "or written), 2 usage error or rejected debug level; with several SOURCE files\n"
    "the worst of them. --disassemble and --list exit with 1 when FILE is no valid\n"
    "object file (or holds what no mnemocode can produce), naming the offset.\n"
    "Colour marks errors on a terminal unless NO_COLOR is set.\n";

// ---- Interrupts (interrupt.h).

using quilm::cli::Interrupt_signal;
using quilm::cli::InterruptsHeld;

// ---- Windows-1251 to UTF-8 (writer.h), for the texts shown after a call.

using quilm::cli::Conversion;
using quilm::cli::Is_control;
using quilm::cli::kHexDigits;
using quilm::cli::Utf8Of;
using quilm::cli::Utf8Tables;
using quilm::cli::Writer;

std::string_view Utf8(unsigned char byte) {
  const Utf8Of &row = Conversion().plain[byte];
  return {row.bytes, row.size};
}

// \xNN for any byte, the line feed of a quoted source line included.
void Append_escape(std::string &out, unsigned char byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 15];
}

// Converts into `out`; with `escape`, control bytes other than the line end
// (and the byte that has no character) are shown as \xNN.
void Append_utf8(std::string &out, std::string_view cp1251, bool escape) {
  const Utf8Tables &tables = Conversion();
  const Utf8Of *table = escape ? tables.escaped : tables.plain;
  for (const char c : cp1251) {
    const Utf8Of &row = table[static_cast<unsigned char>(c)];
    out.append(row.bytes, row.size);
  }
}

// ---- Options.

enum class Format { Text, Json };

struct Options {
  int level = 0;
  bool buffer_mode = false;
  bool raw = false;
  bool verbose = false;
  bool quiet = false;
  bool lf = false;
  bool english = false;
  Format format = Format::Text;
  const char *output = nullptr;
  std::vector<const char *> sources;
};

// Whether two names lead to one file (also through links); the spelling of
// a name alone cannot tell.
bool Same_file(const std::string &first, const std::string &second) {
  std::error_code error;
  return first == second || std::filesystem::equivalent(first, second, error);
}

int Usage_error(const std::string &problem) {
  std::fprintf(stderr, "quilm: %s\nTry 'quilm --help' for more information.\n", problem.c_str());
  return 2;
}

// ---- The sink of one translation.

constexpr std::string_view kBannerStart = "\xD2\xF0\xE0\xED\xF1\xEB\xFF\xF2\xEE\xF0"; // "Транслятор"
constexpr std::string_view kErrorStarts[] = {
    "\xCE\xF8\xE8\xE1\xEA\xE0",              // "Ошибка"
    "\xCD\xE5\xF2 \xF2\xE0\xEA\xEE\xE3\xEE", // "Нет такого"
    "\xCD\xE5\xE2\xE5\xF0\xED\xEE\xE5",      // "Неверное"
};

struct Session {
  std::mutex lock;
  // Set by the calling thread of a file-mode call once it has delivered the
  // banner, its last message while the worker runs.
  std::atomic<bool> banner_in{false};
  // The dumps' writer while their pieces may take the short way (see
  // Receive), else null: they are shown plain (neither raw nor escaped) and
  // one thread alone calls the sink, the calling thread in buffer mode from
  // the start, the worker in file mode once the banner is in. One load
  // tells a piece all of that.
  std::atomic<Writer *> short_way{nullptr};
  bool file_mode = false;
  const Options *options = nullptr;
  Writer *dumps = nullptr;
  Writer *errors_out = nullptr;
  bool escape_dumps = false;
  bool raw = false;
  // Whether the next message starts a line, as it was when the dumps'
  // writer had taken `line_start_mark` bytes (see At_line_start).
  bool line_start_then = true;
  std::uint64_t line_start_mark = 0;
  std::vector<std::string> errors; // Windows-1251, shown after the call
};

Session session;

static_assert(quilm::kTextTable[0].name == "Banner", "the banner's English wording is the table's first row");

// Whether the NUL-terminated `text` starts with `start`, read no further.
bool Starts_with(const char *text, std::string_view start) {
  for (const char c : start)
    if (*text++ != c) return false;
  return true;
}

// Every message but the pieces of the dumps starts with a byte of this range
// (the banner's "Т", the errors' "О" and "Н"), so a message that starts
// outside it is a piece of a dump, whatever came before it.
constexpr unsigned char kFirstOfOthers = 0xCD;
constexpr unsigned char kLastOfOthers = 0xD2;

consteval bool Starts_in_range(std::string_view text) {
  const auto first = static_cast<unsigned char>(text.front());
  return first >= kFirstOfOthers && first <= kLastOfOthers;
}
static_assert(Starts_in_range(kBannerStart) && Starts_in_range(kErrorStarts[0]) &&
              Starts_in_range(kErrorStarts[1]) && Starts_in_range(kErrorStarts[2]));

// Whether the next message starts a line: the last message that had any
// bytes, a piece of a dump or an error, ended with a line end. Every piece
// goes to the dumps' writer, as it is or converted, and its last byte shows
// there as a line end exactly when it is one; so once the writer has taken
// bytes since the last message noted here, its last byte tells, and no
// piece notes anything.
bool At_line_start() {
  const Writer &dumps = *session.dumps;
  return dumps.Put_count() != session.line_start_mark ? dumps.Last_byte() == '\n' : session.line_start_then;
}

void Note_line_start(bool at_start) {
  session.line_start_then = at_start;
  session.line_start_mark = session.dumps->Put_count();
}

// Whether this is the thread that calls the library (set in main).
thread_local bool calling_thread = false;

// Any message: the banner, an error, or a piece of a dump.
[[gnu::noinline]] void Take(const char *text) {
  const Options &options = *session.options;
  if (Starts_with(text, kBannerStart)) {
    // The banner starts no line and ends none, though it may share the
    // dumps' writer.
    const bool at_start = At_line_start();
    if ((options.verbose || options.raw) && !options.quiet) {
      const std::string_view message(text);
      if (options.raw) {
        session.errors_out->Put(message);
      } else if (options.english) {
        session.errors_out->Put(quilm::kTextTable[0].english);
      } else {
        session.errors_out->Put_converted(message, false);
      }
      session.errors_out->Flush();
    }
    Note_line_start(at_start);
    return;
  }
  bool error = false;
  if (At_line_start())
    for (const std::string_view start : kErrorStarts) error = error || Starts_with(text, start);
  if (!error) {
    // A dump: most messages are a few bytes, so nothing here measures them
    // twice or allocates.
    if (options.raw)
      session.dumps->Put(std::string_view(text));
    else
      session.dumps->Put_converted(text, session.escape_dumps);
    return;
  }
  const std::string_view message(text);
  if (options.raw && options.format == Format::Text) {
    session.dumps->Flush(); // keep the dump before the error that ends it
    session.errors_out->Put(message);
    session.errors_out->Flush();
  } else {
    session.errors.emplace_back(message);
  }
  if (!message.empty()) Note_line_start(message.back() == '\n');
}

// Once the command is interrupted, or once its dumps meet a closed pipe
// (with SIGPIPE ignored), the translation goes no further: the library takes
// the throw for a failed translation. Every flush of the writers comes
// through Receive_any, so the short way of the dumps needs no check. The
// writer's error is read where the session is this thread's (see below).
void Stop_if_cut_off() {
  if (Interrupt_signal() != 0 || session.dumps->Error() == EPIPE) throw quilm::cli::Interrupted{};
}

// File mode's calling thread, from time to time while the worker runs.
void Idle() {
  if (!quilm::cli::Take_pending_interrupt()) return;
  quilm::cli::Take_interrupts_here(); // a second one ends the command at once
  throw quilm::cli::Interrupted{};
}

// Whether this thread is a file-mode worker that takes the interrupts.
thread_local bool takes_interrupts = false;

// The library calls the sink on one thread at a time but for one overlap: in
// file mode the banner comes on the calling thread while the worker may have
// begun its messages, and after the banner the calling thread waits until
// the worker has ended. So the lock is needed only until the banner is in;
// from then on the worker has the session to itself (the flag's release and
// acquire order the banner's writes before the worker's), and in buffer mode
// there is one thread.
[[gnu::noinline]] void Receive_any(const char *text) {
  // Every write of the worker comes through here, and the first one is
  // preceded by this.
  if (!calling_thread && !takes_interrupts) {
    quilm::cli::Take_interrupts_here();
    takes_interrupts = true;
  }
  if (calling_thread ? !session.file_mode : session.banner_in.load(std::memory_order_acquire)) {
    Stop_if_cut_off();
    const auto first = static_cast<unsigned char>(*text);
    if (!session.raw && (first < kFirstOfOthers || first > kLastOfOthers)) {
      session.dumps->Put_converted(text, session.escape_dumps);
      return;
    }
    Take(text);
    return;
  }
  const std::lock_guard guard(session.lock);
  Stop_if_cut_off();
  Take(text);
  if (calling_thread) {
    if (!session.raw && !session.escape_dumps)
      session.short_way.store(session.dumps, std::memory_order_release);
    session.banner_in.store(true, std::memory_order_release);
  }
}

// The pieces of the dumps, tens of millions of them, take the short way: a
// piece that fits before the writer's flush goes in there, its ASCII without
// a call, so that nothing here needs registers saved, and the rest of a
// piece with a letter or a byte's character from 0x80 up out of line, never
// through the checks of every message; anything else, from the start, the
// way of every message. The banner and the errors start with a byte from
// 0x80 up, which the short way never takes.
void Receive(const char *text) {
  static_assert(kFirstOfOthers >= 0x80);
  if (Writer *const dumps = session.short_way.load(std::memory_order_acquire)) {
    dumps->Put_plain_or<&Receive_any>(text);
    return;
  }
  Receive_any(text);
}

// ---- Files.

// Gives up once the command is interrupted (errno EINTR), also between two
// reads of a large file.
bool Read_fd(int fd, std::string &out) {
  char chunk[1 << 15];
  for (;;) {
    if (Interrupt_signal() != 0) {
      errno = EINTR;
      return false;
    }
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    out.append(chunk, static_cast<std::size_t>(got));
  }
}

// The whole file, or false with errno set.
bool Read_file(const char *name, std::string &out) {
  if (std::string_view(name) == "-") return Read_fd(0, out);
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = Read_fd(fd, out);
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

// A file read in fixed chunks, so that a check or a look at one line never
// holds the whole file.
class ChunkReader {
public:
  ChunkReader() = default;
  ChunkReader(const ChunkReader &) = delete;
  ChunkReader &operator=(const ChunkReader &) = delete;
  ~ChunkReader() {
    if (fd_ < 0) return;
    const int saved = errno; // a failed read's errno is what gets reported
    close(fd_);
    errno = saved;
  }
  // False with errno set.
  bool Open(const char *name) {
    fd_ = open(name, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    chunk_ = std::make_unique<char[]>(kChunk);
    return true;
  }
  // The next chunk: empty at the end; false with errno set on a failed read.
  bool Next(std::string_view &chunk) {
    for (;;) {
      const ssize_t got = read(fd_, chunk_.get(), kChunk);
      if (got < 0 && errno == EINTR && Interrupt_signal() == 0) continue;
      if (got < 0) return false;
      chunk = {chunk_.get(), static_cast<std::size_t>(got)};
      return true;
    }
  }

private:
  static constexpr std::size_t kChunk = 1 << 16;
  int fd_ = -1;
  std::unique_ptr<char[]> chunk_;
};

// Whether the translated part of a file (up to its first zero byte) holds a
// line feed and a carriage return; read only as far as that is known.
struct LineEnds {
  bool has_lf = false;
  bool has_cr = false;
};

bool Scan_line_ends(const char *name, LineEnds &ends) {
  ChunkReader reader;
  if (!reader.Open(name)) return false;
  for (std::string_view chunk; reader.Next(chunk);) {
    if (chunk.empty()) return true;
    const std::size_t zero = chunk.find('\0');
    const std::string_view part = chunk.substr(0, zero);
    const std::size_t cr = part.find('\r');
    ends.has_lf = ends.has_lf || part.substr(0, cr).find('\n') != std::string_view::npos;
    if (cr != std::string_view::npos) {
      ends.has_cr = true;
      return true;
    }
    if (zero != std::string_view::npos) return true;
  }
  return false;
}

// The library's line `index` (from 0) of a file, as the located-diagnostic
// rule cuts it: lines end at CR, a line feed right after one is skipped, the
// text ends at its first zero byte. False when the file lacks that line or
// cannot be read.
bool Read_source_line(const char *name, int index, std::string &line) {
  line.clear();
  ChunkReader reader;
  if (!reader.Open(name)) return false;
  int at = 0;
  bool after_cr = false;
  for (std::string_view chunk; reader.Next(chunk) && !chunk.empty();) {
    std::size_t i = 0;
    while (i < chunk.size()) {
      if (after_cr) {
        after_cr = false;
        if (chunk[i] == '\n') {
          ++i;
          continue;
        }
      }
      const std::size_t end = chunk.find_first_of(std::string_view("\r\0", 2), i);
      if (at == index) line.append(chunk.substr(i, end == std::string_view::npos ? end : end - i));
      if (end == std::string_view::npos) break;
      if (chunk[end] == '\0') return false;
      if (at == index) return true;
      ++at;
      after_cr = true;
      i = end + 1;
    }
  }
  return false;
}

// Gives up once the command is interrupted (errno EINTR): a signal that
// breaks a write after some bytes went ends it with their count, not EINTR.
bool Write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (Interrupt_signal() != 0) {
      errno = EINTR;
      return false;
    }
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// A file of our own in the temporary directory, once made; removed with the
// object, or by the handler of a second interrupt, which knows its name.
class TempFile {
public:
  TempFile() = default;
  bool Make() {
    const char *dir = std::getenv("TMPDIR");
    name_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/quilm-XXXXXX";
    const InterruptsHeld held;
    const int fd = mkstemp(name_.data());
    if (fd < 0) {
      name_.clear();
      return false;
    }
    close(fd);
    slot_ = quilm::cli::Register_temporary(name_.c_str());
    return true;
  }
  ~TempFile() {
    if (name_.empty()) return;
    const InterruptsHeld held;
    unlink(name_.c_str());
    quilm::cli::Forget_temporary(slot_);
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  const std::string &Name() const { return name_; }

private:
  std::string name_;
  int slot_ = -1;
};

std::string Default_output(std::string_view source) {
  const std::size_t slash = source.find_last_of('/');
  const std::size_t dot = source.find_last_of('.');
  const bool has_extension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
  return std::string(has_extension ? source.substr(0, dot) : source) + ".fc";
}

// The text up to its first zero byte, where the library stops reading.
std::string_view Translated_part(std::string_view text) {
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// Every line feed that no carriage return precedes becomes CR LF.
std::string With_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 1);
  char before = '\0';
  for (const char c : text) {
    if (c == '\n' && before != '\r') out += '\r';
    out += c;
    before = c;
  }
  return out;
}

bool Write_file(const std::string &name, std::string_view bytes) {
  const int fd = open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = Write_fd(fd, bytes);
  const int saved = errno;
  if (close(fd) != 0 && ok) return false;
  errno = saved;
  return ok;
}

void Replace_all(std::string &text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// ---- Showing messages.

struct Painter {
  bool colour = false;
  std::string_view Red() const { return colour ? "\x1b[1;31m" : ""; }
  std::string_view Magenta() const { return colour ? "\x1b[1;35m" : ""; }
  std::string_view Bold() const { return colour ? "\x1b[1m" : ""; }
  std::string_view Reset() const { return colour ? "\x1b[0m" : ""; }
};

void Append_json_string(std::string &out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", byte);
      out += code;
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

// The source line as shown (tabs to multiples of 8, control bytes escaped)
// and the caret line under the range at fault.
void Append_source_and_caret(std::string &out, const quilm::diagnostics::Location &location,
                             const Painter &painter) {
  std::string shown;
  std::size_t start = 0;
  std::size_t width = 0;
  const auto first = static_cast<std::size_t>(location.column - 1);
  const std::size_t last = first + static_cast<std::size_t>(location.length);
  std::size_t display = 0;
  for (std::size_t i = 0; i <= location.line_text.size(); ++i) {
    if (i == first) start = display;
    if (i == last) width = display - start;
    if (i == location.line_text.size()) break;
    const auto byte = static_cast<unsigned char>(location.line_text[i]);
    if (byte == '\t') {
      const std::size_t next = (display / 8 + 1) * 8;
      shown.append(next - display, ' ');
      display = next;
    } else if (Is_control(byte)) {
      Append_escape(shown, byte);
      display += 4;
    } else {
      shown += Utf8(byte);
      ++display;
    }
  }
  out += shown;
  out += '\n';
  out.append(start, ' ');
  out += painter.Bold();
  out += '^';
  if (width > 1) out.append(width - 1, '~');
  out += painter.Reset();
  out += '\n';
}

// Where the message points: in `source`, or, when the source was not kept
// (`reread` names its file), in the one line read again from the file.
// `line` keeps the bytes that the location's view points into.
quilm::diagnostics::Location Locate_in_source(const quilm::diagnostics::DecodedMessage &decoded,
                                              std::string_view source, const char *reread,
                                              std::string &line) {
  namespace diag = quilm::diagnostics;
  if (reread == nullptr || decoded.line < 0) return diag::Locate(decoded, Translated_part(source));
  // The line alone is the text's first line; only its number changes.
  diag::DecodedMessage first = decoded;
  first.line = 0;
  if (Read_source_line(reread, decoded.line, line))
    line += '\r';
  else
    line.clear();
  diag::Location location = diag::Locate(first, line);
  location.line = decoded.line + 1;
  return location;
}

void Show_error(Writer &err, const Options &options, const Painter &painter, std::string_view file,
                std::string_view message, std::string_view source, const char *reread) {
  namespace diag = quilm::diagnostics;
  const diag::DecodedMessage decoded = diag::Decode_message(message);
  std::string source_line;
  const diag::Location location = Locate_in_source(decoded, source, reread, source_line);
  std::string out;
  if (options.format == Format::Json) {
    std::string russian;
    Append_utf8(russian, Trimmed(message), false);
    out += "{\"file\":";
    Append_json_string(out, file);
    out += ",\"line\":" + (location.has_line ? std::to_string(location.line) : std::string("null"));
    out += ",\"column\":" + (location.column > 0 ? std::to_string(location.column) : std::string("null"));
    out += ",\"length\":" + (location.column > 0 ? std::to_string(location.length) : std::string("null"));
    out += ",\"severity\":\"error\",\"code\":";
    if (decoded.text != nullptr)
      Append_json_string(out, decoded.text->name);
    else
      out += "null";
    out += ",\"text\":";
    Append_json_string(out, russian);
    out += ",\"english\":";
    if (decoded.text != nullptr) {
      std::string english;
      Append_utf8(english, Trimmed(decoded.english), false);
      Append_json_string(out, english);
    } else {
      out += "null";
    }
    out += "}\n";
    err.Put(out);
    return;
  }
  out += painter.Bold();
  out += file;
  if (location.has_line) out += ':' + std::to_string(location.line);
  if (location.column > 0) out += ':' + std::to_string(location.column);
  out += ": ";
  out += painter.Reset();
  out += painter.Red();
  out += options.english ? "error:" : "\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0:"; // "ошибка:"
  out += painter.Reset();
  out += ' ';
  Append_utf8(out, diag::Located_text(decoded, message, options.english && decoded.text != nullptr), true);
  out += '\n';
  if (location.column > 0) Append_source_and_caret(out, location, painter);
  err.Put(out);
}

void Show_lf_warning(Writer &err, const Options &options, const Painter &painter, std::string_view file) {
  std::string out;
  if (options.format == Format::Json) {
    out += "{\"file\":";
    Append_json_string(out, file);
    out +=
        ",\"line\":null,\"column\":null,\"length\":null,\"severity\":\"warning\",\"code\":\"LineFeedsOnly\","
        "\"text\":\"в тексте есть переводы строки (LF), но нет ни одного возврата каретки (CR): строки "
        "кончаются только на CR, и текст не даёт ни одной строки; --lf читает LF как CR LF\","
        "\"english\":\"the text holds line feeds (LF) but no carriage return (CR): lines end only at CR, "
        "so it yields no lines; --lf reads LF as CR LF\"}\n";
  } else {
    out += painter.Bold();
    out += file;
    out += ": ";
    out += painter.Reset();
    out += painter.Magenta();
    out += options.english ? "warning:" : "предупреждение:";
    out += painter.Reset();
    out += options.english ? " the text holds line feeds (LF) but no carriage return (CR): lines end only at "
                             "CR, so it yields no lines; --lf reads LF as CR LF\n"
                           : " в тексте есть переводы строки (LF), но нет ни одного возврата каретки (CR): "
                             "строки кончаются только на CR, и текст не даёт ни одной строки; --lf читает LF "
                             "как CR LF\n";
  }
  err.Put(out);
}

// ---- One translation.

// A file-mode call, the interrupts held off this thread: its worker takes
// them (see Receive_any).
int Compile_held(const char *source_name, const char *output_name, int level) {
  const InterruptsHeld held;
  return Compile_file_QUIL(source_name, output_name, level);
}

bool Is_failed_word(std::string_view message) {
  const quilm::TextInfo *text = quilm::diagnostics::Decode_message(message).text;
  return text != nullptr && text->name == "TranslationFailed";
}

int Translate(const Options &options, const char *source, Writer &out, Writer &err, const Painter &painter) {
  const bool from_stdin = std::string_view(source) == "-";
  const std::string shown_name = from_stdin ? "<stdin>" : source;
  // Object file: a named file, or a file of ours copied to standard output.
  const bool to_stdout = options.output != nullptr ? std::string_view(options.output) == "-" : from_stdin;
  if (to_stdout && isatty(1)) {
    err.Flush();
    std::fprintf(stderr, "quilm: %s: no object file is written to a terminal; name one with -o\n",
                 shown_name.c_str());
    return 2;
  }
  // A regular file that the library reads itself is not kept here: only its
  // line ends are looked at, and an error's line is read again.
  struct stat kind {};
  const bool streamed =
      !options.buffer_mode && !from_stdin && !options.lf && stat(source, &kind) == 0 && S_ISREG(kind.st_mode);
  std::string text;
  LineEnds ends;
  const bool read_here = streamed ? Scan_line_ends(source, ends) : Read_file(source, text);
  // An interrupted command says nothing more: the signal it dies of says it.
  if (Interrupt_signal() != 0) return 1;
  if (!read_here) {
    // --raw in file mode lets the library say it, as it would to any host.
    if (options.raw && !options.buffer_mode && !from_stdin && !options.lf) {
      text.clear();
    } else {
      std::fprintf(stderr, "quilm: cannot read %s: %s\n", shown_name.c_str(), std::strerror(errno));
      return 1;
    }
  }
  if (!streamed) {
    const std::string_view translated = Translated_part(text);
    ends.has_lf = translated.find('\n') != std::string_view::npos;
    ends.has_cr = translated.find('\r') != std::string_view::npos;
  }
  const bool has_lf = ends.has_lf;
  const bool lf_only = has_lf && !ends.has_cr;
  if (options.lf && has_lf) text = With_crlf(text);
  if (lf_only && !options.lf) Show_lf_warning(err, options, painter, shown_name);

  TempFile temp_output;
  TempFile temp_source;
  std::string output_name;
  if (to_stdout) {
    if (!temp_output.Make()) {
      std::fprintf(stderr, "quilm: cannot make a temporary file: %s\n", std::strerror(errno));
      return 1;
    }
    output_name = temp_output.Name();
  } else {
    output_name = options.output != nullptr ? options.output : Default_output(source);
  }
  // File mode reads a file: the source itself unless it came from standard
  // input, was converted, or is no regular file (a pipe such as <(...), read
  // here already), which the library refuses to read.
  std::string source_name = source;
  std::error_code kind_error;
  const bool piped =
      !streamed && !from_stdin && read_here && !std::filesystem::is_regular_file(source, kind_error);
  if (!options.buffer_mode && (from_stdin || options.lf || piped)) {
    if (!temp_source.Make() || !Write_file(temp_source.Name(), text)) {
      if (Interrupt_signal() != 0) return 1;
      std::fprintf(stderr, "quilm: cannot make a temporary file: %s\n", std::strerror(errno));
      return 1;
    }
    source_name = temp_source.Name();
  }
  // The object file never replaces its source. The library refuses that when
  // it reads the source itself; from memory or a copy it cannot tell.
  if (!from_stdin && !to_stdout && Same_file(source, output_name)) {
    if (options.output == nullptr)
      return Usage_error(shown_name + ": the default output would replace SOURCE (it ends in .fc); name the "
                                      "output with -o");
    if (options.buffer_mode || source_name != source) {
      std::fprintf(stderr, "quilm: cannot write %s: it is the source file\n", output_name.c_str());
      return 1;
    }
  }

  Writer &dumps = to_stdout ? err : out;
  session.options = &options;
  session.dumps = &dumps;
  session.errors_out = &err;
  session.escape_dumps = !options.raw && isatty(to_stdout ? 2 : 1);
  session.raw = options.raw;
  Note_line_start(true);
  session.errors.clear();
  session.file_mode = !options.buffer_mode;
  session.banner_in.store(false, std::memory_order_relaxed);
  session.short_way.store(options.buffer_mode && !session.raw && !session.escape_dumps ? &dumps : nullptr,
                          std::memory_order_relaxed);
  err.Flush();
  if (Interrupt_signal() != 0) return 1; // while the source was read or copied
  const int result = options.buffer_mode
                         ? Compile_buffer_QUIL(text.c_str(), output_name.c_str(), options.level)
                         : Compile_held(source_name.c_str(), output_name.c_str(), options.level);
  // Interrupted, the translation was stopped, or it had passed the writing of
  // the object file and that file is whole; either way no more is shown, and
  // an object file of ours is not copied out.
  if (Interrupt_signal() != 0) return 1;
  dumps.Flush();

  bool shown_one = false;
  for (std::string &message : session.errors) {
    // The guard's closing word of a failed buffer translation repeats what
    // the error before it said.
    if (shown_one && Is_failed_word(message)) continue;
    if (to_stdout) Replace_all(message, temp_output.Name(), "-");
    if (source_name != source) Replace_all(message, source_name, shown_name);
    Show_error(err, options, painter, shown_name, message, text, streamed ? source : nullptr);
    shown_one = true;
  }
  err.Flush();

  int status = result == 0 ? 0 : 1;
  if (result == -1 && options.level > (options.buffer_mode ? 2 : 4)) status = 2;
  if (result == 0 && to_stdout) {
    std::string object;
    if (!Read_file(temp_output.Name().c_str(), object) || !Write_fd(1, object)) {
      if (Interrupt_signal() != 0) return 1;
      std::fprintf(stderr, "quilm: cannot write standard output: %s\n", std::strerror(errno));
      return 1;
    }
  }
  if (dumps.Error() != 0 && Interrupt_signal() == 0) {
    std::fprintf(stderr, "quilm: cannot write %s: %s\n", to_stdout ? "standard error" : "standard output",
                 std::strerror(dumps.Error()));
    return 1;
  }
  return status;
}

} // namespace

int main(int argc, char **argv) {
  if (const int status = quilm::objfile::Run_command(argc, argv); status >= 0) return status;
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool has_value = false;
    if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      has_value = true;
    }
    const auto take_value = [&](std::string_view &into) {
      if (has_value) {
        into = value;
        return true;
      }
      if (i + 1 == argc) return false;
      into = argv[++i];
      return true;
    };
    if (has_value && arg != "--lang" && arg != "--diagnostics-format")
      return Usage_error("option '" + std::string(arg) + "' takes no value");
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("quilm 1.0.0");
      return 0;
    }
    if (arg == "--buffer") {
      options.buffer_mode = true;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else if (arg == "--lf") {
      options.lf = true;
    } else if (arg == "--lang") {
      std::string_view lang;
      if (!take_value(lang)) return Usage_error("option '--lang' needs a value");
      if (lang != "ru" && lang != "en")
        return Usage_error("--lang takes ru or en, not '" + std::string(lang) + "'");
      options.english = lang == "en";
    } else if (arg == "--diagnostics-format") {
      std::string_view format;
      if (!take_value(format)) return Usage_error("option '--diagnostics-format' needs a value");
      if (format != "text" && format != "json")
        return Usage_error("--diagnostics-format takes text or json, not '" + std::string(format) + "'");
      options.format = format == "json" ? Format::Json : Format::Text;
    } else if (arg == "-d" || arg == "-o") {
      if (++i == argc) return Usage_error("option '" + std::string(arg) + "' needs a value");
      if (arg == "-o") {
        options.output = argv[i];
        continue;
      }
      char *end = nullptr;
      errno = 0;
      const long level = std::strtol(argv[i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || errno != 0 || level < -2147483647L - 1 || level > 2147483647L)
        return Usage_error("debug level must be an integer, not '" + std::string(argv[i]) + "'");
      options.level = static_cast<int>(level);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage_error("unknown option '" + std::string(arg) + "'");
    } else {
      options.sources.push_back(argv[i]);
    }
  }
  if (options.sources.empty()) return Usage_error("no SOURCE given");
  if (options.output != nullptr && options.sources.size() > 1)
    return Usage_error("-o names one object file, but " + std::to_string(options.sources.size()) +
                       " SOURCE files were given");

  Writer out(1);
  Writer err(2);
  out.Stop_when(&quilm::cli::interrupt_signal);
  err.Stop_when(&quilm::cli::interrupt_signal);
  const char *no_color = std::getenv("NO_COLOR");
  const Painter painter{isatty(2) != 0 && (no_color == nullptr || *no_color == '\0') && !options.raw &&
                        options.format == Format::Text};
  calling_thread = true;
  Set_Func_Interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Receive));
  Quilm_set_idle_hook(&Idle);
  quilm::cli::Catch_interrupts();
  int worst = 0;
  for (const char *source : options.sources) {
    const int status = Translate(options, source, out, err, painter);
    worst = status > worst ? status : worst;
    if (Interrupt_signal() != 0) break; // the whole run stops
  }
  quilm::cli::End_interrupts();
  return worst;
}
