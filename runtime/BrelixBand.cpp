/*
 * Holds the bands of a report template and the collection that owns them. Each band has a type and
 * a range text. Group header and footer bands also carry a group number, and a header may link to
 * one footer. The collection orders its items by type, with footers also ordered by their headers'
 * group numbers, gives each new band an id and tells the designer about every insert and removal.
 * It writes its bands to the form file as three counts and an "Items" collection, reads them back,
 * and pairs bands for output in LoadBandsInfo. Linking or unlinking a footer re-sorts the list, so
 * code that walks the list while changing links first collects its targets.
 */
#include "runtime/BrelixBand.h"

#include <algorithm>

#include "platform/dataset.h"
#include "platform/design_host.h"
#include "platform/filer.h"
#include "platform/text.h"
#include "runtime/Brelix.h"
#include "runtime/BrelixConsts.h"
#include "runtime/BrelixProc.h"

namespace brelix {

using namespace platform;

namespace {

// Entry i is the name of type value i, so this order must follow the values of TBrelixBandType.
const char* const kBandTypeNames[BrelixBandTypeCount] = {
    "Title", "GroupHeader", "MasterData", "DetailHeader", "DetailData", "DetailFooter", "GroupFooter", "Summary"};

// Three-way sign of a minus b: Sign(3, 5) is -1, Sign(5, 5) is 0.
int Sign(int a, int b) { return a > b ? 1 : (a < b ? -1 : 0); }

//! The display name cut before its " - GH" suffix.
std::string WithoutHeaderSuffix(const std::string& name) {
  // A footer named "GroupFooter2 - GH1, 3" gives "GroupFooter2"; a name without the suffix comes
  // back whole.
  std::size_t at = name.find(" - GH");
  return at == std::string::npos ? name : name.substr(0, at);
}

}  // namespace

const char* BrelixBandTypeName(TBrelixBandType type) {
  // A value at or past BrelixBandTypeCount gives the empty text rather than reading past the
  // table.
  return static_cast<int>(type) < BrelixBandTypeCount ? kBandTypeNames[type] : "";
}

// ---------------------------------------------------------------------------------------------
// TBrelixBand

const ClassInfo& TBrelixBand::StaticClass() {
  // Built once on first call; Range is the only property registered here, so it is what the form
  // writer and reader see for a plain band.
  static const ClassInfo info = [] {
    ClassInfo c("TBrelixBand", &Persistent::StaticClass());
    PropertyList<TBrelixBand>(c).String("Range", &TBrelixBand::Range, &TBrelixBand::SetRange);
    return c;
  }();
  return info;
}

// A null collection leaves the band detached: Index gives -1 and GetNamePath gives the class name.
TBrelixBand::TBrelixBand(TBrelixBands* bands, TBrelixBandType band_type) : bands_(bands), band_type_(band_type) {}

// Found by a linear scan for this very object, so the cost grows with the collection's size.
int TBrelixBand::Index() const {
  if (!bands_) return -1;
  for (int i = 0; i < bands_->Count(); ++i)
    if (&bands_->Items(i) == this) return i;
  return -1;
}

// A range holding only blanks counts as blank, and all four Range* getters then give 0.
bool TBrelixBand::range_blank() const { return Trim(range_).empty(); }

// Top and left come from the range's first cell, bottom and right from its last cell.
int TBrelixBand::RangeTop() const { return range_blank() ? 0 : BrelixGetRangeRow(BrelixGetRangeFirst(range_)); }
int TBrelixBand::RangeBottom() const { return range_blank() ? 0 : BrelixGetRangeRow(BrelixGetRangeLast(range_)); }
int TBrelixBand::RangeLeft() const { return range_blank() ? 0 : BrelixGetRangeColumn(BrelixGetRangeFirst(range_)); }
int TBrelixBand::RangeRight() const { return range_blank() ? 0 : BrelixGetRangeColumn(BrelixGetRangeLast(range_)); }

// A plain band is named by its type alone, such as "Title"; group bands append their number.
std::string TBrelixBand::GetDisplayName() const { return BrelixBandTypeName(band_type_); }

// Only the type decides, so two bands of one type compare equal; InsertItem and RearrangeItem rely
// on this order.
int TBrelixBand::Compare(const TBrelixBand& other) const { return Sign(band_type_, other.band_type_); }

bool TBrelixBand::IsEqual(const TBrelixBand& other) const {
  // The range text is compared exactly, so a change of case or blanks makes DiffersFrom write the
  // bands.
  return band_type_ == other.band_type_ && range_ == other.range_;
}

Persistent* TBrelixBand::GetOwner() const { return bands_; }

std::string TBrelixBand::GetNamePath() const {
  if (!bands_) return ClassName();
  return bands_->GetNamePath() + "." + GetDisplayName();
}

// ---------------------------------------------------------------------------------------------
// TBrelixGroupBand

const ClassInfo& TBrelixGroupBand::StaticClass() {
  static const ClassInfo info("TBrelixGroupBand", &TBrelixBand::StaticClass());
  return info;
}

// The band is not yet in the list here, so it takes one more than the largest number among the
// bands of its type already there: numbers 1 and 3 give 4.
TBrelixGroupBand::TBrelixGroupBand(TBrelixBands* bands, TBrelixBandType band_type) : TBrelixBand(bands, band_type) {
  group_id_ = GetNextGroupId();
}

int TBrelixGroupBand::GetNextGroupId() const {
  // The band's own number is the floor, so the result is always above it.
  int largest = group_id_;
  if (TBrelixBands* bands = Bands())
    for (int i = 0; i < bands->Count(); ++i) {
      const auto* band = dynamic_cast<const TBrelixGroupBand*>(&bands->Items(i));
      if (band && band->BandType() == BandType()) largest = std::max(largest, band->group_id_);
    }
  return largest + 1;
}

std::string TBrelixGroupBand::GetDisplayName() const {
  // For example "GroupHeader12"; the type name has eleven characters, which the footer's display
  // name relies on.
  return TBrelixBand::GetDisplayName() + std::to_string(group_id_);
}

int TBrelixGroupBand::Compare(const TBrelixBand& other) const {
  // Same type: ordered by group number; a band that is no group band then compares equal.
  int result = TBrelixBand::Compare(other);
  if (result != 0) return result;
  const auto* group = dynamic_cast<const TBrelixGroupBand*>(&other);
  return group ? Sign(group_id_, group->group_id_) : 0;
}

bool TBrelixGroupBand::IsEqual(const TBrelixBand& other) const {
  const auto* group = dynamic_cast<const TBrelixGroupBand*>(&other);
  // Besides type and range, the other band must also be a group band with the same number.
  return TBrelixBand::IsEqual(other) && group && group->group_id_ == group_id_;
}

// ---------------------------------------------------------------------------------------------
// TBrelixGroupHeaderBand

const ClassInfo& TBrelixGroupHeaderBand::StaticClass() {
  static const ClassInfo info = [] {
    ClassInfo c("TBrelixGroupHeaderBand", &TBrelixGroupBand::StaticClass());
    PropertyList<TBrelixGroupHeaderBand> p(c);
    // FooterBand is stored as the footer's name and turned back into a link by SetFooterBand;
    // CaseInsensitiveCompare defaults to true.
    p.Boolean("CaseInsensitiveCompare", &TBrelixGroupHeaderBand::CaseInsensitiveCompare,
              &TBrelixGroupHeaderBand::SetCaseInsensitiveCompare)
        .Default(true);
    p.String("FieldName", &TBrelixGroupHeaderBand::FieldName, &TBrelixGroupHeaderBand::SetFieldName);
    p.String("FooterBand", &TBrelixGroupHeaderBand::GetFooterBand, &TBrelixGroupHeaderBand::SetFooterBand);
    p.Event("OnCalcExpression", &TBrelixGroupHeaderBand::OnCalcExpression);
    return c;
  }();
  return info;
}

TBrelixGroupHeaderBand::TBrelixGroupHeaderBand(TBrelixBands* bands) : TBrelixGroupBand(bands, brxbtGroupHeader) {}

void TBrelixGroupHeaderBand::FooterError(const TBrelixBands* bands) const {
  // Without a report the refusal is silent; at design time it is a message box, otherwise an
  // EBrelixError.
  TBrelix* report = bands ? bands->Report() : nullptr;
  if (!report) return;
  if (IsDesigning(*report))
    ShowMessageBox(BrelixConsts::MsgBnd, MessageBoxKind::Error);
  else
    throw EBrelixError(BrelixConsts::MsgBnd);
}

void TBrelixGroupHeaderBand::SetFooter(TBrelixGroupFooterBand* footer) {
  // Refused when this header is detached or the footer belongs to another collection; a null
  // footer only unlinks.
  if (!Bands() || (footer && footer->Bands() != Bands())) {
    FooterError(Bands() ? Bands() : (footer ? footer->Bands() : nullptr));
    return;
  }
  // Both the old and the new footer are re-sorted, because a footer's place depends on the group
  // number of its last linked header.
  TBrelixGroupFooterBand* old = footer_;
  footer_ = footer;
  if (old) Bands()->RearrangeItem(*old);
  if (footer_) Bands()->RearrangeItem(*footer_);
}

std::string TBrelixGroupHeaderBand::GetFooterBand() const {
  // The footer's own name without its list of headers, so that it reads back through
  // SetFooterBand.
  return footer_ ? WithoutHeaderSuffix(footer_->GetDisplayName()) : std::string();
}

void TBrelixGroupHeaderBand::SetFooterBand(const std::string& name) {
  std::string wanted = Trim(name);
  // A blank name unlinks; a detached header ignores any other name.
  if (wanted.empty()) {
    SetFooter(nullptr);
    return;
  }
  TBrelixBands* bands = Bands();
  if (!bands) return;
  for (int i = 0; i < bands->Count(); ++i) {
    auto* footer = dynamic_cast<TBrelixGroupFooterBand*>(&bands->Items(i));
    // The first footer whose name matches under SameText wins.
    if (footer && SameText(WithoutHeaderSuffix(footer->GetDisplayName()), wanted)) {
      SetFooter(footer);
      return;
    }
  }
  // A name that matches no footer is refused also when no report holds the collection.
  TBrelix* report = bands->Report();
  if (report && IsDesigning(*report))
    ShowMessageBox(BrelixConsts::MsgBnd, MessageBoxKind::Error);
  else
    throw EBrelixError(BrelixConsts::MsgBnd);
}

std::string TBrelixGroupHeaderBand::CalcGroupExpr() {
  // With a field name set, the group value is that field's current text in the report's dataset.
  // Without a report or dataset it throws MsgBrelix7 with an empty table name.
  if (!Trim(field_name_).empty()) {
    TBrelix* report = Bands() ? Bands()->Report() : nullptr;
    DataSet* dataset = report ? report->DataSet() : nullptr;
    if (!dataset) throw EBrelixError(BrelixFormat(BrelixConsts::MsgBrelix7, field_name_, ""));
    return dataset->FieldByName(field_name_).AsString();
  }
  std::string value;
  // Otherwise the handler fills the value; with no handler the group value is empty.
  if (OnCalcExpression) OnCalcExpression(*this, value);
  return value;
}

bool TBrelixGroupHeaderBand::IsEqual(const TBrelixBand& other) const {
  const auto* header = dynamic_cast<const TBrelixGroupHeaderBand*>(&other);
  if (!header || !TBrelixGroupBand::IsEqual(other)) return false;
  // Footers of two collections are the same when they sit at the same place.
  auto footer_index = [](const TBrelixGroupFooterBand* f) { return f ? f->Index() : -1; };
  // Within one collection the footer objects must be the same; across collections their positions
  // are compared, with -1 for no footer.
  bool same_footer = Bands() == header->Bands() ? footer_ == header->footer_
                                                : footer_index(footer_) == footer_index(header->footer_);
  return same_footer && field_name_ == header->field_name_ && OnCalcExpression.SameMethod(header->OnCalcExpression);
}

// ---------------------------------------------------------------------------------------------
// TBrelixGroupFooterBand

const ClassInfo& TBrelixGroupFooterBand::StaticClass() {
  static const ClassInfo info("TBrelixGroupFooterBand", &TBrelixGroupBand::StaticClass());
  return info;
}

TBrelixGroupFooterBand::TBrelixGroupFooterBand(TBrelixBands* bands) : TBrelixGroupBand(bands, brxbtGroupFooter) {}

// Scans from the end, so with several linked headers the one latest in the list is returned; null
// when none links here or the footer is detached.
TBrelixGroupHeaderBand* TBrelixGroupFooterBand::GetLastHeaderBand() const {
  TBrelixBands* bands = Bands();
  if (!bands) return nullptr;
  for (int i = bands->Count() - 1; i >= 0; --i) {
    auto* header = dynamic_cast<TBrelixGroupHeaderBand*>(&bands->Items(i));
    if (header && header->Footer() == this) return header;
  }
  return nullptr;
}

std::string TBrelixGroupFooterBand::GetDisplayName() const {
  std::string name = TBrelixGroupBand::GetDisplayName();
  TBrelixBands* bands = Bands();
  if (!bands) return name;
  std::string headers;
  for (int i = 0; i < bands->Count(); ++i) {
    auto* header = dynamic_cast<TBrelixGroupHeaderBand*>(&bands->Items(i));
    if (!header || header->Footer() != this) continue;
    // The header's number: its display name from the 12th character, at most three characters.
    std::string header_name = header->GetDisplayName();
    // Footer 2 linked from headers 1 and 3 yields "GroupFooter2 - GH1, 3", with headers in list
    // order.
    std::string number = header_name.size() > 11 ? header_name.substr(11, 3) : std::string();
    if (!headers.empty()) headers += ", ";
    headers += number;
  }
  if (!headers.empty()) name += " - GH" + headers;
  return name;
}

// Footers of higher-numbered headers sort first. With footer A linked to header 1 and footer B to
// header 2, A.Compare(B) is 1, so A follows B. Linked footers precede unlinked ones, and the
// footer's own number breaks ties.
int TBrelixGroupFooterBand::Compare(const TBrelixBand& other) const {
  if (&other == this) return 0;
  int result = TBrelixBand::Compare(other);
  if (result != 0) return result;
  const auto* footer = dynamic_cast<const TBrelixGroupFooterBand*>(&other);
  if (!footer) return 0;
  const TBrelixGroupHeaderBand* header = GetLastHeaderBand();
  const TBrelixGroupHeaderBand* other_header = footer->GetLastHeaderBand();
  if (header && other_header) {
    if (other_header->GroupID() < header->GroupID()) return -1;
    if (other_header->GroupID() > header->GroupID()) return 1;
    return Sign(GroupID(), footer->GroupID());
  }
  if (other_header) return 1;
  if (header) return -1;
  return Sign(GroupID(), footer->GroupID());
}

// ---------------------------------------------------------------------------------------------
// TBrelixBands

const ClassInfo& TBrelixBands::StaticClass() {
  static const ClassInfo info("TBrelixBands", &Persistent::StaticClass());
  return info;
}

// The owner need not be a report; the designer hears of the collection on construction and
// destruction.
TBrelixBands::TBrelixBands(Component* owner) : owner_(owner) { NotifyDesigner(owner_, *this, true); }

TBrelixBands::~TBrelixBands() {
  // Bands are removed first so the designer hears of each band before the collection itself goes.
  Clear();
  NotifyDesigner(owner_, *this, false);
}

TBrelix* TBrelixBands::Report() const { return dynamic_cast<TBrelix*>(owner_); }

// Group types get their subclasses so the dynamic_casts elsewhere find them; the returned band is
// owned by the collection.
TBrelixBand& TBrelixBands::AddBand(TBrelixBandType band_type) {
  std::unique_ptr<TBrelixBand> band;
  if (band_type == brxbtGroupHeader)
    band = std::make_unique<TBrelixGroupHeaderBand>(this);
  else if (band_type == brxbtGroupFooter)
    band = std::make_unique<TBrelixGroupFooterBand>(this);
  else
    band = std::make_unique<TBrelixBand>(this, band_type);
  return InsertItem(std::move(band));
}

int TBrelixBands::GetBandCount(TBrelixBandType band_type) const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(),
                                        [&](const auto& b) { return b->BandType() == band_type; }));
}

