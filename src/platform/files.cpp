#include "platform/files.h"

#include <atomic>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quilm::platform {
namespace {

// Temporaries of one process never collide: the counter tells them apart.
std::atomic<unsigned long> temporaries{0};

void Append_hex(std::string &text, unsigned long long value) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  while (count > 0) text += digits[--count];
}

// The directory part of a path, with its separator ("" for a bare name).
std::string Directory_of(const std::string &path) {
#if defined(_WIN32)
  const std::size_t end = path.find_last_of("\\/:");
#else
  const std::size_t end = path.find_last_of('/');
#endif
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// A short name, so that it fits wherever the target's own name fits.
std::string Temporary_name(const std::string &directory, unsigned long process, unsigned attempt) {
  std::string name = directory;
  name += ".quilm-";
  Append_hex(name, process);
  name += '-';
  Append_hex(name, temporaries.fetch_add(1, std::memory_order_relaxed));
  name += '-';
  Append_hex(name, attempt);
  name += ".tmp";
  return name;
}

// The object writer hands over whole buffers: each goes out in one write
// instead of being split at the stream's own buffer.
std::FILE *Unbuffered(std::FILE *file) noexcept {
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

} // namespace

#if defined(_WIN32)

namespace {

FileStatus Status_of_handle(HANDLE handle) noexcept {
  FileStatus status;
  BY_HANDLE_FILE_INFORMATION information;
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    status.kind = FileKind::Other;
    return status;
  }
  if (!GetFileInformationByHandle(handle, &information)) {
    status.kind = FileKind::Other;
    return status;
  }
  status.kind =
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
  status.identity.device = information.dwVolumeSerialNumber;
  status.identity.inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  status.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  return status;
}

} // namespace

FileStatus File_status(const char *name) noexcept {
  const HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileStatus status = Status_of_handle(handle);
  CloseHandle(handle);
  return status;
}

SourceFile::SourceFile(const char *name) noexcept {
  if (File_status(name).kind != FileKind::Regular) return;
  std::FILE *file = std::fopen(name, "rb");
  if (file == nullptr) return;
  status_ = Status_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
  handle_ = reinterpret_cast<std::intptr_t>(file);
  opened_ = status_.kind == FileKind::Regular;
}

SourceFile::~SourceFile() {
  if (handle_ != -1) std::fclose(reinterpret_cast<std::FILE *>(handle_));
}

bool SourceFile::Read(char *buffer, std::size_t size) noexcept {
  return opened_ && std::fread(buffer, 1, size, reinterpret_cast<std::FILE *>(handle_)) == size;
}

OutputFile::OutputFile(const char *name) : name_(name) {
  const FileStatus status = File_status(name);
  if (status.kind == FileKind::Directory || status.kind == FileKind::Other) {
    Open_direct(name, false);
    return;
  }
  target_ = name;
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A link: the file it leads to is replaced, and the link stays.
    const HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      char final_path[MAX_PATH * 4];
      const DWORD length = GetFinalPathNameByHandleA(handle, final_path, sizeof final_path, 0);
      if (length > 0 && length < sizeof final_path) target_.assign(final_path, length);
      CloseHandle(handle);
    }
  }
  const std::string directory = Directory_of(target_);
  std::string temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = Temporary_name(directory, GetCurrentProcessId(), attempt);
    handle =
        CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    // No new file can be made beside it: written in place, as it always could be.
    target_.clear();
    Open_direct(name, true);
    return;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (descriptor == -1) {
    CloseHandle(handle);
    DeleteFileA(temporary.c_str());
    return;
  }
  file_ = Unbuffered(_fdopen(descriptor, "wb"));
  if (file_ == nullptr) {
    _close(descriptor);
    DeleteFileA(temporary.c_str());
    return;
  }
  temporary_ = std::move(temporary);
  if (attributes != INVALID_FILE_ATTRIBUTES && status.kind == FileKind::Regular) {
    const DWORD kept = GetFileAttributesA(target_.c_str()) &
                       (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (kept != 0) SetFileAttributesA(temporary_.c_str(), kept);
  }
}

