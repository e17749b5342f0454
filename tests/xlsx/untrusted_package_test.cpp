// Reading workbook files that cannot be trusted: zip directories that lie about sizes, parts
// that unpack far beyond their packed size, parts declaring entities, and names that lead to a
// FIFO or a device instead of a file.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "tests/xlsx/xlsx_test_support.h"
#include "xlsx/errors.h"
#include "xlsx/workbook.h"
#include "xlsx/xml_pull.h"
#include "xlsx/zip_package.h"

namespace brelix::xlsx {
namespace {

namespace fs = std::filesystem;
using testing::ExpectXlsxError;
using testing::Fixture;
using testing::Parts;
using testing::Repack;
using testing::WithDeclaredSize;

using UntrustedPackageTest = testing::TempDirTest;

// Caps the address space at what the process uses now plus room, so that a large allocation
// fails with std::bad_alloc instead of passing unnoticed. Inactive under AddressSanitizer, which
// reserves terabytes of address space for itself.
class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(std::uint64_t room) {
#ifndef __SANITIZE_ADDRESS__
    std::ifstream status("/proc/self/status");
    std::uint64_t used_kb = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmSize:")) used_kb = std::stoull(line.substr(7));
    if (used_kb == 0 || getrlimit(RLIMIT_AS, &old_) != 0) return;
    rlimit cap = old_;
    cap.rlim_cur = used_kb * 1024 + room;
    active_ = setrlimit(RLIMIT_AS, &cap) == 0;
#else
    (void)room;
#endif
  }
  ~AddressSpaceCap() {
    if (active_) setrlimit(RLIMIT_AS, &old_);
  }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

