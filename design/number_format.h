#pragma once
// Cell values as a spreadsheet shows them: the number format code of the cell's format applied
// to its value in the user's language (decimal and thousands separators, month and day names).
// Qt-free, so that the sheet view and anything else that shows cells share one reading.
//
// Covered: General; sections (positive;negative;zero;text) and conditions ([>=100]); colours
// ([Red], [Color10]); literals ("text", \x, _x as a blank, *x left out); digit placeholders
// 0 # ? with thousands separators, scaling commas, percent and scientific notation; simple
// fractions (# ?/?); currency tags ([$€-407]); dates and times (y m d h s, AM/PM, A/P, month and
// day names, elapsed [h] [mm] [ss], fractions of seconds); the text placeholder @.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/locale.h"
#include "xlsx/worksheet.h"

namespace brelix::design {

struct FormattedValue {
  std::string text;
  //! A colour the format asks for ([Red]), as 0xRRGGBB.
  std::optional<std::uint32_t> color;
};

//! The value as the format code shows it. date1904 tells the workbook's date system.
FormattedValue FormatCellValue(const xlsx::CellValue& value, std::string_view code, const platform::Locale& locale,
                               bool date1904 = false);

//! A number as the General format shows it: at most 11 characters where that is possible,
//! exponent form for very large and very small magnitudes.
std::string FormatGeneral(double value, const platform::Locale& locale);

}  // namespace brelix::design
