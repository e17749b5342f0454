#include "xlsx/iso_date.h"

#include <charconv>
#include <cmath>

#include "platform/variant.h"

namespace brelix::xlsx {

namespace {

// Days between the two systems' day zero: 1904-01-01 is 1462 in the 1900 system.
constexpr double k1904Offset = 1462;

// Reads digits (and, when fraction is set, a decimal fraction) at text[i..]; false when there
// are none.
bool ReadNumber(std::string_view text, std::size_t& i, double& value, bool fraction = false) {
  const std::size_t start = i;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || (fraction && text[i] == '.'))) ++i;
  if (i == start) return false;
  const auto result = std::from_chars(text.data() + start, text.data() + i, value);
  return result.ec == std::errc() && result.ptr == text.data() + i;
}

bool Expect(std::string_view text, std::size_t& i, char c) {
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

// "hh:mm[:ss[.f]]" at text[i..] as a fraction of a day.
bool ReadTime(std::string_view text, std::size_t& i, double& day_fraction) {
  double h = 0, m = 0, s = 0;
  if (!ReadNumber(text, i, h) || !Expect(text, i, ':') || !ReadNumber(text, i, m)) return false;
  if (Expect(text, i, ':') && !ReadNumber(text, i, s, true)) return false;
  if (h > 24 || m > 59 || s >= 61) return false;
  day_fraction = (h * 3600 + m * 60 + s) / 86400;
  return true;
}

// A zone suffix ("Z", "+hh:mm", "-hhmm") or nothing up to the end.
bool ReadZone(std::string_view text, std::size_t& i) {
  if (i == text.size()) return true;
  if (text[i] == 'Z') return ++i == text.size();
  if (text[i] != '+' && text[i] != '-') return false;
  ++i;
  double h = 0, m = 0;
  if (!ReadNumber(text, i, h)) return false;
  if (Expect(text, i, ':') && !ReadNumber(text, i, m)) return false;
  return i == text.size();
}

// "P[nD][T[nH][nM][nS]]" with an optional leading "-", as days.
std::optional<double> ReadDuration(std::string_view text) {
  std::size_t i = 0;
  const bool negative = Expect(text, i, '-');
  if (!Expect(text, i, 'P') || i == text.size()) return std::nullopt;
  double days = 0;
  bool in_time = false;
  while (i < text.size()) {
    if (!in_time && Expect(text, i, 'T')) {
      in_time = true;
      continue;
    }
    double n = 0;
    if (!ReadNumber(text, i, n, true) || i == text.size()) return std::nullopt;
    const char unit = text[i++];
    if (!in_time && unit == 'D') days += n;
    else if (!in_time && unit == 'W') days += 7 * n;
    else if (in_time && unit == 'H') days += n / 24;
    else if (in_time && unit == 'M') days += n / 1440;
    else if (in_time && unit == 'S') days += n / 86400;
    else return std::nullopt;  // years and months have no fixed length in days
  }
  return negative ? -days : days;
}

}  // namespace

double ToWorkbookSerial(double days, bool date1904) {
  if (date1904) return days - k1904Offset;
  return days >= 1 && days < 61 ? days - 1 : days;
}

double FromWorkbookSerial(double serial, bool date1904) {
  if (date1904) return serial + k1904Offset;
  // Serial 60, the phantom 29 February, falls on day 60: 28 February.
  return serial >= 1 && serial < 60 ? serial + 1 : serial;
}

std::optional<double> IsoDateSerial(std::string_view text, bool date1904) {
  if (text.empty()) return std::nullopt;
  if (text.front() == 'P' || text.starts_with("-P")) return ReadDuration(text);
  std::size_t i = 0;
  double fraction = 0;
  if (Expect(text, i, 'T') || text.find('-') == std::string_view::npos) {  // a time alone
    if (!ReadTime(text, i, fraction) || !ReadZone(text, i)) return std::nullopt;
    return fraction;
  }
  double y = 0, mo = 0, d = 0;
  if (!ReadNumber(text, i, y) || !Expect(text, i, '-') || !ReadNumber(text, i, mo) || !Expect(text, i, '-') ||
      !ReadNumber(text, i, d))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || y > 9999) return std::nullopt;
  if (i < text.size() && (text[i] == 'T' || text[i] == ' ')) {
    ++i;
    if (!ReadTime(text, i, fraction)) return std::nullopt;
  }
  if (!ReadZone(text, i)) return std::nullopt;
  const double days = platform::DateTime::FromDate(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d)).serial;
  return ToWorkbookSerial(days, date1904) + fraction;
}

}  // namespace brelix::xlsx
