#pragma once
// Cell values of type "d": dates, times and durations in ISO 8601 form, as some writers store
// them instead of serial numbers.

#include <optional>
#include <string_view>

namespace brelix::xlsx {

//! The serial of a date and time counted in days from 1899-12-30 on the calendar (as
//! platform::DateTime counts) in the workbook's date system: less 1462 days in the 1904 system;
//! in the 1900 system one day less before 1900-03-01, for the 29 February 1900 that system
//! counts although it never was.
double ToWorkbookSerial(double days, bool date1904);
//! The inverse of ToWorkbookSerial (the phantom 29 February 1900 reads as 28 February).
double FromWorkbookSerial(double serial, bool date1904);

//! The serial a "d" cell's text stands for in the workbook's date system (date1904: days since
//! 1904-01-01; otherwise days since 1899-12-30 with the 1900 system's phantom 29 February, so
//! that 1900-01-01 is 1 and 1900-03-01 is 61). It reads "2026-12-12", "2026-12-12T14:30:05.5",
//! with a blank for the "T", a zone suffix ("Z", "+01:00", ignored: the wall time counts), a
//! time alone ("14:30", "T14:30:00") as a fraction of a day, and a duration ("PT1H30M",
//! "P2DT3H", "-PT15M") as days. Nullopt for anything else.
std::optional<double> IsoDateSerial(std::string_view text, bool date1904);

}  // namespace brelix::xlsx
