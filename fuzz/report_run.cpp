// A whole report run on a fuzzed template: the input is the template as a package description
// (see fuzz_support.h); the report has fixed bands (title A1:F2, a group header A3:F3 by Region,
// the record A4:F4, the group footer A5:F5, the summary A6:F6) over five records in memory and a
// dictionary field Title, totals as formulas. Inputs of odd length run in de-DE, others in en-US.
// A run either fails with the engine's error, or saves a report that opens (and, when the whole
// template reads, reads as a whole).

#include <memory>

#include "data/mem_dataset.h"
#include "fuzz/report_check.h"
#include "fuzz/xlsx_check.h"
#include "platform/component.h"
#include "platform/locale.h"
#include "runtime/Brelix.h"

namespace {

using namespace brelix;
using platform::FieldType;

struct Fixture {
  std::unique_ptr<platform::DataModule> module = std::make_unique<platform::DataModule>();
  TBrelix* report = nullptr;

  Fixture() {
    module->SetName("Fuzz");
    auto& orders = module->Create<data::TMemDataSet>("Orders");
    orders.SetColumns({{"Region", FieldType::String},
                       {"Customer", FieldType::String},
                       {"Qty", FieldType::Integer},
                       {"Amount", FieldType::Float},
                       {"Day", FieldType::Date}});
    const platform::Variant day = platform::Variant(platform::DateTime{46000});
    orders.AddRow({"A", "a1", 1, 1.5, day});
    orders.AddRow({"A", "a2 \"quoted\"", 2, -2.25, day});
    orders.AddRow({"B", "=1+1", 3, 1e300, platform::Variant::MakeNull()});
    orders.AddRow({"C", "'x", 4, 0.0, day});
    orders.AddRow({"C", "", 5, 123456789.125, day});
    report = &module->Create<TBrelix>("Report");
    report->SetDataSet(&orders);
    report->SetOptions({brxoTotalsAsFormula});
    TBrelixField& title = report->Dictionary().Add();
    title.SetFieldName("Title");
    title.SetValueAsString("Sales; 1,5 \"2026\"");
    TBrelixBands& bands = report->Bands();
    bands.AddBand(brxbtTitle).SetRange("A1:F2");
    auto& header = static_cast<TBrelixGroupHeaderBand&>(bands.AddBand(brxbtGroupHeader));
    header.SetRange("A3:F3");
    header.SetFieldName("Region");
    bands.AddBand(brxbtMasterData).SetRange("A4:F4");
    auto& footer = static_cast<TBrelixGroupFooterBand&>(bands.AddBand(brxbtGroupFooter));
    footer.SetRange("A5:F5");
    header.SetFooter(&footer);
    bands.AddBand(brxbtSummary).SetRange("A6:F6");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::vector<fuzz::Part> parts = fuzz::ParsePackage(fuzz::AsText(data, size));
  if (parts.empty()) return 0;
  const std::filesystem::path templ = fuzz::WorkDir() / "template.xlsx";
  if (!fuzz::WritePackage(templ, parts)) return 0;
  // The run keeps the parts it does not read as they are, so only a template that reads as a
  // whole must give a report that reads as a whole.
  bool template_reads = true;
  try {
    fuzz::ReadEverything(*xlsx::Workbook::Open(templ));
  } catch (const platform::Exception&) {
    template_reads = false;
  }
  platform::SetCurrentLocale(size % 2 ? "de-DE" : "en-US");
  fixture.report->SetTemplate(templ.string());
  const std::unique_ptr<xlsx::Workbook> report = fuzz::RunReport(*fixture.report, "report.xlsx");
  if (!report || !template_reads) return 0;
  try {
    fuzz::ReadEverything(*report);
  } catch (const platform::Exception& e) {
    FUZZ_CHECK(false, std::string("the finished report does not read: ") + e.what());
  }
  return 0;
}
