// The cell-text grammar: a text the parser reads has one more literal piece than fields (and at
// most an extra empty one after a trailing sign or quote), every
// field a known function, and written back in the grammar's quoted form (signs in the pieces
// doubled, each field as #'FUNC(name)' or #'name') it reads to the same pieces and fields. The
// parser refuses a text with EBrelixFieldParserError only. The first byte chooses the field sign.

#include "fuzz/fuzz_support.h"
#include "runtime/BrelixFieldParser.h"

namespace {

using brelix::EBrelixFieldParserError;
using brelix::TBrelixFieldParser;

struct Parsed {
  std::vector<std::string> texts, fields;
  std::vector<int> funcs;
  friend bool operator==(const Parsed&, const Parsed&) = default;
};

// The pieces and fields, without the extra empty piece that a trailing sign or quote leaves.
Parsed Contents(const TBrelixFieldParser& p) {
  Parsed out;
  for (int i = 0; i < p.TextCount(); ++i) out.texts.push_back(p.Texts(i));
  if (p.TextCount() == p.Count() + 2 && out.texts.back().empty()) out.texts.pop_back();
  for (int i = 0; i < p.Count(); ++i) {
    out.fields.push_back(p.Fields(i));
    out.funcs.push_back(p.Funcs(i));
  }
  return out;
}

// The quoted form of a parsed text; false when a field holds both quote characters.
bool Quoted(const Parsed& p, char sign, std::string& out) {
  auto piece = [&](const std::string& text) {
    for (char c : text) {
      out += c;
      if (c == sign) out += sign;
    }
  };
  for (std::size_t i = 0; i < p.fields.size(); ++i) {
    piece(p.texts[i]);
    std::string expr = p.fields[i];
    if (p.funcs[i] != brelix::ffNone)
      expr = std::string(brelix::BrelixFieldFuncName(static_cast<brelix::TBrelixFieldFunc>(p.funcs[i]))) + "(" +
             expr + ")";
    const char quote = expr.find('\'') == std::string::npos ? '\'' : '"';
    if (expr.find(quote) != std::string::npos || expr.empty()) return false;
    out += sign;
    out += quote;
    out += expr;
    out += quote;
  }
  piece(p.texts.back());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brelix::fuzz::Shown;
  if (size == 0) return 0;
  // The field sign: '#' mostly, otherwise the first byte when it is a printable sign.
  const char first = static_cast<char>(data[0]);
  const char sign = (first == '$' || first == '@' || first == '&' || first == '%') ? first : '#';
  const std::string_view text = brelix::fuzz::AsText(data + 1, size - 1);
  TBrelixFieldParser parser(sign);
  try {
    parser.SetFieldString(text);
  } catch (const EBrelixFieldParserError&) {
    return 0;
  }
  const Parsed parsed = Contents(parser);
  FUZZ_CHECK(parsed.texts.size() == parsed.fields.size() + 1, "pieces and fields do not alternate: " + Shown(text));
  for (int func : parsed.funcs) FUZZ_CHECK(func >= brelix::ffNone && func <= brelix::ffCnt, Shown(text));
  for (std::size_t i = 0; i < parsed.fields.size(); ++i)
    FUZZ_CHECK(!parsed.fields[i].empty() || parsed.funcs[i] != brelix::ffNone, "an empty field: " + Shown(text));
  FUZZ_CHECK(parser.FieldString() == text, Shown(text));
  // Without values the result is the pieces.
  std::string pieces;
  for (const std::string& t : parsed.texts) pieces += t;
  FUZZ_CHECK(parser.GetResultString() == pieces, Shown(text));

  std::string quoted;
  if (!Quoted(parsed, sign, quoted)) return 0;
  TBrelixFieldParser again(sign);
  try {
    again.SetFieldString(quoted);
  } catch (const EBrelixFieldParserError& e) {
    FUZZ_CHECK(false, std::string("the quoted form does not read: ") + e.what() + "\n" + Shown(text) + "\n" +
                          Shown(quoted));
  }
  FUZZ_CHECK(Contents(again) == parsed, "the quoted form reads otherwise:\n" + Shown(text) + "\n" + Shown(quoted));
  return 0;
}
