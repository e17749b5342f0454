/*
 * Models the template wizard over one report component. It adds and deletes the report's bands and
 * keeps one structure entry per band, holding fields, aggregates and set-aside master fields.
 * Entries are matched to bands by ID, and dataset texts are resolved against the open modules.
 * Band changes go through BandsChanged, which re-matches entries, renumbers placeholder ranges,
 * recomputes the reserved field slots and then moves master fields aside or back. A backup taken
 * at construction lets Restore undo everything. Detail dataset texts live in a static map keyed by
 * module and report name, so they outlive each wizard instance.
 */
#include "design/BrelixWizardModel.h"

#include <algorithm>
#include <map>
#include <optional>

#include "design/BrelixRegister.h"
#include "platform/designer.h"
#include "platform/text.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixConsts.h"
#include "runtime/BrelixProc.h"

namespace brelix {

namespace {

namespace pf = brelix::platform;

// Whitespace-only text counts as blank, so a slot holding spaces is treated as unused by every
// check that calls this.
bool Blank(std::string_view text) { return pf::Trim(text).empty(); }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The detail dataset text last chosen per report, kept from one opening of the wizard to the next.
std::map<std::string, std::string>& TempDetails() {
  // Function-local static: created on first use and shared by every wizard instance in the
  // process.
  static std::map<std::string, std::string> texts;
  return texts;
}

// The dataset text of a field or aggregate expression: "#SUM(Items.Amount)" gives "Items",
// "#Form2.Orders.Amount" gives "Form2.Orders"; empty without one.
std::string DataSetPartOf(std::string_view expression) {
  // Drops the first character (the field sign); a blank expression gives an empty body and so an
  // empty result.
  std::string_view body = pf::Trim(expression).empty() ? std::string_view() : expression.substr(1);
  // For an aggregate only the text inside the parentheses is examined: "#SUM(Items.Amount)" leaves
  // "Items.Amount".
  if (const auto open = body.find('('); open != std::string_view::npos) {
    body = body.substr(open + 1);
    body = body.substr(0, body.find(')'));
  }
  // The last dot separates the field, so "Form2.Orders.Amount" keeps "Form2.Orders" as the dataset
  // part.
  const auto dot = body.rfind('.');
  return dot == std::string_view::npos ? std::string() : pf::Trim(body.substr(0, dot));
}

bool AllBlank(const TNotEmptyFieldArray& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return Blank(f); });
}

}  // namespace

// ---- Free routines -----------------------------------------------------------------------------------

std::string FieldPartOf(std::string_view expression) {
  // Without a dot only the first character (the field sign) is dropped: "#Amount" gives "Amount".
  // With one dot the text after it is returned untrimmed.
  const auto dot = expression.find('.');
  if (dot == std::string_view::npos) return std::string(expression.substr(std::min<std::size_t>(1, expression.size())));
  std::string_view rest = expression.substr(dot + 1);
  // With two dots the text after the second one is the field: "#Form2.Orders.Category" gives
  // "Category", trimmed.
  if (const auto second = rest.find('.'); second != std::string_view::npos) return pf::Trim(rest.substr(second + 1));
  return std::string(rest);
}


// Each true flag adds its bit: Bold and Underline give 1 | 4 = 5.
TFontStyles GetFontStyle(const TBandFont& font) {
  return static_cast<TFontStyles>((font.Bold ? fsBold : 0) | (font.Italic ? fsItalic : 0) |
                                  (font.Underline ? fsUnderline : 0) | (font.StrikeOut ? fsStrikeOut : 0));
}

// The inverse of GetFontStyle: 5 sets Bold and Underline and clears Italic and StrikeOut.
void SetFontStyle(TBandFont& font, TFontStyles styles) {
  font.Bold = styles & fsBold;
  font.Italic = styles & fsItalic;
  font.Underline = styles & fsUnderline;
  font.StrikeOut = styles & fsStrikeOut;
}

// Blank slots are dropped, so positions in the result no longer match slot positions.
std::vector<std::string> TruncFields(const TNotEmptyFieldArray& fields) {
  std::vector<std::string> list;
  for (const std::string& f : fields)
    if (!Blank(f)) list.push_back(f);
  return list;
}

