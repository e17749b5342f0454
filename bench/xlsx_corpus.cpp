// Runs the spreadsheet engine over every workbook of a folder, as a report run uses it, and says
// what happened to each: opened, saved unchanged and read back (cells compared with the
// original), edited (a cell written, the first rows copied 100 times below) and saved and read
// back. Each workbook runs in a child process, so that a crash or a hang is counted, not fatal.
//
//   xlsx_corpus FOLDER [--keep OUT] [--openpyxl]
//
// --keep writes the saved workbooks to OUT; --openpyxl also asks openpyxl (Debian's
// python3-openpyxl) to load each original and each saved workbook, and counts the workbooks it
// loads before but not after. The last line sums up: files, ok, refused, crashed, differing.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "xlsx/cell_ref.h"
#include "xlsx/workbook.h"

namespace fs = std::filesystem;
using brelix::xlsx::CellRange;
using brelix::xlsx::CellValue;
using brelix::xlsx::Workbook;
using brelix::xlsx::Worksheet;

namespace {

enum Outcome { kOk = 0, kDiffers = 10, kRefused = 11, kOpenpyxlLost = 12 };

constexpr int kCopies = 100;
constexpr unsigned kSecondsPerFile = 120;

// Cells of every worksheet of a that b does not hold alike; the first one named in first.
int CompareCells(const Workbook& a, const Workbook& b, std::string& first) {
  int differences = 0;
  for (int s = 0; s < a.SheetCount(); ++s) {
    const Worksheet& sa = a.Sheet(s);
    if (!sa.HasCells()) continue;
    const Worksheet* sb = b.FindSheet(sa.Name());
    const auto used = sa.UsedRange();
    if (!used) continue;
    for (int r = used->top; r <= used->bottom; ++r)
      for (int c = used->left; c <= used->right; ++c) {
        if (sb && sb->Value(r, c) == sa.Value(r, c) && sb->Formula(r, c) == sa.Formula(r, c)) continue;
        if (differences++ == 0) first = sa.Name() + "!" + brelix::xlsx::CellName(r, c);
      }
  }
  return differences;
}

// The first worksheet that holds cells, or null.
Worksheet* FirstWorksheet(Workbook& book) {
  for (int s = 0; s < book.SheetCount(); ++s)
    if (book.Sheet(s).HasCells()) return &book.Sheet(s);
  return nullptr;
}

bool OpenpyxlLoads(const fs::path& file) {
  const std::string command = "/usr/bin/python3 -W ignore -c 'import sys,openpyxl; openpyxl.load_workbook(sys.argv[1])' '" +
                              file.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// One workbook, in the child process: the outcome as the exit status, what to say on stdout.
int RunOne(const fs::path& file, const fs::path& out, bool openpyxl) {
  std::unique_ptr<Workbook> book;
  try {
    book = Workbook::Open(file);
    book->Sheet(0);  // the sheets are read on first use
    for (int s = 0; s < book->SheetCount(); ++s)
      if (book->Sheet(s).HasCells()) book->Sheet(s).UsedRange();
  } catch (const std::exception& e) {
    std::cout << "refused: " << e.what();
    return kRefused;
  }
  const fs::path unchanged = out / ("unchanged-" + file.filename().string());
  const fs::path edited = out / ("edited-" + file.filename().string());
  try {
    book->Save(unchanged);
    auto again = Workbook::Open(unchanged);
    std::string first;
    if (const int n = CompareCells(*book, *again, first)) {
      std::cout << "unchanged save differs in " << n << " cells, first " << first;
      return kDiffers;
    }
    if (Worksheet* sheet = FirstWorksheet(*book)) {
      const auto used = sheet->UsedRange().value_or(CellRange{1, 1, 1, 1});
      const int rows = std::min(5, used.Rows());
      const CellRange source{used.top, used.left, used.top + rows - 1, used.right};
      int at = used.bottom + 2;
      sheet->SetValue(at, used.left, CellValue::String("edited"));
      for (int i = 0; i < kCopies && at + rows < brelix::xlsx::kMaxRows - rows; ++i, at += rows)
        sheet->Copy(source, *sheet, at + 1, used.left);
      book->Save(edited);
      auto edited_book = Workbook::Open(edited);
      const Worksheet* back = edited_book->FindSheet(sheet->Name());
      if (!back || back->Value(used.bottom + 2, used.left) != CellValue::String("edited")) {
        std::cout << "edited cell lost";
        return kDiffers;
      }
    }
  } catch (const std::exception& e) {
    std::cout << "failed after opening: " << e.what();
    return kRefused;
  }
  if (openpyxl && OpenpyxlLoads(file) && !(OpenpyxlLoads(unchanged) && (!fs::exists(edited) || OpenpyxlLoads(edited)))) {
    std::cout << "openpyxl loads the original but not what the engine saved";
    return kOpenpyxlLost;
  }
  std::cout << "ok";
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: xlsx_corpus FOLDER [--keep OUT] [--openpyxl]\n";
    return 2;
  }
  fs::path out = fs::temp_directory_path() / ("xlsx-corpus-" + std::to_string(getpid()));
  bool keep = false, openpyxl = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep" && i + 1 < argc) {
      out = argv[++i];
      keep = true;
    } else if (arg == "--openpyxl") {
      openpyxl = true;
    }
  }
  fs::create_directories(out);
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(argv[1])) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm"))
      files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::map<std::string, int> totals;
  for (const fs::path& file : files) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 1;
    std::cout.flush();  // the child must not write the parent's buffered lines again
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_fds[0]);
      dup2(pipe_fds[1], STDOUT_FILENO);
      alarm(kSecondsPerFile);
      const int outcome = RunOne(file, out, openpyxl);
      std::cout.flush();
      _exit(outcome);
    }
    close(pipe_fds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::string outcome;
    if (WIFSIGNALED(status))
      outcome = WTERMSIG(status) == SIGALRM ? "hung" : "crashed";
    else if (WEXITSTATUS(status) == kOk)
      outcome = "ok";
    else if (WEXITSTATUS(status) == kRefused)
      outcome = "refused";
    else
      outcome = "differing";
    ++totals[outcome];
    std::cout << file.filename().string() << ": " << (said.empty() ? outcome : said) << "\n";
  }
  std::cout << "files " << files.size() << ", ok " << totals["ok"] << ", refused " << totals["refused"]
            << ", crashed " << totals["crashed"] << ", hung " << totals["hung"] << ", differing "
            << totals["differing"] << "\n";
  if (!keep) fs::remove_all(out);
  return 0;
}
