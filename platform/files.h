#pragma once
// Files and folders: the program's folder, the temporary folder, temporary files, file copy,
// and opening input files that must be regular files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brelix::platform {

//! The folder relative file names are resolved against: the running executable's folder,
//! unless a host set another (the command line sets the form file's folder). Ends without a
//! separator.
std::filesystem::path ProgramFolder();
//! Makes folder the program's folder; an empty path restores the executable's folder.
void SetProgramFolder(const std::filesystem::path& folder);
//! The name resolved against the program's folder when it is relative; unchanged when absolute.
std::filesystem::path ResolveProgramPath(const std::filesystem::path& name);

//! The system's temporary folder (TMPDIR, else /tmp), with a trailing separator.
std::string TempFolder();
//! Creates a new empty file named "BRE" + six random letters and digits + ".tmp" in folder,
//! readable and writable by its owner only (0600), and returns its full name (folder,
//! separator, name). The file is created exclusively: an existing file is never reused. An
//! empty folder means TempFolder(). Throws EOSError naming the folder and the system's reason
//! when the folder is not writable.
std::string CreateTempFile(const std::string& folder);
//! The permissions a new file gets: 0666 without the bits of the process's umask.
unsigned NewFileMode();

//! A file descriptor that closes itself.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();
  int get() const { return fd_; }
  //! Gives the descriptor up to the caller, who closes it from now on.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  //! Closes the descriptor; false (errno set) when the system reports a failure.
  bool Close();

 private:
  int fd_;
};

//! Throws EFileError when file is not a regular file: missing, a folder, a FIFO, a device or a
//! socket. The message reads "Cannot open <what> "file": <reason>". It only looks at the file
//! (symbolic links followed) and never opens it: opening a FIFO waits for a writer, and a device
//! such as /dev/zero never ends.
void RequireRegularFile(const std::filesystem::path& file, const char* what = "file");
//! Opens a regular file for reading: checked as RequireRegularFile does, opened without waiting,
//! and checked again on the open file (the name may have been replaced in between). Throws
//! EFileError naming the file as RequireRegularFile does.
FileHandle OpenRegularFile(const std::filesystem::path& file, const char* what = "file");

//! Copies source to dest, replacing dest (nothing to do when both are the same file); throws
//! EFileError naming the file that failed, or when source is not a regular file.
void CopyFile(const std::filesystem::path& source, const std::filesystem::path& dest);
//! The whole file; throws EFileError naming the file, also when it is not a regular file.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file);
//! Creates or empties the file and writes the bytes; throws EFileError naming the file.
void WriteFileBytes(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size);
//! Writes the bytes to a temporary file beside file and renames it over file, so a failure never
//! leaves a half-written file (the temporary file is removed again). An existing file keeps
//! its permissions. Throws EFileError naming the file and the system's reason.
void WriteFileAtomically(const std::filesystem::path& file, const std::string& content);

}  // namespace brelix::platform
