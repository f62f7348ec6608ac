/*
 * Loads the library under test once per process and turns each translation into a record of its
 * result, messages and object bytes. Both modes first drop the messages and output file of an
 * earlier call, then run the export and gather what it produced through Collect. The sink and the
 * idle hook are static and share static state, because the C callbacks carry no context argument.
 */
#include "host/host_fixture.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace quilm_test {

std::atomic<int> Host::idle_calls{0};
std::atomic<bool> Host::returned{false};
std::mutex Host::lock_;
std::vector<std::string> Host::messages_;

std::string Translation::Joined() const {
  std::string all;
  for (const std::string &message : messages) all += message;
  return all;
}

// A file that cannot be opened reads as an empty string, so Collect checks that the output exists
// first.
std::string Read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Host &Host::Get() {
  static Host host;
  return host;
}

Host::Host() {
  void *library = dlopen(QUILM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(dlerror());
  set_func_interface = reinterpret_cast<SetFunc>(dlsym(library, "Set_Func_Interface"));
  compile_file = reinterpret_cast<Compile>(dlsym(library, "Compile_file_QUIL"));
  compile_buffer = reinterpret_cast<Compile>(dlsym(library, "Compile_buffer_QUIL"));
  if (!set_func_interface || !compile_file || !compile_buffer) throw std::runtime_error("missing export");
  // mkdtemp replaces the X's in place, so afterwards the pattern holds the real directory name.
  std::string pattern = (std::filesystem::temp_directory_path() / "quilm-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  scratch_ = pattern;
}

// In the destructor rather than a handler registered by the constructor: that
// handler ran after the destructor and read the path freed there.
Host::~Host() { std::filesystem::remove_all(scratch_); }

// Takes the lock because file mode sends messages from a worker as well as from the calling
// thread.
void Host::Sink(const char *text) {
  const std::lock_guard guard(lock_);
  messages_.emplace_back(text);
}

void Host::Idle() {
  // The flag stays true after a file-mode call, so a hook call during a later buffer translation
  // aborts too.
  if (returned.load()) std::abort(); // never called once the export has returned
  idle_calls.fetch_add(1);
}

void Host::Attach(bool with_idle_hook) {
  set_func_interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(&Sink));
  set_func_interface(QUILM_IDLE_HOOK, with_idle_hook ? reinterpret_cast<QuilmCallback>(&Idle) : nullptr);
}

void Host::Detach() {
  set_func_interface(QUILM_MESSAGE_SINK, nullptr);
  set_func_interface(QUILM_IDLE_HOOK, nullptr);
}

std::vector<std::string> Host::Take_messages() {
  const std::lock_guard guard(lock_);
  std::vector<std::string> taken;
  // The swap empties the record, so each message is handed out once.
  taken.swap(messages_);
  return taken;
}

Translation Host::Collect(int result) {
  Translation translation;
  translation.result = result;
  translation.messages = Take_messages();
  std::error_code error;
  // No file leaves the object unset, while an empty file gives an empty string.
  if (std::filesystem::exists(Output(), error)) {
    translation.object = Read_file(Output());
    std::filesystem::remove(Output(), error);
  }
  return translation;
}

Translation Host::File(std::string_view source, int level) {
  const std::filesystem::path path = scratch_ / "source.mnc";
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the export opens the file.
  std::ofstream(path, std::ios::binary).write(source.data(), static_cast<std::streamsize>(source.size()));
  return File_at(path, level);
}

Translation Host::File_at(const std::filesystem::path &source, int level) {
  Take_messages();
  std::filesystem::remove(Output());
  returned = false;
  const int result = compile_file(source.c_str(), Output().c_str(), level);
  returned = true;
  return Collect(result);
}

Translation Host::Buffer(std::string_view source, int level) {
  Take_messages();
  std::filesystem::remove(Output());
  // A string_view need not end in a NUL, and the export gets no length; the copy supplies the
  // terminator.
  const std::string text(source);
  return Collect(compile_buffer(text.c_str(), Output().c_str(), level));
}

} // namespace quilm_test
