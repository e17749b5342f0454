#pragma once
// openpyxl (Debian's python3-openpyxl) as a second reader of the files we write: it is strict
// about namespaces and parts, and reads cell values as stored, formulas as their text.

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace brelix::testing {

//! Every non-empty cell of the sheet (by name) as a line "A1=<value as JSON>", in row order;
//! "error: ..." when openpyxl cannot load the file. Formula cells give their text, or with
//! cached_results their cached result, as readers that do not calculate see it (null when none).
inline std::string OpenpyxlCells(const std::filesystem::path& file, const std::string& sheet,
                                 bool cached_results = false) {
  const std::string script =
      "import json,sys\n"
      "try:\n"
      "  import openpyxl\n"
      "  wb = openpyxl.load_workbook(sys.argv[1], data_only=sys.argv[3] == \"1\")\n"
      "  for row in wb[sys.argv[2]].iter_rows():\n"
      "    for c in row:\n"
      "      if c.value is not None: print(c.coordinate + \"=\" + json.dumps(c.value, default=str))\n"
      "except Exception as e:\n"
      "  print(\"error: \" + type(e).__name__ + \": \" + str(e))\n";
  const std::string command = "/usr/bin/python3 -c '" + script + "' '" + file.string() + "' '" + sheet + "' " + (cached_results ? "1" : "0") + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return "error: cannot run python3";
  std::array<char, 4096> buffer;
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
  return out;
}

}  // namespace brelix::testing