namespace {

// The one step that differs between the platforms: the finished temporary
// takes the output's name, replacing what stood there.
bool Replace_file(const std::string &from, const std::string &to) noexcept {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void Remove_file(const std::string &name) noexcept { DeleteFileA(name.c_str()); }

} // namespace

#else

namespace {

FileStatus Status_of(const struct stat &information) noexcept {
  FileStatus status;
  status.kind = S_ISREG(information.st_mode) ? FileKind::Regular
                : S_ISDIR(information.st_mode) ? FileKind::Directory
                                               : FileKind::Other;
  status.identity.device = static_cast<std::uint64_t>(information.st_dev);
  status.identity.inode = static_cast<std::uint64_t>(information.st_ino);
  status.size = information.st_size > 0 ? static_cast<std::uint64_t>(information.st_size) : 0;
  return status;
}

// The file that `name` finally leads to: each symbolic link replaced by what
// it names, relative to the link's own directory. A dangling link leads to
// the name it holds, where creating the file in place would put it.
std::string Resolve_links(const char *name) {
  std::string path = name;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat information;
    if (lstat(path.c_str(), &information) != 0 || !S_ISLNK(information.st_mode)) break;
    std::string link(static_cast<std::size_t>(information.st_size > 0 ? information.st_size : PATH_MAX),
                     '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) > link.size()) break;
    link.resize(static_cast<std::size_t>(length));
    if (link.front() == '/') {
      path = std::move(link);
    } else {
      path = Directory_of(path);
      path += link;
    }
  }
  return path;
}

} // namespace

FileStatus File_status(const char *name) noexcept {
  struct stat information;
  if (stat(name, &information) != 0) return {};
  return Status_of(information);
}

SourceFile::SourceFile(const char *name) noexcept {
  // The kind first: opening a FIFO without a writer would block.
  if (File_status(name).kind != FileKind::Regular) return;
  const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor == -1) return;
  handle_ = descriptor;
  struct stat information;
  if (fstat(descriptor, &information) != 0) return;
  status_ = Status_of(information); // the name may have changed since
  opened_ = status_.kind == FileKind::Regular;
}

SourceFile::~SourceFile() {
  if (handle_ != -1) close(static_cast<int>(handle_));
}

bool SourceFile::Read(char *buffer, std::size_t size) noexcept {
  if (!opened_) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = read(static_cast<int>(handle_), buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

OutputFile::OutputFile(const char *name) : name_(name) {
  const FileStatus status = File_status(name);
  if (status.kind == FileKind::Directory || status.kind == FileKind::Other) {
    Open_direct(name, false);
    return;
  }
  target_ = Resolve_links(name);
  const std::string directory = Directory_of(target_);
  struct stat existing;
  const bool replaces = status.kind == FileKind::Regular && stat(target_.c_str(), &existing) == 0;
  // A file that could not be opened for writing is not replaced either.
  if (replaces && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return;
  std::string temporary;
  int descriptor = -1;
  for (unsigned attempt = 0; attempt < 16 && descriptor == -1; ++attempt) {
    temporary = Temporary_name(directory, static_cast<unsigned long>(getpid()), attempt);
    // Mode 0666 under the umask, as creating the file in place would give.
    descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor == -1 && errno != EEXIST) break;
  }
  if (descriptor == -1) {
    // No new file can be made beside it: written in place, as it always could be.
    target_.clear();
    Open_direct(name, true);
    return;
  }
  if (replaces) fchmod(descriptor, existing.st_mode & 07777);
  file_ = Unbuffered(fdopen(descriptor, "wb"));
  if (file_ == nullptr) {
    close(descriptor);
    unlink(temporary.c_str());
    return;
  }
  temporary_ = std::move(temporary);
}

namespace {

bool Replace_file(const std::string &from, const std::string &to) noexcept {
  // A rename over the older file, not a swap of the two names: ext4 writes
  // a new file's data out when it replaces another by a rename, so that a
  // crash leaves the older object or the whole new one, never an empty file
  // at the name. That write-out is most of this call's time for a large file.
  return rename(from.c_str(), to.c_str()) == 0;
}

void Remove_file(const std::string &name) noexcept { unlink(name.c_str()); }

} // namespace

#endif

bool OutputFile::Commit() noexcept {
  if (file_ == nullptr) return false;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  bool placed = ok_ && closed;
  if (!temporary_.empty()) {
    placed = placed && Replace_file(temporary_, target_);
    if (!placed) Remove_file(temporary_);
    temporary_.clear();
  } else if (!placed && remove_on_failure_) {
    // Never leave a file that looks complete.
    std::remove(name_);
  }
  return placed;
}

void OutputFile::Discard() noexcept {
  const bool was_open = file_ != nullptr;
  if (was_open) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) {
    Remove_file(temporary_);
  } else if (was_open && remove_on_failure_) {
    // Abandoned half way (an exception left the writer): never leave a file
    // that looks complete.
    std::remove(name_);
  }
  temporary_.clear();
}

void OutputFile::Open_direct(const char *name, bool regular) noexcept {
  file_ = Unbuffered(std::fopen(name, "wb"));
  remove_on_failure_ = regular && File_status(name).kind == FileKind::Regular;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Write(const void *bytes, std::size_t size) noexcept {
  if (ok_ && size > 0) ok_ = std::fwrite(bytes, 1, size, file_) == size;
}

} // namespace quilm::platform
