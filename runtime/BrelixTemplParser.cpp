/*
 * Turns the template sheet's band ranges into parsed bands and, during output, answers what each
 * report cell receives. TBrelixTemplParser builds one TBrelixBandInfo per band, or per
 * header-and-footer combination for a group footer, working from the innermost pair outwards. Each
 * band info splits its cells into constant texts and TBrelixCellParser objects, and registers one
 * TBrelixAccField per distinct total. The output loop calls SetOutputRow when a band lands,
 * GetValue for each of its cells, Accumulate once per master or detail record, and
 * ResetAccumulation per band output. A total is written as a formula over an inner band's recorded
 * rows when brxoTotalsAsFormula finds a source cell; otherwise its running value is written.
 */
#include "runtime/BrelixTemplParser.h"

#include <algorithm>

#include "platform/locale.h"
#include "platform/text.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixAutomation.h"
#include "runtime/BrelixBand.h"
#include "runtime/BrelixConsts.h"
#include "runtime/BrelixDictionary.h"

namespace brelix {

namespace {

// At most this many arguments stand in one function call, and this many groups in a formula.
constexpr std::size_t kMaxArgs = 30;
// Longer formula texts are not written; the value is written instead.
constexpr std::size_t kMaxFormulaLength = 1023;
// Stands for a function name in the argument groups until the name is known.
constexpr std::string_view kFuncPlaceholder = "####";

// The English spreadsheet function of each total function, by ordinal. A count counts what the
// cells hold, texts too, as the count of records written as a value does: COUNT would count
// only numbers and give 0 over a text field.
const char* const kEnglishFuncNames[] = {"", "SUM", "AVERAGE", "MAX", "MIN", "COUNTA"};
// The count of numbers: the divisor of an average built from argument groups.
constexpr const char* kEnglishCountNumbers = "COUNT";

// The separator goes in only once the text built so far is non-empty, so {"A1","B2"} with ';'
// gives "A1;B2" and an empty leading item leaves no separator behind.
std::string Join(const std::vector<std::string>& items, char separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

std::string ReplaceAll(std::string text, std::string_view from, const std::string& to) {
  // Searching resumes after the inserted text, so a replacement that contains from is not scanned
  // again. Replacing "####" by "SUM" in "####(A1);####(A2)" gives "SUM(A1);SUM(A2)".
  for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

std::string Call(std::string_view name, const std::string& arguments) {
  return std::string(name) + "(" + arguments + ")";
}

// The arguments in calls of 30 each, the function of each call a placeholder, joined by the
// separator; empty when more than 30 calls would be needed.
std::string ArgumentGroups(const std::vector<std::string>& args, char separator) {
  std::vector<std::string> groups;
  // 65 arguments make three groups of 30, 30 and 5, each written as "####(...)" and later renamed
  // by ReplaceAll.
  for (std::size_t g = 0; g < args.size(); g += kMaxArgs) {
    const auto first = args.begin() + static_cast<std::ptrdiff_t>(g);
    const auto last = args.begin() + static_cast<std::ptrdiff_t>(std::min(args.size(), g + kMaxArgs));
    groups.push_back(Call(kFuncPlaceholder, Join(std::vector<std::string>(first, last), separator)));
  }
  // More than 30 groups means more than 900 arguments, which would overflow the outer call as
  // well; the empty text tells GetBandRangeFormula to give up.
  return groups.size() > kMaxArgs ? std::string() : Join(groups, separator);
}

// The function that a formula over cells holding cell_func uses for a total of total_func;
// ffNone when no formula can serve (an average is never built from inner totals).
TBrelixFieldFunc CombineFuncs(TBrelixFieldFunc cell_func, TBrelixFieldFunc total_func) {
  // The source cell holds a plain value, so the formula applies the total's own function to those
  // cells directly.
  if (cell_func == ffNone) return total_func;
  if (cell_func == ffCnt && total_func == ffCnt) return ffSum;  // counts of inner groups add up
  // A max of inner maxes is the max, but averaging inner averages weights groups unequally, and
  // mixed functions (a sum of maxes) answer a different question.
  if (total_func == ffAvg || cell_func != total_func) return ffNone;
  return total_func;
}

bool IsTotalBandType(TBrelixBandType type) {
  return type == brxbtDetailFooter || type == brxbtGroupFooter || type == brxbtSummary;
}

bool IsDetailBandType(TBrelixBandType type) { return type == brxbtDetailData || type == brxbtDetailFooter; }

// True when the cell holds exactly one field and no literal text around it.
bool IsLoneField(const TBrelixCellParser& cell) {
  // Pieces number Count()+1, so a single field with empty pieces on both sides is the whole cell.
  if (cell.Count() != 1) return false;
  for (int i = 0; i < cell.TextCount(); ++i)
    if (!cell.Texts(i).empty()) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBrelixAccField

TBrelixAccField::TBrelixAccField(TBrelixBandInfo& band_info, TBrelixAccType acc_type, std::string field_name,
                                 platform::DataSet* dataset, TBrelixFieldFunc func)
    : band_info_(band_info), acc_type_(acc_type), field_name_(std::move(field_name)), dataset_(dataset), func_(func) {}

// Called from AddAccFields only, after the option and a source cell were found; from then on
// Formula() asks source for its text instead of returning empty.
void TBrelixAccField::SetFormulaSource(TBrelixBandInfo& source, TBrelixFieldFunc func, int row_offset, int column) {
  formula_source_ = &source;
  formula_func_ = func;
  row_offset_ = row_offset;
  column_ = column;
}

double TBrelixAccField::CurrentValue() {
  // A dataset field is read from its dataset's current record; a user field goes through the
  // parser's value callback with this acc field as sender.
  if (dataset_) return dataset_->FieldByName(field_name_).AsFloat();
  platform::Variant value;
  band_info_.Parser().GetFieldValue(*this, field_name_, value);
  return value.ToDouble();
}

double TBrelixAccField::CheckedValue() {
  // A conversion failure is rethrown as EBrelixError carrying the record number, the dataset or
  // report name and the field.
  try {
    return CurrentValue();
  } catch (const platform::Exception& e) {
    // The record the value came from: of the field's dataset, else of the dataset walked.
    TBrelix& report = band_info_.Parser().Owner();
    platform::DataSet* source = dataset_;
    // A user field has no dataset of its own: a detail total reports the detail dataset when one
    // exists, anything else the master dataset.
    if (!source) source = acc_type_ == xatDetail && report.DetailDataSet() ? report.DetailDataSet() : report.DataSet();
    throw EBrelixError(BrelixFormat(BrelixConsts::MsgBrelixBadValue, source ? source->RecNo() : 0,
                                    source ? source->Name() : report.Name(), field_name_, e.Message()));
  }
}

void TBrelixAccField::Accumulate() {
  // The band's counter was already advanced by TBrelixBandInfo::Accumulate, so the first record
  // after a reset sees n == 1.
  const std::int32_t n = acc_type_ == xatDetail ? band_info_.DetailCount() : band_info_.MasterCount();
  // A count needs no value, so its field is never read and cannot fail.
  const double v = func_ == ffCnt ? 0 : CheckedValue();
  switch (func_) {
    case ffSum: value_ += v; break;
    // After values 2, 4 and 9: n=1 gives 2, n=2 gives (4+1*2)/2=3, n=3 gives (9+2*3)/3=5.
    case ffAvg: value_ = (v + (n - 1) * value_) / n; break;  // running mean
    case ffMax:
      // n == 1 takes the first value whatever the reset left, so the maximum of -5 and -3 is -3
      // rather than 0; the same holds for the minimum below.
      if (value_ < v || n == 1) value_ = v;
      break;
    case ffMin:
      if (value_ > v || n == 1) value_ = v;
      break;
    // The count is the number of accumulation steps of this type since the last band reset.
    case ffCnt: value_ = n; break;
    case ffNone: break;
  }
}

std::string TBrelixAccField::Formula() const {
  // Without a source the caller writes Value() instead.
  if (!formula_source_) return {};
  return formula_source_->GetBandRangeFormula(row_offset_, column_, formula_func_, row_index_, skip_);
}

void TBrelixAccField::ResetAccumulation() {
  // The next formula starts after every output recorded so far. With intervals {{10,2}} of a
  // one-row band, row_index_ becomes 0 and skip_ 3; after outputs at rows 13 and 14 the interval
  // is {10,4}, and the formula covers rows 13 to 14. Without any interval, row_index_ and skip_
  // keep their values.
  if (formula_source_ && !formula_source_->RowIntervals().empty()) {
    const auto& intervals = formula_source_->RowIntervals();
    row_index_ = static_cast<int>(intervals.size()) - 1;
    skip_ = intervals.back().further + 1;  // also outputs that later extend this run stay out
  }
  value_ = 0;
}

// ---------------------------------------------------------------------------------------------
// TBrelixCellParser

TBrelixCellParser::TBrelixCellParser(TBrelixBandInfo& band_info, const TBrelixFieldParser& field_parser, int row,
                                     int col)
    : TBrelixFieldParser(band_info.Parser().Owner().FieldSign()), band_info_(band_info), col_(col), row_(row) {
  // The field parser given here is a plain one (from ReadCells), so Assign looks up datasets and
  // accumulation types afresh.
  Assign(field_parser);
}

void TBrelixCellParser::Assign(const TBrelixFieldParser& source) {
  TBrelixFieldParser::Assign(source);
  // Another cell parser's lookups are carried over, so no dataset search is repeated.
  // field_lookups_ is emptied rather than copied, and FieldValue rebuilds it on first use because
  // its size then differs from datasets_.
  if (const auto* cell = dynamic_cast<const TBrelixCellParser*>(&source)) {
    datasets_ = cell->datasets_;
    field_lookups_.clear();
    field_acc_types_ = cell->field_acc_types_;
    acc_types_ = cell->acc_types_;
    row_ = cell->row_;
    col_ = cell->col_;
    formula_ = cell->formula_;
    skeleton_ = cell->skeleton_;
    placeholder_ = cell->placeholder_;
    in_string_ = cell->in_string_;
  } else {
    LoadFieldAndAccTypes();
  }
}

void TBrelixCellParser::SetFieldString(std::string_view text) {
  // New text means new fields, so the per-field vectors must be rebuilt to keep their indexes
  // aligned with Fields().
  TBrelixFieldParser::SetFieldString(text);
  LoadFieldAndAccTypes();
}

std::string TBrelixCellParser::GetDSFieldName(int index) const {
  const std::string& name = Fields(index);
  // A user field keeps its whole name; a dataset field keeps the trimmed part after the last full
  // stop, so "Orders. Amount" gives "Amount".
  if (!GetDataSet(index)) return name;
  const std::size_t dot = name.rfind('.');
  return platform::Trim(dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1));
}

void TBrelixCellParser::LoadFieldAndAccTypes() {
  TBrelix& report = band_info_.Parser().Owner();
  const bool total_band = band_info_.IsTotalBand();
  const bool detail_band = band_info_.IsDetailBand();
  // Every per-field vector is sized to Count() so index i always means field i; -1 marks a field
  // with no total.
  datasets_.assign(static_cast<std::size_t>(Count()), nullptr);
  field_lookups_.clear();
  field_acc_types_.assign(static_cast<std::size_t>(Count()), -1);
  acc_types_ = {};
  for (int i = 0; i < Count(); ++i) {
    platform::DataSet* dataset = report.FindFieldDataSet(Fields(i));
    datasets_[static_cast<std::size_t>(i)] = dataset;
    // Plain fields need no accumulation type and keep -1.
    if (Funcs(i) == ffNone) continue;
    if (!total_band) {
      SetFunc(i, ffNone);  // a total outside a total band is output as a plain value
      continue;
    }
    // A user field has no dataset: comparing it with a missing DetailDataSet must not make
    // every such total a detail total, which would never advance in a report without details.
    const bool of_detail_dataset = dataset && dataset == report.DetailDataSet();
    // A total is a detail total when its field belongs to the detail dataset, its band is a detail
    // band, or the same field appears in detail data cells or detail footer totals
    // (FindFieldInDetailData). Otherwise it is a master total.
    const TBrelixAccType acc_type =
        of_detail_dataset || detail_band || band_info_.Parser().FindFieldInDetailData(dataset, Fields(i))
            ? xatDetail
            : xatMaster;
    field_acc_types_[static_cast<std::size_t>(i)] = acc_type;
    acc_types_.Include(acc_type);
  }
  // The formula flag must be set before BuildFormulaSkeleton, which does nothing for non-formula
  // cells.
  formula_ = platform::Trim(Texts(0)).starts_with('=');
  BuildFormulaSkeleton();
}

void TBrelixCellParser::BuildFormulaSkeleton() {
  skeleton_.clear();
  in_string_.clear();
  if (!formula_) return;
  // A character of the private use area that the pieces do not hold marks each field.
  std::string all;
  for (int i = 0; i < TextCount(); ++i) all += Texts(i);
  // Tries U+E000, U+E001, and so on until a mark occurs in no literal piece, so FormulaText can
  // never mistake template text for a field.
  for (char32_t mark = 0xE000;; ++mark) {
    placeholder_.clear();
    platform::AppendUtf8(placeholder_, mark);
    if (all.find(placeholder_) == std::string::npos) break;
  }
  bool in_string = false;
  for (int i = 0; i <= Count(); ++i) {
    const std::string& piece = Texts(i);
    skeleton_ += piece;
    // A piece with an odd number of quote characters flips the state; a doubled quote inside a
    // string counts two and leaves it unchanged. After a piece ending in ="Total: the next field
    // stands inside a string.
    in_string ^= (std::count(piece.begin(), piece.end(), '"') % 2) != 0;
    // The last piece has no field after it, so in_string_ ends up with exactly Count() entries.
    if (i == Count()) break;
    in_string_.push_back(in_string);
    // Outside a string the placeholder is a string itself, so the formula stays readable.
    skeleton_ += in_string ? placeholder_ : "\"" + placeholder_ + "\"";
  }
}

const TBrelixAccField& TBrelixCellParser::AccField(int index) const {
  // Looks up the acc field that AddAccFields registered under the same name, dataset and function;
  // the accumulation type takes no part in the match.
  return band_info_.AccFieldOf(GetDSFieldName(index), GetDataSet(index), Funcs(index),
                               static_cast<TBrelixAccType>(FieldAccType(index)));
}

platform::Variant TBrelixCellParser::FieldValue(int index, bool& from_dictionary) {
  from_dictionary = false;
  if (platform::DataSet* dataset = GetDataSet(index)) {
    // The field's lookup slot is tried first through RememberedField; when that yields no field,
    // FieldByName searches by name and is handed the same slot.
    if (field_lookups_.size() != datasets_.size()) field_lookups_.assign(datasets_.size(), {});
    platform::FieldLookup& lookup = field_lookups_[static_cast<std::size_t>(index)];
    if (platform::Field* field = dataset->RememberedField(lookup)) return field->Value();
    return dataset->FieldByName(GetDSFieldName(index), lookup).Value();
  }
  // A user field is answered by the dictionary first, and only then by the value callback.
  if (const TBrelixField* field = band_info_.Parser().Owner().Dictionary().FindField(Fields(index))) {
    from_dictionary = true;
    return platform::Variant(field->ValueAsString());
  }
  platform::Variant value;
  band_info_.Parser().GetFieldValue(*this, Fields(index), value);
  return value;
}

std::string TBrelixCellParser::GetValue(int index) {
  // A total's text is its running value formatted as a number, even in a cell that would write it
  // as a formula.
  if (Funcs(index) != ffNone) return platform::FormatFloat(static_cast<double>(AccField(index).Value()));
  bool from_dictionary = false;
  const platform::Variant value = FieldValue(index, from_dictionary);
  return value.type() == platform::Variant::Type::String ? value.AsString() : value.ToString();
}

automation::CellInput TBrelixCellParser::GetCellValue(int output_row) {
  // Kept for FormulaText, which moves the cell references by the distance between the output row
  // and the template row.
  output_row_ = output_row;
  // The formula's text is typed in, so the spreadsheet evaluates it.
  if (formula_) return {platform::Variant(FormulaText()), automation::TextRule::Typed};
  if (IsLoneField(*this)) return LoneFieldValue();
  // Literal text around the fields: the cell is that text, whatever the values look like.
  return {platform::Variant(GetResultString()), automation::TextRule::Literal};
}

automation::CellInput TBrelixCellParser::LoneFieldValue() {
  // A lone total becomes "=" plus its formula when a source covers outputs since the reset;
  // otherwise it becomes its running value as a number.
  if (Funcs(0) != ffNone) {
    const TBrelixAccField& total = AccField(0);
    std::string formula = total.Formula();
    if (!formula.empty()) return {platform::Variant("=" + formula), automation::TextRule::Typed};
    return platform::Variant(static_cast<double>(total.Value()));
  }
  bool from_dictionary = false;
  platform::Variant value = FieldValue(0, from_dictionary);
  // Dictionary values are the report author's input, typed like template constants but never
  // formulas; data values are what they are: a text stays text.
  return {std::move(value), from_dictionary ? automation::TextRule::NoFormula : automation::TextRule::Literal};
}

std::string TBrelixCellParser::FormulaLiteral(int index, bool in_string) {
  if (Funcs(index) != ffNone) {
    const TBrelixAccField& total = AccField(index);
    // A formula cannot stand inside a string, so there the total always enters as the literal of
    // its value.
    if (!in_string) {
      std::string formula = total.Formula();
      if (!formula.empty()) return formula;
    }
    return BrelixFormulaLiteral(platform::Variant(static_cast<double>(total.Value())), in_string);
  }
  bool from_dictionary = false;
  platform::Variant value = FieldValue(index, from_dictionary);
  // A dictionary value stands in the formula as what it reads as: "0.19" a number.
  if (from_dictionary && !in_string) value = automation::ValueOfTypedText(value.AsString());
  // A date stands in it as the serial of the workbook's date system.
  if (value.type() == platform::Variant::Type::DateTime && !in_string)
    value = platform::Variant(band_info_.Parser().Sheet().WorkbookSerial(value.AsDateTime().serial));
  return BrelixFormulaLiteral(value, in_string);
}

std::string TBrelixCellParser::FormulaText() {
  // References move by output_row_ - row_ rows, for example 7 when template row 5 lands at report
  // row 12. Columns were already shifted when the cell was read.
  std::string formula = BrelixRenewCellReferences(skeleton_, output_row_ - row_, 0, FieldSign());
  const std::string quoted = "\"" + placeholder_ + "\"";
  // Each search starts after the literal just inserted, so the fields are filled in order and a
  // literal that happens to contain the mark is never replaced.
  std::size_t at = 0;
  for (int i = 0; i < Count(); ++i) {
    const bool in_string = in_string_[static_cast<std::size_t>(i)];
    const std::string& mark = in_string ? placeholder_ : quoted;
    at = formula.find(mark, at);
    // Every field got a mark in BuildFormulaSkeleton; a missing one means reference moving altered
    // it.
    platform::Assert(at != std::string::npos, BrelixConsts::AssTP0);
    const std::string literal = FormulaLiteral(i, in_string);
    formula.replace(at, mark.size(), literal);
    at += literal.size();
  }
  return formula;
}

// ---------------------------------------------------------------------------------------------
// TBrelixBandInfo

TBrelixBandInfo::TBrelixBandInfo(TBrelixTemplParser& parser, const TBrelixBand& band, const TBrelixBand* header_band,
                                 int index)
    : row_count_(0), index_(index), band_(band), parser_(parser), header_band_(header_band) {
  // The range must be non-blank, form exactly one area, and be written top-left first; each
  // failure raises its own message.
  const std::string& range = band.Range();
  const std::string name = band.DisplayName();
  if (platform::Trim(range).empty())
    throw EBrelixTemplParserError(BrelixFormat(BrelixConsts::MsgTPrsEmptyRange, name));
  const std::string first = BrelixGetRangeFirst(range);
  const std::string last = BrelixGetRangeLast(range);
  int areas = 0;
  try {
    areas = parser.Sheet().GetRange(first + ":" + last).AreasCount();
  } catch (const automation::EAutomationError& e) {
    throw EBrelixError(BrelixFormat(BrelixConsts::MsgTPrsBadRange, name, range) + "\r\n" + e.what());
  }
  if (areas != 1) throw EBrelixError(BrelixFormat(BrelixConsts::MsgTPrsMultyAreaRange, name, range, areas));
  const int c1 = BrelixGetRangeColumn(first), r1 = BrelixGetRangeRow(first);
  const int c2 = BrelixGetRangeColumn(last), r2 = BrelixGetRangeRow(last);
  if (c1 > c2 || r1 > r2) throw EBrelixError(BrelixFormat(BrelixConsts::MsgTPrsBadRange, name, range));
  // For B3:E5 this gives 3 rows and 4 columns.
  row_count_ = r2 - r1 + 1;
  col_count_ = c2 - c1 + 1;
  ReadCells(r1, c1, r2, c2);
}

TBrelixBandInfo::~TBrelixBandInfo() = default;

void TBrelixBandInfo::ReadCells(int r1, int c1, int r2, int c2) {
  // One field parser is reused for all cells; AddCell copies what it needs into its own cell
  // parser.
  const char sign = parser_.Owner().FieldSign();
  TBrelixFieldParser field_parser(sign);
  for (int r = r1; r <= r2; ++r) {
    for (int c = c1; c <= c2; ++c) {
      std::string text = parser_.Sheet().GetRange(r, c, r, c).FormulaLocal();
      // The band's first column is written to report column 1.
      if (c1 != 1) text = BrelixRenewCellReferences(text, 0, 1 - c1, sign);
      try {
        field_parser.SetFieldString(text);
        // Parse errors and field errors keep their type and gain the template cell and band name.
        AddCell(field_parser, r, c);
      } catch (const EBrelixFieldParserError& e) {
        throw EBrelixFieldParserError(InTemplCell(e.Message(), r, c));
      } catch (const EBrelixError& e) {
        throw EBrelixError(InTemplCell(e.Message(), r, c));
      }
    }
  }
}

std::string TBrelixBandInfo::InTemplCell(const std::string& message, int row, int col) const {
  return BrelixFormat(BrelixConsts::MsgBrelixInTemplCell, message, BrelixGetRange(row, col), band_.DisplayName());
}

void TBrelixBandInfo::AddCell(TBrelixFieldParser& field_parser, int row, int col) {
  // A cell without fields is stored as its result text, a constant.
  if (field_parser.Count() == 0) {
    AddCellStrValue(field_parser.GetResultString(), row, col);
    return;
  }
  auto cell = std::make_unique<TBrelixCellParser>(*this, field_parser, row, col);
  TBrelixCellParser& added = *cell;
  // The index is taken before push_back, so it equals the new element's position.
  cell_index_[Key(row, col)] = cell_parsers_.size();
  cell_parsers_.push_back(std::move(cell));
  // Only cells with totals widen the band's accumulation types and register acc fields.
  if (!added.AccTypes().Empty()) {
    acc_types_ |= added.AccTypes();
    AddAccFields(added);
  }
}

bool TBrelixBandInfo::IsTotalBand() const { return IsTotalBandType(band_.BandType()); }

bool TBrelixBandInfo::IsDetailBand() const { return IsDetailBandType(band_.BandType()); }

bool TBrelixBandInfo::IsDataBandOf(TBrelixAccType acc_type) const {
  return band_.BandType() == (acc_type == xatMaster ? brxbtMasterData : brxbtDetailData);
}

automation::CellInput TBrelixBandInfo::GetValue(int row, int col, int output_row) {
  const std::uint64_t key = Key(row, col);
  // Constants are checked first. An empty constant yields an empty input, and any other constant
  // has its references moved to the output row.
  if (auto it = const_index_.find(key); it != const_index_.end()) {
    const std::string& text = constants_[it->second].text;
    if (text.empty()) return {};
    return platform::Variant(BrelixRenewCellReferences(text, output_row - row, 0, parser_.Owner().FieldSign()));
  }
  if (auto it = cell_index_.find(key); it != cell_index_.end())
    return cell_parsers_[it->second]->GetCellValue(output_row);
  throw EBrelixTemplParserError(BrelixFormat(BrelixConsts::MsgTPrsNoCell, row, col));
}

bool TBrelixBandInfo::GetHasFields(int row, int col) const { return cell_index_.contains(Key(row, col)); }

void TBrelixBandInfo::AddCellStrValue(std::string text, int row, int col) {
  const_index_[Key(row, col)] = constants_.size();
  constants_.push_back({row, col, std::move(text)});
}

void TBrelixBandInfo::SetRowInterval(int row) {
  if (!row_intervals_.empty()) {
    RowInterval& last = row_intervals_.back();
    // A row right after the last run's last row extends that run: rows 10, 11 and 12 give {10,2},
    // and row 15 then opens {15,0}.
    if (row == last.start + last.further + 1) {
      ++last.further;
      return;
    }
  }
  row_intervals_.push_back({row, 0});
}

void TBrelixBandInfo::Accumulate(TBrelixAccType acc_type) {
  // The counters advance even when the band has no totals of this type, so MasterCount and
  // DetailCount count every step.
  ++(acc_type == xatDetail ? detail_count_ : master_count_);
  if (!acc_types_.Contains(acc_type)) return;
  for (const auto& field : acc_fields_)
    if (field->AccType() == acc_type) field->Accumulate();
}

void TBrelixBandInfo::ResetAccumulation() {
  master_count_ = 0;
  detail_count_ = 0;
  if (acc_types_.Empty()) return;
  // Each acc field also moves its formula start past the outputs recorded so far.
  for (const auto& field : acc_fields_) field->ResetAccumulation();
}

void TBrelixBandInfo::AddAccFields(TBrelixCellParser& cell) {
  const bool as_formula = parser_.Owner().Options().Contains(brxoTotalsAsFormula);
  for (int i = 0; i < cell.Count(); ++i) {
    // Fields without a total carry -1 and need no acc field.
    if (cell.FieldAccType(i) < 0) continue;
    const std::string name = cell.GetDSFieldName(i);
    platform::DataSet* dataset = cell.GetDataSet(i);
    const TBrelixFieldFunc func = cell.Funcs(i);
    const auto acc_type = static_cast<TBrelixAccType>(cell.FieldAccType(i));
    // A total that repeats in several cells shares one acc field, so it accumulates once per step.
    if (FindAccField(name, dataset, func, acc_type)) continue;
    auto& field = *acc_fields_.emplace_back(std::make_unique<TBrelixAccField>(*this, acc_type, name, dataset, func));
    TBrelixTemplParser::SumSource source;
    // The offsets are relative to the inner band: for an inner band at B10:E10 and a cell at D10,
    // the row offset is 0 and the column is 3.
    if (as_formula && parser_.FindDetailForSumFields(name, dataset, index_, acc_type, func, source)) {
      const TBrelixBand& inner = source.band_info->Band();
      field.SetFormulaSource(*source.band_info, source.formula_func, source.cell->Row() - inner.RangeTop(),
                             source.cell->Col() - inner.RangeLeft() + 1);
    }
  }
}

TBrelixAccField* TBrelixBandInfo::FindAccField(std::string_view name, const platform::DataSet* dataset, TBrelixFieldFunc func,
                                               TBrelixAccType) const {
  for (const auto& field : acc_fields_)
    if (field->DataSet() == dataset && field->Func() == func && platform::SameText(field->FieldName(), name))
      return field.get();
  return nullptr;
}

const TBrelixAccField& TBrelixBandInfo::AccFieldOf(std::string_view name, const platform::DataSet* dataset,
                                                   TBrelixFieldFunc func, TBrelixAccType acc_type) const {
  const TBrelixAccField* field = FindAccField(name, dataset, func, acc_type);
  if (!field) throw EBrelixError(BrelixFormat(BrelixConsts::MsgTPrsInternalNoField, name));
  return *field;
}

std::vector<std::string> TBrelixBandInfo::FormulaArguments(int row_offset, int col, int row_idx, int skip) const {
  std::vector<std::string> args;
  // Intervals before row_idx belong to outputs before the last reset and are left out.
  for (std::size_t i = static_cast<std::size_t>(row_idx); i < row_intervals_.size(); ++i) {
    int start = row_intervals_[i].start;
    int further = row_intervals_[i].further;
    if (i == static_cast<std::size_t>(row_idx)) {
      // skip > further means every output of this interval was already covered, so the interval is
      // dropped.
      if (skip > further) continue;
      // With {20,4}, a band height of 2 and skip 2, the start moves to 24 and two further outputs
      // remain.
      start += skip * row_count_;
      further -= skip;
    }
    args.push_back(BrelixGetRange(start + row_offset, col));
    // A run of a one-row band becomes a single range: {13,1} gives one argument from row 13 to row
    // 14.
    if (further > 0 && row_count_ == 1) {
      args.back() += ":" + BrelixGetRange(start + further, col);  // a run of a one-row band
    } else {
      // Outputs of a taller band are row_count_ apart: start 24, further 2, height 2 and offset 1
      // give rows 25, 27 and 29.
      for (int k = 1; k <= further; ++k) args.push_back(BrelixGetRange(start + k * row_count_ + row_offset, col));
    }
  }
  return args;
}

std::string TBrelixBandInfo::GetBandRangeFormula(int row_offset, int col, TBrelixFieldFunc func, int row_idx,
                                                 int skip) const {
  // No output has been recorded yet, so the caller writes the value.
  if (row_intervals_.empty()) return {};
  platform::Assert(row_idx >= 0 && static_cast<std::size_t>(row_idx) < row_intervals_.size(), BrelixConsts::AssTP0);
  const std::vector<std::string> args = FormulaArguments(row_offset, col, row_idx, skip);
  // No output since the last reset: an empty call is no formula, the value is written instead.
  if (args.empty()) return {};

  // The locale's list separator matches the native function names learned through FormulaLocal.
  const char separator = platform::CurrentLocale().list_separator;
  std::string formula;
  if (args.size() <= kMaxArgs) {
    formula = Call(parser_.GetFuncName(func), Join(args, separator));
  } else {
    const std::string outer = ArgumentGroups(args, separator);
    if (outer.empty()) return {};
    const std::string sum = parser_.GetFuncName(ffSum);
    // Averaging group averages would weight a group of 5 the same as one of 30, so the formula
    // divides the sum of group sums by the sum of group counts.
    if (func == ffAvg) {
      formula = Call(sum, ReplaceAll(outer, kFuncPlaceholder, sum)) + " / " +
                Call(sum, ReplaceAll(outer, kFuncPlaceholder, parser_.GetNativeFuncName(kEnglishCountNumbers)));
    } else {
      const std::string name = parser_.GetFuncName(func);
      // A count adds the group counts; sum, max and min nest the same function, as in
      // MAX(MAX(...),MAX(...)).
      formula = Call(func == ffCnt ? sum : name, ReplaceAll(outer, kFuncPlaceholder, name));
    }
  }
  // A formula longer than 1023 characters is dropped, and the running value is written instead.
  return formula.size() > kMaxFormulaLength ? std::string() : formula;
}

// ---------------------------------------------------------------------------------------------
// TBrelixTemplParser

TBrelixTemplParser::TBrelixTemplParser(TBrelix& owner, automation::Worksheet& sheet, TBrelixValueCallback on_get_value)
    : owner_(owner), sheet_(sheet), on_get_value_(std::move(on_get_value)) {
  const TBrelixBandPairs pairs = owner_.Bands().LoadBandsInfo(true);
  // The probe cell sits at row 1, one column right of the rightmost band column, outside every
  // band range.
  AddFuncNames(BrelixGetRange(1, BrelixGetRangeColumn(pairs.MaxRightCol) + 1));
  CreateBandInfos(pairs);
}

TBrelixTemplParser::~TBrelixTemplParser() = default;

void TBrelixTemplParser::CreateBandInfos(const TBrelixBandPairs& pairs) {
  // From the innermost pair (detail data) outwards, so that a band's inner bands are parsed
  // before it and its totals can find their cells.
  for (std::size_t k = pairs.Count(); k-- > 0;) {
    const TBrelixBand* first = pairs.First[k];
    const TBrelixBand* second = pairs.Second[k];
    const int index = static_cast<int>(k);
    // The first band of a pair is skipped when its range is blank; the second is always parsed,
    // and a blank range then throws.
    if (first && !platform::Trim(first->Range()).empty())
      band_infos_.push_back(std::make_unique<TBrelixBandInfo>(*this, *first, nullptr, index));
    if (second) {
      // A group footer is keyed with its pair's first band, so each header and footer combination
      // gets its own totals and row intervals.
      const TBrelixBand* header = second->BandType() == brxbtGroupFooter ? first : nullptr;
      band_infos_.push_back(std::make_unique<TBrelixBandInfo>(*this, *second, header, index));
    }
  }
}

void TBrelixTemplParser::GetFieldValue(platform::Persistent& sender, const std::string& name,
                                       platform::Variant& value) const {
  // Without a callback, value is left as the caller passed it.
  if (on_get_value_) on_get_value_(sender, name, value);
}

TBrelixBandInfo* TBrelixTemplParser::FindBandInfo(const TBrelixBand& band, const TBrelixBand* header_band) const {
  for (const auto& info : band_infos_)
    if (&info->Band() == &band && info->HeaderBand() == header_band) return info.get();
  return nullptr;
}

TBrelixBandInfo& TBrelixTemplParser::BandInfoOf(const TBrelixBand& band, const TBrelixBand* header_band) const {
  TBrelixBandInfo* info = FindBandInfo(band, header_band);
  if (!info) throw EBrelixTemplParserError(BrelixFormat(BrelixConsts::MsgTPrsNoBand, band.DisplayName()));
  return *info;
}

automation::CellInput TBrelixTemplParser::GetValue(const TBrelixBand& band, const TBrelixBand* header_band, int row,
                                                   int col, int output_row) {
  return BandInfoOf(band, header_band).GetValue(row, col, output_row);
}

void TBrelixTemplParser::SetOutputRow(const TBrelixBand& band, const TBrelixBand* header_band, int row) {
  BandInfoOf(band, header_band).SetRowInterval(row);
}

int TBrelixTemplParser::GetMaxColumn() const {
  int columns = 0;
  for (const auto& info : band_infos_) columns = std::max(columns, info->ColCount());
  return columns;
}

bool TBrelixTemplParser::FindFieldInDetailData(const platform::DataSet* dataset, std::string_view name) const {
  for (const auto& info : band_infos_) {
    if (!info->IsDetailBand()) continue;
    // In a detail footer only totals count; a plain field there does not make a total a detail
    // total.
    const bool footer = info->Band().BandType() == brxbtDetailFooter;
    for (int c = 0; c < info->CellParserCount(); ++c) {
      const TBrelixCellParser& cell = info->CellParsers(c);
      for (int i = 0; i < cell.Count(); ++i)
        if (cell.GetDataSet(i) == dataset && (!footer || cell.Funcs(i) != ffNone) &&
            platform::SameText(cell.GetDSFieldName(i), name))
          return true;
    }
  }
  return false;
}

void TBrelixTemplParser::Accumulate(TBrelixAccType acc_type) {
  for (const auto& info : band_infos_) info->Accumulate(acc_type);
}

void TBrelixTemplParser::ResetAccumulation(const TBrelixBand& band, const TBrelixBand* header_band) {
  BandInfoOf(band, header_band).ResetAccumulation();
}

bool TBrelixTemplParser::FindDetailForSumFields(std::string_view name, const platform::DataSet* dataset, int index,
                                                TBrelixAccType acc_type, TBrelixFieldFunc func,
                                                SumSource& result) const {
  // From the outermost pair inwards; only bands inside the asking band's level qualify.
  for (auto it = band_infos_.rbegin(); it != band_infos_.rend(); ++it) {
    TBrelixBandInfo& info = **it;
    const bool total = info.IsTotalBand() && info.AccTypes().Contains(acc_type);
    const bool data = info.IsDataBandOf(acc_type);
    // Only bands of inner pairs (a higher index) qualify: total bands with this accumulation type,
    // or data bands of it. An average can only come from a data band's values.
    if (info.Index() <= index || !(total || data) || (func == ffAvg && !data)) continue;
    for (int c = 0; c < info.CellParserCount(); ++c) {
      TBrelixCellParser& cell = info.CellParsers(c);
      // Only a cell holding the same field alone qualifies, so each of its outputs is exactly one
      // value to combine.
      if (!IsLoneField(cell) || cell.GetDataSet(0) != dataset || !platform::SameText(cell.GetDSFieldName(0), name))
        continue;
      // A plain field in a total band is not a total, so its outputs are no subtotals to combine.
      if (info.IsTotalBand() && cell.Funcs(0) == ffNone) continue;
      const TBrelixFieldFunc formula_func = CombineFuncs(cell.Funcs(0), func);
      if (formula_func == ffNone) continue;
      // Scanning from the outermost pair inwards, the nearest inner level wins: a summary sum
      // covers group footer sums rather than every detail row.
      result = {&info, &cell, formula_func};
      return true;
    }
  }
  return false;
}

void TBrelixTemplParser::AddFuncNames(const std::string& cell) {
  // The probe is cleared first so earlier content cannot disturb the read-back.
  const automation::Range probe = sheet_.GetRange(cell);
  probe.Clear();
  try {
    // Starts at ffSum, which skips the empty entry for ffNone, and then adds COUNT.
    std::vector<std::string> names(std::begin(kEnglishFuncNames) + ffSum, std::end(kEnglishFuncNames));
    names.emplace_back(kEnglishCountNumbers);
    for (const std::string& english : names) {
      probe.SetFormula("=" + english + "(A2)");
      // The spreadsheet stores the English formula and FormulaLocal reads it back in the user's
      // language.
      const std::string local = probe.FormulaLocal();
      const std::size_t open = local.find('(');
      // The native name is the text between "=" and "("; a read-back without one is not recorded,
      // and GetNativeFuncName then throws for that name.
      if (open != std::string::npos && open > 1) func_names_.emplace_back(english, local.substr(1, open - 1));
    }
  } catch (...) {
    // The probe is cleared on failure too; the original exception is rethrown.
    try {
      probe.Clear();
    } catch (...) {  // the first failure is the one to report
    }
    throw;
  }
  probe.Clear();
}

std::string TBrelixTemplParser::GetFuncName(TBrelixFieldFunc func) const {
  if (func == ffNone) return {};
  // The ordinal indexes kEnglishFuncNames; an ordinal past ffCnt asks for "", which was never
  // learned and throws.
  return GetNativeFuncName(func <= ffCnt ? kEnglishFuncNames[func] : "");
}

std::string TBrelixTemplParser::GetNativeFuncName(std::string_view english) const {
  // At most six pairs are learned (five totals and COUNT), so a linear search suffices.
  for (const auto& [name, native] : func_names_)
    if (name == english) return native;
  throw EBrelixError(BrelixFormat(BrelixConsts::MsgTPrsNoFunc, std::string(english)));
}

}  // namespace brelix