bool Is4Flag(TBrelixBandType type) { return type != brxbtTitle; }

bool Is4Aggregate(TBrelixBandType type) {
  return type == brxbtDetailFooter || type == brxbtGroupFooter || type == brxbtSummary;
}

bool Is4View(TBrelixBandType type) {
  return type == brxbtGroupHeader || type == brxbtMasterData || type == brxbtDetailHeader || type == brxbtDetailData;
}

// Detail header, data and footer take their dataset text from TempDetail rather than from the
// report's DataSet.
bool Not4Detail(TBrelixBandType type) {
  return type != brxbtDetailHeader && type != brxbtDetailData && type != brxbtDetailFooter;
}

bool CheckOnDefault(TBrelixBandType type) { return type == brxbtMasterData || type == brxbtDetailData; }

TBrelixBandType TextToBandType(std::string_view text) {
  // Order matters: the first word contained in the text wins, and a text containing none falls
  // back to Title.
  static constexpr std::pair<const char*, TBrelixBandType> kTests[] = {
      {"Title", brxbtTitle},           {"GroupHeader", brxbtGroupHeader},   {"Summary", brxbtSummary},
      {"MasterData", brxbtMasterData}, {"DetailHeader", brxbtDetailHeader}, {"DetailData", brxbtDetailData},
      {"DetailFooter", brxbtDetailFooter}, {"GroupFooter", brxbtGroupFooter}};
  for (const auto& [word, type] : kTests)
    if (Contains(text, word)) return type;
  return brxbtTitle;
}

std::string GetAggregateForReport(char field_sign, std::string_view function, std::string_view dataset_text,
                                  std::string_view field) {
  const std::string dataset = pf::Trim(dataset_text);
  // A blank dataset text gives the bare field: "Amount" rather than "Items.Amount".
  const std::string name = (dataset.empty() ? std::string() : dataset + ".") + pf::Trim(field);
  static constexpr std::pair<const char*, const char*> kWords[] = {
      {"Sum", "SUM("}, {"Avg", "AVG("}, {"Max", "MAX("}, {"Min", "MIN("}, {"Cnt", "COUNT("}};
  std::string result;
  if (Contains(function, "None")) result = name;
  // A later match overwrites an earlier one. With sign '#', "ffSum", "Items" and "Amount" give
  // "#SUM(Items.Amount)". When no word matches, the result stays empty and no sign is prepended.
  for (const auto& [value, word] : kWords)
    if (Contains(function, value)) result = word + name + ")";
  return result.empty() ? result : field_sign + result;
}

std::string GetAggFuncText(std::string_view aggregate) {
  const std::string text = pf::Trim(aggregate);
  if (text.empty()) return {};
  // The function word stands right after the field sign: a field whose name holds "SUM" stays a
  // plain field.
  const std::string_view body = std::string_view(text).substr(1);
  static constexpr std::pair<const char*, const char*> kWords[] = {
      {"SUM(", "ffSum"}, {"AVG(", "ffAvg"}, {"MAX(", "ffMax"}, {"MIN(", "ffMin"}, {"COUNT(", "ffCnt"}};
  // "#COUNT(Items.Id)" gives "ffCnt"; "#Items.SUMMARY" starts with none of the words and gives
  // "ffNone".
  for (const auto& [word, value] : kWords)
    if (body.starts_with(word)) return value;
  return "ffNone";
}

std::string ShowAsAgg(std::string_view field, std::string_view function) {
  // The name is cut at its first '(' and trimmed. "ffSum" yields substr(2, 3) = "Sum", shown as
  // "Amount (SUM)"; "ffCnt" gives "(CNT)".
  const std::string name = pf::Trim(field.substr(0, field.find('(')));
  const std::string f = pf::Trim(function);
  if (f.empty() || f == "ffNone" || f.size() < 3) return name;
  return name + " (" + pf::UpperCase(f.substr(2, 3)) + ")";
}

// ---- The wizard ------------------------------------------------------------------------------------------

