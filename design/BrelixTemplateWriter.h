#pragma once
// Template generation: the template wizard's band structure written as a template workbook
// through the spreadsheet automation interface, and the report pointed at it.
//
// Each band becomes one formatted row: its fields (header, master and detail bands), its
// aggregates (footers and summary) or its display name (title), one per cell from the band's
// first column on, as literal texts (field expressions are template text, never formulas). All
// rows are equally wide: one column more than the widest band's filled list. Every cell of a row
// gets the band's font (name, size, colour, bold, italic, strike-out, underline) and background.
//
// Qt-free: questions go through the design host.

#include <string>
#include <string_view>
#include <vector>

namespace brelix {

class TBrelixWizard;

namespace automation {
class Workbook;
class Worksheet;
}  // namespace automation

//! A cell address split at its first digit: "AB12:AC12" gives "AB" and "12:AC12"; both empty
//! when the text has no digit.
struct TExtractAlfaDigit {
  std::string Alfa;
  std::string Digit;
};

TExtractAlfaDigit ExtractAlfaDigit(std::string_view text);
//! The column number of one or two column letters: "A" 1, "Z" 26, "AA" 27.
int AlfaToRow(std::string_view letters);
//! The address of a cell: XY2Cell(1, 27) == "AA1".
std::string XY2Cell(int row, int column);
//! The one-cell ranges of the first row of range, left to right: "B1:C3" gives "B1:B1", "C1:C1".
std::vector<std::string> BreakRange(std::string_view range);

//! The widest band's count of filled fields or aggregates.
int BandRowWidth(const TBrelixWizard& wizard);
//! The band's new range: its row from the first cell of range (A and row index + 1 for a blank
//! range, column A for whole rows) over width + 1 columns. Throws EBrelixError naming the band
//! for a range that is no cell range or a row that would pass the sheet's last column.
std::string NewBandRange(const TBrelixWizard& wizard, const std::string& range, int index, int width);

//! The sheet named sheet in book, cleared after the user agreed to overwrite it, or added; it is
//! activated. The only sheet of a new workbook (fresh) is renamed without a question. Null when
//! the user refused.
automation::Worksheet* SetWorksheet(automation::Workbook& book, const std::string& sheet, bool fresh);

//! Writes the template: the file (relative names in the design's project folder) opened or made,
//! the sheet taken or added, one row per band, saved; then the report's band ranges, Template
//! and TemplSheet. False, with nothing written or changed, when the user refused to overwrite the
//! sheet. Throws what the engine throws (the report keeps its ranges, Template and TemplSheet).
bool CreateTemplate(TBrelixWizard& wizard, const std::string& file, const std::string& sheet);

//! The file a template name stands for: a relative name in the project folder of the report's
//! design (the current folder without one).
std::string TemplateFilePath(const TBrelixWizard& wizard, const std::string& file);

}  // namespace brelix
