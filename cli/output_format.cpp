/*
 * Maps an output file's extension to a format and a LibreOffice filter, and runs LibreOffice's
 * soffice without a window to convert or recalculate a finished workbook. ConvertWorkbook starts
 * soffice inside a PrivateFolder that holds its own profile, output folder and log. It then takes
 * the single file written there and has PlaceFile copy it over the target through a temporary file
 * that is renamed into place. RecalculateWorkbook reuses ConvertWorkbook to get a calculated xlsx
 * copy, and saves the original workbook with that copy's results. CreateFreeFile and PrivateFolder
 * make new uniquely named files and folders; a PrivateFolder deletes its folder and contents when
 * destroyed.
 */
#include "cli/output_format.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/signal_cleanup.h"
#include "platform/text.h"
#include "xlsx/workbook.h"
#include "xlsx/zip_package.h"

// Passed to posix_spawn so soffice inherits this command's environment, PATH and locale variables
// included.
extern char** environ;

namespace brelix::cli {

namespace fs = std::filesystem;

namespace {

// CSV of the report sheet: comma, double quotes, UTF-8, values as the cells hold them; the last
// option is the sheet's number, appended per run.
constexpr const char* kCsvFilter = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,";

const std::array<OutputFormat, 5>& Formats() {
  // The order here is the order WritableExtensions lists: ".xlsx, .xlsm, .pdf, .ods, .csv".
  static const std::array<OutputFormat, 5> formats{{
      {".xlsx", "workbook", ""},
      {".xlsm", "macro-enabled workbook", ""},
      {".pdf", "PDF", "pdf:calc_pdf_Export"},
      {".ods", "ODS", "ods:calc8"},
      {".csv", "CSV", kCsvFilter},
  }};
  return formats;
}

// A file URL for LibreOffice's -env:UserInstallation: every byte outside the unreserved set and
// "/" is percent-encoded, so folders with blanks or other signs work.
std::string FileUrl(const fs::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

std::string ReadText(const fs::path& file) {
  // A log that cannot be opened yields empty text, so the error message simply omits what
  // LibreOffice said.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with the arguments, standard input empty, standard output and error into log;
// its exit status, or -1 when it could not be started or ended by a signal.
int RunProgram(const std::vector<std::string>& args, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null so soffice never waits on the terminal; the log is opened
  // as fd 1 first, and fd 2 is then made a copy of it, so both streams land in one file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  // posix_spawn needs non-const char pointers; the copies keep those strings alive until the spawn
  // returns.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a full path, such as the one
  // FindConverter returns.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A signal delivered to this process interrupts waitpid; retrying on EINTR keeps the child's
  // exit status from being lost.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The one file LibreOffice wrote into folder, or none.
std::optional<fs::path> WrittenFile(const fs::path& folder) {
  std::error_code error;
  std::optional<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    // A second regular file makes the result ambiguous, so ConvertWorkbook treats it as a failed
    // conversion.
    if (found) return std::nullopt;
    found = entry.path();
  }
  return found;
}

// Copies source to target through a temporary file beside target, renamed into place: target
// is never left half-written.
void PlaceFile(const fs::path& source, const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The hidden temporary file sits in the target's own folder so the rename stays on one file
  // system; for example, /home/u/r.pdf is written as /home/u/.r.pdf.XXXXXX.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw ConversionError{"cannot write into " + folder.string() + ": " + std::strerror(errno)};
  // If a signal ends the command mid-copy, the temporary file is removed.
  platform::RemovedOnSignal guard(pattern);
  // The umask can only be read by setting it, so it is set to 0 and restored at once; mkstemp's
  // 0600 then becomes, for example, 0644 under umask 022.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);  // as any new file of the user's
  close(fd);
  std::error_code error;
  fs::copy_file(source, pattern, fs::copy_options::overwrite_existing, error);
  // The rename happens only after a full copy, so a failure leaves the target untouched.
  if (!error) fs::rename(pattern, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(pattern, ignored);
    throw ConversionError{"cannot write " + target.string() + ": " + error.message()};
  }
}

// The last lines of LibreOffice's output, which name what went wrong.
std::string Tail(const std::string& text) {
  std::string tail(platform::Trim(text));
  // For example, 1000 characters of output become "..." followed by the last 600.
  if (tail.size() > 600) tail = "..." + tail.substr(tail.size() - 600);
  return tail;
}

}  // namespace

PrivateFolder::PrivateFolder(const std::string& prefix) {
  // mkdtemp replaces the XXXXXX and creates the folder with mode 0700.
  std::string pattern = (fs::path(platform::TempFolder()) / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw platform::EOSError("Cannot create a folder in " + platform::TempFolder() + ": " + std::strerror(errno));
  path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::optional<OutputFormat> OutputFormatOf(const fs::path& file) {
  // The comparison ignores case, so "Report.PDF" matches ".pdf".
  const std::string extension = platform::LowerCase(file.extension().string());
  for (const OutputFormat& format : Formats())
    if (format.extension == extension) return format;
  return std::nullopt;
}

std::string WritableExtensions() {
  std::string list;
  for (const OutputFormat& format : Formats()) list += (list.empty() ? "" : ", ") + format.extension;
  return list;
}

bool WorkbookHoldsMacros(const fs::path& file) {
  try {
    // Macros are detected by the VBA part inside the zip; a file that cannot be read as a zip
    // counts as holding none.
    return xlsx::ZipReader(file).Has("xl/vbaProject.bin");
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<fs::path> FindConverter() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  std::string folder;
  // Empty PATH entries are skipped rather than standing for the current folder; the first
  // executable regular soffice found is used.
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const fs::path program = fs::path(folder) / "soffice";
    std::error_code error;
    if (fs::is_regular_file(program, error) && access(program.c_str(), X_OK) == 0) return program;
  }
  return std::nullopt;
}

void ConvertWorkbook(const fs::path& converter, const fs::path& workbook, const OutputFormat& format,
                     int report_sheet, const fs::path& target) {
  PrivateFolder work("brelix-convert");
  std::string filter = format.filter;
  // The CSV filter's last option is the sheet number, so report sheet 3 appends "3" after the
  // final comma.
  if (format.extension == ".csv") filter += std::to_string(report_sheet);
  const fs::path out = work.Path() / "out";
  const fs::path log = work.Path() / "log";
  // The profile inside the work folder gives each conversion a fresh LibreOffice user setup of its
  // own, which is deleted with the folder.
  const int status = RunProgram({converter.string(), "-env:UserInstallation=" + FileUrl(work.Path() / "profile"),
                                 "--headless", "--norestore", "--convert-to", filter, "--outdir", out.string(),
                                 workbook.string()},
                                log);
  // Success needs both a zero exit status and exactly one written file; either failure alone
  // raises ConversionError.
  const std::optional<fs::path> written = WrittenFile(out);
  if (status != 0 || !written) {
    std::string text = "LibreOffice (" + converter.string() + ") did not convert the report to " + format.name;
    if (status < 0) text += ": it could not be started or was ended by a signal";
    else if (status > 0) text += ": it exited with status " + std::to_string(status);
    const std::string said = Tail(ReadText(log));
    if (!said.empty()) text += "; it said: " + said;
    throw ConversionError{text};
  }
  PlaceFile(*written, target);
}

void RecalculateWorkbook(const fs::path& converter, const fs::path& workbook) {
  PrivateFolder work("brelix-recalc");
  const fs::path calculated = work.Path() / "calculated.xlsx";
  // The sheet number 1 has no effect here, because only a ".csv" format appends it to the filter.
  ConvertWorkbook(converter, workbook, {".xlsx", "workbook", "xlsx:Calc MS Excel 2007 XML"}, 1, calculated);
  auto book = xlsx::Workbook::Open(workbook);
  // The original workbook is saved back with results taken from LibreOffice's copy, rather than
  // being replaced by that copy.
  book->TakeResults(*xlsx::Workbook::Open(calculated));
  book->Save(workbook);
}

fs::path CreateFreeFile(const fs::path& folder, const std::string& stem, const std::string& extension) {
  for (int n = 1;; ++n) {
    const fs::path file = folder / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + extension);
    // O_EXCL makes the existence check and the creation one step: for stem "sales-Main" it tries
    // sales-Main.xlsx, then sales-Main-2.xlsx, and so on. Any error other than EEXIST throws, so
    // an unwritable folder ends the loop.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return file;
    }
    if (errno != EEXIST)
      throw platform::EFileError("Cannot create file \"" + file.string() + "\": " + std::strerror(errno));
  }
}

}  // namespace brelix::cli
