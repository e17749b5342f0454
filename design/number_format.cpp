/*
 * Formats a cell value by a spreadsheet number format code for one locale. FormatCellValue splits
 * the code into semicolon sections, tokenises each with ParseSection, and picks a section by sign,
 * by zero or by bracket conditions. It then hands that section to FormatDateSection,
 * FormatNumberSection or FormatText. FormatNumberSection runs two passes over the tokens: the
 * first sorts digit placeholders into integer, decimal, exponent, numerator and denominator groups
 * and computes each group's text, and the second writes every group's text where its first
 * placeholder stands, with literals in between. Separators, boolean and error words come from the
 * Locale, and month and day names are German when its tag starts with "de".
 */
#include "design/number_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/variant.h"
#include "xlsx/iso_date.h"

namespace brelix::design {

namespace {

// ---- Tokens of one section -------------------------------------------------------------------

enum class Tok {
  // Text shown as it stands; AddLiteral merges adjacent literal text into one token.
  Literal,
  Digit,     // 0 # ?
  Point,     // . among digits
  Comma,     // , thousands or scaling
  Percent,
  Exponent,  // E+ E- e+ e-
  Slash,     // / of a fraction
  Date,      // a run of y m d h s, or AM/PM, A/P, or an elapsed [h] [mm] [ss]
  SubSecond, // .0 .00 after seconds
  At,        // @
  General,
};

// Date tokens hold their run in lower case ("yyyy", "[hh]", "am/pm"), and Exponent holds its two
// characters ("E+").
struct Token {
  Tok kind;
  std::string text;
};

// One semicolon-separated part of a format code after ParseSection has read it.
struct Section {
  std::vector<Token> tokens;
  // Set by ReadBracket from a colour name or [ColorN].
  std::optional<std::uint32_t> color;
  bool has_condition = false;
  // Copied from the bracket ("<", ">=", "<>", ...); Meets treats anything it does not recognise,
  // including "=", as equality with bound.
  std::string op;
  double bound = 0;
  // is_date sends the section to the date path; has_digits must already be set before an "E+" or a
  // '/' counts as exponent or fraction bar.
  bool is_date = false, has_at = false, has_general = false, has_digits = false;
};

// Matched against the lowered bracket text, so "[RED]" and "[red]" both give 0xFF0000.
constexpr std::array<std::pair<const char*, std::uint32_t>, 8> kColorNames{{{"black", 0x000000},
                                                                           {"blue", 0x0000FF},
                                                                           {"cyan", 0x00FFFF},
                                                                           {"green", 0x00FF00},
                                                                           {"magenta", 0xFF00FF},
                                                                           {"red", 0xFF0000},
                                                                           {"white", 0xFFFFFF},
                                                                           {"yellow", 0xFFFF00}}};
// The first colours of the default palette, for [ColorN].
constexpr std::array<std::uint32_t, 16> kPaletteColors{0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                                       0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000,
                                                       0x800080, 0x008080, 0xC0C0C0, 0x808080};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast keeps bytes above 0x7F from reaching std::tolower as negative values, which it does
  // not accept.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IEquals(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// Splits only on ';' outside quotes, brackets and escapes, and keeps quotes, brackets and escapes
// in each part for ParseSection. The result always has at least one part; "0;;" gives three, the
// last two empty.
std::vector<std::string> SplitSections(std::string_view code) {
  std::vector<std::string> sections(1);
  bool quoted = false, bracket = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (bracket) {
      if (c == ']') bracket = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' && i + 1 < code.size()) {
      sections.back() += c;
      sections.back() += code[++i];
      continue;
    } else if (c == ';') {
      sections.emplace_back();
      continue;
    }
    sections.back() += c;
  }
  return sections;
}

// The length in bytes of the UTF-8 character starting at s[i].
std::size_t CharLength(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: below 0x80 one, below 0xE0 two, below 0xF0 three, else four.
  // The min keeps a sequence cut off at the end inside the view.
  const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

void AddLiteral(Section& s, std::string_view text) {
  if (!s.tokens.empty() && s.tokens.back().kind == Tok::Literal)
    s.tokens.back().text += text;
  else
    s.tokens.push_back({Tok::Literal, std::string(text)});
}

// Checks in order: colour name, ColorN, condition, currency tag, elapsed time. Any other bracket
// adds nothing.
void ReadBracket(Section& s, std::string_view inner) {
  const std::string lower = Lower(inner);
  for (const auto& [name, rgb] : kColorNames)
    if (lower == name) return void(s.color = rgb);
  if (lower.starts_with("color")) {
    // atoi reads the digits after "color"; a missing or out-of-range number leaves the colour
    // unset but still consumes the bracket.
    const int n = std::atoi(lower.c_str() + 5);
    if (n >= 1 && n <= 16) s.color = kPaletteColors[static_cast<std::size_t>(n - 1)];
    return;
  }
  if (!inner.empty() && (inner[0] == '<' || inner[0] == '>' || inner[0] == '=')) {
    std::size_t n = 1;
    // A second '=' or '>' makes two-character operators such as "<=" and "<>"; "[>=100]" gives op
    // ">=" and bound 100.
    if (inner.size() > 1 && (inner[1] == '=' || inner[1] == '>')) n = 2;
    s.has_condition = true;
    s.op = std::string(inner.substr(0, n));
    s.bound = std::atof(std::string(inner.substr(n)).c_str());
    return;
  }
  if (inner.starts_with('$')) {  // currency: [$€-407] shows "€"
    const std::size_t dash = inner.find('-');
    // The text between '$' and the first '-' becomes a literal, or everything after '$' when there
    // is no '-'.
    AddLiteral(s, inner.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
    return;
  }
  // A bracket of one repeated letter h, m or s is an elapsed-time token; "[mm]" keeps its two
  // letters to set the minimum width.
  if (!lower.empty() && (lower[0] == 'h' || lower[0] == 'm' || lower[0] == 's') &&
      lower.find_first_not_of(lower[0]) == std::string::npos) {
    s.tokens.push_back({Tok::Date, "[" + lower + "]"});
    s.is_date = true;
  }
  // Anything else ([DBNum1], locale ids) shows nothing.
}

// Each branch consumes its own characters. Quotes, escapes, '_' and '*' come before placeholders,
// and "general", "am/pm" and "a/p" come before the date-letter branch so their letters are not
// read as date runs.
Section ParseSection(std::string_view code) {
  Section s;
  for (std::size_t i = 0; i < code.size();) {
    const char c = code[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '"') {
      const std::size_t end = code.find('"', i + 1);
      // An unterminated quote takes the rest of the section as literal text.
      AddLiteral(s, code.substr(i + 1, (end == std::string_view::npos ? code.size() : end) - i - 1));
      i = end == std::string_view::npos ? code.size() : end + 1;
    } else if (c == '\\' && i + 1 < code.size()) {
      const std::size_t n = CharLength(code, i + 1);
      AddLiteral(s, code.substr(i + 1, n));
      i += 1 + n;
    } else if (c == '_' && i + 1 < code.size()) {
      // "_x" leaves one blank in place of x.
      AddLiteral(s, " ");
      i += 1 + CharLength(code, i + 1);
    } else if (c == '*' && i + 1 < code.size()) {
      // "*x" (a repeat fill) shows nothing here.
      i += 1 + CharLength(code, i + 1);
    } else if (c == '[') {
      const std::size_t end = code.find(']', i);
      // An unclosed '[' ends the section; the rest is dropped.
      if (end == std::string_view::npos) break;
      ReadBracket(s, code.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '0' || c == '#' || c == '?') {
      s.tokens.push_back({Tok::Digit, std::string(1, c)});
      s.has_digits = true;
      ++i;
    } else if (c == '.') {
      // After seconds, ".0" is a fraction of a second.
      if (s.is_date && i + 1 < code.size() && code[i + 1] == '0') {
        std::size_t end = i + 1;
        while (end < code.size() && code[end] == '0') ++end;
        s.tokens.push_back({Tok::SubSecond, std::string(code.substr(i, end - i))});
        i = end;
      } else {
        s.tokens.push_back({Tok::Point, "."});
        ++i;
      }
    } else if (c == ',') {
      s.tokens.push_back({Tok::Comma, ","});
      ++i;
    } else if (c == '%') {
      s.tokens.push_back({Tok::Percent, "%"});
      ++i;
    } else if (lc == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-') && s.has_digits) {
      s.tokens.push_back({Tok::Exponent, std::string(code.substr(i, 2))});
      i += 2;
    } else if (c == '/' && s.has_digits && !s.is_date) {
      s.tokens.push_back({Tok::Slash, "/"});
      ++i;
    } else if (c == '@') {
      s.tokens.push_back({Tok::At, "@"});
      s.has_at = true;
      ++i;
    } else if (IEquals(code.substr(i, 7), "general")) {
      s.tokens.push_back({Tok::General, "General"});
      s.has_general = true;
      i += 7;
    } else if (IEquals(code.substr(i, 5), "am/pm")) {
      s.tokens.push_back({Tok::Date, "am/pm"});
      s.is_date = true;
      i += 5;
    } else if (IEquals(code.substr(i, 3), "a/p")) {
      s.tokens.push_back({Tok::Date, "a/p"});
      s.is_date = true;
      i += 3;
    } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
      std::size_t end = i;
      while (end < code.size() && std::tolower(static_cast<unsigned char>(code[end])) == lc) ++end;
      s.tokens.push_back({Tok::Date, Lower(code.substr(i, end - i))});
      s.is_date = true;
      i = end;
    } else {
      const std::size_t n = CharLength(code, i);
      AddLiteral(s, code.substr(i, n));
      i += n;
    }
  }
  return s;
}

bool Meets(const Section& s, double v) {
  if (s.op == "<") return v < s.bound;
  if (s.op == "<=") return v <= s.bound;
  if (s.op == ">") return v > s.bound;
  if (s.op == ">=") return v >= s.bound;
  if (s.op == "<>") return v != s.bound;
  return v == s.bound;
}

// ---- Numbers ---------------------------------------------------------------------------------

std::string Group(const std::string& digits, char separator) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[i];
    if (n - i - 1 > 0 && (n - i - 1) % 3 == 0) out += separator;
  }
  return out;
}

std::string Fixed(double v, int decimals) {
  // 330 leaves room for the up to 309 integer digits that %f prints for the largest double, plus
  // sign, point and terminator.
  std::vector<char> buffer(static_cast<std::size_t>(std::max(0, decimals)) + 330);
  std::snprintf(buffer.data(), buffer.size(), "%.*f", std::max(0, decimals), v);
  return buffer.data();
}

// The digits of the integer part for its placeholders: '0' pads with zeros, '?' with blanks,
// '#' with nothing; "0" alone without a '0' placeholder shows nothing.
std::string IntegerDigits(std::string digits, const std::string& placeholders) {
  if (digits == "0" && placeholders.find('0') == std::string::npos) digits.clear();
  if (digits.size() < placeholders.size()) {
    std::string pad;
    for (std::size_t i = 0; i < placeholders.size() - digits.size(); ++i) {
      const char p = placeholders[i];
      if (p == '0') pad += '0';
      else if (p == '?') pad += ' ';
    }
    digits = pad + digits;
  }
  return digits;
}

// The decimals for their placeholders: trailing zeros go for '#', become blanks for '?'.
std::string DecimalDigits(std::string digits, const std::string& placeholders) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '0' || placeholders[i] == '0') break;
    if (placeholders[i] == '#') digits.erase(i, 1);
    else digits[i] = ' ';
  }
  return digits;
}

