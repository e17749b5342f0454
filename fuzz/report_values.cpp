// Data values reach a report as what they are: the input, split at NUL bytes, gives the texts of
// up to eight records' string field Text. The record band holds the field alone (A1), inside
// literal text (B1, "[#Text]") and inside a string of a formula (C1, #="<"&"#Text"&">"). A run
// either fails with the engine's error (a text too long for a cell or a formula) or saves a
// report in which every valid UTF-8 text comes back as itself: a text cell, never a number, date,
// Boolean, error or formula; the same text inside the literal; the same text as the formula's
// string (see InFormula). Inputs of odd length run in de-DE, others in en-US.

#include <memory>

#include "data/mem_dataset.h"
#include "fuzz/report_check.h"
#include "platform/component.h"
#include "platform/locale.h"
#include "runtime/Brelix.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet.h"

namespace {

using namespace brelix;

constexpr std::size_t kMaxRecords = 8;

// True when text is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF): the texts whose cells must read back byte for byte. Others are written with U+FFFD.
bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    char32_t cp = 0, min = 0;
    if (c < 0x80) n = 1, cp = c;
    else if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, min = 0x10000;
    else return false;
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The text as a formula's string holds it: quotes doubled, and the characters XML cannot carry
// (control characters, U+FFFE, U+FFFF) as U+FFFD, since a formula has no escapes for them.
std::string InFormula(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      out += "\"\"";
    } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";
    } else if (c == 0xEF && text.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < text.size() &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Fixture {
  std::unique_ptr<platform::DataModule> module = std::make_unique<platform::DataModule>();
  data::TMemDataSet* records = nullptr;
  TBrelix* report = nullptr;
  std::filesystem::path templ = fuzz::WorkDir() / "values-template.xlsx";

  Fixture() {
    module->SetName("Values");
    records = &module->Create<data::TMemDataSet>("Records");
    report = &module->Create<TBrelix>("Report");
    records->SetColumns({{"Text", platform::FieldType::String}});
    report->SetDataSet(records);
    auto book = xlsx::Workbook::Create();
    xlsx::Worksheet& sheet = book->Sheet(0);
    sheet.SetValue(1, 1, xlsx::CellValue::String("#Text"));
    sheet.SetValue(1, 2, xlsx::CellValue::String("[#Text]"));
    sheet.SetValue(1, 3, xlsx::CellValue::String("#=\"<\"&\"#Text\"&\">\""));
    book->Save(templ);
    report->SetTemplate(templ.string());
    report->Bands().AddBand(brxbtMasterData).SetRange("A1:C1");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  std::vector<std::string> texts;
  const std::string_view input = fuzz::AsText(data, size);
  for (std::size_t start = 0; texts.size() < kMaxRecords;) {
    const std::size_t end = input.find('\0', start);
    texts.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<data::TMemDataSet::Row> rows;
  for (const std::string& text : texts) rows.push_back({text});
  fixture.records->SetRows(std::move(rows));
  platform::SetCurrentLocale(size % 2 ? "de-DE" : "en-US");
  const std::unique_ptr<xlsx::Workbook> report = fuzz::RunReport(*fixture.report, "values.xlsx");
  if (!report) return 0;  // the run failed with a message
  const xlsx::Worksheet& sheet = report->Sheet(0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    if (!ValidUtf8(text)) continue;
    const int row = static_cast<int>(i) + 1;
    const xlsx::CellValue alone = sheet.Value(row, 1);
    FUZZ_CHECK(!sheet.HasFormula(row, 1) && (alone == xlsx::CellValue::String(text) ||
                                            (text.empty() && alone.type == xlsx::CellType::Empty)),
               "the text " + fuzz::Shown(text) + " alone came back as " + fuzz::Shown(alone.text));
    FUZZ_CHECK(sheet.Value(row, 2) == xlsx::CellValue::String("[" + text + "]"),
               "the text " + fuzz::Shown(text) + " inside literal text came back as " +
                   fuzz::Shown(sheet.Value(row, 2).text));
    const std::string formula = "\"<\"&\"" + InFormula(text) + "\"&\">\"";
    FUZZ_CHECK(sheet.HasFormula(row, 3) && sheet.Formula(row, 3) == formula,
               "the text " + fuzz::Shown(text) + " inside a formula's string came back as " +
                   fuzz::Shown(sheet.Formula(row, 3)));
  }
  return 0;
}