TBrelixBand* TBrelixBands::GetNotEmptyBand(TBrelixBandType band_type) const {
  // The first band of the type in list order whose range is not blank; null when there is none.
  for (const auto& b : items_)
    if (b->BandType() == band_type && !b->range_blank()) return b.get();
  return nullptr;
}

TBrelixBand* TBrelixBands::FindItemID(int id) const {
  for (const auto& b : items_)
    if (b->ID() == id) return b.get();
  return nullptr;
}

int TBrelixBands::IndexOf(const TBrelixBand& band) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &band) return static_cast<int>(i);
  return -1;
}

TBrelixBand& TBrelixBands::InsertItem(std::unique_ptr<TBrelixBand> band) {
  // Placed before the first band of a greater type, which is after every band of its own type.
  // Adding a GroupHeader to Title, GroupHeader1, Summary puts it before Summary.
  auto at = std::find_if(items_.begin(), items_.end(),
                         [&](const auto& b) { return b->BandType() > band->BandType(); });
  TBrelixBand& inserted = **items_.insert(at, std::move(band));
  inserted.bands_ = this;
  // Ids rise for every insert and are never reused, as Clear leaves the counter alone.
  inserted.id_ = next_id_++;
  NotifyDesigner(owner_, inserted, true);
  return inserted;
}

