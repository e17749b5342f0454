#include "xlsx/formula_reads.h"

#include <array>

#include "platform/text.h"
#include "xlsx/formula.h"

namespace brelix::xlsx {

namespace {

// Functions whose cells read cannot be told from their arguments.
constexpr std::array<std::string_view, 6> kOpaqueFunctions = {"INDIRECT", "OFFSET", "CELL", "SUMIF", "AVERAGEIF",
                                                              "GETPIVOTDATA"};

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && platform::SameText(s.substr(0, prefix.size()), prefix);
}

bool IsOpaqueFunction(std::string_view name) {
  if (StartsWithText(name, "_xludf.") || StartsWithText(name, "_xll.")) return true;
  if (StartsWithText(name, "_xlfn.")) name.remove_prefix(6);
  for (std::string_view f : kOpaqueFunctions)
    if (platform::SameText(name, f)) return true;
  return false;
}

// The sheet of a prefix such as "Sheet1!" or "'My ''Sheet'!", unquoted; nullopt for a prefix
// naming another workbook ([1]Sheet1!) or a run of sheets (Jan:Dec!).
std::optional<std::string> SheetOfPrefix(std::string_view prefix) {
  if (prefix.empty()) return std::string();
  prefix.remove_suffix(1);  // "!"
  if (prefix.empty() || prefix.front() == '[') return std::nullopt;
  std::string sheet;
  if (prefix.front() == '\'' && prefix.size() >= 2 && prefix.back() == '\'') {
    prefix = prefix.substr(1, prefix.size() - 2);
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      sheet += prefix[i];
      if (prefix[i] == '\'' && i + 1 < prefix.size() && prefix[i + 1] == '\'') ++i;
    }
  } else {
    sheet = std::string(prefix);
  }
  // No sheet name holds ":" or "[": these are runs of sheets or other workbooks.
  if (sheet.find_first_of(":[") != std::string::npos) return std::nullopt;
  return sheet;
}

}  // namespace

std::optional<FormulaReads> ReadsOfFormula(std::string_view english_formula) {
  FormulaReads reads;
  try {
    FormulaTokenizer tokens(english_formula);
    for (FormulaToken token; tokens.Next(token);) {
      switch (token.kind) {
        case FormulaTokenKind::Reference: {
          const auto sheet = SheetOfPrefix(token.text.substr(0, token.prefix));
          const auto area = ReferenceArea(token.text.substr(token.prefix));
          if (!sheet || !area) return std::nullopt;
          reads.areas.push_back({*sheet, *area});
          break;
        }
        case FormulaTokenKind::Name: {
          const auto sheet = SheetOfPrefix(token.text.substr(0, token.prefix));
          const std::string_view name = token.text.substr(token.prefix);
          if (!sheet || name.empty() || name.find('[') != std::string_view::npos) return std::nullopt;
          reads.names.push_back({*sheet, std::string(name)});
          break;
        }
        case FormulaTokenKind::Function:
          if (IsOpaqueFunction(token.text)) return std::nullopt;
          break;
        case FormulaTokenKind::Operator:
          // The range operator between computed references spans cells neither side names.
          if (token.text == ":") return std::nullopt;
          break;
        default: break;
      }
    }
  } catch (const EFormulaError&) {
    return std::nullopt;
  }
  return reads;
}

}  // namespace brelix::xlsx
