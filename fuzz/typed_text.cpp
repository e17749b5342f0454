// Typed-text input in en-US and de-DE: every text gets a kind; a number is finite, and written
// back in the locale's notation with every digit it needs it reads as the same number; dates and
// times lie within 1900..9999 (times within a day); a formula comes back as English that the
// English tokenizer reads; text is the input (without a leading apostrophe); a boolean is one of
// the locale's words. Only formulas may be refused, with EFormulaError.

#include <cmath>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "platform/locale.h"
#include "platform/text.h"
#include "xlsx/formula.h"
#include "xlsx/typed_text.h"

namespace {

using namespace brelix::xlsx;
using brelix::fuzz::Shown;
using brelix::platform::Locale;

void Check(std::string_view text, const Locale& locale) {
  const std::string where = locale.tag + ": " + Shown(text);
  TypedValue value;
  try {
    value = ParseTypedText(text, locale);
  } catch (const EFormulaError&) {
    FUZZ_CHECK(text.size() > 1 && text[0] == '=', "a text that is no formula is refused: " + where);
    return;
  }
  switch (value.kind) {
    case TypedKind::Empty:
      FUZZ_CHECK(text.empty(), where);
      break;
    case TypedKind::Formula:
      FUZZ_CHECK(text.size() > 1 && text[0] == '=', where);
      try {
        TokenizeFormula(value.text);
      } catch (const EFormulaError& e) {
        FUZZ_CHECK(false, "the formula " + Shown(value.text) + " does not read: " + e.what() + "; " + where);
      }
      break;
    case TypedKind::Text:
      FUZZ_CHECK(value.text == text || (text[0] == '\'' && value.text == text.substr(1)), where);
      break;
    case TypedKind::Boolean:
      FUZZ_CHECK(brelix::platform::SameText(brelix::platform::Trim(text),
                                            value.boolean ? locale.true_word : locale.false_word),
                 where);
      break;
    case TypedKind::Number: {
      FUZZ_CHECK(std::isfinite(value.number), where);
      if (value.format == FormatHint::Date || value.format == FormatHint::DateTime)
        FUZZ_CHECK(value.number >= 1 && value.number < 2958466, "a date out of 1900..9999: " + where);
      if (value.format == FormatHint::Time)
        FUZZ_CHECK(value.number >= 0 && value.number < 1, "a time out of the day: " + where);
      if (value.format == FormatHint::None) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", value.number);
        std::string written = buffer;
        for (char& c : written)
          if (c == '.') c = locale.decimal_separator;
        const TypedValue again = ParseTypedText(written, locale);
        FUZZ_CHECK(again.kind == TypedKind::Number && again.number == value.number,
                   "the number " + written + " does not read back; " + where);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brelix::fuzz::AsText(data, size);
  Check(text, brelix::platform::FindLocale("en-US"));
  Check(text, brelix::platform::FindLocale("de-DE"));
  return 0;
}
