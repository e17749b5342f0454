// Opening an xlsx package from its bytes: the zip directory and entries as a file holds them. A
// package that opens and reads saves, and the saved package opens again to the same sheets and
// cells (see xlsx_check.h). Parts are unpacked within the default limits, so a directory that
// declares a huge entry must be refused without the memory it declares (run with
// -malloc_limit_mb to catch such an allocation).

#include "fuzz/xlsx_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = brelix::fuzz::WriteFile("package.xlsx", brelix::fuzz::AsText(data, size));
  brelix::fuzz::CheckPackage(file);
  return 0;
}
