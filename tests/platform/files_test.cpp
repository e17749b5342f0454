/*
 * Exercises the platform file helpers: temporary folder and file names, byte reads and writes,
 * checks that refuse anything but regular files, copying, atomic replacement, and resolving names
 * against the program folder. Every test runs in a fresh folder that FilesTest makes with mkdtemp
 * and removes in TearDown. Several tests change process-wide state (TMPDIR, the umask, the file
 * size limit, the SIGXFSZ handler, the program folder) and restore it through ScopedEnv,
 * ScopedUmask or explicit calls before they end. Errors are checked by exception type and by
 * pieces of their message through ExpectError.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "platform/errors.h"
#include "tests/support/scoped_env.h"

namespace brelix::platform {
namespace {

using brelix::testing::ScopedEnv;

namespace fs = std::filesystem;

// A fresh folder of its own for each test, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "brelix-files-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so once it succeeds pattern holds the folder's real
    // name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Content(const fs::path& file) {
    // Read as bytes so embedded NULs and 0xFF bytes survive in the string.
    const auto bytes = ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
  }
  static void Write(const fs::path& file, const std::string& text) {
    WriteFileBytes(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // The names in the folder.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }
  // Expects fn to throw E with every one of the parts in its message.
  template <class E, class Fn>
  static void ExpectError(Fn fn, std::initializer_list<std::string> parts) {
    // A call that returns normally is a failure. An exception of another type escapes and fails
    // the test as well.
    try {
      fn();
      ADD_FAILURE() << "no error";
    } catch (const E& e) {
      for (const std::string& part : parts)
        EXPECT_NE(std::string(e.Message()).find(part), std::string::npos) << e.Message() << " lacks " << part;
    }
  }

  fs::path dir_;
};

// Sets the process's umask for the lifetime of the object.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, and the destructor puts that mask back.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// Kills the test program when the scope takes longer than a few seconds: an open that waits on a
// FIFO, or a read of a device that never ends, fails the test instead of hanging it.
class Watchdog {
 public:
  // SIGALRM, left to its default action, ends the process after 10 seconds; alarm(0) cancels it
  // when the scope ends in time.
  Watchdog() { ::alarm(10); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

unsigned Mode(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file type.
  return info.st_mode & 07777;
}


TEST_F(FilesTest, TempFolderEndsWithSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/x", "/var/x/"}, {"/var/x/", "/var/x/"}};
  for (const auto& [tmpdir, folder] : cases) {
    ScopedEnv env("TMPDIR", tmpdir);
    EXPECT_EQ(TempFolder(), folder);
  }
}

TEST_F(FilesTest, TempFilesAreNewEmptyPrivateAndNamedInTheFolder) {
  const std::regex name("BRE[0-9A-Za-z]{6}\\.tmp");
  // With umask 0, a file created with wide permissions would come out wide, so 0600 here cannot
  // come from the umask.
  const ScopedUmask open_umask(0);  // the file is private whatever the umask would allow
  std::set<std::string> made;
  for (int i = 0; i < 1000; ++i) {
    // With and without the trailing separator.
    const std::string file = CreateTempFile(i % 2 ? dir_.string() : dir_.string() + "/");
    // 1000 calls alternate between with and without a trailing separator; a name repeated even
    // once fails the insert.
    EXPECT_TRUE(made.insert(file).second) << file << " given twice";
    const fs::path path(file);
    EXPECT_EQ(path.parent_path(), dir_);
    EXPECT_TRUE(std::regex_match(path.filename().string(), name)) << file;
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(Mode(path), 0600u) << file;
  }
}

TEST_F(FilesTest, TempFileInAMissingFolderNamesFolderAndReason) {
  const std::string missing = (dir_ / "missing").string();
  ExpectError<EOSError>([&] { CreateTempFile(missing); }, {missing, "No such file or directory"});
}

// The short names of the past ("BRE" + up to four hex digits) could all be taken; the names now
// cannot be used up, and a file already there is never handed out again or overwritten.
TEST_F(FilesTest, TempFilesNeverReuseAnExistingFile) {
  std::set<std::string> old_names;
  // 0x10000 files take every name from BRE0.tmp to BREFFFF.tmp (%X gives uppercase hex without
  // padding), so every short name is taken before any new file is made.
  for (unsigned n = 0; n < 0x10000; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "BRE%X.tmp", n);
    const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
    old_names.insert(name);
  }
  // Each new file is filled at once: a name handed out twice would find it filled.
  std::set<std::string> new_names;
  for (int i = 0; i < 200; ++i) {
    const fs::path file = CreateTempFile(dir_.string());
    const std::string name = file.filename();
    EXPECT_FALSE(old_names.count(name)) << name << " was there before";
    EXPECT_EQ(fs::file_size(file), 0u) << name;
    Write(file, name);
    new_names.insert(name);
  }
  // 200 distinct names, each file holding exactly the name written to it.
  EXPECT_EQ(new_names.size(), 200u);
  for (const std::string& name : new_names) EXPECT_EQ(Content(dir_ / name), name);
  std::set<std::string> all = old_names;
  all.insert(new_names.begin(), new_names.end());
  // The folder holds the old and new files and nothing else: no file was left over or removed.
  EXPECT_EQ(Names(), all);
}

TEST_F(FilesTest, ReadAndWriteBytes) {
  // The explicit length keeps the bytes after the embedded NUL; the data also holds 0xFF and CR
  // LF.
  const std::string data("a\0b\xFF\r\n", 6);
  const fs::path file = dir_ / "data.bin";
  // A longer file is written first, so the check below shows that a shorter write truncates the
  // file.
  Write(file, "a much longer old content");
  Write(file, data);
  EXPECT_EQ(Content(file), data);
  Write(file, "");
  EXPECT_EQ(Content(file), "");

  const fs::path missing = dir_ / "none" / "data.bin";
  ExpectError<EFileError>([&] { ReadFileBytes(missing); }, {missing.string(), "No such file"});
  ExpectError<EFileError>([&] { Write(missing, "x"); }, {missing.string(), "No such file"});
  ExpectError<EFileError>([&] { ReadFileBytes(dir_); }, {dir_.string(), "Is a directory"});
}

TEST_F(FilesTest, OnlyRegularFilesAreOpenedForReading) {
  // A symlink to the regular file is accepted, while a dangling one reports its missing target.
  const fs::path file = dir_ / "template.xlsx", fifo = dir_ / "fifo.xlsx", link = dir_ / "link.xlsx",
                 dangling = dir_ / "dangling.xlsx", folder = dir_ / "folder.xlsx";
  Write(file, "content");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(file, link);
  fs::create_symlink(dir_ / "missing", dangling);
  fs::create_directory(folder);
  for (const fs::path& good : {file, link}) {
    SCOPED_TRACE(good.string());
    RequireRegularFile(good);
    EXPECT_GE(OpenRegularFile(good).get(), 0);
  }
  // The messages name the kind of file, and the description passed as second argument, "template",
  // appears at the head of the message.
  const std::pair<fs::path, std::string> bad[] = {
      {fifo, "it is a FIFO (named pipe), not a regular file"},
      {"/dev/zero", "it is a character device, not a regular file"},
      {folder, "Is a directory"},
      {dir_ / "missing.xlsx", "No such file or directory"},
      {dangling, "No such file or directory"},
  };
  // Armed before the FIFO is touched: opening a FIFO for reading blocks until a writer appears, so
  // opening it before checking its kind would hang here.
  const Watchdog watchdog;
  for (const auto& [path, reason] : bad) {
    SCOPED_TRACE(path.string());
    const std::string message = "Cannot open template \"" + path.string() + "\": " + reason;
    ExpectError<EFileError>([&] { RequireRegularFile(path, "template"); }, {message});
    ExpectError<EFileError>([&] { OpenRegularFile(path, "template"); }, {message});
  }
}

TEST_F(FilesTest, CopyAndReadRefuseFifosAndDevicesWithoutWaiting) {
  const fs::path fifo = dir_ / "fifo.xlsx", dest = dir_ / "copy.xlsx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Watchdog watchdog;
  // /dev/zero never reaches end of file, so reading it instead of refusing it would never return.
  for (const fs::path& source : {fifo, fs::path("/dev/zero")}) {
    SCOPED_TRACE(source.string());
    ExpectError<EFileError>([&] { CopyFile(source, dest); }, {source.string(), "not a regular file"});
    ExpectError<EFileError>([&] { ReadFileBytes(source); }, {source.string(), "not a regular file"});
    EXPECT_FALSE(fs::exists(dest));
  }
}

TEST_F(FilesTest, CopyFileReplacesDestAndNamesTheFailingFile) {
  const fs::path source = dir_ / "source.txt", dest = dir_ / "dest.txt";
  Write(source, "new");
  Write(dest, "the old and longer content");
  CopyFile(source, dest);
  EXPECT_EQ(Content(dest), "new");
  // Copying a file onto itself keeps its content.
  CopyFile(source, source);
  EXPECT_EQ(Content(source), "new");

  const fs::path missing = dir_ / "missing.txt", bad_dest = dir_ / "none" / "dest.txt";
  ExpectError<EFileError>([&] { CopyFile(missing, dest); }, {missing.string()});
  ExpectError<EFileError>([&] { CopyFile(source, bad_dest); }, {bad_dest.string()});
  // The failed copies leave the earlier destination as it was.
  EXPECT_EQ(Content(dest), "new");
}

TEST_F(FilesTest, AtomicWriteReplacesTheFileAndLeavesNoTemporaryFile) {
  const fs::path file = dir_ / "report.xml";
  WriteFileAtomically(file, "first");
  // Owner read and write plus group read (0640); replacing the file must keep these permissions.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  WriteFileAtomically(file, "second");
  EXPECT_EQ(Content(file), "second");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(), std::set<std::string>{"report.xml"});
}

// The temporary file is private (0600); the file it becomes is not.
TEST_F(FilesTest, NewFileWrittenAtomicallyGetsTheModeOfANewFile) {
  // Each expected mode is 0666 with the umask's bits cleared, e.g. 0666 without 022 gives 0644.
  const std::pair<mode_t, unsigned> cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
  for (const auto& [mask, mode] : cases) {
    SCOPED_TRACE(mask);
    const ScopedUmask scoped(mask);
    EXPECT_EQ(NewFileMode(), mode);
    const fs::path file = dir_ / ("new-" + std::to_string(mask) + ".xml");
    WriteFileAtomically(file, "content");
    EXPECT_EQ(Mode(file), mode);
  }
}

TEST_F(FilesTest, FailedAtomicWriteKeepsTheOldFile) {
  const fs::path missing = dir_ / "none" / "report.xml";
  ExpectError<EFileError>([&] { WriteFileAtomically(missing, "x"); }, {missing.string(), "No such file"});

  // A directory in the way: the rename fails.
  const fs::path in_the_way = dir_ / "sub";
  fs::create_directory(in_the_way);
  Write(in_the_way / "keep.txt", "kept");
  // The directory is not replaced by the written file, and its content stays.
  ExpectError<EFileError>([&] { WriteFileAtomically(in_the_way, "x"); }, {in_the_way.string()});
  EXPECT_EQ(Content(in_the_way / "keep.txt"), "kept");

  // The disk fills up half-way: a file size limit makes the write fail.
  const fs::path file = dir_ / "report.xml";
  Write(file, "old content");
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // SIGXFSZ would kill the process when the limit is exceeded. With the signal ignored, the write
  // just fails with an error.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // The limit is 1024 bytes, so the 4096-byte write below fails part way.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool failed = false;
  try {
    WriteFileAtomically(file, std::string(4096, 'x'));
  } catch (const EFileError& e) {
    failed = std::string(e.Message()).find(file.string()) != std::string::npos;
  }
  // Restored right after the write, before the checks and any later test.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(failed);
  // The failed write left the original untouched, and the folder check after it shows no temporary
  // file remains.
  EXPECT_EQ(Content(file), "old content");
  EXPECT_EQ(Names(), (std::set<std::string>{"report.xml", "sub"}));
}

TEST_F(FilesTest, ProgramFolderResolvesRelativeNames) {
  const fs::path executable_folder = ProgramFolder();
  // By default the program folder is the executable's, absolute and existing.
  EXPECT_TRUE(executable_folder.is_absolute());
  EXPECT_TRUE(fs::is_directory(executable_folder));

  SetProgramFolder(dir_.string() + "/");
  EXPECT_EQ(ProgramFolder(), dir_);
  const std::pair<fs::path, fs::path> cases[] = {
      {"report.xml", dir_ / "report.xml"},
      {"sub/report.xml", dir_ / "sub/report.xml"},
      {"/etc/report.xml", "/etc/report.xml"},
  };
  // Relative names are joined to the program folder, and absolute ones stay as given.
  for (const auto& [name, resolved] : cases) EXPECT_EQ(ResolveProgramPath(name), resolved);

  // An empty folder brings back the executable's default.
  SetProgramFolder("");
  EXPECT_EQ(ProgramFolder(), executable_folder);
}

}  // namespace
}  // namespace brelix::platform