std::unique_ptr<TBrelixBand> TBrelixBands::RemoveItem(TBrelixBand& band) {
  int index = IndexOf(band);
  // A band not in this list gives null and nothing changes.
  if (index < 0) return nullptr;
  // Links are cleared first so no header keeps pointing at a footer that is leaving.
  if (auto* footer = dynamic_cast<TBrelixGroupFooterBand*>(&band)) {
    UnlinkHeadersOf(*footer);
  } else if (auto* header = dynamic_cast<TBrelixGroupHeaderBand*>(&band)) {
    header->SetFooter(nullptr);
  }
  index = IndexOf(band);  // unlinking re-sorts footers
  std::unique_ptr<TBrelixBand> removed = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  // Ownership passes to the caller as a detached band.
  removed->bands_ = nullptr;
  NotifyDesigner(owner_, *removed, false);
  return removed;
}

void TBrelixBands::Deleting(TBrelixBand& band) {
  // Only footers need work here; RemoveItem unlinks again but then finds no header.
  if (auto* footer = dynamic_cast<TBrelixGroupFooterBand*>(&band)) UnlinkHeadersOf(*footer);
}

void TBrelixBands::UnlinkHeadersOf(TBrelixGroupFooterBand& footer) {
  // Collected first: unlinking re-sorts the list.
  std::vector<TBrelixGroupHeaderBand*> headers;
  for (const auto& b : items_)
    if (auto* header = dynamic_cast<TBrelixGroupHeaderBand*>(b.get()); header && header->Footer() == &footer)
      headers.push_back(header);
  for (TBrelixGroupHeaderBand* header : headers) header->SetFooter(nullptr);
}

