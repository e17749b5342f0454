/*
 * Plans and performs the row copies that fill a report sheet in batches. AddBand receives each
 * band as it is laid out. It advances row_ and builds a tree of groups, one level per band pair,
 * that records each group's start row, its record count and which headers and footers are
 * complete. Plan walks that tree. For each header, footer and run of records, it searches earlier
 * groups at the same level for the longest stretch of matching band layout already in the report
 * and emits one copy action from there; when none matches, it plans a copy from the template
 * sheet. Actions are kept as fixed-width hex text and sorted; Execute runs the template copies
 * first and then the actions, and ResetBatch readies the tree for the next batch.
 */
#include "runtime/BrelixCopyMngr.h"

#include <algorithm>
#include <cstdio>

#include "runtime/BrelixConsts.h"
#include "runtime/BrelixProc.h"

namespace brelix {

using platform::Assert;

namespace {

//! The longest chain a header search may find: the whole sheet.
constexpr int kMaxChainLen = BrelixSheetMaxRow;

//! A walker's place in band order: a group and the side of it the walk stands at (Down: the
//! header side when walking forward, the footer side when walking backward).
struct BandPos {
  TBrelixCopyGroup* group = nullptr;
  bool down = true;
};

//! A group above the bottom group level without children: its header is followed directly by
//! its footer, which NextByBand and PrevByBand would step over.
bool IsEmptyBranch(const TBrelixCopyGroup& group, int bottom_level) {
  return group.Level() < bottom_level && group.LastChild() == nullptr;
}

// Moves a forward walker one band. From the header side of an empty branch it goes to that group's
// own footer side. Otherwise it goes to the next group in band order: it lands on that group's
// header side when the group is as deep or deeper (a sibling or child), and on its footer side
// when the walk climbs to the parent. A null group means the walk has left the batch.
BandPos StepForw(BandPos pos, int bottom_level) {
  if (pos.down && IsEmptyBranch(*pos.group, bottom_level)) return {pos.group, false};
  TBrelixCopyGroup* next = pos.group->NextByBand(pos.down);
  return {next, next != nullptr && next->Level() >= pos.group->Level()};
}

// Mirror of StepForw for backward walks: it lands on the footer side of a previous sibling or last
// child, and on the header side of a parent it climbs to.
BandPos StepBack(BandPos pos, int bottom_level) {
  if (pos.down && IsEmptyBranch(*pos.group, bottom_level)) return {pos.group, false};
  TBrelixCopyGroup* prev = pos.group->PrevByBand(pos.down);
  return {prev, prev != nullptr && prev->Level() >= pos.group->Level()};
}

// Two walkers keep step only at the same level and side, so both chains cross bands of the same
// kinds in the same order.
bool InStep(const BandPos& a, const BandPos& b) { return a.group->Level() == b.group->Level() && a.down == b.down; }

}  // namespace

// Reads hex digits of either case, e.g. "00001A" gives 26. An empty text gives 0, any other
// character throws, and the value wraps modulo 2^32 before the cast to int.
int HexStrToInt(std::string_view text) {
  std::uint32_t value = 0;
  for (char c : text) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      throw platform::EConvertError(BrelixFormat(BrelixConsts::MsgCpyMng, 4));
    }
    value = value * 16 + digit;
  }
  return static_cast<int>(value);
}

// Each of Dest, Src and Count becomes at least six uppercase hex digits, e.g. {10, 3, 5} gives
// "00000A000003000005". With this fixed width, sorting the texts orders the actions by Dest, then
// Src, as long as each value fits in six digits.
std::string BrelixCopyActionText(const TBrelixCopyAction& action) {
  char text[32];
  std::snprintf(text, sizeof text, "%06X%06X%06X", static_cast<unsigned>(action.Dest),
                static_cast<unsigned>(action.Src), static_cast<unsigned>(action.Count));
  return text;
}

TBrelixCopyAction BrelixParseCopyAction(std::string_view text) {
  // Fields are taken at fixed offsets of kBrelixCopyActionDigits; a text too short for a field
  // gives an empty substring and so 0.
  auto part = [&](std::size_t at) {
    return HexStrToInt(text.substr(std::min(at, text.size()), kBrelixCopyActionDigits));
  };
  return {part(0), part(kBrelixCopyActionDigits), part(2 * kBrelixCopyActionDigits)};
}

