#include "cli/output_check.h"

#include <set>
#include <system_error>

#include "data/csv_dataset.h"
#include "data/sqlite_database.h"
#include "platform/files.h"
#include "platform/text.h"

namespace brelix::cli {

namespace fs = std::filesystem;

namespace {

// The templates of report and of its sub-report chain; the chain may come back to a report it
// passed (the run refuses that later), so each report is visited once.
void AddTemplates(const TBrelix& report, std::vector<InputFile>& inputs) {
  std::set<const TBrelix*> seen;
  for (const TBrelix* r = &report; r != nullptr && seen.insert(r).second; r = r->SubReport()) {
    const std::string name(platform::Trim(r->Template()));
    if (r->StoreInDFM() || name.empty()) continue;
    const std::string role = r == &report ? "the template of report " : "the template of sub-report ";
    inputs.push_back({platform::ResolveProgramPath(name), role + r->Name()});
  }
}

void AddDataFiles(const platform::Component& root, std::vector<InputFile>& inputs) {
  for (const data::TSqliteDatabase* db : ComponentsOf<data::TSqliteDatabase>(root))
    if (!db->FileName().empty()) inputs.push_back({db->FullPath(), "the database file of " + db->Name()});
  for (const data::TCsvDataSet* csv : ComponentsOf<data::TCsvDataSet>(root))
    if (!csv->FileName().empty()) inputs.push_back({csv->FullFileName(), "the CSV file of " + csv->Name()});
}

// The path with symlinks and ".." resolved as far as it exists; the lexical form when even that fails.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : resolved;
}

}  // namespace

std::vector<InputFile> InputFilesOf(const fs::path& form, const platform::Component& root, const TBrelix& report) {
  std::vector<InputFile> inputs{{form, "the form file"}};
  AddTemplates(report, inputs);
  AddDataFiles(root, inputs);
  return inputs;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error)) {
    const bool same = fs::equivalent(a, b, error);
    if (!error) return same;
  }
  return Resolved(a) == Resolved(b);
}

const InputFile* OverwrittenInput(const std::vector<InputFile>& inputs, const fs::path& output) {
  for (const InputFile& input : inputs)
    if (SameFile(input.path, output)) return &input;
  return nullptr;
}

}  // namespace brelix::cli