TBrelixWizard::TBrelixWizard(TBrelix& report) : report_(&report), global_report_name_(report.Name()) {
  // The backup is taken before any structure work; entries are built for at most
  // BrelixWizardMaxBands bands, and later bands get none.
  FillRedo();
  for (int i = 0; i < std::min(BandCount(), BrelixWizardMaxBands); ++i) AddToBandsStructure(i);
}

TBrelixWizard::~TBrelixWizard() = default;

// at() throws std::out_of_range for a band outside 0 to 20, while Band goes straight to the
// collection.
TBrelixBandContent& TBrelixWizard::Entry(int band) { return structure_.at(static_cast<std::size_t>(band)); }

TBrelixBand& TBrelixWizard::Band(int band) const { return report_->Bands().Items(band); }

int TBrelixWizard::BandCount() const { return report_->Bands().Count(); }

std::vector<std::string> TBrelixWizard::BandNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < BandCount(); ++i) names.push_back(Band(i).DisplayName());
  return names;
}

void TBrelixWizard::Modified() const {
  // When no designer is found for the report's root, nothing is marked.
  if (pf::Designer* designer = pf::FindDesigner(report_->Root())) designer->Modified();
}

// ---- Adding and deleting bands --------------------------------------------------------------------------------

bool TBrelixWizard::AllowAdd(std::string_view text) const {
  // Group bands may repeat, so they skip the display-name check below.
  if (Contains(text, "GroupHeader") || Contains(text, "GroupFooter")) return true;
  for (const std::string& name : BandNames()) {
    // The display name without its last character: "Title" gives "Titl", so "brxbtTitle" holds it.
    const std::string_view stem = std::string_view(name).substr(0, name.empty() ? 0 : name.size() - 1);
    if (!stem.empty() && Contains(text, stem)) return false;
  }
  return true;
}

int TBrelixWizard::NewBand(std::string_view word) {
  // "Title" becomes "brxbtTitle", the text both AllowAdd and TextToBandType examine.
  const std::string text = "brxbt" + std::string(word);
  if (!AllowAdd(text)) return -1;
  // Checked after AllowAdd, so a refused type returns -1 even when the report is full.
  if (BandCount() >= BrelixWizardMaxBands)
    throw EBrelixError(BrelixFormat(BrelixConsts::MsgWizMaxBands, BrelixWizardMaxBands));
  // The collection decides where the band lands. ShiftStructure opens that slot,
  // AddToBandsStructure fills it, and BandsChanged then re-matches all entries by ID.
  const int index = report_->Bands().AddBand(TextToBandType(text)).Index();
  ShiftStructure(index);
  AddToBandsStructure(index);
  BandsChanged();
  return index;
}

void TBrelixWizard::DeleteBand(int band) {
  if (band < 0 || band >= BandCount()) return;
  // The band leaves the designer's selection (and the inspector) before it is freed.
  if (pf::Designer* designer = pf::FindDesigner(report_->Root())) designer->SetSelection({report_});
  report_->Bands().Delete(band);
  // The collection shrinks first, then the entries after the band move up one slot before the ID
  // re-match.
  DeleteFromBandsStructure(band);
  BandsChanged();
}

void TBrelixWizard::BandsChanged() {
  // Entries are re-matched first so the later steps read slots aligned with current band indexes.
  // CheckOutReserved must run before CheckGroupField, which reads reserved_.
  ReorganizationStructure();
  RearRange();
  CheckOutReserved();
  CheckGroupField();
  Modified();
}

void TBrelixWizard::ShiftStructure(int band) {
  // Copies from the end downward so each slot is read before it is overwritten. The last slot's
  // entry is lost, and slot `band` keeps a copy until AddToBandsStructure replaces it.
  for (int j = BrelixWizardMaxBands - 1; j > band; --j) structure_[j] = structure_[j - 1];
}

void TBrelixWizard::AddToBandsStructure(int band) {
  TBrelixBandContent& entry = Entry(band);
  // Starts from defaults: white background, the default font and all slots empty.
  entry = TBrelixBandContent{};
  entry.BandName = Band(band).DisplayName();
  entry.BandID = Band(band).ID();
  // A group header that already has a FieldName gets the matching slot prefilled.
  FindGroupField(band);
}