// The value's sign is dropped through fabs; negative_sign alone decides whether a leading '-' is
// written.
std::string FormatNumberSection(const Section& s, double v, bool negative_sign, const platform::Locale& locale) {
  // Where the parts of the number pattern lie.
  std::string int_ph, dec_ph, exp_ph, num_ph, den_ph;
  bool thousands = false, seen_point = false, seen_exp = false, seen_slash = false;
  int scale_commas = 0, percents = 0;
  std::string exp_sign;
  // A fraction: "# ?/?" - the placeholders before the blank are the whole part.
  std::size_t slash_at = s.tokens.size();
  for (std::size_t i = 0; i < s.tokens.size(); ++i)
    if (s.tokens[i].kind == Tok::Slash) slash_at = i;
  std::size_t numerator_start = slash_at;
  if (slash_at < s.tokens.size()) {
    while (numerator_start > 0 && s.tokens[numerator_start - 1].kind == Tok::Digit) --numerator_start;
  }
  for (std::size_t i = 0; i < s.tokens.size(); ++i) {
    const Token& t = s.tokens[i];
    switch (t.kind) {
      case Tok::Digit:
        // Digits are sorted by precedence: exponent, denominator, numerator, decimals, then
        // integer.
        if (seen_exp) exp_ph += t.text;
        else if (seen_slash) den_ph += t.text;
        else if (i >= numerator_start && slash_at < s.tokens.size()) num_ph += t.text;
        else if (seen_point) dec_ph += t.text;
        else int_ph += t.text;
        break;
      case Tok::Point: seen_point = true; break;
      case Tok::Comma: {
        // A comma followed by a digit inside the integer part groups thousands ("#,##0"). One that
        // ends a run of digits or commas scales: "0.0,," counts two commas and divides by a
        // million.
        const bool digit_after = i + 1 < s.tokens.size() && s.tokens[i + 1].kind == Tok::Digit;
        const bool after_digit = i > 0 && (s.tokens[i - 1].kind == Tok::Digit || s.tokens[i - 1].kind == Tok::Comma);
        if (digit_after && !int_ph.empty() && !seen_point && !seen_exp) thousands = true;
        else if (!digit_after && after_digit && !seen_exp) ++scale_commas;
        break;
      }
      case Tok::Percent: ++percents; break;
      case Tok::Exponent:
        seen_exp = true;
        exp_sign = t.text.substr(1);
        break;
      case Tok::Slash: seen_slash = true; break;
      default: break;
    }
  }
  // Each '%' multiplies by 100 and each scaling comma divides by 1000: 0.25 with "0%" gives x =
  // 25.
  double x = std::fabs(v) * std::pow(100.0, percents) / std::pow(1000.0, scale_commas);
  const int decimals = static_cast<int>(dec_ph.size());

  std::string int_text, dec_text, exp_text, frac_text;
  if (!exp_ph.empty()) {
    int exponent = x == 0 ? 0 : static_cast<int>(std::floor(std::log10(x)));
    // The number of integer placeholders sets the exponent step, so "##0.0E+0" keeps exponents at
    // multiples of three: 12345 gives floor(4/3)*3 = 3 and mantissa 12.345.
    const int step = std::max<int>(1, static_cast<int>(int_ph.size()) > 1 ? static_cast<int>(int_ph.size()) : 1);
    if (step > 1) exponent = static_cast<int>(std::floor(static_cast<double>(exponent) / step)) * step;
    double mantissa = x == 0 ? 0 : x / std::pow(10.0, exponent);
    std::string m = Fixed(mantissa, decimals);
    // Rounding can carry the mantissa to 10: 9.96 with "0.0E+0" first gives "10.0", so the
    // exponent rises and the result is "1.0E+1".
    if (step == 1 && std::atof(m.c_str()) >= 10) {
      ++exponent;
      m = Fixed(x / std::pow(10.0, exponent), decimals);
    }
    const std::size_t point = m.find('.');
    int_text = IntegerDigits(m.substr(0, point), int_ph);
    if (point != std::string::npos) dec_text = DecimalDigits(m.substr(point + 1), dec_ph);
    std::string e = std::to_string(std::abs(exponent));
    while (e.size() < exp_ph.size()) e = "0" + e;
    // A negative exponent always shows '-', and a positive one shows '+' only for "E+". Zeros pad
    // the exponent to its placeholder count, so 5 with "E+00" gives "+05".
    exp_text = (exponent < 0 ? "-" : exp_sign == "+" ? "+" : "") + e;
  } else if (!den_ph.empty()) {
    // The closest fraction with a denominator of as many digits as its placeholders.
    const double whole = int_ph.empty() ? 0 : std::floor(x);
    const double rest = x - whole;
    const int max_den = static_cast<int>(std::pow(10.0, static_cast<double>(den_ph.size()))) - 1;
    int best_num = 0, best_den = 1;
    double best_err = rest;
    for (int den = 1; den <= max_den; ++den) {
      const int num = static_cast<int>(std::lround(rest * den));
      const double err = std::fabs(rest - static_cast<double>(num) / den);
      // A later denominator must be better by more than 1e-12, so the smallest one wins ties: 0.5
      // gives 1/2, not 2/4.
      if (err < best_err - 1e-12) {
        best_err = err;
        best_num = num;
        best_den = den;
      }
    }
    double w = whole;
    // A fraction that rounds to a whole moves into the whole part: 0.999 with "# ?/?" gives 1/1,
    // so it shows 1 with no fraction.
    if (best_num == best_den && best_den != 0) {
      w += 1;
      best_num = 0;
    }
    int_text = IntegerDigits(Fixed(w, 0), int_ph);
    if (best_num != 0) frac_text = std::to_string(best_num) + "/" + std::to_string(best_den);
    else if (int_text.empty()) int_text = "0";
  } else {
    const std::string fixed = Fixed(x, decimals);
    const std::size_t point = fixed.find('.');
    int_text = IntegerDigits(fixed.substr(0, point), int_ph);
    if (point != std::string::npos) dec_text = DecimalDigits(fixed.substr(point + 1), dec_ph);
  }
  // Grouping runs after padding and skips the leading blanks from '?' placeholders.
  if (thousands) {
    const std::size_t first = int_text.find_first_not_of(' ');
    if (first != std::string::npos)
      int_text = int_text.substr(0, first) + Group(int_text.substr(first), locale.thousand_separator);
  }

  // The result: the pattern's parts where their first placeholder stands, literals in between.
  std::string out;
  if (negative_sign) {
    // No minus is written when everything shown is zeros or blanks: -0.001 with "0.00" shows
    // "0.00".
    const bool zero = int_text.find_first_not_of("0 ") == std::string::npos &&
                      dec_text.find_first_not_of("0 ") == std::string::npos && frac_text.empty();
    if (!zero) out += '-';
  }
  // Each group's text is written once, at its first placeholder; the group's later placeholders
  // add nothing. Comma tokens print nothing because grouping is already in int_text.
  bool int_done = false, dec_done = false, exp_done = false, frac_done = false;
  seen_point = seen_exp = seen_slash = false;
  for (std::size_t i = 0; i < s.tokens.size(); ++i) {
    const Token& t = s.tokens[i];
    switch (t.kind) {
      case Tok::Literal: out += t.text; break;
      case Tok::Digit:
        if (seen_exp) {
          if (!exp_done) out += exp_text;
          exp_done = true;
        } else if (!den_ph.empty() && i >= numerator_start) {
          // An empty fraction becomes blanks as wide as its placeholders and bar, so "?/?" leaves
          // three spaces.
          if (!frac_done) out += frac_text.empty() ? std::string(num_ph.size() + den_ph.size() + 1, ' ') : frac_text;
          frac_done = true;
        } else if (seen_point) {
          if (!dec_done) out += dec_text;
          dec_done = true;
        } else {
          if (!int_done) out += int_text;
          int_done = true;
        }
        break;
      case Tok::Point:
        // Only the first point prints the locale's separator. The integer text goes before it even
        // when no integer placeholder came first, so ".00" shows 0.5 as ".50".
        if (!seen_point && !seen_exp) {
          if (!int_done) out += int_text;
          int_done = true;
          out += locale.decimal_separator;
        }
        seen_point = true;
        break;
      case Tok::Percent: out += '%'; break;
      case Tok::Exponent:
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(t.text[0])));
        seen_exp = true;
        break;
      case Tok::Slash: seen_slash = true; break;
      // General in a number section shows the scaled magnitude, without sign.
      case Tok::General: out += FormatGeneral(x, locale); break;
      case Tok::At: break;
      default: break;
    }
  }
  return out;
}