void TBrelixBands::Delete(int index) {
  TBrelixBand& band = Items(index);
  Deleting(band);
  // The band is destroyed at once.
  RemoveItem(band).reset();
}

void TBrelixBands::Clear() {
  while (!items_.empty()) RemoveItem(*items_.back()).reset();
}

// Moves one band to the place its Compare gives, assuming the others are already in order. It
// looks in front for the first band it must precede, otherwise from the end for the last band it
// must follow. A band that compares equal to its neighbours stays where it is.
void TBrelixBands::RearrangeItem(TBrelixBand& band) {
  int i = IndexOf(band);
  if (i < 0) return;
  auto move_to = [&](int to) {
    std::unique_ptr<TBrelixBand> moving = std::move(items_[static_cast<std::size_t>(i)]);
    items_.erase(items_.begin() + i);
    // After the erase, inserting at index j puts the band right behind the band that sat at j.
    items_.insert(items_.begin() + to, std::move(moving));
  };
  for (int j = 0; j < i; ++j)
    if (band.Compare(*items_[static_cast<std::size_t>(j)]) < 0) return move_to(j);
  for (int j = Count() - 1; j > i; --j)
    if (band.Compare(*items_[static_cast<std::size_t>(j)]) > 0) return move_to(j);
}

void TBrelixBands::Assign(const Persistent& source) {
  const auto* other = dynamic_cast<const TBrelixBands*>(&source);
  // A source that is not a band collection goes to Persistent::Assign; assigning to itself does
  // nothing.
  if (!other) {
    Persistent::Assign(source);
    return;
  }
  if (other == this) return;
  Clear();
  // Bands first, then the footer links, which need every footer in place. Links go through the
  // copies in source order, as each SetFooter re-sorts this list.
  std::vector<std::pair<TBrelixGroupHeaderBand*, int>> links;
  std::vector<TBrelixBand*> copies;
  for (const auto& from : other->items_) {
    // Copies get fresh ids from AddBand, while their group numbers are copied below.
    TBrelixBand& to = AddBand(from->BandType());
    copies.push_back(&to);
    to.SetRange(from->Range());
    if (auto* group = dynamic_cast<TBrelixGroupBand*>(&to))
      group->SetGroupID(static_cast<const TBrelixGroupBand&>(*from).GroupID());
    if (auto* header = dynamic_cast<TBrelixGroupHeaderBand*>(&to)) {
      const auto& from_header = static_cast<const TBrelixGroupHeaderBand&>(*from);
      header->SetCaseInsensitiveCompare(from_header.CaseInsensitiveCompare());
      header->SetFieldName(from_header.FieldName());
      header->OnCalcExpression = from_header.OnCalcExpression;
      // The footer is recorded by its index in the source list; copies holds the copies in source
      // order, so that index finds the footer's copy.
      if (from_header.Footer()) links.emplace_back(header, from_header.Footer()->Index());
    }
  }
  for (auto [header, footer_index] : links)
    header->SetFooter(static_cast<TBrelixGroupFooterBand*>(copies[static_cast<std::size_t>(footer_index)]));
}