// ---------------------------------------------------------------------------------------------
// TBrelixCopyGroup: navigation

TBrelixCopyGroup::TBrelixCopyGroup(TBrelixCopyManager& manager, int level, int start_row)
    : manager_(manager), level_(level), start_row_(start_row) {}

// Groups at this level count records rather than child groups, and Output plans their rows with
// OutputDetail.
int TBrelixCopyGroup::BottomLevel() const { return manager_.LevelCount() - 2; }

int TBrelixCopyGroup::RecRows() const { return manager_.RecRows(); }

TBrelixCopyGroup* TBrelixCopyGroup::GetFirstChild() const { return first_child_; }

TBrelixCopyGroup* TBrelixCopyGroup::GetNext() const { return next_sibling_; }

// Finds the previous group at the same level anywhere in the batch. That is the previous sibling,
// or else the previous sibling of the nearest ancestor that has one (the root, at level -1, is
// never used), followed down its last children to this level.
TBrelixCopyGroup* TBrelixCopyGroup::AllPrev() const {
  if (prev_sibling_ != nullptr) return prev_sibling_;
  TBrelixCopyGroup* found = nullptr;
  for (const TBrelixCopyGroup* a = parent_; a != nullptr && a->level_ >= 0 && found == nullptr; a = a->parent_) {
    found = a->prev_sibling_;
  }
  // Down the nearest previous subtree only: a gap there ends the search.
  while (found != nullptr && found->level_ != level_) found = found->last_child_;
  return found;
}

// Band order runs header, children, footer. On the header side, a group with children goes to its
// first child; otherwise it goes to its next sibling, or up to its parent, whose footer comes
// next. A top-level group with no next sibling ends the order with null.
TBrelixCopyGroup* TBrelixCopyGroup::NextByBand(bool down) const {
  if (down && last_child_ != nullptr) return GetFirstChild();
  if (TBrelixCopyGroup* next = GetNext()) return next;
  return level_ != 0 ? parent_ : nullptr;
}

// Same order as NextByBand read backward: from the footer side it goes to the last child, then the
// previous sibling, then up to the parent's header.
TBrelixCopyGroup* TBrelixCopyGroup::PrevByBand(bool down) const {
  if (down && last_child_ != nullptr) return last_child_;
  if (prev_sibling_ != nullptr) return prev_sibling_;
  return level_ != 0 ? parent_ : nullptr;
}

// Returns the first row after this group's rows. Climbing past last children subtracts the footers
// of the ancestors that close after it: a last child whose level-0 parent has a 2-row footer and a
// next sibling at row 50 ends at 48.
int TBrelixCopyGroup::GetEndRow() const {
  const TBrelixCopyGroup* g = this;
  int footers = 0;
  while (g->GetNext() == nullptr && g->parent_ != nullptr && g->parent_ != manager_.root_.get()) {
    g = g->parent_;
    footers += manager_.FooterRows(g->level_);
  }
  if (const TBrelixCopyGroup* next = g->GetNext()) return next->start_row_ - footers;

  // The open end of the batch: the rows reach to the end of the deepest last descendant.
  int total = 0;
  const TBrelixCopyGroup* d = this;
  for (; d->last_child_ != nullptr; d = d->last_child_) {
    if (d->footer_completed_) total += manager_.FooterRows(d->level_);
  }
  if (d->footer_completed_) total += manager_.FooterRows(d->level_);
  if (d->header_completed_) total += manager_.HeaderRows(d->level_);
  // Headers above the deepest group are already inside its start_row_, so only its own header, its
  // records and the completed footers on the way down are added.
  return d->start_row_ + d->count_ * RecRows() + total;
}

// ---------------------------------------------------------------------------------------------
// TBrelixCopyGroup: output

void TBrelixCopyGroup::Output() {
  // A band already covered by an earlier copy chain is skipped, and a band not completed in this
  // batch is left out.
  if (!header_outputted_ && header_completed_) OutputHeader();
  if (!footer_outputted_ && footer_completed_) OutputFooter();
  // Groups above the bottom level plan their children in order; a bottom group plans its records
  // unless all of them are already covered.
  if (level_ < BottomLevel()) {
    for (TBrelixCopyGroup* child = GetFirstChild(); child != nullptr; child = child->GetNext()) child->Output();
  } else if (output_count_ != count_) {
    OutputDetail();
  }
}