// ---- Dates -----------------------------------------------------------------------------------

constexpr std::array<const char*, 12> kMonthsEn{"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
// Used instead of the English tables when the locale tag starts with "de".
constexpr std::array<const char*, 12> kMonthsDe{"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                                "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
constexpr std::array<const char*, 7> kDaysEn{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 7> kDaysDe{"Sonntag",    "Montag", "Dienstag", "Mittwoch",
                                             "Donnerstag", "Freitag", "Samstag"};

// The first n characters (UTF-8) of a name.
std::string Prefix(std::string_view name, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < name.size(); ++k) i += CharLength(name, i);
  return std::string(name.substr(0, i));
}

std::string Pad2(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The workbook serial becomes days through xlsx::FromWorkbookSerial with the workbook's date
// system, and is then split into calendar and clock parts.
std::string FormatDateSection(const Section& s, double serial, bool date1904, const platform::Locale& locale) {
  const bool german = locale.tag.starts_with("de");
  const double days = xlsx::FromWorkbookSerial(serial, date1904);
  const platform::DateTimeParts p = platform::DateTime{days}.Decode();
  // Any AM/PM or A/P token anywhere switches every hour in the section to the 12-hour clock.
  bool twelve_hour = false;
  for (const Token& t : s.tokens)
    if (t.kind == Tok::Date && (t.text == "am/pm" || t.text == "a/p")) twelve_hour = true;
  // Whether an "m" run means minutes: after an hour or before a second.
  auto minute_at = [&](std::size_t i) {
    for (std::size_t j = i; j-- > 0;) {
      if (s.tokens[j].kind != Tok::Date) continue;
      if (s.tokens[j].text[0] == 'h' || s.tokens[j].text.starts_with("[h")) return true;
      break;
    }
    for (std::size_t j = i + 1; j < s.tokens.size(); ++j) {
      if (s.tokens[j].kind != Tok::Date) continue;
      return s.tokens[j].text[0] == 's' || s.tokens[j].text.starts_with("[s");
    }
    return false;
  };
  // Elapsed tokens count from the raw serial, not from the converted days: 1.5 gives 36 for "[h]".
  const double total_seconds = std::round(serial * 86400.0);
  std::string out;
  for (std::size_t i = 0; i < s.tokens.size(); ++i) {
    const Token& t = s.tokens[i];
    if (t.kind == Tok::Literal) {
      out += t.text;
      continue;
    }
    if (t.kind == Tok::SubSecond) {
      const double frac = serial * 86400.0 - std::floor(serial * 86400.0);
      const std::string f = Fixed(frac, static_cast<int>(t.text.size()) - 1);
      out += locale.decimal_separator + f.substr(f.find('.') + 1);
      continue;
    }
    if (t.kind == Tok::General) {
      out += FormatGeneral(serial, locale);
      continue;
    }
    if (t.kind != Tok::Date) {
      // These non-date tokens print as literal characters; Digit, Slash, Exponent and At tokens
      // print nothing here.
      if (t.kind == Tok::Point) out += '.';  // a literal in dates
      else if (t.kind == Tok::Comma) out += ',';
      else if (t.kind == Tok::Percent) out += '%';
      continue;
    }
    const std::string& x = t.text;
    const std::size_t n = x.size();
    if (x == "am/pm") out += p.hour < 12 ? "AM" : "PM";
    else if (x == "a/p") out += p.hour < 12 ? "A" : "P";
    else if (x[0] == '[') {
      // "[h]" shows floor(hours), "[m...]" floor(minutes) and "[s...]" whole seconds, padded with
      // zeros to the letters' count ("[mm]" gives width two).
      const double v = x[1] == 'h' ? std::floor(total_seconds / 3600) :
                       x[1] == 'm' ? std::floor(total_seconds / 60) : total_seconds;
      std::string d = Fixed(v, 0);
      while (d.size() < n - 2) d = "0" + d;
      out += d;
    } else if (x[0] == 'y') {
      // One or two y's give the year's last two digits, and three or more give the full year.
      out += n <= 2 ? Pad2(p.year % 100) : std::to_string(p.year);
    } else if (x[0] == 'm' && n <= 2 && minute_at(i)) {
      out += n == 1 ? std::to_string(p.minute) : Pad2(p.minute);
    } else if (x[0] == 'm') {
      // The clamp keeps the index inside the name tables. Counts: m gives the number, mm the
      // padded number, mmm three letters, mmmmm the first letter, and four or six and more the
      // full name.
      const char* name = (german ? kMonthsDe : kMonthsEn)[static_cast<std::size_t>(std::clamp(p.month, 1, 12) - 1)];
      if (n == 1) out += std::to_string(p.month);
      else if (n == 2) out += Pad2(p.month);
      else if (n == 3) out += Prefix(name, 3);
      else if (n == 5) out += Prefix(name, 1);
      else out += name;
    } else if (x[0] == 'd') {
      const long long whole = static_cast<long long>(std::floor(days));
      // The inner % can be negative for negative day counts, so adding 7 and taking % again keeps
      // the index in 0..6. Day count 0 maps to index 6 (Saturday), and each later day moves one
      // index further.
      const auto weekday = static_cast<std::size_t>(((whole + 6) % 7 + 7) % 7);
      const char* name = (german ? kDaysDe : kDaysEn)[weekday];
      if (n == 1) out += std::to_string(p.day);
      else if (n == 2) out += Pad2(p.day);
      else if (n == 3) out += Prefix(name, german ? 2 : 3);
      else out += name;
    } else if (x[0] == 'h') {
      int h = p.hour;
      // Hours 0 and 12 show as 12, and 13 shows as 1.
      if (twelve_hour) h = h % 12 == 0 ? 12 : h % 12;
      out += n == 1 ? std::to_string(h) : Pad2(h);
    } else if (x[0] == 's') {
      out += n == 1 ? std::to_string(p.second) : Pad2(p.second);
    }
  }
  return out;
}

// Literals are kept and each @ or General is replaced by the text; every other token prints
// nothing.
std::string FormatText(const Section& s, const std::string& text) {
  std::string out;
  for (const Token& t : s.tokens) {
    if (t.kind == Tok::Literal) out += t.text;
    else if (t.kind == Tok::At || t.kind == Tok::General) out += text;
  }
  return out;
}

}  // namespace

// Magnitudes from 1e-9 up to below 1e11 print in fixed notation with up to ten significant digits:
// 123.456 gets seven decimals, "123.4560000", then trimmed to "123.456". Other magnitudes use
// exponent form with the mantissa trimmed and at least two exponent digits: 1.5e12 gives
// "1.50000E+12", then "1.5E+12".
std::string FormatGeneral(double value, const platform::Locale& locale) {
  if (!std::isfinite(value)) return value != value ? "#NUM!" : "#NUM!";
  if (value == 0) return "0";
  const double a = std::fabs(value);
  std::string out;
  if (a >= 1e11 || a < 1e-9) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.5E", value);
    std::string m = buffer;
    const std::size_t e = m.find('E');
    std::string mant = m.substr(0, e);
    std::string exp = m.substr(e + 1);
    // Zeros are trimmed from the mantissa's end, and the point goes too once it is last: "1.00000"
    // becomes "1".
    while (mant.find('.') != std::string::npos && (mant.back() == '0' || mant.back() == '.')) {
      const bool point = mant.back() == '.';
      mant.pop_back();
      if (point) break;
    }
    const char sign = exp[0];
    std::string digits = exp.substr(1);
    while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
    out = mant + "E" + sign + digits;
  } else {
    const int int_digits = a < 1 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
    out = Fixed(value, std::max(0, 10 - int_digits));
    if (out.find('.') != std::string::npos) {
      while (out.back() == '0') out.pop_back();
      if (out.back() == '.') out.pop_back();
    }
    if (out == "-0") out = "0";
  }
  // The mantissa's point is localised as well.
  for (char& c : out)
    if (c == '.') c = locale.decimal_separator;
  return out;
}

FormattedValue FormatCellValue(const xlsx::CellValue& value, std::string_view code, const platform::Locale& locale,
                               bool date1904) {
  switch (value.type) {
    // An empty cell gives empty text and no colour.
    case xlsx::CellType::Empty: return {};
    case xlsx::CellType::Boolean: return {value.boolean ? locale.true_word : locale.false_word, {}};
    case xlsx::CellType::Error: {
      // Error codes are shown in the locale's words when it has them, else as they are stored.
      const auto it = locale.error_words.find(value.text);
      return {it != locale.error_words.end() ? it->second : value.text, {}};
    }
    case xlsx::CellType::String: {
      const std::vector<std::string> parts = SplitSections(code);
      // Text uses the fourth section when there is one; otherwise it uses the first section only
      // if that holds an @, and else shows the text unformatted with no colour.
      if (parts.size() >= 4) {
        const Section s = ParseSection(parts[3]);
        return {FormatText(s, value.text), s.color};
      }
      const Section s = ParseSection(parts[0]);
      if (s.has_at) return {FormatText(s, value.text), s.color};
      return {value.text, {}};
    }
    case xlsx::CellType::Number: break;
  }
  const double v = value.number;
  // An empty code or "General" in any case skips parsing.
  if (code.empty() || IEquals(code, "general")) return {FormatGeneral(v, locale), {}};
  std::vector<Section> sections;
  for (const std::string& part : SplitSections(code)) sections.push_back(ParseSection(part));
  // The text section takes no numbers.
  if (sections.size() > 3) sections.resize(3);
  const Section* chosen = &sections[0];
  bool sign = v < 0;
  // With conditions, the first section is used when its condition holds. The second is used when
  // it has no condition or its condition holds, and otherwise the third if present. A section
  // reached through a '<' condition is taken to carry its own sign, so no minus is added.
  if (sections[0].has_condition || (sections.size() > 1 && sections[1].has_condition)) {
    if (Meets(sections[0], v)) {
      chosen = &sections[0];
      sign = v < 0 && sections[0].op.find('<') == std::string::npos;
    } else if (sections.size() > 1 && (!sections[1].has_condition || Meets(sections[1], v))) {
      chosen = &sections[1];
      // The second section shows a minus for a negative value only when it has no condition and a
      // third section exists.
      sign = v < 0 && !sections[1].has_condition;
      sign = sign && sections.size() < 3 ? false : sign;
    } else if (sections.size() > 2) {
      chosen = &sections[2];
      sign = false;
    }
  } else if (sections.size() >= 2 && v < 0) {
    chosen = &sections[1];
    sign = false;
  } else if (sections.size() >= 3 && v == 0) {
    chosen = &sections[2];
  }
  const Section& s = *chosen;
  if (s.is_date) {
    // Dates need serials from 0 to 2958465; others show eight '#'.
    if (v < 0 || v > 2958465) return {std::string(8, '#'), s.color};
    return {FormatDateSection(s, v, date1904, locale), s.color};
  }
  if (!s.has_digits) {
    // The minus is added here because FormatNumberSection is given false for a General-only
    // section.
    if (s.has_general) return {(sign ? "-" : "") + FormatNumberSection(s, v, false, locale), s.color};
    // A format of literals only shows them (and "-" for negative numbers of one section).
    return {(sign ? "-" : "") + FormatText(s, {}), s.color};
  }
  return {FormatNumberSection(s, v, sign, locale), s.color};
}

}  // namespace brelix::design