const std::string& TBrelixBands::GetPropName() const {
  // Looked up on first need among the owner's object properties whose value is this collection.
  // When none matches it stays empty and is searched again on the next call.
  if (prop_name_.empty() && owner_) {
    for (const PropertyInfo* p : owner_->Class().Properties()) {
      if (p->type != PropertyType::Object) continue;
      if (std::get<Persistent*>(p->get(*owner_)) == this) {
        prop_name_ = p->name;
        break;
      }
    }
  }
  return prop_name_;
}

Persistent* TBrelixBands::GetOwner() const { return owner_; }

std::string TBrelixBands::GetNamePath() const {
  // Gives "owner path.property name", falling back to the class name when either part is empty.
  if (owner_ && !owner_->GetNamePath().empty() && !GetPropName().empty())
    return owner_->GetNamePath() + "." + GetPropName();
  return ClassName();
}

// ---------------------------------------------------------------------------------------------
// Form-file format

bool TBrelixBands::DiffersFrom(const TBrelixBands* ancestor) const {
  // With no ancestor, any band differs. Otherwise count and pairwise IsEqual in list order decide,
  // so reordered but equal bands also differ.
  if (!ancestor) return !items_.empty();
  if (ancestor->Count() != Count()) return true;
  for (int i = 0; i < Count(); ++i)
    if (!Items(i).IsEqual(ancestor->Items(i))) return true;
  return false;
}