// Tries each earlier group at this level, nearest first, and keeps the one with the longest chain
// of matching rows from its header; stop ends the search early. The winner gives one copy action
// from its start row to this one, and the bands it covers are marked so they are not planned
// again. With no match, the header comes from the template.
void TBrelixCopyGroup::OutputHeader() {
  TBrelixCopyGroup* best = nullptr;
  int best_len = 0;
  for (TBrelixCopyGroup* p = AllPrev(); p != nullptr; p = p->AllPrev()) {
    bool stop = false;
    const int len = FindHeaderChain(*p, stop, kMaxChainLen);
    if (len > best_len) {
      best_len = len;
      best = p;
    }
    if (stop) break;
  }
  if (best_len > 0) {
    MarkAsOutputtedForw(best_len);
    manager_.AddCopyAction(start_row_, best->start_row_, best_len);
  } else {
    manager_.PlanTemplCopy(manager_.HeaderBand(level_), start_row_);
    header_outputted_ = true;
  }
}

// The chain runs back from the footer's end (best_back rows) and may go on into the next sibling's
// header (the rest of best_len), so the copy starts best_back rows above both end rows. Without a
// match, the footer band comes from the template into the last FooterRows rows.
void TBrelixCopyGroup::OutputFooter() {
  TBrelixCopyGroup* best = nullptr;
  int best_len = 0;
  int best_back = 0;
  for (TBrelixCopyGroup* p = AllPrev(); p != nullptr; p = p->AllPrev()) {
    bool stop = false;
    int back = 0;
    const int len = FindFooterChain(*p, back, stop);
    if (len > best_len) {
      best_len = len;
      best_back = back;
      best = p;
    }
    if (stop) break;
  }
  if (best_len > 0) {
    MarkAsOutputtedBack(best_back);
    // Rows beyond best_back only come from ExtendIntoNext, which adds them only when a next
    // sibling exists; they are marked forward on that sibling.
    if (best_len != best_back) GetNext()->MarkAsOutputtedForw(best_len - best_back);
    manager_.AddCopyAction(GetEndRow() - best_back, best->GetEndRow() - best_back, best_len);
  } else {
    manager_.PlanTemplCopy(manager_.FooterBand(level_), GetEndRow() - manager_.FooterRows(level_));
    footer_outputted_ = true;
  }
}

// Picks the earlier group with the most records, nearest first, and points src at its first record
// row. The search ends once a group holds at least missing records; it returns 0 and leaves src
// unchanged when no earlier group has any.
int TBrelixCopyGroup::FindDetailSource(int missing, int& src) const {
  int best = 0;
  for (const TBrelixCopyGroup* p = AllPrev(); p != nullptr; p = p->AllPrev()) {
    if (p->count_ <= best) continue;
    src = p->start_row_ + (p->header_completed_ ? manager_.HeaderRows(level_) : 0);
    best = p->count_;
    if (missing <= best) break;
  }
  return best;
}

void TBrelixCopyGroup::OutputDetail() {
  Assert(level_ == BottomLevel(), BrelixConsts::AssCM17);
  if (count_ == 0) return;
  const int rec = RecRows();
  // The first record row not yet written: after the header and after the part_count_ leading
  // records already covered by a header chain.
  int dest = start_row_ + part_count_ * rec + (header_completed_ ? manager_.HeaderRows(level_) : 0);
  int src = 0;
  int best = FindDetailSource(MissingRecords(), src);
  // Example with 7 records and no source: the template gives record 1, then copies of 1, 2 and 3
  // records (capped by MissingRecords) give 2, 4 and 7.
  bool doubling = best == 0;
  if (doubling) {
    // One record from the template; the copies then double the records at src.
    src = dest;
    manager_.PlanTemplCopy(manager_.HeaderBand(level_ + 1), dest);
    manager_.PlanTemplCopy(manager_.FooterBand(level_ + 1), dest + manager_.HeaderRows(level_ + 1));
    dest += rec;
    ++output_count_;
    best = 1;
  }
  const int start = dest;
  while (output_count_ != count_) {
    const int n = std::min(MissingRecords(), best);
    manager_.AddCopyAction(dest, src, n * rec);
    dest += n * rec;
    output_count_ += n;
    if (doubling) {
      best *= 2;
    } else if (MissingRecords() > 2 * best) {
      doubling = true;
      src = start;
    }
  }
  part_count_ = 0;
}

