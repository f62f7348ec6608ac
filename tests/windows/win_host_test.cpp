// A Windows host of quilm.dll that binds it as such hosts do: LoadLibrary,
// then every export both by name and by its ordinal. It registers a recording
// sink and an idle hook and runs the host-level cases in groups; each group
// can run alone, so that every group is a test of its own.
//
// usage: win_host_test DLL EXAMPLE SCRATCH GROUP...
//
// Expected texts are written here as the Windows-1251 bytes that the library
// sends, with the readable text in a comment beside each.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quilm.h"

namespace {

// ---------------------------------------------------------------- checks

int failures = 0;

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

void Fail_check(int line, const std::string &what) {
  ++failures;
  std::printf("  FAILED at line %d: %s\n", line, what.c_str());
}

void Check_true(bool condition, const char *text, int line) {
  if (!condition) Fail_check(line, text);
}

void Check_equal(long long actual, long long expected, const char *text, int line) {
  if (actual != expected)
    Fail_check(line,
               std::string(text) + ": " + std::to_string(actual) + ", expected " + std::to_string(expected));
}

void Check_equal(const std::string &actual, const std::string &expected, const char *text, int line) {
  if (actual != expected)
    Fail_check(line, std::string(text) + ":\n    got      \"" + Escaped(actual) + "\"\n    expected \"" +
                         Escaped(expected) + "\"");
}

void Check_equal(const std::vector<std::string> &actual, const std::vector<std::string> &expected,
                 const char *text, int line) {
  if (actual == expected) return;
  std::string what = std::string(text) + ": message lists differ\n    got:";
  for (const std::string &m : actual) what += "\n      \"" + Escaped(m) + "\"";
  what += "\n    expected:";
  for (const std::string &m : expected) what += "\n      \"" + Escaped(m) + "\"";
  Fail_check(line, what);
}

#define CHECK(condition) Check_true((condition), #condition, __LINE__)
#define CHECK_EQ(actual, expected) Check_equal((actual), (expected), #actual, __LINE__)

// ---------------------------------------------------------------- texts

// "Транслятор мнемокода в функциональный код. v.0.4 \nWorked in Meridian conception.\n"
const std::string kBannerStart =
    "\xD2\xF0\xE0\xED\xF1\xEB\xFF\xF2\xEE\xF0 \xEC\xED\xE5\xEC\xEE\xEA\xEE\xE4\xE0 \xE2 "
    "\xF4\xF3\xED\xEA\xF6\xE8\xEE\xED\xE0\xEB\xFC\xED\xFB\xE9 \xEA\xEE\xE4. v.0.4 \n"
    "Worked in Meridian conception.\n";
// "Неверное значение опции отладки!\n"
const std::string kBadLevel =
    "\xCD\xE5\xE2\xE5\xF0\xED\xEE\xE5 \xE7\xED\xE0\xF7\xE5\xED\xE8\xE5 \xEE\xEF\xF6\xE8\xE8 "
    "\xEE\xF2\xEB\xE0\xE4\xEA\xE8!\n";
// "Нет такого файла "
const std::string kNoSuchFile = "\xCD\xE5\xF2 \xF2\xE0\xEA\xEE\xE3\xEE \xF4\xE0\xE9\xEB\xE0 ";
// "Ошибка исполнения = 1!\n"
const std::string kFailed = "\xCE\xF8\xE8\xE1\xEA\xE0 \xE8\xF1\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF = 1!\n";
// "Ошибка - Нет такой команды или слова |FOO| в строке 2 позиция 4\n"
const std::string kBadMessage =
    "\xCE\xF8\xE8\xE1\xEA\xE0 - \xCD\xE5\xF2 \xF2\xE0\xEA\xEE\xE9 \xEA\xEE\xEC\xE0\xED\xE4\xFB "
    "\xE8\xEB\xE8 \xF1\xEB\xEE\xE2\xE0 |FOO| \xE2 \xF1\xF2\xF0\xEE\xEA\xE5 2 "
    "\xEF\xEE\xE7\xE8\xF6\xE8\xFF 4\n";

const std::string kGood = ".DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n";
const std::string kBad = ".DEFINE F\r\n.CODE\r\nFOO\r\n.END\r\n";

// The worked example's object file: a global X = 7 and the function F.
const unsigned char kExampleObject[135] = {
    0x46, 0x43, 0x00, 0x01,                                     // signature
    0x09, 0x00, 0x00, 0x00,                                     // global pool size
    0x04, 0x02, 0x58, 0x00, 0x01, 0x07, 0x00, 0x00, 0x00,       // symbol X, integer 7
    0x09, 0x00, 0x00, 0x00,                                     // descriptor table size
    0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,       // X
    0x01, 0x00, 0x00, 0x00,                                     // one function
    0x02, 0x00, 0x00, 0x00, 0x46, 0x00,                         // name F
    0x19, 0x00, 0x00, 0x00,                                     // constant pool, 25 bytes
    0x04, 0x02, 0x41, 0x00, 0x04, 0x02, 0x4E, 0x00,             // A, N
    0x01, 0x0A, 0x00, 0x00, 0x00, 0x04, 0x02, 0x47, 0x00,       // 10, G
    0x03, 0x03, 0x00, 0x00, 0x00, 0x68, 0x69, 0x00,             // "hi"
    0x09, 0x00, 0x00, 0x00,                                     // arguments
    0x04, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00,       // A
    0x09, 0x00, 0x00, 0x00,                                     // local variables
    0x04, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,       // N = 10
    0x05, 0x00, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x00,       // calls: G
    0x1B, 0x00, 0x00, 0x00,                                     // code, 27 bytes
    0x17, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x04, 0x00, 0x00, 0x00, // LOADAL A, PUSHC S
    0x79, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, // CALL G, SAVEVL N
    0x7B, 0x0F, 0x00, 0x00, 0x00, 0x55, 0x57,                   // JMP L, RET, END
};

const std::string kExampleBytes(reinterpret_cast<const char *>(kExampleObject), sizeof kExampleObject);

// ---------------------------------------------------------------- the host

using SetFunc = void (*)(int, QuilmCallback);
using Compile = int (*)(const char *, const char *, int);

template <class Function> Function Cast_export(FARPROC address) {
  // Through the generic function pointer type, which converts to any other.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

struct Library {
  HMODULE module = nullptr;
  SetFunc set_func_interface = nullptr;
  Compile compile_buffer = nullptr;
  Compile compile_file = nullptr;
} library;

struct Recorder {
  std::mutex lock;
  std::vector<std::string> messages;
  std::vector<DWORD> threads; // the thread of each message
  DWORD caller = 0;
  ULONG_PTR worker_stack = 0; // reserved stack of the first message's thread other than the caller's
  std::atomic<int> idle_calls{0};
  std::atomic<int> idle_on_other_thread{0};
  std::atomic<int> idle_after_return{0};
  std::atomic<bool> returned{false};
} recorder;

void Sink(const char *text) {
  const DWORD thread = GetCurrentThreadId();
  const std::lock_guard<std::mutex> hold(recorder.lock);
  recorder.messages.emplace_back(text);
  recorder.threads.push_back(thread);
  if (thread != recorder.caller && recorder.worker_stack == 0) {
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    recorder.worker_stack = high - low;
  }
}

void Idle() {
  recorder.idle_calls.fetch_add(1);
  if (GetCurrentThreadId() != recorder.caller) recorder.idle_on_other_thread.fetch_add(1);
  if (recorder.returned.load()) recorder.idle_after_return.fetch_add(1);
}

struct Translation {
  int result = 0;
  std::vector<std::string> messages;
  std::vector<DWORD> threads;
  bool object = false;
  std::string bytes; // of the object file, when one was written
};

std::string Read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write_file(const std::string &path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct Paths {
  std::string example;
  std::string scratch;
  std::string output; // per group, since groups may run side by side
  std::string source;
} paths;

void Start_call() {
  const std::lock_guard<std::mutex> hold(recorder.lock);
  recorder.messages.clear();
  recorder.threads.clear();
  recorder.caller = GetCurrentThreadId();
  recorder.worker_stack = 0;
  recorder.idle_calls = 0;
  recorder.idle_on_other_thread = 0;
  recorder.idle_after_return = 0;
  recorder.returned = false;
  DeleteFileA(paths.output.c_str());
}

Translation Finish_call(int result) {
  recorder.returned = true;
  Translation t;
  t.result = result;
  {
    const std::lock_guard<std::mutex> hold(recorder.lock);
    t.messages = recorder.messages;
    t.threads = recorder.threads;
  }
  t.object = Exists(paths.output);
  if (t.object) t.bytes = Read_file(paths.output);
  return t;
}

Translation File_at(const std::string &source_path, int level) {
  Start_call();
  return Finish_call(library.compile_file(source_path.c_str(), paths.output.c_str(), level));
}

Translation File(const std::string &source, int level) {
  Write_file(paths.source, source);
  return File_at(paths.source, level);
}

Translation Buffer(const std::string &source, int level) {
  Start_call();
  return Finish_call(library.compile_buffer(source.c_str(), paths.output.c_str(), level));
}

bool Is_banner(const std::string &message) {
  std::size_t lines = 0;
  for (const char c : message) lines += c == '\n';
  return message.starts_with(kBannerStart) && lines == 3 && message.ends_with("\n");
}

// The messages without the banner, which in file mode may come anywhere.
std::vector<std::string> Without_banner(const Translation &t) {
  std::vector<std::string> rest;
  int banners = 0;
  for (const std::string &m : t.messages) {
    if (Is_banner(m))
      ++banners;
    else
      rest.push_back(m);
  }
  CHECK_EQ(banners, 1);
  return rest;
}

// ---------------------------------------------------------------- groups

void Group_exports() {
  struct Export {
    const char *name;
    WORD ordinal;
  };
  const Export exports[] = {
      {"Set_Func_Interface", 10}, {"Compile_buffer_QUIL", 11}, {"Compile_file_QUIL", 12}};
  for (const Export &e : exports) {
    const FARPROC by_name = GetProcAddress(library.module, e.name);
    const FARPROC by_ordinal = GetProcAddress(library.module, MAKEINTRESOURCEA(e.ordinal));
    std::printf("  %s @%u\n", e.name, e.ordinal);
    CHECK(by_name != nullptr);
    CHECK(by_name == by_ordinal);
  }
  // Nothing else is exported: not at the ordinals around the three, not the
  // library's own functions.
  CHECK(GetProcAddress(library.module, MAKEINTRESOURCEA(9)) == nullptr);
  CHECK(GetProcAddress(library.module, MAKEINTRESOURCEA(13)) == nullptr);
  CHECK(GetProcAddress(library.module, MAKEINTRESOURCEA(1)) == nullptr);
  CHECK(GetProcAddress(library.module, "Emit_message") == nullptr);
  CHECK(GetProcAddress(library.module, "Translate_text") == nullptr);
}

void Group_levels() {
  struct Case {
    bool file_mode;
    int level;
    bool accepted;
    int dumps;
  };
  const Case cases[] = {
      {true, -7, true, 0},  {true, 0, true, 0},   {true, 1, true, 1},   {true, 2, true, 2},
      {true, 3, true, 3},   {true, 4, true, 4},   {true, 5, false, 0},  {true, 1000, false, 0},
      {false, -1, true, 0}, {false, 0, true, 0},  {false, 1, true, 1},  {false, 2, true, 2},
      {false, 3, false, 0}, {false, 4, false, 0}, {false, 5, false, 0},
  };
  for (const Case &c : cases) {
    std::printf("  %s level %d\n", c.file_mode ? "file" : "buffer", c.level);
    const Translation t = c.file_mode ? File(kGood, c.level) : Buffer(kGood, c.level);
    if (!c.accepted) {
      CHECK_EQ(t.result, -1);
      CHECK_EQ(static_cast<long long>(t.messages.size()), 2);
      if (t.messages.size() == 2) {
        CHECK(Is_banner(t.messages[0]));
        CHECK_EQ(t.messages[1], kBadLevel);
      }
      CHECK(!t.object);
      continue;
    }
    CHECK_EQ(t.result, 0);
    CHECK(t.object);
    int banners = 0, dumps = 0;
    for (const std::string &m : t.messages) {
      banners += Is_banner(m);
      dumps += m.starts_with("Pass ");
    }
    CHECK_EQ(banners, c.file_mode ? 1 : 0);
    CHECK_EQ(dumps, c.dumps);
  }
}

void Group_banner() {
  // File mode: the banner alone, from the calling thread; the idle hook only
  // there and only before the call returned.
  Translation t = File(kGood, 0);
  CHECK_EQ(t.result, 0);
  CHECK_EQ(static_cast<long long>(t.messages.size()), 1);
  if (t.messages.size() == 1) {
    CHECK(Is_banner(t.messages[0]));
    CHECK(t.threads[0] == GetCurrentThreadId());
  }
  CHECK_EQ(recorder.idle_on_other_thread.load(), 0);
  CHECK_EQ(recorder.idle_after_return.load(), 0);
  // Buffer mode says nothing when all goes well, and never idles.
  t = Buffer(kGood, 0);
  CHECK_EQ(t.result, 0);
  CHECK(t.object);
  CHECK(t.messages.empty());
  CHECK_EQ(recorder.idle_calls.load(), 0);
  // Without a sink nothing is reported, and the results stay the same.
  library.set_func_interface(QUILM_MESSAGE_SINK, nullptr);
  t = File(kBad, 9);
  CHECK_EQ(t.result, -1);
  CHECK(t.messages.empty());
  t = Buffer(kBad, 0);
  CHECK_EQ(t.result, 1);
  CHECK(t.messages.empty());
  library.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Sink));
}

void Group_missing() {
  const std::string missing = paths.scratch + "/no-such-source.mnc";
  const Translation t = File_at(missing, 1);
  CHECK_EQ(t.result, 1);
  CHECK(!t.object);
  // "Нет такого файла %s!\n" with the name as the host gave it.
  CHECK_EQ(Without_banner(t), (std::vector<std::string>{kNoSuchFile + missing + "!\n"}));
}

void Group_abort() {
  Translation t = Buffer(kBad, 0);
  CHECK_EQ(t.result, 1);
  CHECK(!t.object);
  CHECK_EQ(t.messages, (std::vector<std::string>{kBadMessage, kFailed}));
  // File mode reports the error alone, on the worker thread.
  t = File(kBad, 0);
  CHECK_EQ(t.result, 1);
  CHECK(!t.object);
  CHECK_EQ(Without_banner(t), (std::vector<std::string>{kBadMessage}));
  // The next translation is not troubled by the aborted one.
  t = Buffer(kGood, 0);
  CHECK_EQ(t.result, 0);
  CHECK(t.messages.empty());
}

void Group_example() {
  const std::string source = Read_file(paths.example);
  // An older, longer file under the output name is replaced, not overwritten in part.
  Write_file(paths.output, std::string(300, 'x'));
  Translation t = File_at(paths.example, 0);
  CHECK_EQ(t.result, 0);
  CHECK_EQ(t.bytes, kExampleBytes);
  CHECK_EQ(static_cast<long long>(t.messages.size()), 1);
  t = Buffer(source, 0);
  CHECK_EQ(t.result, 0);
  CHECK_EQ(t.bytes, kExampleBytes);
  CHECK(t.messages.empty());
}

const std::vector<std::string> kExamplePass1 = {
    "Pass 1:\n",           "  0 -> |.GLOBAL X|\n",   "  1 -> |X 7|\n",
    "  2 -> |.ENDGLOB|\n", "  3 -> |.DEFINE F A|\n", "  4 -> |.VAR N|\n",
    "  5 -> |.TEXT|\n",    "  6 -> |N 10|\n",        "  7 -> |S \"hi\"|\n",
    "  8 -> |.CODE|\n",    "  9 -> |LOADAL A|\n",    " 10 -> |PUSHC S|\n",
    " 11 -> |CALL G|\n",   " 12 -> |L:|\n",          " 13 -> |SAVEVL N|\n",
    " 14 -> |JMP L|\n",    " 15 -> |RET|\n",         " 16 -> |END|\n",
    " 17 -> |.END|\n",
};
const std::vector<std::string> kExamplePass2 = {
    "Pass 2:\n",           "Func F\n",           "  9 -> LOADAL |A| \n",
    " 10 -> PUSHC |S| \n", " 11 -> CALL |G| \n", " 13 -> SAVEVL |N| \n",
    " 14 -> JMP |L| \n",   " 15 -> RET \n",      " 16 -> END \n",
};
const std::vector<std::string> kExamplePass3 = {
    "Pass 3:\n",   "Func F\n",     "  9 -> LOADAL ", ">> A \n",        " 10 -> PUSHC ",
    "'hi' \n",     " 11 -> CALL ", ">> G \n",        " 13 -> SAVEVL ", ">> N \n",
    " 14 -> JMP ", "(13) L \n",    " 15 -> RET\n",   " 16 -> END\n",
};

std::vector<std::string> Joined(std::initializer_list<const std::vector<std::string> *> parts) {
  std::vector<std::string> all;
  for (const auto *part : parts) all.insert(all.end(), part->begin(), part->end());
  return all;
}

void Group_dump() {
  const std::string source = Read_file(paths.example);
  // Pass 1 in buffer mode: "%3d -> |%s|\n" for every line.
  Translation t = Buffer(source, 1);
  CHECK_EQ(t.result, 0);
  CHECK_EQ(t.messages, kExamplePass1);
  // Passes 1 to 3 in file mode, all from the worker.
  t = File_at(paths.example, 3);
  CHECK_EQ(t.result, 0);
  CHECK_EQ(Without_banner(t), Joined({&kExamplePass1, &kExamplePass2, &kExamplePass3}));
  // Pass 4: the code bytes as signed decimals, one message each.
  t = File_at(paths.example, 4);
  CHECK_EQ(t.result, 0);
  std::string code;
  bool in_code = false;
  for (const std::string &m : t.messages) {
    if (m == "\nCode") {
      in_code = true;
    } else if (in_code && m.starts_with("\n")) {
      break;
    } else if (in_code) {
      code += m;
    }
  }
  CHECK_EQ(code, " 23 0 0 0 0 11 4 0 0 0 121 0 0 0 0 20 0 0 0 0 123 15 0 0 0 85 87");
  // Pass 3 prints a float with six decimals and an integer as it is.
  t = File(".DEFINE F\r\n.TEXT\r\nR 1.5\r\nK 1234567\r\n.CODE\r\nPUSHC R\r\nPUSHC K\r\nRET\r\n.END\r\n", 3);
  CHECK_EQ(t.result, 0);
  const std::vector<std::string> rest = Without_banner(t);
  const std::vector<std::string> pass3(rest.end() - std::min<std::ptrdiff_t>(7, std::ssize(rest)),
                                       rest.end());
  CHECK_EQ(pass3, (std::vector<std::string>{"Pass 3:\n", "Func F\n", "  5 -> PUSHC ", "1.500000\n",
                                            "  6 -> PUSHC ", "1234567\n", "  7 -> RET\n"}));
}

void Group_worker() {
  const Translation t = File(kBad, 0);
  CHECK_EQ(t.result, 1);
  CHECK_EQ(static_cast<long long>(t.messages.size()), 2);
  int from_worker = 0;
  for (const DWORD thread : t.threads) from_worker += thread != GetCurrentThreadId();
  CHECK_EQ(from_worker, 1);
  // The worker's stack is reserved at its own small size, not at the default
  // that the program's image gives every thread (8 MiB for this test). Windows
  // rounds 32 KiB up to its allocation granularity, 64 KiB; wine raises every
  // thread stack to at least 1 MiB. Without the reservation flag the 32 KiB
  // would only be the first commit of a stack of the default size.
  const auto *image = reinterpret_cast<const unsigned char *>(GetModuleHandleA(nullptr));
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(image + dos->e_lfanew);
  const ULONG_PTR image_default = nt->OptionalHeader.SizeOfStackReserve;
  std::printf("  worker stack reservation: %llu bytes (image default %llu)\n",
              static_cast<unsigned long long>(recorder.worker_stack),
              static_cast<unsigned long long>(image_default));
  CHECK(recorder.worker_stack >= 0x8000);
  CHECK(recorder.worker_stack <= 0x100000);
  CHECK(recorder.worker_stack < image_default);
}

// ---------------------------------------------------------------- misuse

// "Ошибка записи в файл "
const std::string kWriteFailed = "\xCE\xF8\xE8\xE1\xEA\xE0 \xE7\xE0\xEF\xE8\xF1\xE8 \xE2 \xF4\xE0\xE9\xEB ";

// Only this process's: the groups run side by side in one scratch directory,
// and another group's translation may have its temporary there right now.
int Temporaries_left() {
  WIN32_FIND_DATAA found;
  const std::string pattern = paths.scratch + "/.quilm-" + std::to_string(GetCurrentProcessId()) + "-*";
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    ++count;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

std::atomic<int> nested_result{0};

void Reentering_sink(const char *text) {
  Sink(text);
  nested_result = library.compile_buffer(kGood.c_str(), (paths.output + ".nested").c_str(), 0);
}

void Throwing_sink(const char *text) {
  Sink(text);
  if (std::string_view(text).starts_with("Pass 1:")) throw 1;
}

void Group_misuse() {
  const std::string old_bytes = "an older object file";
  // An existing object file is replaced only by a complete one.
  for (const bool file_mode : {false, true}) {
    std::printf("  old file kept, %s mode\n", file_mode ? "file" : "buffer");
    Write_file(paths.output, old_bytes);
    recorder.returned = false;
    const int result = file_mode ? (Write_file(paths.source, kBad),
                                    library.compile_file(paths.source.c_str(), paths.output.c_str(), 0))
                                 : library.compile_buffer(kBad.c_str(), paths.output.c_str(), 0);
    recorder.returned = true;
    CHECK_EQ(result, 1);
    CHECK_EQ(Read_file(paths.output), old_bytes);
  }
  Translation t = Buffer(kGood, 0);
  CHECK_EQ(t.result, 0);
  CHECK(t.object);
  CHECK_EQ(Temporaries_left(), 0);
  // A device is written directly, and is no source.
  std::printf("  devices\n");
  Start_call();
  CHECK_EQ(library.compile_buffer(kGood.c_str(), "NUL", 0), 0);
  t = File_at("NUL", 0);
  CHECK_EQ(t.result, 1);
  CHECK_EQ(Without_banner(t), (std::vector<std::string>{kNoSuchFile + "NUL!\n"}));
  // An output that is the source is refused, and the source kept.
  std::printf("  output is the source\n");
  Write_file(paths.source, kGood);
  Start_call();
  recorder.returned = false;
  CHECK_EQ(library.compile_file(paths.source.c_str(), paths.source.c_str(), 0), 1);
  t = Finish_call(1);
  CHECK_EQ(Without_banner(t), (std::vector<std::string>{kWriteFailed + paths.source + "!\n"}));
  CHECK_EQ(Read_file(paths.source), kGood);
  // A call from the sink is refused and leaves the running call alone.
  std::printf("  re-entry from the sink\n");
  library.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Reentering_sink));
  nested_result = 0;
  t = Buffer(kBad, 0);
  CHECK_EQ(t.result, 1);
  CHECK_EQ(nested_result.load(), -1);
  CHECK(!Exists(paths.output + ".nested"));
  CHECK_EQ(t.messages, (std::vector<std::string>{kBadMessage, kFailed}));
  // A sink that throws ends the translation as an error.
  std::printf("  throwing sink\n");
  library.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Throwing_sink));
  for (const bool file_mode : {false, true}) {
    Write_file(paths.output, old_bytes);
    recorder.returned = false;
    const int result = file_mode ? (Write_file(paths.source, kGood),
                                    library.compile_file(paths.source.c_str(), paths.output.c_str(), 1))
                                 : library.compile_buffer(kGood.c_str(), paths.output.c_str(), 1);
    recorder.returned = true;
    CHECK_EQ(result, 1);
    CHECK_EQ(Read_file(paths.output), old_bytes);
  }
  library.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Sink));
  CHECK_EQ(Temporaries_left(), 0);
}