void TBrelixBands::DefineProperties(Filer& filer) {
  // Nothing is written when the bands match the ancestor's; header and footer counts are written
  // only when above zero.
  bool has_data = DiffersFrom(dynamic_cast<const TBrelixBands*>(filer.Ancestor()));
  auto count_property = [&](const char* name, int& count, int value, bool written) {
    filer.DefineProperty(
        name,
        [&count, name](PropertyReader& reader) {
          const FormValue& v = reader.Value();
          // A count that is no integer or lies outside 0 to INT32_MAX is refused with the
          // property's name.
          if (v.kind != FormValue::Kind::Integer || v.integer < 0 || v.integer > INT32_MAX)
            throw EBrelixError(std::string(name) + " must be a count of bands");
          count = static_cast<int>(v.integer);
        },
        [value](PropertyWriter&) { return FormValue::Integer(value); }, written);
  };
  int headers = GetBandCount(brxbtGroupHeader), footers = GetBandCount(brxbtGroupFooter);
  // The read callbacks store the counts in members that ReadItems uses, so they must be read
  // before Items.
  count_property("BandCount", band_count_, Count(), has_data);
  count_property("GroupHeaderBandCount", group_header_band_count_, headers, has_data && headers > 0);
  count_property("GroupFooterBandCount", group_footer_band_count_, footers, has_data && footers > 0);
  filer.DefineProperty(
      "Items", [this](PropertyReader& reader) { ReadItems(reader); },
      [this](PropertyWriter& writer) { return WriteItems(writer); }, has_data);
}