// Walks the bands of group and of this group side by side from their headers, adding the rows of
// each matching band. Returns how many leading rows of this group can be copied from group, at
// most max_len. stop is set when no earlier source could give a longer chain.
int TBrelixCopyGroup::FindHeaderChain(TBrelixCopyGroup& group, bool& stop, int max_len) {
  Assert(group.level_ == level_, BrelixConsts::AssCM7);
  Assert(!header_outputted_, BrelixConsts::AssCM8);
  const int rec = RecRows();
  int result = 0;
  BandPos from{&group, true};
  BandPos to{this, true};
  stop = false;
  while (!stop && InStep(from, to) && from.group != this) {
    TBrelixCopyGroup& f = *from.group;
    TBrelixCopyGroup& t = *to.group;
    const int lvl = f.level_;
    if (lvl == BottomLevel()) {
      Assert(t.header_completed_, BrelixConsts::AssCM9);
      if (!f.header_completed_) break;
      result += manager_.HeaderRows(lvl);
      const int missing = t.MissingRecords();
      int n = missing >= f.count_ ? f.count_ : missing;
      // Records that still fit in max_len, e.g. max_len 10, result 2 and rec 3 give 3.
      const int fit = std::max(0, (max_len - result) / rec);
      const bool cut = n > fit;
      if (cut) n = fit;
      result += n * rec;
      // The walk continues past the records only when both groups have the same count and this
      // footer is still to be planned. Otherwise the chain ends in the records; it is final when
      // it covers every missing record and no footer remains to be copied after them.
      if (f.count_ == t.count_ && !t.footer_outputted_ && t.footer_completed_ && !cut &&
          manager_.FooterRows(lvl) <= max_len - result) {
        result += manager_.FooterRows(lvl);
      } else {
        stop = n == missing && (!t.footer_completed_ || t.footer_outputted_);
        break;
      }
    } else if (from.down) {
      Assert(t.header_completed_, BrelixConsts::AssCM9);
      if (!f.header_completed_) break;
      result += manager_.HeaderRows(lvl);
    } else {
      Assert(f.footer_completed_, BrelixConsts::AssCM11);
      // The destination side is the same for every source, so no earlier source can pass this
      // footer either.
      if (!t.footer_completed_) {
        stop = true;
        break;
      }
      result += manager_.FooterRows(lvl);
    }
    const BandPos next_from = StepForw(from, BottomLevel());
    const BandPos next_to = StepForw(to, BottomLevel());
    const bool ended = next_from.group == nullptr || next_to.group == nullptr;
    if (ended) {
      // A walker without a next group ends the walk. The rows counted so far are a valid
      // chain; when the "Copy to" walker has run out, nothing follows it in the batch, so no
      // other source can give a longer chain.
      stop = next_to.group == nullptr;
    } else {
      from = next_from;
      to = next_to;
      // Every source meets the same destination band here, so a band already planned there makes
      // this chain final.
      stop = to.down ? to.group->header_outputted_ : to.group->footer_outputted_;
    }
    if (result >= max_len) {
      // A chain cut down to max_len no longer counts as final.
      if (result > max_len) stop = false;
      result = max_len;
      break;
    }
    if (ended) break;
  }
  Assert(result <= max_len, BrelixConsts::AssCM12);
  return result;
}