void TBrelixWizard::DeleteFromBandsStructure(int band) {
  // Copies upward; the last slot keeps a duplicate of its old entry, which ReorganizationStructure
  // discards when no band has its ID.
  for (int a = band; a < BrelixWizardMaxBands - 1; ++a) structure_[a] = structure_[a + 1];
}

void TBrelixWizard::ReorganizationStructure() {
  TBrelixBandArray fresh;
  for (int n = 0; n < std::min(BandCount(), BrelixWizardMaxBands); ++n) {
    const TBrelixBand& band = Band(n);
    // Matching by ID keeps an entry with its band across moves and renames. A band without a match
    // gets a default entry, and entries whose band is gone are not carried into the fresh array.
    const auto old = std::find_if(structure_.begin(), structure_.end(),
                                  [&](const TBrelixBandContent& e) { return e.BandID == band.ID(); });
    if (old != structure_.end()) fresh[n] = *old;
    fresh[n].BandName = band.DisplayName();
    fresh[n].BandID = band.ID();
  }
  structure_ = std::move(fresh);
}

void TBrelixWizard::RearRange() {
  for (int i = 0; i < BandCount(); ++i) {
    // Band 0 becomes "A1:B1", band 2 becomes "A3:B3".
    const std::string row = std::to_string(i + 1);
    Band(i).SetRange("A" + row + ":B" + row);
  }
}

// ---- Datasets ------------------------------------------------------------------------------------------------

std::string TBrelixWizard::QualifiedName(const pf::DataSet& dataset) const {
  const pf::Component* owner = dataset.Owner();
  const pf::Component* report_owner = report_->Owner();
  // A dataset owned by another module gets its owner's name: "Form2.Orders". A missing owner, or a
  // case-insensitively equal one, gives the bare name.
  if (owner && report_owner && !pf::SameText(owner->Name(), report_owner->Name()))
    return owner->Name() + "." + dataset.Name();
  return dataset.Name();
}

std::vector<std::string> TBrelixWizard::GetAllDataSets() const {
  std::vector<std::string> names;
  // Only the direct components of each open module's root are scanned.
  for (pf::Designer* designer : pf::OpenModules()) {
    const pf::Component& root = designer->Root();
    for (std::size_t i = 0; i < root.ComponentCount(); ++i)
      if (auto* dataset = dynamic_cast<const pf::DataSet*>(&root.Components(i))) names.push_back(QualifiedName(*dataset));
  }
  return names;
}

pf::DataSet* TBrelixWizard::GetDataSet(std::string_view text) const {
  const std::string trimmed = pf::Trim(text);
  if (trimmed.empty()) return nullptr;
  // Splits at the first dot: "Form2.Orders" gives module "Form2" and name "Orders".
  const auto dot = trimmed.find('.');
  const std::string module = dot == std::string::npos ? std::string() : pf::Trim(trimmed.substr(0, dot));
  const std::string name = dot == std::string::npos ? trimmed : pf::Trim(trimmed.substr(dot + 1));
  auto find_in = [&](const pf::Component& root) {
    return dynamic_cast<pf::DataSet*>(root.FindComponent(name));
  };
  // An unqualified name is looked up in the report's own module first, then in each open module in
  // turn. A qualified name is looked up only in modules whose root name matches
  // case-insensitively.
  if (module.empty()) {
    if (pf::DataSet* own = find_in(report_->Root())) return own;
  }
  for (pf::Designer* designer : pf::OpenModules()) {
    const pf::Component& root = designer->Root();
    if (!module.empty() && !pf::SameText(root.Name(), module)) continue;
    if (pf::DataSet* found = find_in(root)) return found;
  }
  return nullptr;
}

