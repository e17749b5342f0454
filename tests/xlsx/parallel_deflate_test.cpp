// Deflating a part in chunks on two threads: the joined stream inflates to the part, with its
// CRC and size, whatever the chunks' sizes (empty, tiny, longer than the window), and an error
// of the producer passes through.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/xlsx/xlsx_test_support.h"
#include "xlsx/parallel_deflate.h"
#include "xlsx/zip_package.h"

namespace brelix::xlsx {
namespace {

// Rows of a sheet, repetitive as sheets are, so that chunks refer back into the ones before.
std::string SheetLike(std::size_t rows) {
  std::string text;
  for (std::size_t r = 1; r <= rows; ++r)
    text += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"3\"><v>" +
            std::to_string(r * 37 % 1000) + "</v></c></row>";
  return text;
}

// Writes text as the part "a.xml" of a new package through the writer's stream, in chunks of
// the sizes given (the rest of the text last), and returns the package's file size.
std::uintmax_t WriteInChunks(const std::filesystem::path& file, const std::string& text,
                             const std::vector<std::size_t>& sizes) {
  ZipWriter writer(file);
  writer.AddStream("a.xml", [&text, sizes, at = std::size_t{0}, i = std::size_t{0}](std::string& out) mutable {
    if (at >= text.size() && i >= sizes.size()) return false;
    const std::size_t n = i < sizes.size() ? sizes[i++] : text.size() - at;
    out += text.substr(at, n);
    at += std::min(n, text.size() - at);
    return true;
  });
  writer.Commit();
  return std::filesystem::file_size(file);
}

class ParallelDeflateTest : public testing::TempDirTest {
 protected:
  std::filesystem::path File(const std::string& name) const { return Path(name); }
};

// The package's reader checks each part's CRC and size against what it inflates.
TEST_F(ParallelDeflateTest, JoinedChunksReadBackAsThePart) {
  const std::string text = SheetLike(40'000);
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {"one chunk", {}},
      {"an odd number of window-sized chunks", {32 * 1024, 32 * 1024, 32 * 1024, 32 * 1024}},
      {"empty and tiny chunks between big ones", {0, 1, 300'000, 0, 7, 5, 250'000}},
      {"big chunks as the sheet writer gives", {256 * 1024, 256 * 1024, 256 * 1024}},
      {"an empty part", {0}},
  };
  const std::uintmax_t whole = WriteInChunks(File("whole.zip"), text, {});
  for (const Case& c : cases) {
    const std::string part = std::string(c.name) == "an empty part" ? std::string() : text;
    const std::uintmax_t size = WriteInChunks(File("chunks.zip"), part, c.sizes);
    EXPECT_EQ(ZipReader(File("chunks.zip")).Read("a.xml"), part) << c.name;
    // Chunks primed with the window before them compress about as well as one stream does.
    if (!part.empty()) {
      EXPECT_LT(size, whole * 102 / 100) << c.name;
    }
  }
}

TEST_F(ParallelDeflateTest, ProducerErrorPassesThrough) {
  int calls = 0;
  const auto failing = [&](std::string& chunk) -> bool {
    if (++calls == 4) throw std::runtime_error("sheet failed");
    chunk = SheetLike(5'000);
    return true;
  };
  ParallelDeflate deflate(failing, DeflateEffort{.level = 3});
  std::string piece;
  EXPECT_TRUE(deflate.Next(piece));
  EXPECT_THROW(deflate.Next(piece), std::runtime_error);
  ZipWriter writer(File("failed.zip"));
  calls = 0;
  writer.AddStream("a.xml", [&](std::string& out) { return failing(out); });
  EXPECT_THROW(writer.Commit(), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(File("failed.zip")));
}

}  // namespace
}  // namespace brelix::xlsx
