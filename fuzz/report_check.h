#pragma once
// What the report targets do with a run: run the report into a file of the work folder and open
// the report it saved. A run may fail with the engine's message; a report it saved must open.

#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/Brelix.h"
#include "xlsx/workbook.h"

namespace brelix::fuzz {

//! The report run into WorkDir()/name, opened; null when the run failed with a message.
inline std::unique_ptr<xlsx::Workbook> RunReport(TBrelix& report, const std::string& name) {
  const std::filesystem::path out = WorkDir() / name;
  std::error_code ec;
  std::filesystem::remove(out, ec);
  try {
    report.Show(out.string());
  } catch (const platform::EAssertionFailed&) {
    throw;
  } catch (const platform::Exception&) {
    return nullptr;
  }
  try {
    return xlsx::Workbook::Open(out);
  } catch (const platform::Exception& e) {
    Broken("the report opens", __FILE__, __LINE__, std::string("the finished report does not read: ") + e.what());
  }
}

}  // namespace brelix::fuzz
