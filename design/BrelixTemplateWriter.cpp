/*
 * Writes the template wizard's bands into a workbook through the automation interface and points
 * the report at it. CreateTemplate resolves the path, opens or creates the workbook and chooses
 * the sheet with SetWorksheet. It then computes every band's range with NewBandRange, using the
 * shared width from BandRowWidth, and only after that writes each row with WriteBand and saves.
 * The report's band ranges, Template and TemplSheet change only after a successful save. The
 * address helpers wrap the runtime's BrelixGetRange routines.
 */
#include "design/BrelixTemplateWriter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "design/BrelixWizardModel.h"
#include "platform/design_host.h"
#include "platform/designer.h"
#include "platform/text.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixAutomation.h"
#include "runtime/BrelixConsts.h"
#include "runtime/BrelixProc.h"

namespace brelix {

namespace {

namespace fs = std::filesystem;
namespace pf = brelix::platform;
using namespace BrelixConsts;

// FontOf picks one of these two values from the band font's Underline flag.
constexpr int kSingleUnderline = 2;
constexpr int kNoUnderline = -4142;

// What a band's row holds, from its first cell on.
std::vector<std::string> RowTexts(const TBrelixWizard& wizard, int band) {
  // at() throws for a band index beyond the wizard's structure.
  const TBrelixBandContent& entry = wizard.BandsStructure().at(static_cast<std::size_t>(band));
  const TBrelixBandType type = wizard.BandType(band);
  // A title band's row is its display name alone; bands for which Is4View holds use fields, and
  // all others use aggregates.
  if (type == brxbtTitle) return {wizard.Band(band).DisplayName()};
  return TruncFields(Is4View(type) ? entry.Fields : entry.Aggregates);
}

automation::FontChange FontOf(const TBrelixBandContent& entry) {
  automation::FontChange font;
  font.name = entry.Font.Name;
  font.size = entry.Font.Size;
  font.color = static_cast<int>(entry.Font.Color);
  font.bold = entry.Font.Bold;
  font.strikethrough = entry.Font.StrikeOut;
  font.italic = entry.Font.Italic;
  font.underline = entry.Font.Underline ? kSingleUnderline : kNoUnderline;
  return font;
}

void WriteBand(automation::Worksheet& sheet, const TBrelixWizard& wizard, int band, const std::string& range) {
  const TBrelixBandContent& entry = wizard.BandsStructure().at(static_cast<std::size_t>(band));
  const automation::Range cells = sheet.GetRange(range);
  cells.SetFont(FontOf(entry));
  cells.SetInteriorColor(static_cast<int>(entry.Color));
  // One row of literal cells; the font and background cover the whole range even when there are
  // fewer texts than columns, and an empty list leaves the cells formatted but blank.
  automation::CellBlock row(1);
  for (const std::string& text : RowTexts(wizard, band)) row[0].emplace_back(text, automation::TextRule::Literal);
  if (!row[0].empty()) cells.SetFormulaLocalArray(row);
}

bool IsRegularFile(const std::string& file) {
  std::error_code ignored;
  // The error_code overload makes an unreadable path count as no file instead of throwing.
  return fs::is_regular_file(file, ignored);
}

}  // namespace

TExtractAlfaDigit ExtractAlfaDigit(std::string_view text) {
  const auto digit = std::find_if(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  // Text without a digit gives both parts empty, even when it has letters: "B" gives "" and "".
  if (digit == text.end()) return {};
  const auto at = static_cast<std::size_t>(digit - text.begin());
  return {std::string(text.substr(0, at)), std::string(text.substr(at))};
}

int AlfaToRow(std::string_view letters) { return BrelixGetRangeColumn(letters); }

std::string XY2Cell(int row, int column) { return BrelixGetRange(row, column); }

std::vector<std::string> BreakRange(std::string_view range) {
  const std::string first = BrelixGetRangeFirst(range);
  const std::string last = BrelixGetRangeLast(range);
  const int row = BrelixGetRangeRow(first);
  std::vector<std::string> cells;
  // Walks the columns from the first cell's letters to the last cell's letters, all on the first
  // cell's row; "B1:C3" gives row 1, columns 2 to 3.
  for (int c = AlfaToRow(ExtractAlfaDigit(first).Alfa); c <= AlfaToRow(ExtractAlfaDigit(last).Alfa); ++c)
    cells.push_back(XY2Cell(row, c) + ":" + XY2Cell(row, c));
  return cells;
}

int BandRowWidth(const TBrelixWizard& wizard) {
  std::size_t width = 0;
  // Capped at BrelixWizardMaxBands, the same cap as CreateTemplate's range loop, so the width
  // counts only bands that get written.
  for (int b = 0; b < std::min(wizard.BandCount(), BrelixWizardMaxBands); ++b) {
    const TBrelixBandContent& entry = wizard.BandsStructure().at(static_cast<std::size_t>(b));
    width = std::max({width, TruncFields(entry.Fields).size(), TruncFields(entry.Aggregates).size()});
  }
  return static_cast<int>(width);
}

std::string NewBandRange(const TBrelixWizard& wizard, const std::string& range, int index, int width) {
  const std::string name = wizard.Band(index).DisplayName();
  // Trimmed, and "$" removed so absolute addresses parse: "$B$3" becomes "B3". Without a usable
  // start, the defaults are row index + 1 and column 1.
  std::string first = pf::Trim(BrelixGetRangeFirst(pf::Trim(range)));
  std::erase(first, '$');
  int row = index + 1;
  int column = 1;
  try {
    // A whole-row range ("3:4") starts in column A, a whole-column one ("B:C") in row index + 1.
    const TExtractAlfaDigit parts = ExtractAlfaDigit(first);
    // Letters alone, as in "B", give column 2 while the row stays index + 1; digits alone, as in
    // "3", keep column 1 and give row 3.
    if (parts.Digit.empty() && !first.empty()) column = AlfaToRow(first);
    if (!parts.Digit.empty()) {
      if (!parts.Alfa.empty()) column = AlfaToRow(parts.Alfa);
      row = BrelixGetRangeRow(parts.Digit);
    }
  } catch (const EBrelixError&) {
    throw EBrelixError(BrelixFormat(MsgWizBadRange, name, range));
  }
  // The row covers width + 1 columns, from column to column + width; column 2 with width 3 gives B
  // to E, and the last one may not pass BrelixMaxCol.
  if (column + width > BrelixMaxCol)
    throw EBrelixError(BrelixFormat(MsgWizRangeTooWide, name, width + 1, XY2Cell(row, column)));
  return XY2Cell(row, column) + ":" + XY2Cell(row, column + width);
}

automation::Worksheet* SetWorksheet(automation::Workbook& book, const std::string& sheet, bool fresh) {
  // The single sheet of a fresh workbook is taken and renamed without asking.
  if (fresh && book.WorksheetCount() == 1) {
    automation::Worksheet& only = book.Worksheets(1);
    if (only.Name() != sheet) only.SetName(sheet);
    only.Activate();
    return &only;
  }
  for (int i = 1; i <= book.WorksheetCount(); ++i) {
    automation::Worksheet& found = book.Worksheets(i);
    // Names match without regard to case. Declining the overwrite question returns null; agreeing
    // clears the sheet's used range before reuse.
    if (pf::UpperCase(found.Name()) != pf::UpperCase(sheet)) continue;
    if (pf::MessageBox(BrelixFormat(MsgAlrExists, sheet), pf::MessageBoxKind::Warning, pf::MessageButtons::YesNo) !=
        pf::MessageResult::Yes)
      return nullptr;
    found.UsedRange().Clear();
    found.Activate();
    return &found;
  }
  automation::Worksheet& added = book.AddWorksheet();
  added.SetName(sheet);
  added.Activate();
  return &added;
}

std::string TemplateFilePath(const TBrelixWizard& wizard, const std::string& file) {
  const fs::path path(file);
  // An absolute name is returned as given. A relative one is appended to the designer's project
  // directory as a plain string, or resolved against the current directory when no designer is
  // found.
  if (path.is_absolute()) return file;
  const pf::Designer* designer = pf::FindDesigner(wizard.EReport().Root());
  return designer ? designer->ProjectDirectory() + file : fs::absolute(path).string();
}

bool CreateTemplate(TBrelixWizard& wizard, const std::string& file, const std::string& sheet) {
  const std::string path = TemplateFilePath(wizard, file);
  const std::unique_ptr<automation::Application> app = automation::CreateApplication();
  // A blank name, or one naming no regular file, starts an empty workbook, which SetWorksheet
  // treats as fresh.
  const bool exists = !pf::Trim(file).empty() && IsRegularFile(path);
  automation::Workbook& book = exists ? app->Open(path, {.read_only = false}) : app->AddEmpty();
  automation::Worksheet* target = SetWorksheet(book, sheet, !exists);
  // A refusal returns before any cell is written or the report is changed.
  if (!target) return false;

  TBrelix& report = wizard.EReport();
  for (int i = 0; i < wizard.BandCount(); ++i) wizard.SetGroupHeaderField(i);
  // Every range is worked out before anything is written, so that a band that cannot be placed
  // leaves the report as it was.
  const int width = BandRowWidth(wizard);
  std::vector<std::string> ranges;
  for (int i = 0; i < std::min(wizard.BandCount(), BrelixWizardMaxBands); ++i)
    ranges.push_back(NewBandRange(wizard, report.Bands().Items(i).Range(), i, width));
  for (std::size_t i = 0; i < ranges.size(); ++i) WriteBand(*target, wizard, static_cast<int>(i), ranges[i]);
  // Alerts are off for the save, so saving over an existing path asks nothing.
  app->SetDisplayAlerts(false);
  book.SaveAs(path);

  // The report stores file as given, not the resolved path, together with the ranges that were
  // written.
  for (std::size_t i = 0; i < ranges.size(); ++i) report.Bands().Items(static_cast<int>(i)).SetRange(ranges[i]);
  report.SetTemplate(file);
  report.SetTemplSheet(sheet);
  wizard.Modified();
  return true;
}

}  // namespace brelix