std::vector<pf::DataSet::Column> TBrelixWizard::FieldsOf(pf::DataSet& dataset) const {
  // The scope object lives until return or throw, and only when the dataset's module has a
  // designer.
  std::optional<TProjectFolderScope> folder;
  if (pf::Designer* designer = pf::FindDesigner(dataset.Root())) folder.emplace(*designer);
  const bool was_active = dataset.Active();
  // The dataset's open state is put back on both paths; on failure it is closed before the
  // exception is rethrown.
  if (!was_active) dataset.Open();
  std::vector<pf::DataSet::Column> fields;
  try {
    for (std::size_t i = 0; i < dataset.FieldCount(); ++i)
      fields.push_back({dataset.Fields(i).FieldName(), dataset.Fields(i).DataType()});
  } catch (...) {
    if (!was_active) dataset.Close();
    throw;
  }
  if (!was_active) dataset.Close();
  return fields;
}

std::vector<pf::DataSet::Column> TBrelixWizard::DataSetFields(std::string_view text) const {
  pf::DataSet* dataset = GetDataSet(text);
  return dataset ? FieldsOf(*dataset) : std::vector<pf::DataSet::Column>{};
}

// The module root's name, a dot and the report's name, so same-named reports in different modules
// keep separate texts.
std::string TBrelixWizard::TempDetailKey() const { return report_->Root().Name() + "." + report_->Name(); }

std::string TBrelixWizard::TempDetail() const {
  const auto found = TempDetails().find(TempDetailKey());
  return found == TempDetails().end() ? std::string() : found->second;
}

void TBrelixWizard::ApplyDataSet(int band, const std::string& text) {
  const TBrelixBandType type = BandType(band);
  if (!Not4Detail(type)) {
    // For detail bands only the remembered text changes; the report itself is untouched.
    TempDetails()[TempDetailKey()] = text;
    return;
  }
  // A group footer or the summary may total the fields of any dataset (the detail's, most
  // often): its choice is kept in its own aggregates, the report's dataset stays.
  if (Is4Aggregate(type)) return;
  pf::DataSet* dataset = GetDataSet(text);
  // When the resolved dataset is already the report's (including both null), nothing is set and
  // Modified is not called.
  if (dataset == report_->DataSet()) return;
  report_->SetDataSet(dataset);
  Modified();
}

std::string TBrelixWizard::DataSetText(int band) const {
  const TBrelixBandType type = BandType(band);
  if (!Not4Detail(type)) return TempDetail();
  // The bound check keeps the direct structure_ index in range.
  if (Is4Aggregate(type) && band < BrelixWizardMaxBands) {
    const TBrelixBandContent& entry = structure_[static_cast<std::size_t>(band)];
    // Aggregates are searched before Fields, and the first expression with a dataset part wins:
    // "#SUM(Items.Amount)" gives "Items".
    for (const TNotEmptyFieldArray* slots : {&entry.Aggregates, &entry.Fields})
      for (const std::string& expression : TruncFields(*slots))
        if (std::string dataset = DataSetPartOf(expression); !dataset.empty()) return dataset;
  }
  return report_->DataSet() ? QualifiedName(*report_->DataSet()) : std::string();
}

// ---- Fields and aggregates -----------------------------------------------------------------------------------

std::string TBrelixWizard::FieldExpression(std::string_view dataset_text, std::string_view field) const {
  // Sign '#', " Orders " and "Amount" give "#Orders.Amount"; only the dataset text is trimmed.
  return report_->FieldSign() + pf::Trim(dataset_text) + "." + std::string(field);
}

void TBrelixWizard::DefaultFieldsFill(int band, std::string_view dataset_text, const std::vector<std::string>& fields) {
  TBrelixBandContent& entry = Entry(band);
  // A band with any filled slot keeps its fields, so choosing its dataset again does not overwrite
  // earlier choices.
  if (!AllBlank(entry.Fields)) return;
  const bool checked = CheckOnDefault(BandType(band));
  for (std::size_t k = 0; k < std::min<std::size_t>(fields.size(), BrelixWizardMaxFields); ++k) {
    // Slots follow the dataset's field order, and fields past position 50 are ignored. For types
    // not checked by default the slots stay empty, and aggregates at these positions are cleared
    // either way.
    entry.Fields[k] = checked ? FieldExpression(dataset_text, fields[k]) : std::string();
    entry.Aggregates[k].clear();
  }
  CheckOutReserved();
  CheckGroupField();
}

