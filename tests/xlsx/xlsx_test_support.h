#pragma once
// Helpers of the spreadsheet engine's tests: a fresh folder per test, the fixtures, the parts of
// a package, repacking a fixture with parts replaced, and error expectations.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/temp_dir.h"
#include "xlsx/errors.h"
#include "xlsx/worksheet.h"
#include "xlsx/zip_package.h"

namespace brelix::xlsx {

// Cell values in failure messages.
inline void PrintTo(const CellValue& v, std::ostream* os) {
  static const char* const kinds[] = {"Empty", "Number", "String", "Boolean", "Error"};
  *os << kinds[static_cast<int>(v.type)];
  if (v.type == CellType::Number) *os << " " << v.number;
  if (v.type == CellType::Boolean) *os << (v.boolean ? " true" : " false");
  if (v.type == CellType::String || v.type == CellType::Error) *os << " \"" << v.text << "\"";
}

}  // namespace brelix::xlsx

namespace brelix::xlsx::testing {

namespace fs = std::filesystem;

inline fs::path Fixture(const std::string& name) { return fs::path(BRELIX_TEST_FIXTURES) / "xlsx" / name; }

using brelix::testing::TempDirTest;

// Every part of a package, unpacked.
inline std::map<std::string, std::string> Parts(const fs::path& file) {
  ZipReader zip(file);
  std::map<std::string, std::string> parts;
  for (const std::string& name : zip.Names()) parts[name] = zip.Read(name);
  return parts;
}

// How an entry is stored; nullopt when the package lacks it.
inline std::optional<ZipReader::EntryInfo> StoredEntry(const fs::path& file, const std::string& name) {
  ZipReader zip(file);
  if (!zip.Has(name)) return std::nullopt;
  return zip.Info(name);
}

// A copy of source with parts replaced (or added); a part mapped to nullopt is left out.
inline void Repack(const fs::path& source, const fs::path& target,
                   const std::map<std::string, std::optional<std::string>>& changes) {
  ZipReader zip(source);
  ZipWriter writer(target);
  for (const std::string& name : zip.Names()) {
    const auto it = changes.find(name);
    if (it == changes.end())
      writer.CopyRaw(zip, name);
    else if (it->second)
      writer.Add(name, *it->second);
  }
  for (const auto& [name, content] : changes)
    if (!zip.Has(name) && content) writer.Add(name, *content);
  writer.Commit();
}

// Offsets of a zip central directory header: the CRC and the unpacked size.
constexpr std::size_t kDirectoryCrcAt = 16, kDirectorySizeAt = 24;

// A copy of source, at target, whose zip directory holds value at offset of entry's header.
inline fs::path WithDirectoryValue(const fs::path& source, const std::string& entry, std::size_t offset,
                                   std::uint32_t value, const fs::path& target) {
  std::ifstream in(source, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto byte = [&bytes](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])); };
  bool patched = false;
  // Central directory headers: the name's length at offset 28, the name at 46.
  for (std::size_t pos = bytes.find("PK\x01\x02"); pos != std::string::npos; pos = bytes.find("PK\x01\x02", pos + 4)) {
    if (bytes.compare(pos + 46, byte(pos + 28) | byte(pos + 29) << 8, entry) != 0) continue;
    for (std::size_t i = 0; i < 4; ++i) bytes[pos + offset + i] = static_cast<char>(value >> (8 * i));
    patched = true;
  }
  EXPECT_TRUE(patched) << entry;
  std::ofstream(target, std::ios::binary) << bytes;
  return target;
}

// A copy of source, at target, whose zip directory declares size as the unpacked size of entry.
inline fs::path WithDeclaredSize(const fs::path& source, const std::string& entry, std::uint32_t size,
                                 const fs::path& target) {
  return WithDirectoryValue(source, entry, kDirectorySizeAt, size, target);
}

// Expects fn to throw EXlsxError with every one of the parts in its message.
template <class Fn>
void ExpectXlsxError(Fn fn, std::initializer_list<std::string> parts) {
  try {
    fn();
    ADD_FAILURE() << "no error";
  } catch (const EXlsxError& e) {
    for (const std::string& part : parts)
      EXPECT_NE(std::string(e.Message()).find(part), std::string::npos) << e.Message() << "\n  lacks: " << part;
  }
}

}  // namespace brelix::xlsx::testing