// Writes plain bands, then footers, then headers, the order ReadItems expects. Headers come last
// so that each header's FooterBand name finds a footer already read.
FormValue TBrelixBands::WriteItems(PropertyWriter& writer) const {
  const std::string prefix = GetPropName() + ".";
  std::vector<FormItem> items;
  auto write_band = [&](const TBrelixBand& band) {
    FormItem item;
    // Properties the writer returns nothing for are left out; every name carries the collection's
    // property name as prefix.
    for (const PropertyInfo* p : band.Class().Properties())
      if (auto value = writer.WriteProperty(band, *p, nullptr))
        item.properties.push_back({prefix + p->name, std::move(*value), {}});
    item.properties.push_back({prefix + "BandType", FormValue::Integer(band.BandType()), {}});
    if (const auto* group = dynamic_cast<const TBrelixGroupBand*>(&band))
      item.properties.push_back({prefix + "GroupID", FormValue::Integer(group->GroupID()), {}});
    items.push_back(std::move(item));
  };
  for (const auto& b : items_)
    if (b->BandType() != brxbtGroupHeader && b->BandType() != brxbtGroupFooter) write_band(*b);
  for (const auto& b : items_)
    if (b->BandType() == brxbtGroupFooter) write_band(*b);
  for (const auto& b : items_)
    if (b->BandType() == brxbtGroupHeader) write_band(*b);
  return FormValue::Collection(std::move(items));
}

void TBrelixBands::ReadItems(PropertyReader& reader) {
  const FormValue& value = reader.Value();
  if (value.kind != FormValue::Kind::Collection)
    throw EBrelixError(BrelixFormat(BrelixConsts::MsgBndUnProp, GetPropName() + ".Items"));
  Clear();
  // The counts say what each position holds. BandCount 5 with one header and one footer gives
  // three plain items, then one footer, then one header; a sixth item throws MsgBndMoreBand.
  const int plain_count = band_count_ - group_header_band_count_ - group_footer_band_count_;
  int i = 0;
  for (const FormItem& item : value.items) {
    reader.Mark(item.pos);
    TBrelixBandType type;
    if (i < plain_count)
      type = brxbtTitle;
    else if (i < plain_count + group_footer_band_count_)
      type = brxbtGroupFooter;
    else if (i >= band_count_)
      throw EBrelixError(BrelixConsts::MsgBndMoreBand);
    else
      type = brxbtGroupHeader;
    TBrelixBand& band = AddBand(type);
    for (const FormProperty& prop : item.properties) ReadBandProperty(reader, band, prop);
    // Re-sorted only after its properties are read, since BandType and GroupID change where it
    // belongs.
    RearrangeItem(band);
    // Bands that sort alike keep the order they are read in, so that a form reads back as it was
    // written: a plain band is added as a title, and RearrangeItem leaves it in front of the
    // bands of its type read before it.
    const int at = IndexOf(band);
    // Moves the band behind the last band that compares equal to it, keeping read order within a
    // type.
    int last = at;
    while (last + 1 < Count() && band.Compare(*items_[static_cast<std::size_t>(last) + 1]) == 0) ++last;
    if (last != at) {
      std::unique_ptr<TBrelixBand> moving = std::move(items_[static_cast<std::size_t>(at)]);
      items_.erase(items_.begin() + at);
      items_.insert(items_.begin() + last, std::move(moving));
    }
    ++i;
  }
}

