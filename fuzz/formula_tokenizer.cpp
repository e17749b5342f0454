// The formula tokenizer, in the English notation of the files and in the notations of en-US and
// de-DE: a formula it accepts is printed back (its tokens' texts put together) to the formula,
// and the printed formula tokenizes to an equal token list. Each token is well formed for its
// kind. It refuses a formula with EFormulaError only.

#include "fuzz/fuzz_support.h"
#include "platform/locale.h"
#include "xlsx/formula.h"

namespace {

using namespace brelix::xlsx;
using brelix::fuzz::Shown;

bool SameTokens(const std::vector<FormulaToken>& a, const std::vector<FormulaToken>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].prefix != b[i].prefix) return false;
  return true;
}

void Check(std::string_view formula, const brelix::platform::Locale* locale) {
  const std::string where = std::string(locale ? locale->tag : "English") + ": " + Shown(formula);
  std::vector<FormulaToken> tokens;
  try {
    tokens = TokenizeFormula(formula, locale);
  } catch (const EFormulaError&) {
    return;
  }
  std::string printed;
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const FormulaToken& t = tokens[i];
    FUZZ_CHECK(!t.text.empty(), "an empty token in " + where);
    FUZZ_CHECK(t.prefix <= t.text.size(), where);
    if (t.prefix > 0) FUZZ_CHECK(t.text[t.prefix - 1] == '!', "a prefix without '!' in " + where);
    switch (t.kind) {
      case FormulaTokenKind::Function:
        FUZZ_CHECK(i + 1 < tokens.size() && tokens[i + 1].kind == FormulaTokenKind::Open,
                   "a function without '(' in " + where);
        break;
      case FormulaTokenKind::String:
        FUZZ_CHECK(t.text.size() >= 2 && t.text.front() == '"' && t.text.back() == '"', where);
        break;
      case FormulaTokenKind::Error:
        FUZZ_CHECK(t.text.size() > t.prefix && t.text[t.prefix] == '#', where);
        break;
      case FormulaTokenKind::ArrayOpen:
        ++depth;
        break;
      case FormulaTokenKind::ArrayClose:
        if (depth > 0) --depth;
        break;
      case FormulaTokenKind::Separator:
        FUZZ_CHECK(depth == 0 && t.text.size() == 1, "a list separator inside an array in " + where);
        break;
      case FormulaTokenKind::ArrayColumnSeparator:
      case FormulaTokenKind::ArrayRowSeparator:
        FUZZ_CHECK(depth > 0 && t.text.size() == 1, "an array separator outside an array in " + where);
        break;
      case FormulaTokenKind::Reference:
        FUZZ_CHECK(depth == 0, "a reference inside an array in " + where);
        break;
      default:
        break;
    }
    // Tokens follow each other without gaps: each starts where the last ended.
    FUZZ_CHECK(t.text.data() == formula.data() + printed.size(), "a gap before a token in " + where);
    printed += t.text;
  }
  FUZZ_CHECK(printed == formula, "the tokens do not give the formula back: " + where);
  std::vector<FormulaToken> again;
  try {
    again = TokenizeFormula(printed, locale);
  } catch (const EFormulaError& e) {
    FUZZ_CHECK(false, std::string("the printed formula is refused: ") + e.what());
  }
  // The views of the second list point into printed; compare texts, kinds and prefixes.
  FUZZ_CHECK(SameTokens(tokens, again), "the printed formula tokenizes otherwise: " + where);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view formula = brelix::fuzz::AsText(data, size);
  Check(formula, nullptr);
  Check(formula, &brelix::platform::FindLocale("en-US"));
  Check(formula, &brelix::platform::FindLocale("de-DE"));
  return 0;
}
