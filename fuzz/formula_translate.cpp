// Translation between the English notation of the files and the notation the user types, in
// en-US and de-DE. For every formula f:
// - English f: LocalToEnglish(EnglishToLocal(f)) is f again (function names, booleans and error
//   words may change case), or EnglishToLocal refuses f with EFormulaError; a formula the English
//   tokenizer refuses is refused in every locale;
// - typed f: LocalToEnglish(f) is refused with EFormulaError or gives an English formula that
//   holds the first invariant without being refused.
// Nothing but EFormulaError is thrown.

#include "fuzz/fuzz_support.h"
#include "platform/locale.h"
#include "platform/text.h"
#include "xlsx/formula.h"

namespace {

using namespace brelix::xlsx;
using brelix::fuzz::Shown;
using brelix::platform::Locale;

// Equal English formulas: the same tokens, names and words compared without regard to case.
bool SameEnglish(std::string_view a, std::string_view b) {
  const std::vector<FormulaToken> x = TokenizeFormula(a), y = TokenizeFormula(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].kind != y[i].kind) return false;
    const bool any_case = x[i].kind == FormulaTokenKind::Function || x[i].kind == FormulaTokenKind::Boolean ||
                          x[i].kind == FormulaTokenKind::Error;
    if (any_case ? !brelix::platform::SameText(x[i].text, y[i].text) : x[i].text != y[i].text) return false;
  }
  return true;
}

// The English formula f through the locale and back; false when the locale refuses it.
bool RoundTrip(std::string_view f, const Locale& locale, const std::string& context) {
  std::string local;
  try {
    local = EnglishToLocal(f, locale);
  } catch (const EFormulaError&) {
    return false;
  }
  std::string back;
  try {
    back = LocalToEnglish(local, locale);
  } catch (const EFormulaError& e) {
    FUZZ_CHECK(false, context + ": " + locale.tag + " cannot read its own translation " + Shown(local) + " of " +
                          Shown(f) + ": " + e.what());
  }
  bool same = false;
  try {
    same = SameEnglish(f, back);
  } catch (const EFormulaError& e) {
    FUZZ_CHECK(false, context + ": the English formula " + Shown(back) + " does not read: " + e.what());
  }
  FUZZ_CHECK(same, context + ": " + locale.tag + " turns " + Shown(f) + " into " + Shown(local) + " and back into " +
                       Shown(back));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view f = brelix::fuzz::AsText(data, size);
  bool english_readable = true;
  try {
    TokenizeFormula(f);
  } catch (const EFormulaError&) {
    english_readable = false;
  }
  for (const char* tag : {"en-US", "de-DE"}) {
    const Locale& locale = brelix::platform::FindLocale(tag);
    const bool translated = RoundTrip(f, locale, "English");
    FUZZ_CHECK(english_readable || !translated, std::string(tag) + " translates the unreadable " + Shown(f));

    std::string english;
    try {
      english = LocalToEnglish(f, locale);
    } catch (const EFormulaError&) {
      continue;
    }
    FUZZ_CHECK(RoundTrip(english, locale, std::string("typed in ") + tag),
               std::string(tag) + " refuses its own reading " + Shown(english) + " of " + Shown(f));
  }
  return 0;
}