// A buffer-mode text whose NUL is the last byte of a readable page, the page
// after it inaccessible: a read past the NUL faults. Each text translates as
// the same text in ordinary memory does; the leading remark of every length
// moves its end over the scans' blocks.
void Group_page_end() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  const char *const endings[] = {
      "",
      ".DEFINE F\r.CODE\rRET\r.END\r",
      ".DEFINE F\r.CODE\rRET",
      ".DEFINE F\r.CODE\rRETURNED\r",
      ".DEFINE F\r.CODE\rABCDEFGHIJKLMNOPQRSTU\r",
      ".DEFINE F\r.CODE\rJMP L\rL: RET\r",
      ".DEFINE F\r.CODE\rRET\rL:\r",
      ".DEFINE F\r.CODE\rPUSHC 12345678901234567\r",
      ".GLOBAL G\rG (1 2 \"ab\" (3))\r",
      ".GLOBAL G\rG SYMBOL_OF_SIXTEEN\r",
  };
  for (const char *ending : endings) {
    for (std::size_t remark = 0; remark <= 80; ++remark) {
      std::string text;
      if (remark > 0) text.append(";").append(remark - 1, 'x').append("\r");
      text += ending;
      const std::size_t readable = (text.size() + 1 + page - 1) / page * page;
      auto *pages = static_cast<char *>(
          VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
      CHECK(pages != nullptr);
      if (pages == nullptr) return;
      DWORD old_protection = 0;
      CHECK(VirtualProtect(pages + readable, page, PAGE_NOACCESS, &old_protection));
      char *const at = pages + readable - text.size() - 1;
      std::memcpy(at, text.c_str(), text.size() + 1);
      for (int level = 0; level <= 2; ++level) {
        const Translation expected = Buffer(text, level);
        Start_call();
        const Translation got = Finish_call(library.compile_buffer(at, paths.output.c_str(), level));
        CHECK_EQ(got.result, expected.result);
        CHECK_EQ(got.messages, expected.messages);
        CHECK_EQ(got.bytes, expected.bytes);
      }
      VirtualFree(pages, 0, MEM_RELEASE);
    }
  }
}

