#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/errors.h"

namespace brelix::platform {

namespace fs = std::filesystem;

namespace {

std::filesystem::path program_folder;  // set by the host; empty: the executable's folder

std::string SystemText(int error) { return std::system_category().message(error); }

std::string Quoted(const fs::path& file) { return "\"" + file.string() + "\""; }

[[noreturn]] void FileError(const char* action, const fs::path& file, int error) {
  throw EFileError(std::string("Cannot ") + action + " file " + Quoted(file) + ": " + SystemText(error));
}

// Opens file; a failure names shown_as (the file the caller works on) with the action.
int OpenFile(const fs::path& file, int flags, const char* action, const fs::path* shown_as = nullptr) {
  int fd;
  do {
    fd = ::open(file.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FileError(action, shown_as ? *shown_as : file, errno);
  return fd;
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const fs::path& file) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      FileError("write", file, errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void CloseChecked(FileHandle& handle, const fs::path& file) {
  if (!handle.Close()) FileError("write", file, errno);
}

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Why a file of that type cannot be read as a file; empty for a regular file.
std::string NotRegularReason(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return SystemText(EISDIR);
  if (S_ISFIFO(mode)) return "it is a FIFO (named pipe), not a regular file";
  if (S_ISCHR(mode)) return "it is a character device, not a regular file";
  if (S_ISBLK(mode)) return "it is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

[[noreturn]] void NotRegular(const fs::path& file, const char* what, const std::string& reason) {
  throw EFileError(std::string("Cannot open ") + what + " " + Quoted(file) + ": " + reason);
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileHandle::Close() { return ::close(Release()) == 0; }

void RequireRegularFile(const fs::path& file, const char* what) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) NotRegular(file, what, SystemText(errno));
  if (const std::string reason = NotRegularReason(info.st_mode); !reason.empty()) NotRegular(file, what, reason);
}

FileHandle OpenRegularFile(const fs::path& file, const char* what) {
  RequireRegularFile(file, what);
  // O_NONBLOCK: should a FIFO have taken the file's place since, opening it does not wait.
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) NotRegular(file, what, SystemText(errno));
  FileHandle handle(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) NotRegular(file, what, SystemText(errno));
  if (const std::string reason = NotRegularReason(info.st_mode); !reason.empty()) NotRegular(file, what, reason);
  // Reads of a regular file never wait anyway; clear the flag so they behave as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return handle;
}

fs::path ProgramFolder() {
  if (!program_folder.empty()) return program_folder;
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (!error && exe.has_parent_path()) return exe.parent_path();
  return fs::current_path(error);
}

void SetProgramFolder(const fs::path& folder) {
  if (folder.empty()) {
    program_folder.clear();
    return;
  }
  fs::path p = fs::absolute(folder).lexically_normal();
  // "/a/b/" normalises to "/a/b/"; the folder is kept without the separator.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  program_folder = p;
}

fs::path ResolveProgramPath(const fs::path& name) {
  return name.is_absolute() ? name : ProgramFolder() / name;
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return WithSeparator(dir && *dir ? dir : "/tmp");
}

std::string CreateTempFile(const std::string& folder) {
  const std::string base = WithSeparator(folder.empty() ? TempFolder() : folder);
  // mkostemps replaces the six X with random letters and digits (about 5.7e10 names, drawn
  // again while a name is taken) and creates the file exclusively with mode 0600.
  std::string path = base + "BREXXXXXX.tmp";
  constexpr int kSuffixLength = 4;  // ".tmp"
  FileHandle file(::mkostemps(path.data(), kSuffixLength, O_CLOEXEC));
  if (file.get() < 0)
    throw EOSError("Cannot create a temporary file in folder \"" + base + "\": " + SystemText(errno));
  return path;
}

unsigned NewFileMode() {
  // The kernel shows the umask; reading it with umask() would change it for a moment, for every
  // thread.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Umask:")) return 0666 & ~static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~static_cast<unsigned>(mask);
}

void CopyFile(const fs::path& source, const fs::path& dest) {
  std::error_code error;
  if (fs::equivalent(source, dest, error)) return;  // the file already holds itself
  FileHandle in = OpenRegularFile(source);
  FileHandle out(OpenFile(dest, O_WRONLY | O_CREAT | O_TRUNC, "create"));
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      FileError("read", source, errno);
    }
    if (n == 0) break;
    WriteAll(out.get(), buffer, static_cast<std::size_t>(n), dest);
  }
  CloseChecked(out, dest);
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& file) {
  FileHandle in = OpenRegularFile(file);
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (::fstat(in.get(), &info) == 0 && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      FileError("read", file, errno);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

void WriteFileBytes(const fs::path& file, const std::uint8_t* data, std::size_t size) {
  FileHandle out(OpenFile(file, O_WRONLY | O_CREAT | O_TRUNC, "create"));
  WriteAll(out.get(), data, size, file);
  CloseChecked(out, file);
}

void WriteFileAtomically(const fs::path& file, const std::string& content) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::string temp;
  try {
    temp = CreateTempFile(folder.string());
  } catch (const EOSError& e) {
    throw EFileError("Cannot write file " + Quoted(file) + ": " + e.Message());
  }
  try {
    FileHandle out(OpenFile(temp, O_WRONLY | O_TRUNC, "write", &file));
    // An existing file keeps its permissions; a new one gets those of a new file, not the
    // temporary file's 0600.
    struct stat old {};
    const bool had_file = ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    ::fchmod(out.get(), had_file ? old.st_mode & 07777 : NewFileMode());
    WriteAll(out.get(), reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), file);
    if (::fsync(out.get()) != 0) FileError("write", file, errno);
    CloseChecked(out, file);
    if (::rename(temp.c_str(), file.c_str()) != 0) FileError("write", file, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace brelix::platform