// Mirror of FindHeaderChain that walks backward from the footer sides, so the chain covers the
// last rows of both groups. back gets the rows before the end, and the return value adds what
// ExtendIntoNext finds after it.
int TBrelixCopyGroup::FindFooterChain(TBrelixCopyGroup& group, int& back, bool& stop) {
  Assert(group.level_ == level_, BrelixConsts::AssCM0);
  Assert(!footer_outputted_, BrelixConsts::AssCM1);
  const int rec = RecRows();
  int result = 0;
  BandPos from{&group, true};
  BandPos to{this, true};
  stop = false;
  // The walk stops before the destination walker reaches the source group.
  while (!stop && InStep(from, to) && to.group != &group) {
    TBrelixCopyGroup& f = *from.group;
    TBrelixCopyGroup& t = *to.group;
    const int lvl = f.level_;
    if (lvl == BottomLevel()) {
      Assert(f.footer_completed_, BrelixConsts::AssCM2);
      Assert(t.footer_completed_, BrelixConsts::AssCM3);
      const int missing = t.MissingRecords();
      const int n = missing >= f.count_ ? f.count_ : missing;
      result += manager_.FooterRows(lvl) + n * rec;
      // The walk continues into the header only when the counts are equal, this header is still to
      // be planned and the source header exists.
      if (f.count_ == t.count_ && !t.header_outputted_ && f.header_completed_) {
        result += manager_.HeaderRows(lvl);
      } else {
        stop = n == missing && t.header_outputted_;
        break;
      }
    } else if (from.down) {
      Assert(f.footer_completed_, BrelixConsts::AssCM2);
      Assert(t.footer_completed_, BrelixConsts::AssCM3);
      result += manager_.FooterRows(lvl);
    } else {
      Assert(t.header_completed_, BrelixConsts::AssCM6);
      if (!f.header_completed_) break;
      result += manager_.HeaderRows(lvl);
    }
    const BandPos next_from = StepBack(from, BottomLevel());
    const BandPos next_to = StepBack(to, BottomLevel());
    if (next_from.group == nullptr || next_to.group == nullptr) {
      // The walk ends at the start of the batch; only a "Copy to" walker that has run out
      // makes the chain the longest possible.
      stop = next_to.group == nullptr;
      break;
    }
    from = next_from;
    to = next_to;
    stop = to.down ? to.group->footer_outputted_ : to.group->header_outputted_;
  }
  back = result;
  return ExtendIntoNext(group, result, stop);
}

// Lengthens a footer chain with the header chain of the next siblings, giving one copy across both
// end rows. Nothing is added when this group has no next sibling or its header is already planned.
// A source without a next sibling leaves the chain not final, since a farther source might have
// one.
int TBrelixCopyGroup::ExtendIntoNext(TBrelixCopyGroup& group, int back, bool& stop) {
  TBrelixCopyGroup* to_next = GetNext();
  if (to_next == nullptr || to_next->header_outputted_) return back;
  TBrelixCopyGroup* from_next = group.GetNext();
  if (from_next == nullptr) {
    stop = false;
    return back;
  }
  // The rows after the source's end must stay above the destination.
  const int gap = GetEndRow() - group.GetEndRow() - back;
  // Example: end rows 40 and 30 with back 4 give gap 6, so the source rows stop at 35, just above
  // the destination's first row at 36.
  if (gap <= 0) return back;
  bool stop_next = false;
  const int len = to_next->FindHeaderChain(*from_next, stop_next, gap);
  // The combined chain is final only when both parts are.
  stop = stop && stop_next;
  return back + len;
}

// Uses up num rows forward from this group's header, marking each whole header and footer and
// counting whole records. Example: header 1 row, rec 2, count 3, num 5: the header takes 1, two
// records take 4, and part_count_ becomes 2. Every row must land on a whole band.
void TBrelixCopyGroup::MarkAsOutputtedForw(int num) {
  const int rec = RecRows();
  for (BandPos pos{this, true}; pos.group != nullptr; pos = StepForw(pos, BottomLevel())) {
    TBrelixCopyGroup& g = *pos.group;
    const int lvl = g.level_;
    if (pos.down) {
      if (manager_.HeaderRows(lvl) > num) break;
      num -= manager_.HeaderRows(lvl);
      g.header_outputted_ = true;
    }
    if (lvl == BottomLevel()) {
      const int k = std::min<int>(g.count_, num / rec);
      num -= k * rec;
      const int output_count = g.output_count_ + k;
      Assert(output_count <= g.count_, BrelixConsts::AssCM15);
      g.output_count_ = output_count;
      // part_count_ tells OutputDetail how many leading records are covered, so it starts writing
      // after them.
      if (g.count_ > k) {
        g.part_count_ = k;
        break;
      }
    }
    if (!pos.down || lvl == BottomLevel()) {
      if (manager_.FooterRows(lvl) > num) break;
      num -= manager_.FooterRows(lvl);
      g.footer_outputted_ = true;
    }
  }
  Assert(num == 0, BrelixConsts::AssCM16);
}