void TBrelixBands::ReadBandProperty(PropertyReader& reader, TBrelixBand& band, const FormProperty& prop) {
  reader.Mark(prop.pos);
  const std::string prefix = GetPropName() + ".";
  // A collection without a property name gives the prefix "." alone, and every property is then
  // refused.
  if (prefix.size() == 1 || !StartsWith(prop.name, prefix))
    throw EBrelixError(BrelixFormat(BrelixConsts::MsgBndUnProp, prop.name));
  const std::string short_name = prop.name.substr(prefix.size());
  auto read_integer = [&]() {
    reader.Mark(prop.value.pos);
    // BandType and GroupID must be integers within the 32-bit range.
    if (prop.value.kind != FormValue::Kind::Integer || prop.value.integer < INT32_MIN ||
        prop.value.integer > INT32_MAX)
      throw EBrelixError(BrelixFormat(BrelixConsts::MsgBndBadValue, prop.name));
    return static_cast<int>(prop.value.integer);
  };
  // Registered class properties win over the names BandType and GroupID.
  if (const PropertyInfo* p = band.Class().FindProperty(short_name)) {
    reader.ReadProperty(band, *p, prop.value);
  } else if (SameText(short_name, "BandType")) {
    int type = read_integer();
    // A plain band object may take any plain role; group bands keep their own type.
    bool group_type = type == brxbtGroupHeader || type == brxbtGroupFooter;
    // A plain band read with DetailData is accepted; a footer object given the header type is
    // refused.
    bool fits = dynamic_cast<TBrelixGroupBand*>(&band) ? type == band.BandType()
                                                        : (type >= 0 && type < BrelixBandTypeCount && !group_type);
    if (!fits) throw EBrelixError(BrelixFormat(BrelixConsts::MsgBndBadType, type, band.GetDisplayName()));
    // Set directly, and RearrangeItem in ReadItems then moves the band to its type's place.
    band.band_type_ = static_cast<TBrelixBandType>(type);
  } else if (auto* group = dynamic_cast<TBrelixGroupBand*>(&band); group && SameText(short_name, "GroupID")) {
    group->SetGroupID(read_integer());
  } else {
    throw EBrelixError(BrelixFormat(BrelixConsts::MsgBndUnProp, prop.name));
  }
}

// ---------------------------------------------------------------------------------------------
// Band pairs

TBrelixBandPairs TBrelixBands::LoadBandsInfo(bool flag) const {
  // The four lists run in parallel, one entry per pair, with null and 0 rows for a missing side; a
  // pair missing both sides is skipped.
  TBrelixBandPairs pairs;
  auto add = [&](TBrelixBand* a, TBrelixBand* b) {
    if (!a && !b) return;
    pairs.First.push_back(a);
    pairs.FirstRows.push_back(a ? a->RowCount() : 0);
    pairs.Second.push_back(b);
    pairs.SecondRows.push_back(b ? b->RowCount() : 0);
  };
  // Pair order: title with summary, each group header in list order with its footer, then master
  // data, detail header with detail footer, and detail data.
  add(GetNotEmptyBand(brxbtTitle), GetNotEmptyBand(brxbtSummary));
  // Both start at 1, so with no ranged band both columns are the first.
  int max_right = 1, max_width = 1;
  for (const auto& band : items_) {
    if (!band->range_blank()) {
      max_right = std::max(max_right, band->RangeRight());
      // A band from column 2 to column 4 is 3 wide.
      max_width = std::max(max_width, band->RangeRight() - band->RangeLeft() + 1);
    }
    auto* header = dynamic_cast<TBrelixGroupHeaderBand*>(band.get());
    if (!header) continue;
    TBrelixBand* a = header->range_blank() ? nullptr : header;
    TBrelixBand* b = header->Footer() && !header->Footer()->range_blank() ? header->Footer() : nullptr;
    // With flag set, a footer that has a range keeps its header in the pair even when the header's
    // range is blank.
    if (b && flag) a = header;
    add(a, b);
  }
  auto letters = [](int column) {
    // The address of row 1 in that column without its last character, which drops the row digit 1.
    std::string address = BrelixGetRange(1, column);
    return address.substr(0, address.size() - 1);
  };
  pairs.MaxRightCol = letters(max_right);
  pairs.MaxWidthCol = letters(max_width);
  add(GetNotEmptyBand(brxbtMasterData), nullptr);
  add(GetNotEmptyBand(brxbtDetailHeader), GetNotEmptyBand(brxbtDetailFooter));
  add(GetNotEmptyBand(brxbtDetailData), nullptr);
  return pairs;
}

}  // namespace brelix
