#include "xlsx/formula_results.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/text.h"
#include "xlsx/formula.h"
#include "xlsx/formula_reads.h"
#include "xlsx/workbook.h"

namespace brelix::xlsx {

namespace {

// Formulas reading formulas are computed this deep; the sheet is computed row by row, so a
// chain of formulas each reading the one above needs no depth.
constexpr int kMaxDepth = 64;

enum class Total { Sum, Average, Min, Max, Count, CountA };

std::optional<Total> TotalNamed(std::string_view name) {
  constexpr std::pair<std::string_view, Total> kTotals[] = {
      {"SUM", Total::Sum}, {"AVERAGE", Total::Average}, {"MIN", Total::Min}, {"MAX", Total::Max}, {"COUNT", Total::Count},
      {"COUNTA", Total::CountA}};
  for (const auto& [n, t] : kTotals)
    if (platform::SameText(name, n)) return t;
  return std::nullopt;
}

// A value met while computing: a number, an error word or an area of cells.
struct Operand {
  enum class Kind { Number, Error, Area } kind = Kind::Number;
  double number = 0;
  std::string error;
  Worksheet* sheet = nullptr;
  CellRange area;

  static Operand Num(double v) { return {Kind::Number, v, {}, nullptr, {}}; }
  static Operand Err(std::string word) { return {Kind::Error, 0, std::move(word), nullptr, {}}; }
};

// The number of a finite double, else #NUM!.
Operand Checked(double v) { return std::isfinite(v) ? Operand::Num(v) : Operand::Err("#NUM!"); }

}  // namespace

// One formula's text read by recursive descent over its tokens; nullopt from any step means the
// result cannot be computed.
class FormulaResults::Evaluation {
 public:
  Evaluation(FormulaResults& results, Worksheet& sheet, std::string_view formula, int depth)
      : results_(results), sheet_(sheet), depth_(depth) {
    for (const FormulaToken& t : TokenizeFormula(formula))
      if (t.kind != FormulaTokenKind::Whitespace) tokens_.push_back(t);
  }

  std::optional<CellValue> Result() {
    auto value = Expression();
    if (!value || pos_ != tokens_.size()) return std::nullopt;
    if (value->kind == Operand::Kind::Area) value = Scalar(*value);
    if (!value) return std::nullopt;
    if (value->kind == Operand::Kind::Error) return CellValue::Error(value->error);
    return CellValue::Number(value->number == 0 ? 0 : value->number);  // no -0
  }

 private:
  using Kind = FormulaTokenKind;
  using Value = std::optional<Operand>;

  bool At(Kind kind, std::string_view text = {}) const {
    return pos_ < tokens_.size() && tokens_[pos_].kind == kind && (text.empty() || tokens_[pos_].text == text);
  }

  // expression := term (("+" | "-") term)*
  Value Expression() {
    Value left = Term();
    while (left && (At(Kind::Operator, "+") || At(Kind::Operator, "-"))) {
      const char op = tokens_[pos_++].text[0];
      left = Arithmetic(left, Term(), op);
    }
    return left;
  }

  // term := power (("*" | "/") power)*
  Value Term() {
    Value left = Power();
    while (left && (At(Kind::Operator, "*") || At(Kind::Operator, "/"))) {
      const char op = tokens_[pos_++].text[0];
      left = Arithmetic(left, Power(), op);
    }
    return left;
  }

  // power := unary ("^" unary)*
  Value Power() {
    Value left = Unary();
    while (left && At(Kind::Operator, "^")) {
      ++pos_;
      left = Arithmetic(left, Unary(), '^');
    }
    return left;
  }

  // unary := ("-" | "+") unary | primary
  Value Unary() {
    if (At(Kind::Operator, "-") || At(Kind::Operator, "+")) {
      const bool minus = tokens_[pos_++].text == "-";
      Value v = Unary();
      if (!minus || !v) return v;
      return Arithmetic(Operand::Num(0), v, '-');
    }
    return Primary();
  }

  Value Primary() {
    if (pos_ >= tokens_.size()) return std::nullopt;
    const FormulaToken& t = tokens_[pos_++];
    switch (t.kind) {
      case Kind::Number: {
        double v = 0;
        const auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
        if (ec != std::errc() || end != t.text.data() + t.text.size()) return std::nullopt;
        return Operand::Num(v);
      }
      case Kind::Reference: return Area(t);
      case Kind::Function: return Call(t.text);
      case Kind::Open: {
        Value v = Expression();
        if (!At(Kind::Close)) return std::nullopt;
        ++pos_;
        return v;
      }
      default: return std::nullopt;
    }
  }

  Value Area(const FormulaToken& t) {
    const auto reads = ReadsOfFormula(t.text);
    if (!reads || reads->areas.size() != 1) return std::nullopt;
    const FormulaReads::Area& a = reads->areas.front();
    Worksheet* sheet = a.sheet.empty() ? &sheet_ : results_.book_.FindSheet(a.sheet);
    if (!sheet || !sheet->HasCells()) return std::nullopt;
    Operand o;
    o.kind = Operand::Kind::Area;
    o.sheet = sheet;
    o.area = a.cells;
    return o;
  }

