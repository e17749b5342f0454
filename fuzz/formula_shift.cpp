// Reference shifting: ShiftFormula keeps every token but references; a moved formula has as many
// tokens of the same kinds (a reference that leaves the sheet becoming a #REF! error), moving by
// 0 gives the formula back, and moving back by the opposite shift restores a formula none of whose
// references left the sheet. It refuses with EFormulaError only: an unreadable formula, or one
// whose moved references would run into what stands before them. The first four bytes
// give the shift (two signed 16-bit numbers, rows and columns).

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "xlsx/formula.h"

namespace {

using namespace brelix::xlsx;
using brelix::fuzz::Shown;

// An address as the shift writes it: upper case, rows without leading zeros (B04 is B4).
std::string Canonical(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool digit_start = c == '0' && (i == 0 || !(s[i - 1] >= '0' && s[i - 1] <= '9')) && i + 1 < s.size() &&
                             s[i + 1] >= '0' && s[i + 1] <= '9';
    if (digit_start) {
      while (i + 1 < s.size() && s[i] == '0' && s[i + 1] >= '0' && s[i + 1] <= '9') ++i;
      out += s[i];
      continue;
    }
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::int16_t rows = 0, cols = 0;
  std::memcpy(&rows, data, 2);
  std::memcpy(&cols, data + 2, 2);
  const std::string_view f = brelix::fuzz::AsText(data + 4, size - 4);
  const std::string where = Shown(f) + " by " + std::to_string(rows) + " rows, " + std::to_string(cols) + " columns";

  std::vector<FormulaToken> tokens;
  try {
    tokens = TokenizeFormula(f);
  } catch (const EFormulaError&) {
    bool refused = false;
    try {
      ShiftFormula(f, rows, cols);
    } catch (const EFormulaError&) {
      refused = true;
    }
    FUZZ_CHECK(refused || (rows == 0 && cols == 0), "an unreadable formula is moved: " + where);
    return 0;
  }
  FUZZ_CHECK(ShiftFormula(f, 0, 0) == f, Shown(f));

  std::string moved;
  try {
    moved = ShiftFormula(f, rows, cols);
  } catch (const EFormulaError& e) {
    // A reference that would run into the number or word before it once moved ("2AA1" -> "2E1").
    // (what() ends at the first NUL of the formula it names)
    FUZZ_CHECK(std::string_view(e.what()).find("would read otherwise") != std::string_view::npos ||
                   f.find('\0') != std::string_view::npos,
               std::string("a readable formula is refused: ") + e.what() + "; " + where);
    return 0;
  }
  std::vector<FormulaToken> moved_tokens;
  try {
    moved_tokens = TokenizeFormula(moved);
  } catch (const EFormulaError& e) {
    FUZZ_CHECK(false, "the moved formula " + Shown(moved) + " does not read: " + e.what() + "; " + where);
  }
  FUZZ_CHECK(moved_tokens.size() == tokens.size(), "the moved formula " + Shown(moved) + " has other tokens; " + where);
  bool all_inside = true;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const FormulaToken &a = tokens[i], &b = moved_tokens[i];
    if (a.kind == FormulaTokenKind::Reference) {
      FUZZ_CHECK(b.kind == FormulaTokenKind::Reference || b.kind == FormulaTokenKind::Error,
                 "a moved reference became " + Shown(b.text) + "; " + where);
      FUZZ_CHECK(a.text.substr(0, a.prefix) == b.text.substr(0, b.prefix), "a sheet prefix changed; " + where);
      if (b.kind == FormulaTokenKind::Error) all_inside = false;
    } else {
      FUZZ_CHECK(a.kind == b.kind && a.text == b.text, "a token other than a reference changed: " + Shown(a.text) +
                                                           " -> " + Shown(b.text) + "; " + where);
    }
  }
  if (all_inside) {
    // Moved back, each reference is as it was, written in upper case without leading zeros.
    const std::string back = ShiftFormula(moved, -rows, -cols);
    const std::vector<FormulaToken> back_tokens = TokenizeFormula(back);
    FUZZ_CHECK(back_tokens.size() == tokens.size(), where);
    for (std::size_t i = 0; i < tokens.size(); ++i)
      if (tokens[i].kind == FormulaTokenKind::Reference)
        FUZZ_CHECK(Canonical(back_tokens[i].text.substr(back_tokens[i].prefix)) ==
                       Canonical(tokens[i].text.substr(tokens[i].prefix)),
                   "moved back, " + Shown(tokens[i].text) + " is " + Shown(back_tokens[i].text) + "; " + where);
  }
  return 0;
}
