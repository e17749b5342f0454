// Which cached formula results still hold when the workbook is saved: a formula read from the
// file keeps its result when nothing it reads changed, directly, through a defined name, or
// through another formula whose result was dropped.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "xlsx/errors.h"
#include "xlsx/formula_reads.h"
#include "xlsx/formula_results.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet.h"

namespace brelix::xlsx {

namespace {

// Passes over the workbook before every remaining result is dropped: each pass follows the
// formulas that read dropped ones, so only long chains of formulas reading upwards need more.
constexpr int kMaxPasses = 16;
// Defined names that use names, followed this deep.
constexpr int kMaxNameDepth = 8;

class ResultCheck {
 public:
  explicit ResultCheck(const Workbook& book) : book_(book), names_(book.DefinedNames()) {}

  //! True when nothing formula on sheet reads has changed.
  bool Holds(const Worksheet& sheet, std::string_view formula, int depth = 0) const {
    const auto reads = ReadsOfFormula(formula);
    if (!reads) return false;
    for (const FormulaReads::Area& area : reads->areas) {
      // A reference without a sheet inside a defined name means the sheet it is used on.
      if (area.sheet.empty() && depth > 0) return false;
      const Worksheet* target = area.sheet.empty() ? &sheet : book_.FindSheet(area.sheet);
      if (target && target->HasCells() && target->CellsChangedIn(area.cells)) return false;
    }
    for (const FormulaReads::Name& use : reads->names) {
      const DefinedName* name = Find(sheet, use);
      if (!name) continue;  // an unknown name reads nothing (#NAME?)
      if (depth >= kMaxNameDepth || !Holds(sheet, name->formula, depth + 1)) return false;
    }
    return true;
  }

 private:
  // The name as the sheet sees it: its own (or the prefixed sheet's) name first, else the
  // workbook's.
  const DefinedName* Find(const Worksheet& sheet, const FormulaReads::Name& use) const {
    const Worksheet* scope = use.sheet.empty() ? &sheet : book_.FindSheet(use.sheet);
    const int local = scope ? SheetIndex(*scope) : -2;
    const DefinedName* global = nullptr;
    for (const DefinedName& d : names_) {
      if (!platform::SameText(d.name, use.name)) continue;
      if (d.local_sheet == local) return &d;
      if (d.local_sheet < 0 && use.sheet.empty()) global = &d;
    }
    return global;
  }

  int SheetIndex(const Worksheet& sheet) const {
    for (int i = 0; i < book_.SheetCount(); ++i)
      if (&book_.Sheet(i) == &sheet) return i;
    return -2;
  }

  const Workbook& book_;
  std::vector<DefinedName> names_;
};

}  // namespace

void Workbook::SettleCachedResults() {
  const bool cells_changed = std::any_of(sheets_.begin(), sheets_.end(), [](const auto& s) {
    return s->loaded_ && !s->changed_areas_.empty();
  });
  if (!cells_changed) return;
  // Formulas on sheets not read so far may read the changed cells too. A sheet that cannot be
  // read is left as it is stored.
  for (const auto& s : sheets_) {
    if (!s->HasCells()) continue;
    try {
      s->Load();
    } catch (const EXlsxError&) {
    }
  }
  const ResultCheck check(*this);
  for (int pass = 0;; ++pass) {
    bool dropped = false;
    for (const auto& s : sheets_)
      dropped |= s->DropStaleResults(
          [&](std::string_view formula) { return pass < kMaxPasses && check.Holds(*s, formula); });
    if (!dropped) break;
    RequestFullCalc();
  }
}

void Workbook::TakeResults(const Workbook& calculated) {
  for (const auto& s : sheets_)
    if (const Worksheet* other = calculated.FindSheet(s->Name())) s->TakeResults(*other);
}

void Workbook::ComputeMissingResults() {
  FormulaResults results(*this);
  for (const auto& s : sheets_)
    if (s->Changed()) s->ComputeMissingResults(results);
}

}  // namespace brelix::xlsx