void TBrelixWizard::EditBandsStructureFields(int band, std::string_view dataset_text,
                                             const std::vector<TWizardField>& fields) {
  // Title bands take no fields.
  if (!Is4Flag(BandType(band))) return;
  TBrelixBandContent& entry = Entry(band);
  // Slots beyond fields.size() keep their previous content.
  for (std::size_t k = 0; k < std::min<std::size_t>(fields.size(), BrelixWizardMaxFields); ++k)
    entry.Fields[k] = fields[k].Checked ? FieldExpression(dataset_text, fields[k].Name) : std::string();
  UncheckGroupField(band);
}

void TBrelixWizard::EditBandsStructureAgg(int band, int k, const TWizardField& field, std::string_view function,
                                          std::string_view dataset_text) {
  // An out-of-range k or a non-aggregate band is ignored.
  if (k < 0 || k >= BrelixWizardMaxFields || !Is4Aggregate(BandType(band))) return;
  Entry(band).Aggregates[k] =
      field.Checked ? GetAggregateForReport(report_->FieldSign(), function, dataset_text, field.Name) : std::string();
}

std::string TBrelixWizard::ProposedAggFunc(int band, int k, bool text_field) const {
  // Both at() calls throw for a band outside 0 to 20 or a k outside 0 to 50.
  const std::string& stored = structure_.at(static_cast<std::size_t>(band)).Aggregates.at(static_cast<std::size_t>(k));
  if (!stored.empty()) return GetAggFuncText(stored);
  return text_field ? "ffCnt" : "ffSum";
}

// ---- Group fields ----------------------------------------------------------------------------------------------

void TBrelixWizard::FindGroupField(int band) {
  auto* header = dynamic_cast<TBrelixGroupHeaderBand*>(&Band(band));
  pf::DataSet* dataset = report_->DataSet();
  // Only a group header with a non-blank FieldName and a report dataset is looked at. A read
  // failure leaves the field list empty.
  if (header && !Blank(header->FieldName()) && dataset) {
    std::vector<pf::DataSet::Column> fields;
    try {
      fields = FieldsOf(*dataset);
    } catch (const std::exception&) {
      // A dataset that cannot be read now has no fields to find; choosing it again says why.
    }
    // The slot is the field's position in the dataset; matching ignores case, so FieldName
    // "category" fills the slot of "Category".
    for (std::size_t k = 0; k < std::min<std::size_t>(fields.size(), BrelixWizardMaxFields); ++k)
      if (pf::SameText(fields[k].name, pf::Trim(header->FieldName())))
        Entry(band).Fields[k] = FieldExpression(QualifiedName(*dataset), fields[k].name);
  }
  // Runs for every added band, so reserved slots and master fields are refreshed even when nothing
  // was filled.
  CheckOutReserved();
  CheckGroupField();
}

void TBrelixWizard::SetGroupHeaderField(int band) {
  auto* header = dynamic_cast<TBrelixGroupHeaderBand*>(&Band(band));
  if (!header) return;
  const std::vector<std::string> list = TruncFields(Entry(band).Fields);
  if (list.empty()) return;
  // With entries "#O.A" and "#O.B" and FieldName "B", the header gets "B"; with a blank FieldName
  // it gets "A".
  const std::string name = FieldPartOf(list[static_cast<std::size_t>(GetGroupHeaderIndex(list, band))]);
  // Header n is paired with the group footer of the same number; without one the header keeps
  // the footer it has.
  TBrelixGroupFooterBand* footer = nullptr;
  // The last matching footer in collection order is the one taken.
  for (int i = 0; i < BandCount(); ++i)
    if (auto* f = dynamic_cast<TBrelixGroupFooterBand*>(&Band(i)); f && f->GroupID() == header->GroupID()) footer = f;
  // Computed before the setters, so it compares against the state before this call.
  const bool changed = header->FieldName() != name || (footer && header->Footer() != footer);
  header->SetFieldName(name);
  if (footer && header->Footer() != footer) {
    header->SetFooter(footer);  // re-sorts the footers
    // Reassigning the footer can reorder the bands, so the entries are re-matched by ID.
    ReorganizationStructure();
  }
  if (changed) Modified();
}

