#pragma once
// What the xlsx targets do with a package: open it, read every kind of part (sheets and their
// cells, formulas, styles, merges, row heights, column widths, comments, conditional formats,
// shared strings, defined names), save it, and open the saved file again: the same sheets with
// the same cells. The save may refuse only a part that reading did not need (damaged, or beyond
// the limits), naming it. Reading refuses a package with EXlsxError (or EFormulaError for a formula the
// engine must translate) only.

#include <cmath>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "xlsx/errors.h"
#include "xlsx/formula.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet.h"

namespace brelix::fuzz {

// The cells compared after a save: at most this many rows and columns from the used range's
// corner, so that a sheet claiming the whole grid costs no more than a small one.
inline constexpr int kCheckedRows = 64, kCheckedColumns = 32;

struct SheetImage {
  std::string name;
  bool has_cells = false;
  std::vector<xlsx::CellValue> values;
  std::vector<std::string> formulas;
  std::vector<xlsx::CellRange> merged;
};

inline bool SameValue(const xlsx::CellValue& a, const xlsx::CellValue& b) {
  if (a.type == xlsx::CellType::Number && b.type == xlsx::CellType::Number)
    return a.number == b.number || (std::isnan(a.number) && std::isnan(b.number));
  return a == b;
}

inline std::vector<SheetImage> ReadEverything(xlsx::Workbook& book) {
  std::vector<SheetImage> images;
  (void)book.Date1904();
  (void)book.ActiveSheet();
  for (const xlsx::DefinedName& name : book.DefinedNames()) (void)name.formula.size();
  const xlsx::Stylesheet& styles = book.Styles();
  for (int xf = 0; xf < styles.XfCount() && xf < 256; ++xf) {
    (void)styles.Font(xf);
    (void)styles.NumberFormatCode(xf);
    (void)styles.IsDateFormat(xf);
    (void)styles.FillColor(xf);
  }
  const xlsx::SharedStrings& strings = book.Strings();
  for (std::uint32_t i = 0; i < strings.Count() && i < 1024; ++i) {
    (void)strings.Text(i);
    (void)strings.RichXml(i);
  }
  for (int s = 0; s < book.SheetCount(); ++s) {
    xlsx::Worksheet& sheet = book.Sheet(s);
    SheetImage image;
    image.name = sheet.Name();
    image.has_cells = sheet.HasCells();
    if (image.has_cells) {
      if (const auto used = sheet.UsedRange()) {
        const int last_row = std::min(used->bottom, used->top + kCheckedRows - 1);
        const int last_col = std::min(used->right, used->left + kCheckedColumns - 1);
        for (int r = used->top; r <= last_row; ++r) {
          (void)sheet.RowHeight(r);
          (void)sheet.RowHidden(r);
          for (int c = used->left; c <= last_col; ++c) {
            image.values.push_back(sheet.Value(r, c));
            image.formulas.push_back(sheet.HasFormula(r, c) ? sheet.Formula(r, c) : std::string());
            (void)sheet.Style(r, c);
          }
        }
        for (int c = used->left; c <= last_col; ++c) (void)sheet.ColumnWidth(c);
      }
      image.merged = sheet.MergedRanges();
      for (const char* element : {"conditionalFormatting", "dataValidations", "hyperlinks", "legacyDrawing"})
        (void)sheet.ElementsXml(element);
    }
    images.push_back(std::move(image));
  }
  return images;
}

inline std::string Describe(const SheetImage& image) {
  std::string out = image.name + (image.has_cells ? " (cells" : " (no cells") + ", " +
                    std::to_string(image.merged.size()) + " merged):";
  for (std::size_t i = 0; i < image.values.size(); ++i)
    out += " [" + std::to_string(static_cast<int>(image.values[i].type)) + " " + Shown(image.values[i].text) + " " +
           std::to_string(image.values[i].number) + " =" + Shown(image.formulas[i]) + "]";
  return out;
}

//! Opens the package, reads it, saves it beside itself and checks the saved copy; false when the
//! package was refused.
inline bool CheckPackage(const std::filesystem::path& file, const xlsx::PackageLimits& limits = {}) {
  std::unique_ptr<xlsx::Workbook> book;
  std::vector<SheetImage> before;
  try {
    book = xlsx::Workbook::Open(file, limits);
    before = ReadEverything(*book);
  } catch (const xlsx::EXlsxError&) {
    return false;
  } catch (const xlsx::EFormulaError&) {
    return false;
  }
  const std::filesystem::path saved = WorkDir() / "saved.xlsx";
  try {
    book->Save(saved);
  } catch (const xlsx::EXlsxError& e) {
    // A part the engine kept without reading it may turn out damaged, or beyond the limits, only
    // when the save copies it: the save then fails naming it. Nothing else may fail it.
    FUZZ_CHECK(std::string_view(e.what()).starts_with("Part "),
               std::string("a package that opens and reads does not save: ") + e.what());
    return true;
  }
  std::vector<SheetImage> after;
  try {
    after = ReadEverything(*xlsx::Workbook::Open(saved, limits));
  } catch (const platform::Exception& e) {
    FUZZ_CHECK(false, std::string("the saved package does not open: ") + e.what());
  }
  FUZZ_CHECK(before.size() == after.size(), "the saved package has other sheets");
  for (std::size_t s = 0; s < before.size(); ++s) {
    const SheetImage &a = before[s], &b = after[s];
    bool same = a.name == b.name && a.has_cells == b.has_cells && a.values.size() == b.values.size() &&
                a.formulas == b.formulas && a.merged == b.merged;
    for (std::size_t i = 0; same && i < a.values.size(); ++i) same = SameValue(a.values[i], b.values[i]);
    FUZZ_CHECK(same, "sheet " + std::to_string(s) + " reads otherwise once saved:\n" + Describe(a) + "\n---\n" +
                         Describe(b));
  }
  return true;
}

}  // namespace brelix::fuzz