  // name "(" [argument ("," argument)*] ")"
  Value Call(std::string_view name) {
    const auto total = TotalNamed(name);
    if (!total || !At(Kind::Open)) return std::nullopt;
    ++pos_;
    std::vector<Operand> args;
    while (!At(Kind::Close)) {
      Value arg = Expression();
      if (!arg) return std::nullopt;
      args.push_back(std::move(*arg));
      if (At(Kind::Separator)) ++pos_;
      else if (!At(Kind::Close)) return std::nullopt;
    }
    ++pos_;
    return Totalled(*total, args);
  }

  // A total over its arguments: numbers in areas count, texts, Booleans and empty cells do not;
  // an error in an area is the result, except for COUNT, which skips it. COUNTA counts every
  // value that is not empty, errors too.
  Value Totalled(Total total, const std::vector<Operand>& args) {
    double sum = 0, min = 0, max = 0;
    long count = 0, values = 0;
    std::optional<std::string> error;
    const auto add = [&](double v) {
      sum += v;
      min = count == 0 ? v : std::min(min, v);
      max = count == 0 ? v : std::max(max, v);
      ++count;
    };
    for (const Operand& arg : args) {
      if (arg.kind == Operand::Kind::Number) add(arg.number);
      if (arg.kind == Operand::Kind::Error && !error) error = arg.error;
      if (arg.kind != Operand::Kind::Area) {
        ++values;
        continue;
      }
      bool known = true;
      arg.sheet->VisitResults(arg.area, [&](int row, int col, const std::optional<CellValue>& result) {
        if (!known) return;
        const auto v = result ? result : results_.Compute(*arg.sheet, row, col, depth_ + 1);
        if (!v) known = false;
        else if (v->type == CellType::Number) add(v->number);
        else if (v->type == CellType::Error && !error) error = v->text;
        if (v && v->type != CellType::Empty) ++values;
      });
      if (!known) return std::nullopt;
    }
    if (total == Total::Count) return Operand::Num(static_cast<double>(count));
    if (total == Total::CountA) return Operand::Num(static_cast<double>(values));
    if (error) return Operand::Err(*error);
    switch (total) {
      case Total::Sum: return Checked(sum);
      case Total::Average: return count ? Checked(sum / static_cast<double>(count)) : Operand::Err("#DIV/0!");
      case Total::Min: return Operand::Num(min);
      case Total::Max: return Operand::Num(max);
      case Total::Count:
      case Total::CountA: break;
    }
    return std::nullopt;
  }

  // One cell's number for arithmetic: an empty cell is 0; a text or a Boolean is left to the
  // spreadsheet (its conversions depend on the language), as is an area of more than one cell.
  Value Scalar(const Operand& o) {
    if (o.kind != Operand::Kind::Area) return o;
    if (o.area.top != o.area.bottom || o.area.left != o.area.right) return std::nullopt;
    const auto v = results_.Compute(*o.sheet, o.area.top, o.area.left, depth_ + 1);
    if (!v) return std::nullopt;
    switch (v->type) {
      case CellType::Empty: return Operand::Num(0);
      case CellType::Number: return Operand::Num(v->number);
      case CellType::Error: return Operand::Err(v->text);
      default: return std::nullopt;
    }
  }

  Value Arithmetic(Value left, Value right, char op) {
    if (!left || !right) return std::nullopt;
    left = Scalar(*left);
    right = Scalar(*right);
    if (!left || !right) return std::nullopt;
    if (left->kind == Operand::Kind::Error) return left;
    if (right->kind == Operand::Kind::Error) return right;
    const double a = left->number, b = right->number;
    switch (op) {
      case '+': return Checked(a + b);
      case '-': return Checked(a - b);
      case '*': return Checked(a * b);
      case '/': return b == 0 ? Operand::Err("#DIV/0!") : Checked(a / b);
      case '^': return a == 0 && b == 0 ? Operand::Err("#NUM!") : Checked(std::pow(a, b));
      default: return std::nullopt;
    }
  }

  FormulaResults& results_;
  Worksheet& sheet_;
  int depth_;
  std::vector<FormulaToken> tokens_;
  std::size_t pos_ = 0;
};

std::optional<CellValue> FormulaResults::Compute(Worksheet& sheet, int row, int col, int depth) {
  if (auto known = sheet.KnownResult(row, col)) return known;
  const std::string* formula = sheet.PendingFormula(row, col);
  if (!formula || depth > kMaxDepth) return std::nullopt;
  sheet.SetComputedResult(row, col, std::nullopt);  // a formula reading itself gets no result
  std::optional<CellValue> result;
  try {
    result = Evaluation(*this, sheet, *formula, depth).Result();
  } catch (const EFormulaError&) {
  }
  sheet.SetComputedResult(row, col, result);
  return result;
}

}  // namespace brelix::xlsx