// Mirror of MarkAsOutputtedForw that uses up num rows backward from this group's footer.
void TBrelixCopyGroup::MarkAsOutputtedBack(int num) {
  const int rec = RecRows();
  for (BandPos pos{this, true}; pos.group != nullptr; pos = StepBack(pos, BottomLevel())) {
    TBrelixCopyGroup& g = *pos.group;
    const int lvl = g.level_;
    if (pos.down) {
      if (manager_.FooterRows(lvl) > num) break;
      num -= manager_.FooterRows(lvl);
      g.footer_outputted_ = true;
    }
    if (lvl == BottomLevel()) {
      const int k = std::min<int>(g.count_, num / rec);
      num -= k * rec;
      const int output_count = g.output_count_ + k;
      Assert(output_count <= g.count_, BrelixConsts::AssCM13);
      g.output_count_ = output_count;
      // The records covered are the last ones, so the leading count stays.
      if (g.count_ > k) break;
    }
    if (!pos.down || lvl == BottomLevel()) {
      if (manager_.HeaderRows(lvl) > num) break;
      num -= manager_.HeaderRows(lvl);
      g.header_outputted_ = true;
    }
  }
  Assert(num == 0, BrelixConsts::AssCM14);
}

// ---------------------------------------------------------------------------------------------
// TBrelixCopyManager

TBrelixCopyManager::TBrelixCopyManager(const TBrelixBands& bands, automation::Worksheet& templ_sheet,
                                       automation::Worksheet& report_sheet)
    : root_(std::make_unique<TBrelixCopyGroup>(*this, -1, 1)),
      templ_sheet_(templ_sheet),
      report_sheet_(report_sheet) {
  // The root sits at level -1, where the level lookups give no bands and 0 rows; it starts the
  // first batch at row 1.
  current_ = root_.get();
  TBrelixBandPairs pairs = bands.LoadBandsInfo(false);
  header_bands_.assign(pairs.First.begin(), pairs.First.end());
  footer_bands_.assign(pairs.Second.begin(), pairs.Second.end());
  header_rows_ = std::move(pairs.FirstRows);
  footer_rows_ = std::move(pairs.SecondRows);
  width_column_ = pairs.MaxWidthCol;
  // width_col_ is the last column DoCopyAction copies.
  width_col_ = BrelixGetRangeColumn(width_column_);
  if (LevelCount() == 0) throw EBrelixCopyManagerError(BrelixFormat(BrelixConsts::MsgCpyMng, 1));
}

TBrelixCopyManager::~TBrelixCopyManager() = default;

// Out-of-range levels, such as the root's -1 or level + 1 below the table, give null here and 0
// rows in the row lookups.
const TBrelixBand* TBrelixCopyManager::HeaderBand(int level) const {
  return level >= 0 && level < LevelCount() ? header_bands_[static_cast<std::size_t>(level)] : nullptr;
}

const TBrelixBand* TBrelixCopyManager::FooterBand(int level) const {
  return level >= 0 && level < LevelCount() ? footer_bands_[static_cast<std::size_t>(level)] : nullptr;
}

int TBrelixCopyManager::HeaderRows(int level) const {
  return level >= 0 && level < LevelCount() ? header_rows_[static_cast<std::size_t>(level)] : 0;
}

int TBrelixCopyManager::FooterRows(int level) const {
  return level >= 0 && level < LevelCount() ? footer_rows_[static_cast<std::size_t>(level)] : 0;
}

int TBrelixCopyManager::RecRows() const {
  // Never less than 1, so the divisions by rec in the chain search and marking can't divide by
  // zero.
  return std::max(1, HeaderRows(RecordLevel()) + FooterRows(RecordLevel()));
}

// Finds the level whose header or footer is paired, or band itself when paired is null; throws
// when no level holds it.
int TBrelixCopyManager::GetHierarchy(const TBrelixBand& band, const TBrelixBand* paired) const {
  const TBrelixBand* wanted = paired != nullptr ? paired : &band;
  for (int level = 0; level < LevelCount(); ++level) {
    // A footer whose header has a blank range stands in the level table by itself.
    if (HeaderBand(level) == wanted || FooterBand(level) == wanted || FooterBand(level) == &band) return level;
  }
  throw EBrelixCopyManagerError(BrelixFormat(BrelixConsts::MsgCpyMng, 3));
}

TBrelixCopyGroup& TBrelixCopyManager::CreateCopyGroup(int level) {
  // New groups start at the current output row and are owned by groups_; the tree links only point
  // into it.
  groups_.push_back(std::make_unique<TBrelixCopyGroup>(*this, level, row_));
  return *groups_.back();
}

