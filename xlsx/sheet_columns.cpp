// The sheet's column settings (<cols>): widths set and dropped for a run of columns. The other
// settings of a column (hidden, style, outline) stay as they are.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/variant.h"
#include "xlsx/errors.h"
#include "xlsx/sheet_elements.h"
#include "xlsx/worksheet.h"
#include "xlsx/xml.h"

namespace brelix::xlsx {

namespace {

struct ColumnRun {
  int min = 1, max = 1;
  pugi::xml_node node;  // the element the run's settings come from; null for a new run
  bool inside = false;  // the run lies inside the columns being set
};

// True when the column element says nothing beyond its columns.
bool SaysNothing(const pugi::xml_node& col) {
  for (pugi::xml_attribute a = col.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    const std::string_view value = a.value();
    if (name == "min" || name == "max") continue;
    if ((name == "style" || name == "outlineLevel") && value == "0") continue;
    if ((name == "hidden" || name == "collapsed" || name == "customWidth" || name == "bestFit") &&
        (value == "0" || value == "false"))
      continue;
    return false;
  }
  return true;
}

void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}

}  // namespace

void Worksheet::SetColumnWidth(int first_col, int last_col, std::optional<double> width) {
  CheckRange({1, first_col, 1, last_col}, "sheet \"" + name_ + "\"");
  if (width && !(*width >= 0 && *width <= 255))
    throw EXlsxError("Column width " + platform::FormatFloat(*width) + " for sheet \"" + name_ +
                     "\" is outside 0 to 255 characters");
  RequireCells();
  pugi::xml_node root = extras_.document_element();
  pugi::xml_node cols = Child(root, "cols");
  if (!cols && !width) return;
  Change();
  if (!cols) cols = sheet_elements::InsertElement(root, "cols");
  std::string prefix;
  if (const char* colon = std::strchr(cols.name(), ':')) prefix.assign(cols.name(), colon + 1);

  // The runs of columns the elements give, split at the edges of the columns being set, and the
  // gaps among those columns as new runs.
  std::vector<ColumnRun> runs;
  for (pugi::xml_node c : cols.children()) {
    if (LocalName(c.name()) != "col") continue;
    const int lo = c.attribute("min").as_int(), hi = c.attribute("max").as_int();
    if (lo < 1 || hi < lo) continue;
    if (lo < first_col) runs.push_back({lo, std::min(hi, first_col - 1), c, false});
    if (hi >= first_col && lo <= last_col) runs.push_back({std::max(lo, first_col), std::min(hi, last_col), c, true});
    if (hi > last_col) runs.push_back({std::max(lo, last_col + 1), hi, c, false});
  }
  std::sort(runs.begin(), runs.end(), [](const ColumnRun& a, const ColumnRun& b) { return a.min < b.min; });
  std::vector<ColumnRun> gaps;
  int next = first_col;
  for (const ColumnRun& r : runs) {
    if (!r.inside) continue;
    if (r.min > next) gaps.push_back({next, r.min - 1, {}, true});
    next = r.max + 1;
  }
  if (next <= last_col) gaps.push_back({next, last_col, {}, true});
  if (width) runs.insert(runs.end(), gaps.begin(), gaps.end());
  std::sort(runs.begin(), runs.end(), [](const ColumnRun& a, const ColumnRun& b) { return a.min < b.min; });

  // The new elements, in column order, replacing the old ones.
  pugi::xml_document scratch;
  pugi::xml_node list = scratch.append_child("cols");
  for (const ColumnRun& r : runs) {
    pugi::xml_node col = r.node ? list.append_copy(r.node) : list.append_child((prefix + "col").c_str());
    SetAttribute(col, "min", std::to_string(r.min));
    SetAttribute(col, "max", std::to_string(r.max));
    if (r.inside) {
      if (width) {
        SetAttribute(col, "width", platform::FormatFloat(*width, platform::FindLocale("en-US")));
        SetAttribute(col, "customWidth", "1");
      } else {
        col.remove_attribute("width");
        col.remove_attribute("customWidth");
        if (SaysNothing(col)) list.remove_child(col);
      }
    }
  }
  while (pugi::xml_node c = cols.first_child()) cols.remove_child(c);
  for (pugi::xml_node c : list.children()) cols.append_copy(c);
  if (!cols.first_child()) root.remove_child(cols);
}

}  // namespace brelix::xlsx