struct Group {
  const char *name;
  void (*run)();
};

const Group kGroups[] = {
    {"exports", &Group_exports},   {"levels", &Group_levels}, {"banner", &Group_banner},
    {"missing", &Group_missing},   {"abort", &Group_abort},   {"example", &Group_example},
    {"dump", &Group_dump},         {"worker", &Group_worker}, {"misuse", &Group_misuse},
    {"page_end", &Group_page_end},
};

} // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::printf("usage: win_host_test DLL EXAMPLE SCRATCH GROUP...\n");
    return 2;
  }
  library.module = LoadLibraryA(argv[1]);
  if (library.module == nullptr) {
    std::printf("cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  // The host binds by ordinal; the group "exports" checks the names agree.
  library.set_func_interface = Cast_export<SetFunc>(GetProcAddress(library.module, MAKEINTRESOURCEA(10)));
  library.compile_buffer = Cast_export<Compile>(GetProcAddress(library.module, MAKEINTRESOURCEA(11)));
  library.compile_file = Cast_export<Compile>(GetProcAddress(library.module, MAKEINTRESOURCEA(12)));
  if (!library.set_func_interface || !library.compile_buffer || !library.compile_file) {
    std::printf("an export is missing at its ordinal\n");
    return 1;
  }
  library.set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Sink));
  library.set_func_interface(QUILM_IDLE_HOOK, &Idle);
  paths.example = argv[2];
  paths.scratch = argv[3];
  CreateDirectoryA(paths.scratch.c_str(), nullptr);

  int groups_run = 0, groups_failed = 0;
  for (int i = 4; i < argc; ++i) {
    const std::string_view wanted = argv[i];
    for (const Group &group : kGroups) {
      if (wanted != group.name && wanted != "all") continue;
      paths.output = paths.scratch + "/" + group.name + ".fc";
      paths.source = paths.scratch + "/" + group.name + ".mnc";
      std::printf("[ group %s ]\n", group.name);
      const int before = failures;
      group.run();
      ++groups_run;
      groups_failed += failures != before;
      std::printf("[ %s %s ]\n", failures != before ? "FAILED" : "ok", group.name);
    }
  }
  std::printf("%d passed, %d failed\n", groups_run - groups_failed, groups_failed);
  FreeLibrary(library.module);
  return groups_run > 0 && groups_failed == 0 ? 0 : 1;
}
