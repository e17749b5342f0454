#pragma once
// The files a report run reads, and the check that the file it saves to is none of them: a
// report saved over its form, template, database or CSV file would destroy the user's input.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/component.h"
#include "runtime/Brelix.h"

namespace brelix::cli {

//! A file the run reads, with what it is to the user: "the form file", "the database file of Db".
struct InputFile {
  std::filesystem::path path;
  std::string role;
};

//! Every component owned by owner, directly or further down, that is a T, in the tree's order.
template <class T>
std::vector<T*> ComponentsOf(const platform::Component& owner) {
  std::vector<T*> found;
  for (std::size_t i = 0; i < owner.ComponentCount(); ++i) {
    platform::Component& c = owner.Components(i);
    if (auto* t = dynamic_cast<T*>(&c)) found.push_back(t);
    std::vector<T*> below = ComponentsOf<T>(c);
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

//! The files a run of report reads: the form, the template files of report and of the reports of
//! its sub-report chain (a stored template is no file of the user's), and the files of the SQLite
//! databases and CSV datasets in root's tree. Relative names resolve against the program's folder,
//! as the run and the drivers resolve them.
std::vector<InputFile> InputFilesOf(const std::filesystem::path& form, const platform::Component& root,
                                    const TBrelix& report);

//! Whether two names reach the same file, whatever their spelling, through symlinks and hard
//! links: the same file when both exist, else the same path with symlinks and ".." resolved.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

//! The input file that saving to output would overwrite, or null.
const InputFile* OverwrittenInput(const std::vector<InputFile>& inputs, const std::filesystem::path& output);

}  // namespace brelix::cli