// Opens one new group per level, from just below group down to level (or one level above when
// level is the record level). Each new group is the last child of the one before, and each
// parent's count_ grows by one. Returns the deepest group.
TBrelixCopyGroup& TBrelixCopyManager::CreateChildren(TBrelixCopyGroup& group, int level) {
  const int deepest = level == RecordLevel() ? level - 1 : level;
  TBrelixCopyGroup* parent = &group;
  for (int l = group.level_ + 1; l <= deepest; ++l) {
    ++parent->count_;
    TBrelixCopyGroup& child = CreateCopyGroup(l);
    child.parent_ = parent;
    child.prev_sibling_ = parent->last_child_;
    if (parent->last_child_ != nullptr) {
      parent->last_child_->next_sibling_ = &child;
    } else {
      parent->first_child_ = &child;
    }
    // The first groups of a batch stand for groups opened in an earlier batch.
    child.header_completed_ = groups_created_ || HeaderBand(l) == nullptr;
    child.footer_completed_ = false;
    parent->last_child_ = &child;
    parent = &child;
  }
  groups_created_ = true;
  return *parent;
}

void TBrelixCopyManager::AddBand(const TBrelixBand& band, const TBrelixBand* paired) {
  const int level = GetHierarchy(band, paired);
  // Band types up to brxbtDetailData count as headers; the rest count as footers.
  const bool is_header = band.BandType() <= brxbtDetailData;
  if (level == RecordLevel()) {
    AddRecord(band, level);
  } else if (current_->level_ < level) {
    OpenLevel(level, is_header);
  } else {
    CloseTo(level, is_header);
  }
  // row_ is the report row where the next band will land.
  row_ += is_header ? HeaderRows(level) : FooterRows(level);
}

void TBrelixCopyManager::AddRecord(const TBrelixBand& band, int level) {
  // A record of two bands may be cut by a flush between its header and its footer. Its part in
  // a batch is then not a whole record, so it stays out of the tree and is copied from the
  // template on its own: the footer here, the header when the batch is planned.
  const bool two_bands = HeaderBand(level) != nullptr && FooterBand(level) != nullptr;
  if (two_bands && &band == FooterBand(level)) {
    if (open_record_group_ == nullptr) {
      // The first band of the batch: what follows starts below it.
      PlanTemplCopy(&band, row_);
      root_->start_row_ = row_ + FooterRows(level);
    }
    open_record_group_ = nullptr;
    return;
  }
  // When the current group is not the record level's parent, a new chain of groups is opened down
  // to that level and holds this first record.
  if (current_->level_ + 1 != level) {
    current_ = &CreateChildren(*current_, level - 1);
    current_->count_ = 1;
  } else {
    ++current_->count_;
  }
  // Remembered so that DetachOpenRecord can take the record back out if its footer does not arrive
  // in this batch.
  if (two_bands) {
    open_record_group_ = current_;
    open_record_row_ = row_;
  }
}

void TBrelixCopyManager::OpenLevel(int level, bool is_header) {
  // Read before CreateChildren sets groups_created_: only the first groups opened in a batch get
  // their header marked here.
  const bool groups_created = groups_created_;
  current_ = &CreateChildren(*current_, level);
  if (is_header) {
    if (!groups_created) current_->header_completed_ = true;
    return;
  }
  // A footer that opens its level closes the group at once (as the first band of a batch it
  // closes a group opened in an earlier batch); the next band falls into the parent, as after
  // any other footer.
  current_->footer_completed_ = true;
  current_ = current_->parent_;
}

void TBrelixCopyManager::CloseTo(int level, bool is_header) {
  // Climbs to the band's parent level, marking each group it leaves as closed. A header then opens
  // a new group at its level; a footer leaves current_ on the parent.
  while (current_->level_ != level - 1) {
    current_->footer_completed_ = true;
    current_ = current_->parent_;
  }
  if (is_header) current_ = &CreateChildren(*current_, level);
}

void TBrelixCopyManager::DetachOpenRecord() {
  // A record whose footer did not arrive in this batch leaves its group's count, and its header is
  // planned from the template at its row.
  if (open_record_group_ == nullptr) return;
  --open_record_group_->count_;
  PlanTemplCopy(HeaderBand(RecordLevel()), open_record_row_);
  open_record_group_ = nullptr;
}

void TBrelixCopyManager::PlanTemplCopy(const TBrelixBand* band, int row) {
  // Levels without a band have nothing to copy.
  if (band != nullptr) templ_copies_.push_back({band, row});
}

