// Reading each kind of part of an xlsx package: the input is a package description (see
// fuzz_support.h), zipped as it stands, so that the fuzzer changes the XML of the content types,
// relationships, workbook, sheets, shared strings, styles, comments and drawings. A package that
// opens and reads saves, and the saved package opens again to the same sheets and cells.

#include "fuzz/xlsx_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<brelix::fuzz::Part> parts = brelix::fuzz::ParsePackage(brelix::fuzz::AsText(data, size));
  if (parts.empty()) return 0;
  const std::filesystem::path file = brelix::fuzz::WorkDir() / "parts.xlsx";
  if (!brelix::fuzz::WritePackage(file, parts)) return 0;
  brelix::fuzz::CheckPackage(file);
  return 0;
}
