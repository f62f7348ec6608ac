// The one place that knows the platform's file API: what a name leads to,
// reading a source file that must be a regular file, and writing the object
// file so that the old one is replaced only by a complete new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quilm::platform {

// Equal for two names of one file, whatever their spelling (hard links,
// symbolic links, "./" and the like).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity &) const = default;
};

enum class FileKind { Missing, Regular, Directory, Other };

struct FileStatus {
  FileKind kind = FileKind::Missing; // also when the name cannot be looked at
  FileIdentity identity;
  std::uint64_t size = 0;
};

// What `name` leads to, symbolic links followed.
FileStatus File_status(const char *name) noexcept;

// A regular file open for reading. Anything else (a directory, a FIFO, a
// socket, a device) is refused before it is opened for good, so opening never
// blocks waiting for a writer.
class SourceFile {
public:
  explicit SourceFile(const char *name) noexcept;
  SourceFile(const SourceFile &) = delete;
  SourceFile &operator=(const SourceFile &) = delete;
  ~SourceFile();

  bool Opened() const { return opened_; }
  const FileStatus &Status() const { return status_; }
  // Reads exactly `size` bytes from the start; false on a short read.
  bool Read(char *buffer, std::size_t size) noexcept;

private:
  FileStatus status_;
  bool opened_ = false;
  std::intptr_t handle_ = -1; // the descriptor, or the FILE * on Windows
};

// The object file as it is written. A regular file (or a name that names no
// file yet) is written to a new file in the same directory, which replaces
// the file only when every byte is written and closed: until then, and
// whenever anything fails, a file at that name keeps its bytes. The new file
// has the mode of the file it replaces, or the one that creating it in place
// would have given. A symbolic link keeps pointing to the replaced file.
// Anything else (a device, a FIFO) is written directly and never removed.
class OutputFile {
public:
  // Allocation of the names may throw std::bad_alloc; nothing is left then.
  explicit OutputFile(const char *name);
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile(); // without a successful Commit: the new file (or one written directly) is removed

  bool Opened() const { return file_ != nullptr; }
  void Write(const void *bytes, std::size_t size) noexcept;
  // Closes the file and puts it in place; false when any write, the close or
  // the replacement failed.
  bool Commit() noexcept;

private:
  void Open_direct(const char *name, bool regular) noexcept;
  void Discard() noexcept;

  std::FILE *file_ = nullptr;
  std::string target_;    // the file to replace, links resolved
  std::string temporary_; // the new file; empty when written directly
  bool ok_ = true;
  bool remove_on_failure_ = false; // a regular file written directly
  const char *name_ = nullptr;
};

} // namespace quilm::platform