void TBrelixCopyManager::AddCopyAction(int dest, int src, int count) {
  actions_.push_back(BrelixCopyActionText({dest, src, count}));
}

TBrelixCopyPlan TBrelixCopyManager::Plan() {
  // A record header still waiting for its footer is planned on its own before the tree is walked.
  DetachOpenRecord();
  TBrelixCopyGroup& root = *root_;
  if (root.last_child_ == nullptr) {
    // Records added straight to the root make it the bottom group; a batch that added nothing
    // plans nothing.
    if (root.header_completed_ || root.footer_completed_ || root.count_ > 0) root.OutputDetail();
  } else {
    for (TBrelixCopyGroup* child = root.GetFirstChild(); child != nullptr; child = child->GetNext()) child->Output();
  }
  // Sorting the texts puts the actions in rising destination order.
  std::sort(actions_.begin(), actions_.end());
  TBrelixCopyPlan plan{std::move(templ_copies_), std::move(actions_)};
  // The plan has taken the lists; the tree is cleared while row_ keeps counting.
  ResetBatch();
  return plan;
}

void TBrelixCopyManager::ResetBatch() {
  TBrelixCopyGroup& root = *root_;
  // The next batch starts where this one ended.
  root.start_row_ = row_;
  root.last_child_ = root.first_child_ = nullptr;
  root.prev_sibling_ = root.next_sibling_ = nullptr;
  root.count_ = 0;
  root.part_count_ = 0;
  root.output_count_ = 0;
  root.header_completed_ = root.footer_completed_ = false;
  root.header_outputted_ = root.footer_outputted_ = false;
  current_ = &root;
  groups_created_ = false;
  actions_.clear();
  templ_copies_.clear();
}

void TBrelixCopyManager::Output() { Execute(Plan()); }

// Template copies run first because copy actions may read rows they fill. The actions then run by
// rising destination, so an action can copy rows that an earlier one wrote.
void TBrelixCopyManager::Execute(const TBrelixCopyPlan& plan) {
  for (const TBrelixTemplCopy& copy : plan.TemplCopies) CopyFromTempl(copy.Band, copy.Row);
  for (const std::string& text : plan.Actions) {
    const TBrelixCopyAction action = BrelixParseCopyAction(text);
    DoCopyAction(action.Dest, action.Src, action.Count);
  }
}

void TBrelixCopyManager::DoCopyAction(int dest, int src, int count) {
  // Copies count whole rows from src, columns 1 to width_col_, into the report sheet at dest; the
  // target range is only its top-left cell.
  const automation::Range source = report_sheet_.GetRange(src, 1, src + count - 1, width_col_);
  const automation::Range target = report_sheet_.GetRange(dest, 1, dest, 1);
  source.Sheet().Copy(source.Rect(), target.Sheet(), target.Rect());
  // The copied rows are the same bands as their source, so they get the source rows' heights
  // too; a copy of cells alone would leave a band of a taller template row at the default height.
  for (int i = 0; i < count; ++i) {
    const double height = report_sheet_.GetRowHeight(src + i);
    if (height != report_sheet_.GetRowHeight(dest + i))
      report_sheet_.SetRowHeight(report_sheet_.GetRange(dest + i, 1, dest + i, 1).Rect(), height);
  }
}

// Copies the band's template range to column 1 of row. After each row is fitted, any row whose
// height differs from its template row gets the template row's height.
void TBrelixCopyManager::CopyFromTempl(const TBrelixBand* band, int row) {
  if (band == nullptr) return;
  const int first_row = band->RangeTop();
  const int last_row = band->RangeBottom();
  const automation::Range source = templ_sheet_.GetRange(first_row, band->RangeLeft(), last_row, band->RangeRight());
  const automation::Range target = report_sheet_.GetRange(row, 1, row, 1);
  source.Sheet().Copy(source.Rect(), target.Sheet(), target.Rect());
  for (int i = 0; i <= last_row - first_row; ++i) {
    const automation::Range report_row = report_sheet_.GetRange(row + i, 1, row + i, 1);
    report_sheet_.AutoFitRows(report_row.Rect());
    const double templ_height = templ_sheet_.GetRowHeight(first_row + i);
    if (templ_height != report_sheet_.GetRowHeight(row + i)) report_sheet_.SetRowHeight(report_row.Rect(), templ_height);
  }
}

}  // namespace brelix