int TBrelixWizard::GetGroupHeaderIndex(const std::vector<std::string>& list, int band) const {
  const auto* header = dynamic_cast<const TBrelixGroupHeaderBand*>(&Band(band));
  if (!header || Blank(header->FieldName())) return 0;
  int found = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (pf::SameText(FieldPartOf(list[i]), pf::Trim(header->FieldName()))) found = static_cast<int>(i);
  return found;
}

bool TBrelixWizard::IsGroupField(int band, std::string_view field) const {
  const auto* header = dynamic_cast<const TBrelixGroupHeaderBand*>(&Band(band));
  // The field is compared as given, without trimming.
  return header && !Blank(header->FieldName()) && pf::SameText(pf::Trim(header->FieldName()), field);
}

void TBrelixWizard::CheckOutReserved() {
  // A slot is reserved when any group header has a non-blank expression at that position.
  reserved_.fill(false);
  for (int b = 0; b < std::min(BandCount(), BrelixWizardMaxBands); ++b) {
    if (BandType(b) != brxbtGroupHeader) continue;
    for (int s = 0; s < BrelixWizardMaxFields; ++s)
      if (!Blank(structure_[b].Fields[s])) reserved_[s] = true;
  }
}

void TBrelixWizard::CheckGroupField() {
  // A master field that a group header shows is set aside; it comes back once no header shows
  // it, also when the last header is gone.
  for (int m = 0; m < std::min(BandCount(), BrelixWizardMaxBands); ++m) {
    if (BandType(m) != brxbtMasterData) continue;
    TBrelixBandContent& master = structure_[m];
    for (int s = 0; s < BrelixWizardMaxFields; ++s) {
      if (!Blank(master.Fields[s]) && reserved_[s]) {
        // After the move the source is cleared explicitly, because a moved-from string is not
        // guaranteed to be empty.
        master.SavedFields[s] = std::move(master.Fields[s]);
        master.Fields[s].clear();
      } else if (Blank(master.Fields[s]) && !reserved_[s] && !Blank(master.SavedFields[s])) {
        master.Fields[s] = std::move(master.SavedFields[s]);
        master.SavedFields[s].clear();
      }
    }
  }
}

void TBrelixWizard::UncheckGroupField(int band) {
  auto* header = dynamic_cast<TBrelixGroupHeaderBand*>(&Band(band));
  // Nothing happens while any field is checked or FieldName is already empty, which avoids a
  // needless Modified.
  if (!header || !AllBlank(Entry(band).Fields) || header->FieldName().empty()) return;
  header->SetFieldName({});
  Modified();
}

// ---- Backup and Cancel -------------------------------------------------------------------------------------------

void TBrelixWizard::FillRedo() {
  // A standalone report object whose Bands are assigned from the report's and whose DataSet,
  // Template and TemplSheet are taken from it.
  redo_ = std::make_unique<TBrelix>();
  redo_->Bands().Assign(report_->Bands());
  redo_->SetDataSet(report_->DataSet());
  redo_->SetTemplate(report_->Template());
  redo_->SetTemplSheet(report_->TemplSheet());
}

bool TBrelixWizard::WasChanged() const {
  const TBrelixBands& now = report_->Bands();
  const TBrelixBands& then = redo_->Bands();
  // A different band count means changed; otherwise bands are compared pairwise by position,
  // display name and IsEqual.
  if (now.Count() != then.Count()) return true;
  for (int i = 0; i < now.Count(); ++i)
    if (now.Items(i).DisplayName() != then.Items(i).DisplayName() || !now.Items(i).IsEqual(then.Items(i))) return true;
  // DataSet is compared by pointer, so another dataset object with the same name counts as a
  // change.
  return report_->DataSet() != redo_->DataSet() || report_->Template() != redo_->Template() ||
         report_->TemplSheet() != redo_->TemplSheet();
}

void TBrelixWizard::Restore() {
  // As in DeleteBand, the selection moves to the report before its bands are replaced.
  if (pf::Designer* designer = pf::FindDesigner(report_->Root())) designer->SetSelection({report_});
  // Only the report is given back; structure_ and reserved_ are left as they are.
  report_->AssignTo(*redo_);
  Modified();
}

}  // namespace brelix