 private:
  rlimit old_{};
  bool active_ = false;
};

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// rules.xlsx is a 3.4 KB template; its first sheet unpacks to 2011 bytes from 806 packed.
TEST_F(UntrustedPackageTest, DeclaredSizesAreCheckedBeforeAnythingIsAllocated) {
  const fs::path source = Fixture("rules.xlsx");
  ASSERT_LT(fs::file_size(source), 4000u);
  const std::string part = "xl/worksheets/sheet1.xml";
  const struct {
    const char* what;
    std::uint32_t declared;
    std::string message;
  } cases[] = {
      {"2 GB declared", 2'000'000'000, "declares 2000000000 bytes unpacked, more than the 1073741824 a part may expand to (a zip bomb?)"},
      {"50 MB declared", 50'000'000, "declares 50000000 bytes unpacked from 806 packed: it would expand more than 100 to 1 (a zip bomb?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = WithDeclaredSize(source, part, c.declared, Path("declared.xlsx"));
    const AddressSpaceCap cap(256 * kMiB);  // reading the part never comes near the declared size
    ExpectXlsxError([&] { Workbook::Open(file)->Sheet(0).UsedRange(); },
                    {"Part " + part + " of \"" + file.string() + "\" " + c.message});
  }
}

TEST_F(UntrustedPackageTest, AnOverstatedSizeCostsOnlyWhatThePartHolds) {
  PackageLimits generous;
  generous.max_total = generous.max_part = std::uint64_t{4} << 30;
  generous.max_ratio = 10'000'000;
  const fs::path file = WithDeclaredSize(Fixture("rules.xlsx"), "xl/worksheets/sheet1.xml", 2'000'000'000, Path("big.xlsx"));
  const AddressSpaceCap cap(256 * kMiB);
  EXPECT_TRUE(Workbook::Open(file, generous)->Sheet(0).UsedRange());
}

// Found by fuzz/xlsx_package (corpus/xlsx_package/regress-unread-part-overstated-sizes): a part
// the engine never reads, whose directory overstates its packed size, failed the save ("Premature
// end of file"); it is read and packed anew.
TEST_F(UntrustedPackageTest, AnUntouchedPartWithAnOverstatedPackedSizeSaves) {
  const std::string part = "docProps/custom.xml";
  const auto stored = testing::StoredEntry(Fixture("handmade.xlsx"), part);
  ASSERT_TRUE(stored);
  constexpr std::size_t kDirectoryPackedSizeAt = 20;
  const fs::path packed = testing::WithDirectoryValue(Fixture("handmade.xlsx"), part, kDirectoryPackedSizeAt,
                                                      9'000'000, Path("packed.xlsx"));
  const fs::path file = WithDeclaredSize(packed, part, 900'000'000, Path("overstated.xlsx"));
  Workbook::Open(file)->Save(Path("saved.xlsx"));
  EXPECT_EQ(testing::StoredEntry(Path("saved.xlsx"), part)->size, stored->size);
  EXPECT_EQ(testing::StoredEntry(Path("saved.xlsx"), part)->crc, stored->crc);
}

TEST_F(UntrustedPackageTest, PartsBeyondTheLimitsAreRefusedWithThePart) {
  // A sheet of 20 MB of white space packs to some 20 KB: a thousand to one.
  const fs::path bomb = Path("bomb.xlsx");
  std::string sheet = Parts(Fixture("handmade.xlsx")).at("xl/worksheets/sheet1.xml");
  sheet.insert(sheet.rfind("</worksheet>"), std::string(20 * kMiB, ' '));
  Repack(Fixture("handmade.xlsx"), bomb, {{"xl/worksheets/sheet1.xml", sheet}});

  PackageLimits small_part, packed_tight;
  small_part.max_part = 2000;  // the first sheet unpacks to 2695 bytes, the parts read on opening to less
  packed_tight.ratio_from = 1000;
  packed_tight.max_ratio = 2;  // [Content_Types].xml, read first, packs 1205 bytes into 323
  const struct {
    const char* what;
    fs::path file;
    PackageLimits limits;
    std::initializer_list<std::string> message;
  } cases[] = {
      {"a zip bomb", bomb, {}, {"Part xl/worksheets/sheet1.xml of \"" + bomb.string() + "\"", "more than 100 to 1 (a zip bomb?)"}},
      {"a zip bomb declaring little", WithDeclaredSize(bomb, "xl/worksheets/sheet1.xml", 3000, Path("understated.xlsx")), {},
       {"Part xl/worksheets/sheet1.xml of", "expands to more than the 3000 bytes it declares", "more than 100 to 1 (a zip bomb?)"}},
      {"a part too big", Fixture("handmade.xlsx"), small_part,
       {"Part xl/worksheets/sheet1.xml of", "declares 2695 bytes unpacked, more than the 2000 a part may expand to"}},
      {"packed too tight", Fixture("handmade.xlsx"), packed_tight,
       {"Part [Content_Types].xml of", "declares 1205 bytes unpacked from 323 packed: it would expand more than 2 to 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectXlsxError([&] { Workbook::Open(c.file, c.limits)->Sheet(0).UsedRange(); }, c.message);
  }
  // Within the default limits the same workbook with a sheet of ordinary size reads.
  EXPECT_EQ(Workbook::Open(Fixture("handmade.xlsx"))->Sheet(0).Value(1, 1).text, "Name");
}

TEST_F(UntrustedPackageTest, TheTotalCountsEachPartOnce) {
  const fs::path file = Fixture("handmade.xlsx");
  std::uint64_t total = 0;
  for (const auto& [name, content] : Parts(file)) total += content.size();

  PackageLimits exact;
  exact.max_total = total;
  ZipReader whole(file, exact);
  for (int round = 0; round < 2; ++round)
    for (const std::string& name : whole.Names()) EXPECT_NO_THROW(whole.Read(name)) << name << " in round " << round;

  PackageLimits short_by_one;
  short_by_one.max_total = total - 1;
  ZipReader cut(file, short_by_one);
  const std::string last = cut.Names().back();
  for (const std::string& name : cut.Names())
    if (name != last) cut.Read(name);
  ExpectXlsxError([&] { cut.Read(last); },
                  {"Part " + last + " of", "the package would expand to more than the " + std::to_string(total - 1) +
                                               " bytes allowed (a zip bomb?)"});
}

TEST_F(UntrustedPackageTest, WorkbooksMustBeRegularFiles) {
  const fs::path fifo = Path("fifo.xlsx"), folder = Path("folder.xlsx");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  const std::pair<fs::path, std::string> cases[] = {
      {fifo, "it is a FIFO (named pipe), not a regular file"},
      {"/dev/zero", "it is a character device, not a regular file"},
      {folder, "Is a directory"},
  };
  // An open that waits on the FIFO ends the test program after a few seconds instead of hanging.
  struct Watchdog {
    Watchdog() { ::alarm(10); }
    ~Watchdog() { ::alarm(0); }
  } watchdog;
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path.string());
    ExpectXlsxError([&] { Workbook::Open(path); }, {"Cannot open workbook \"" + path.string() + "\": " + reason});
  }
}

// The classic "billion laughs": ten entities each ten times the one before.
std::string BillionLaughs() {
  std::string doctype = "<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    doctype += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doctype += "&lol" + std::to_string(i - 1) + ";";
    doctype += "\">";
  }
  return doctype + "]>";
}

TEST_F(UntrustedPackageTest, PartsDeclaringEntitiesAreRefused) {
  const auto parts = Parts(Fixture("handmade.xlsx"));
  // Each part read through the tree parser, and the sheet whose cells the pull reader reads
  // (with an entity used in a cell).
  const struct {
    std::string part;
    std::function<void(const fs::path&)> read;
  } cases[] = {
      {"[Content_Types].xml", [](const fs::path& f) { Workbook::Open(f); }},
      {"xl/workbook.xml", [](const fs::path& f) { Workbook::Open(f); }},
      {"xl/styles.xml", [](const fs::path& f) { Workbook::Open(f); }},
      {"xl/sharedStrings.xml", [](const fs::path& f) { Workbook::Open(f); }},
      {"xl/worksheets/sheet1.xml", [](const fs::path& f) { Workbook::Open(f)->Sheet(0).UsedRange(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    std::string xml = parts.at(c.part);
    xml.insert(xml.find("?>") + 2, BillionLaughs());
    if (const auto v = xml.find("<v>"); v != std::string::npos) xml.insert(v + 3, "&lol9;");
    const fs::path file = Path("laughs.xlsx");
    Repack(Fixture("handmade.xlsx"), file, {{c.part, xml}});
    ExpectXlsxError([&] { c.read(file); },
                    {"Part " + c.part + " of file \"" + file.string() + "\" holds a document type declaration"});
  }
}

TEST_F(UntrustedPackageTest, PullReaderExpandsNoEntity) {
  const std::string laughs = BillionLaughs() + "<c><v>&lol9;</v></c>";
  XmlPullReader declared(laughs, "part xl/worksheets/sheet1.xml");
  ExpectXlsxError([&] { declared.Next(); }, {"xl/worksheets/sheet1.xml", "offset 0", "document type declaration"});

  const std::string used = "<c><v>&lol9;</v></c>";
  XmlPullReader reader(used, "part xl/worksheets/sheet1.xml");
  reader.Next();
  reader.Next();
  ExpectXlsxError([&] { reader.ReadText(); }, {"xl/worksheets/sheet1.xml", "an unknown entity"});
}

}  // namespace
}  // namespace brelix::xlsx
