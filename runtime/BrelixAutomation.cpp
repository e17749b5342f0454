// The automation interface on the native xlsx engine: an application holding workbooks opened
// or created in this process. Local texts are read and written in the current locale; the files
// always store the English notation. Handing workbooks over to the user (Visible, UserControl)
// saves what is unsaved to its file and passes the path to a viewer command, if one is set.

#include "runtime/BrelixAutomation.h"

#include <spawn.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <utility>

#include "platform/files.h"
#include "platform/locale.h"
#include "platform/text.h"
#include "xlsx/cell_ref.h"
#include "xlsx/formula.h"
#include "xlsx/iso_date.h"
#include "xlsx/typed_text.h"
#include "xlsx/workbook.h"

// The process environment, passed to posix_spawn so the viewer runs with the same variables as
// this process.
extern char** environ;

namespace brelix::automation {

namespace {

using platform::Locale;
using platform::Variant;

// Every application of this process shares this command, and RunViewer reads it at each hand-over.
// When it is empty, a hand-over still saves its workbooks but starts nothing.
std::string g_viewer_command;

// Runs an engine operation, turning every failure of the engine into EAutomationError with the
// same text, so that callers meet one kind of error from the interface.
template <class F>
auto Guard(F&& operation) -> decltype(operation()) {
  // EAutomationError is itself a platform::Exception, so it is caught first and rethrown
  // unchanged; otherwise the second handler would rebuild it. Exceptions of any other type pass
  // through untouched.
  try {
    return operation();
  } catch (const EAutomationError&) {
    throw;
  } catch (const platform::Exception& e) {
    throw EAutomationError(e.Message());
  }
}

// The locale of the English notation that the files store; the non-local formula calls read and
// write their texts in it.
const Locale& EnglishLocale() { return platform::FindLocale("en-US"); }

// The cell a typed value makes: its value, and for a typed date, time or percentage the number
// format it asks for when the cell's present format (style) is General (-1: the format stays).
xlsx::CellData ToCellData(const xlsx::TypedValue& typed, int hint_style) {
  // Only a number keeps hint_style; every other kind makes a cell without a style request.
  switch (typed.kind) {
    case xlsx::TypedKind::Empty: return xlsx::CellData::Empty();
    case xlsx::TypedKind::Formula: return xlsx::CellData::Formula(typed.text);
    case xlsx::TypedKind::Text: return xlsx::CellData::String(typed.text);
    case xlsx::TypedKind::Boolean: return xlsx::CellData::Boolean(typed.boolean);
    case xlsx::TypedKind::Number: break;
  }
  return xlsx::CellData::Number(typed.number, hint_style);
}

// The format a date serial asks for: a date for whole days, a time for a time of day alone
// (0 < serial < 1), else a date and time.
xlsx::FormatHint SerialHint(double serial) {
  // 45000 is a whole day, so Date; 0.5 is a time alone, so Time; 45000.25 and -0.5 give DateTime.
  // Zero is whole, so it counts as a date.
  if (std::floor(serial) == serial) return xlsx::FormatHint::Date;
  return serial > 0 && serial < 1 ? xlsx::FormatHint::Time : xlsx::FormatHint::DateTime;
}

// True for the hints of typed dates (with or without a time), whose serials depend on the
// workbook's date system; a time alone does not.
bool IsDateHint(xlsx::FormatHint hint) {
  return hint == xlsx::FormatHint::Date || hint == xlsx::FormatHint::DateTime;
}

// A number cell; a value that is not finite, which no cell can hold, is the error #NUM!.
xlsx::CellData NumberCell(double value) {
  if (std::isfinite(value)) return xlsx::CellData::Number(value);
  return {xlsx::CellData::Kind::Error, 0, false, "#NUM!", -1};
}

xlsx::CellRange ToXlsx(const CellRect& r) { return {r.top, r.left, r.bottom, r.right}; }

// The colour of a Windows colour value (red in the low byte) as 0xRRGGBB.
xlsx::Rgb ToRgb(int color) {
  const auto c = static_cast<std::uint32_t>(color);
  // The low and high bytes swap places and the middle byte stays: Windows red 0x0000FF becomes
  // 0xFF0000, and 0x123456 becomes 0x563412.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

xlsx::Underline ToUnderline(int underline) {
  // A code not listed raises EAutomationError. SetFont converts it before touching any cell, so an
  // unknown code leaves the range as it was.
  switch (underline) {
    case 2: return xlsx::Underline::Single;
    case -4142: return xlsx::Underline::None;
    case -4119: return xlsx::Underline::Double;
    case 4: return xlsx::Underline::SingleAccounting;
    case 5: return xlsx::Underline::DoubleAccounting;
    default: throw EAutomationError("Unknown underline style " + std::to_string(underline));
  }
}

// True when a number format shows percentages (a "%" outside quoted text and brackets).
bool IsPercentFormat(std::string_view code) {
  bool quoted = false;
  int bracket = 0;
  // 0.0% counts as a percentage. 0\% does not, because the backslash skips the next character. A %
  // inside double quotes or square brackets does not count either, and a stray ']' never drives
  // the depth below zero.
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') quoted = !quoted;
    else if (quoted) continue;
    else if (c == '\\') ++i;
    else if (c == '[') ++bracket;
    else if (c == ']') bracket = std::max(0, bracket - 1);
    else if (c == '%' && bracket == 0) return true;
  }
  return false;
}

bool IsGeneralFormat(std::string_view code) { return platform::SameText(code, "General"); }

// The number of decimals a typed percentage was written with ("12,5%" has one).
int TypedDecimals(std::string_view text, char decimal_separator) {
  // Counts only the digits right after the first decimal separator: with ',' as separator, "12,5%"
  // gives 1, "12%" gives 0 and "1,25E3" gives 2.
  const std::size_t pos = text.find(decimal_separator);
  if (pos == std::string_view::npos) return 0;
  int n = 0;
  for (std::size_t i = pos + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++n;
  return n;
}

// Runs the viewer command with the file as its only argument, without a shell reading the path.
void RunViewer(const std::string& file) {
  // With no command set there is nothing to run; the workbook has already been saved by the time
  // this is called.
  if (g_viewer_command.empty()) return;
  const std::string script = g_viewer_command + " \"$1\"";
  // The shell takes "brelix-viewer" as $0 and the file as $1, and the script quotes "$1". A path
  // with spaces or shell characters therefore reaches the command as one word without being
  // parsed. The command text itself is read by the shell.
  std::vector<std::string> args = {"/bin/sh", "-c", script, "brelix-viewer", file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The child is not waited for; only a failure to start the shell is reported, never the exit
  // status of the viewer command.
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0)
    throw EAutomationError("Cannot start the viewer \"" + g_viewer_command + "\"");
}

class NativeWorkbook;

// Adapter from the interface's worksheet to one engine sheet. It owns neither the sheet nor the
// workbook; its NativeWorkbook owns it and keeps it for as long as the workbook lives.
class NativeWorksheet final : public Worksheet {
 public:
  NativeWorksheet(NativeWorkbook& book, xlsx::Worksheet& sheet) : book_(&book), sheet_(&sheet) {}

  xlsx::Worksheet& Sheet() const { return *sheet_; }

  std::string Name() const override { return sheet_->Name(); }
  void SetName(const std::string& name) override;
  void Activate() override;
  Range UsedRange() override;
  Range GetRange(const std::string& address) override;

  std::string GetFormula(const CellRect& cell, bool local) override;
  void SetFormula(const CellRect& rect, const std::string& formula, bool local) override;
  void SetFormulaLocalArray(const CellRect& rect, const CellBlock& values) override;
  double WorkbookSerial(double days) const override;
  void SetValue(const CellRect& rect, const Variant& value) override;
  Variant GetValue(const CellRect& cell) override;
  void Copy(const CellRect& source, Worksheet& destination, const CellRect& dest_rect) override;
  void Clear(const CellRect& rect) override;
  void AutoFitRows(const CellRect& rect) override;
  double GetRowHeight(int row) override;
  void SetRowHeight(const CellRect& rect, double points) override;
  void SetFont(const CellRect& rect, const FontChange& font) override;
  void SetInteriorColor(const CellRect& rect, int color) override;

 private:
  void Changed();
  xlsx::Stylesheet& Styles() const;
  // The constant of a cell as the user reads it: numbers in the locale's notation, dates and
  // percentages as their format shows them, texts that would read as something else after an
  // apostrophe, so that writing the text back gives the same cell.
  std::string ConstantText(int row, int col, const Locale& locale) const;
  // Stores a text typed in the locale, with the number format a typed date or percentage asks
  // for when the cell's format is General.
  void WriteTyped(int row, int col, std::string_view text, const Locale& locale);
  // Returns -1 when there is no hint or the present format is not General, so a format already set
  // on the cell is never overwritten.
  int StyleForHint(int style, xlsx::FormatHint hint, int decimals);
  // The cell one input of a block write makes at (row, col); a text's reading is kept in typed,
  // which the cell refers to.
  xlsx::CellData CellOf(const CellInput& input, int row, int col, xlsx::TypedValue& typed, const Locale& locale);
  // A text typed in the locale, a typed date's serial in the workbook's date system.
  xlsx::TypedValue ParseTyped(std::string_view text, const Locale& locale) const;
  // StyleForHint for the cell's format and the number a text was typed as (-1 for anything else).
  int TypedStyle(const xlsx::TypedValue& typed, int row, int col, std::string_view text, const Locale& locale);
  // Gives every cell of the rectangle the format change makes of its present format.
  void Restyle(const CellRect& rect, const std::function<int(int)>& change);

  // Every edit goes through this pointer to mark the workbook changed, and the stylesheet reached
  // through it is shared by all sheets of the workbook.
  NativeWorkbook* book_;
  xlsx::Worksheet* sheet_;
  // Cache for StyleForHint that maps the present style plus a key built from hint and decimals to
  // the derived style. Writing many dates into General cells therefore derives the date style only
  // once.
  std::map<std::pair<int, int>, int> hint_styles_;
};

class NativeApplication;

class NativeWorkbook final : public Workbook {
 public:
  // file is empty for a workbook not yet saved anywhere. Names from Open and SaveAs are absolute
  // and normalized, which the read-only check in SaveAs relies on.
  NativeWorkbook(NativeApplication& app, std::unique_ptr<xlsx::Workbook> book, std::string file, bool read_only)
      : app_(&app), book_(std::move(book)), file_(std::move(file)), read_only_(read_only) {}

  xlsx::Workbook& Book() const { return *book_; }
  // Clearing handed_over_ makes the next hand-over save the new state and start the viewer again.
  void MarkChanged() {
    changed_ = true;
    handed_over_ = false;
  }

  // Counts only the engine sheets for which HasCells() holds; Worksheets numbers the same list, so
  // its indexes skip the other sheets.
  int WorksheetCount() override { return static_cast<int>(Sheets().size()); }
  Worksheet& Worksheets(int index) override {
    const std::vector<xlsx::Worksheet*> sheets = Sheets();
    // Indexes are 1-based, so 0 or one past the count raises an error naming the workbook.
    if (index < 1 || index > static_cast<int>(sheets.size()))
      throw EAutomationError("Worksheet " + std::to_string(index) + " does not exist in \"" + Title() + "\"");
    return Wrapper(*sheets[static_cast<std::size_t>(index - 1)]);
  }
  Worksheet& AddWorksheet() override {
    // Takes the lowest free "Sheet<n>": with Sheet1 and Sheet3 present, the new sheet is Sheet2.
    // The new sheet then becomes the active one.
    int n = 1;
    while (book_->FindSheet("Sheet" + std::to_string(n))) ++n;
    xlsx::Worksheet& sheet = Guard([&]() -> xlsx::Worksheet& { return book_->AddSheet("Sheet" + std::to_string(n)); });
    book_->SetActiveSheet(book_->IndexOf(sheet));
    MarkChanged();
    return Wrapper(sheet);
  }
  std::string FullName() override { return file_; }
  void SaveAs(const std::string& file_name) override {
    if (file_name.empty()) throw EAutomationError("No file name to save \"" + Title() + "\" under");
    // Normalized like the name Open stores, so a relative or dotted path to the same file compares
    // equal in the read-only check.
    const std::string target = std::filesystem::absolute(file_name).lexically_normal().string();
    // A read-only workbook may still be saved under another name; after that it is writable and
    // bound to the new file.
    if (read_only_ && target == file_)
      throw EAutomationError("\"" + file_ + "\" was opened read-only and cannot be saved under its own name");
    Guard([&] { book_->Save(target); });
    file_ = target;
    read_only_ = false;
    changed_ = false;
  }
  void Close(bool save, const std::string& file_name) override;

  // Saves unsaved changes to the workbook's file (a new temporary file when it has none) and
  // passes the file to the viewer, once per saved state.
  void HandOver() {
    // The temporary file is created before SaveAs so that SaveAs has a name. A read-only workbook
    // with changes is not saved, and the viewer gets its file as it was opened. handed_over_ is
    // set before the viewer starts, so a viewer that fails to start is not retried until the
    // workbook changes again.
    if (handed_over_) return;
    if (file_.empty()) file_ = platform::CreateTempFile(platform::TempFolder());
    if (changed_ && !read_only_) SaveAs(file_);
    handed_over_ = true;
    RunViewer(file_);
  }

 private:
  std::string Title() const { return file_.empty() ? std::string("new workbook") : file_; }
  // Built anew on each call, in the engine's sheet order.
  std::vector<xlsx::Worksheet*> Sheets() const {
    std::vector<xlsx::Worksheet*> sheets;
    for (int i = 0; i < book_->SheetCount(); ++i)
      if (book_->Sheet(i).HasCells()) sheets.push_back(&book_->Sheet(i));
    return sheets;
  }
  NativeWorksheet& Wrapper(xlsx::Worksheet& sheet) {
    // One wrapper per engine sheet, keyed by its address, is created on first use and then kept.
    // References returned by Worksheets and AddWorksheet therefore stay valid across calls.
    std::unique_ptr<NativeWorksheet>& w = wrappers_[&sheet];
    if (!w) w = std::make_unique<NativeWorksheet>(*this, sheet);
    return *w;
  }

  NativeApplication* app_;
  std::unique_ptr<xlsx::Workbook> book_;
  std::string file_;
  bool read_only_;
  bool changed_ = false;
  bool handed_over_ = false;
  std::map<const xlsx::Worksheet*, std::unique_ptr<NativeWorksheet>> wrappers_;
};

class NativeApplication final : public Application {
 public:
  Workbook& Open(const std::string& file_name, const OpenOptions& options) override {
    // The normalized absolute path becomes the workbook's name. If the engine cannot read the
    // file, the failure surfaces as EAutomationError and nothing is added.
    const std::string file = std::filesystem::absolute(file_name).lexically_normal().string();
    std::unique_ptr<xlsx::Workbook> book = Guard([&] { return xlsx::Workbook::Open(file); });
    return Add(std::move(book), file, options.read_only);
  }
  Workbook& AddFromTemplate(const std::string& file_name) override {
    const std::string file = std::filesystem::absolute(file_name).lexically_normal().string();
    std::unique_ptr<xlsx::Workbook> book = Guard([&] { return xlsx::Workbook::Open(file); });
    // BecomeWorkbook turns the opened template into a workbook. The result keeps the template's
    // path as its name, is writable, and is marked changed so that a hand-over writes it out.
    book->BecomeWorkbook();
    NativeWorkbook& added = Add(std::move(book), file, false);
    added.MarkChanged();
    return added;
  }
  Workbook& AddEmpty() override {
    // No file name yet: a hand-over gives it a temporary file, and SaveAs, or Close with a name,
    // gives it a chosen one.
    NativeWorkbook& added = Add(xlsx::Workbook::Create(), {}, false);
    added.MarkChanged();
    return added;
  }
  int WorkbookCount() override { return static_cast<int>(books_.size()); }

  void SetInteractive(bool on) override { interactive_ = on; }
  // Only switching on hands over; switching off leaves files and viewers alone. Each call with
  // true hands over again, but a workbook that is already handed over and unchanged is skipped.
  void SetVisible(bool on) override {
    visible_ = on;
    if (on) HandOver();
  }
  void SetUserControl(bool on) override {
    user_control_ = on;
    if (on) HandOver();
  }
  void SetDisplayAlerts(bool on) override { display_alerts_ = on; }
  std::string Caption() override { return "Brelix"; }
  // Destroys every workbook and its worksheet wrappers without saving, so all references to them
  // become invalid.
  void Quit() override { books_.clear(); }

  void Remove(NativeWorkbook& book) {
    // Erasing the owning pointer destroys the workbook, so the caller must not touch it
    // afterwards.
    std::erase_if(books_, [&](const std::unique_ptr<NativeWorkbook>& b) { return b.get() == &book; });
  }

 private:
  NativeWorkbook& Add(std::unique_ptr<xlsx::Workbook> book, std::string file, bool read_only) {
    books_.push_back(std::make_unique<NativeWorkbook>(*this, std::move(book), std::move(file), read_only));
    return *books_.back();
  }
  void HandOver() {
    for (const auto& book : books_) book->HandOver();
  }

  std::vector<std::unique_ptr<NativeWorkbook>> books_;
  // Only SetVisible and SetUserControl act on their flags; none of these stored values is read
  // elsewhere in this file.
  bool interactive_ = true, visible_ = false, user_control_ = false, display_alerts_ = true;
};

void NativeWorkbook::Close(bool save, const std::string& file_name) {
  // With save set and no name, the workbook's own file is used, so a workbook without a file fails
  // in SaveAs and stays open. When saving throws, Remove is never reached.
  if (save) SaveAs(file_name.empty() ? file_ : file_name);
  // Nothing of this object may be used after this call.
  app_->Remove(*this);  // destroys this workbook
}

// ---- NativeWorksheet ---------------------------------------------------------------------

void NativeWorksheet::Changed() { book_->MarkChanged(); }

xlsx::Stylesheet& NativeWorksheet::Styles() const { return book_->Book().Styles(); }

void NativeWorksheet::SetName(const std::string& name) {
  Guard([&] { book_->Book().RenameSheet(*sheet_, name); });
  Changed();
}

// Changing the active sheet does not mark the workbook changed.
void NativeWorksheet::Activate() { book_->Book().SetActiveSheet(book_->Book().IndexOf(*sheet_)); }

Range NativeWorksheet::UsedRange() {
  // The rectangle always starts at A1, whatever the first used cell is. An empty sheet gives the
  // default CellRect, the single cell A1.
  const std::optional<xlsx::CellRange> used = Guard([&] { return sheet_->UsedRange(); });
  if (!used) return Range(*this, {CellRect{}});
  return Range(*this, {CellRect{1, 1, used->bottom, used->right}});
}

Range NativeWorksheet::GetRange(const std::string& address) {
  std::vector<CellRect> areas;
  std::string_view rest = address;
  while (true) {
    // Splits at commas and trims each part, so "A1:B2, D4" gives two areas. An empty part, as in
    // "A1,,B2" or after a trailing comma, or a part ending in ':' is rejected.
    const std::size_t comma = rest.find(',');
    const std::string part = platform::Trim(rest.substr(0, comma));
    const std::optional<xlsx::CellRange> r = xlsx::ParseRange(part);
    if (!r || part.empty() || part.back() == ':')
      throw EAutomationError("\"" + address + "\" is not a range of cells of sheet \"" + sheet_->Name() + "\"");
    areas.push_back({r->top, r->left, r->bottom, r->right});
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return Range(*this, std::move(areas));
}

std::string NativeWorksheet::ConstantText(int row, int col, const Locale& locale) const {
  const xlsx::CellValue v = sheet_->Value(row, col);
  switch (v.type) {
    case xlsx::CellType::Empty: return {};
    case xlsx::CellType::Boolean: return v.boolean ? locale.true_word : locale.false_word;
    case xlsx::CellType::Error: {
      // Error texts are shown in the locale's word when it has one for them, otherwise as stored.
      const auto it = locale.error_words.find(v.text);
      return it != locale.error_words.end() ? it->second : v.text;
    }
    case xlsx::CellType::String: {
      // The inner handler runs first, so a text that fails to parse as a formula counts as one and
      // gets an apostrophe. Any other parse failure becomes EAutomationError through Guard.
      const xlsx::TypedKind kind = Guard([&] {
        try {
          return xlsx::ParseTypedText(v.text, locale).kind;
        } catch (const xlsx::EFormulaError&) {
          return xlsx::TypedKind::Formula;
        }
      });
      // A text cell holding 12 would read back as a number, so it is given as '12; a text that
      // reads as plain text is returned as it is.
      return kind == xlsx::TypedKind::Text ? v.text : "'" + v.text;
    }
    case xlsx::CellType::Number: break;
  }
  const int style = sheet_->Style(row, col);
  // A date format shows the serial converted back from the workbook's date system. A percentage
  // format shows the value times 100, so 0.125 gives 12.5% in English.
  if (Styles().IsDateFormat(style))
    return Variant(platform::DateTime{xlsx::FromWorkbookSerial(v.number, sheet_->Book().Date1904())}).ToString(locale);
  if (IsPercentFormat(Styles().NumberFormatCode(style))) return platform::FormatFloat(v.number * 100, locale) + "%";
  return platform::FormatFloat(v.number, locale);
}

std::string NativeWorksheet::GetFormula(const CellRect& cell, bool local) {
  return Guard([&] {
    const Locale& locale = local ? platform::CurrentLocale() : EnglishLocale();
    // Only the top-left cell is read. The engine keeps formulas without the leading "=", which is
    // added before any translation to the locale.
    if (!sheet_->HasFormula(cell.top, cell.left)) return ConstantText(cell.top, cell.left, locale);
    const std::string english = "=" + sheet_->Formula(cell.top, cell.left);
    return local ? xlsx::EnglishToLocal(english, locale) : english;
  });
}

int NativeWorksheet::StyleForHint(int style, xlsx::FormatHint hint, int decimals) {
  // Each hint gets its own block of 16 keys and decimals are clamped to 15, so the keys of two
  // hints never meet. Percentages typed with 15 or more decimals share one entry, and with it the
  // style made for the first of them.
  if (hint == xlsx::FormatHint::None || !IsGeneralFormat(Styles().NumberFormatCode(style))) return -1;
  const int key = static_cast<int>(hint) * 16 + std::min(decimals, 15);
  auto [it, added] = hint_styles_.try_emplace({style, key}, 0);
  // Only a new entry asks the stylesheet; later cells with the same present style and key reuse
  // the result.
  if (added) {
    switch (hint) {
      case xlsx::FormatHint::Date: it->second = Styles().WithDateFormat(style, false); break;
      case xlsx::FormatHint::DateTime: it->second = Styles().WithDateFormat(style, true); break;
      case xlsx::FormatHint::Time: it->second = Styles().WithNumberFormat(style, "h:mm:ss"); break;
      case xlsx::FormatHint::Percent: it->second = Styles().WithPercentFormat(style, decimals); break;
      case xlsx::FormatHint::None: break;
    }
  }
  return it->second;
}

xlsx::TypedValue NativeWorksheet::ParseTyped(std::string_view text, const Locale& locale) const {
  xlsx::TypedValue typed = xlsx::ParseTypedText(text, locale);
  // Only dates and date-times move to the workbook's date system. A time alone is a fraction of a
  // day and stays as parsed.
  if (IsDateHint(typed.format)) typed.number = WorkbookSerial(typed.number);
  return typed;
}

void NativeWorksheet::WriteTyped(int row, int col, std::string_view text, const Locale& locale) {
  const xlsx::TypedValue typed = ParseTyped(text, locale);
  const xlsx::CellData cell = ToCellData(typed, TypedStyle(typed, row, col, text, locale));
  // One cell, written through the block write as a span of one.
  sheet_->WriteCells(row, col, 1, std::span(&cell, 1));
}

int NativeWorksheet::TypedStyle(const xlsx::TypedValue& typed, int row, int col, std::string_view text,
                                const Locale& locale) {
  // Only a number with a hint asks for a style. Decimals are counted in the raw text, using the
  // locale's decimal separator.
  if (typed.kind != xlsx::TypedKind::Number || typed.format == xlsx::FormatHint::None) return -1;
  return StyleForHint(sheet_->Style(row, col), typed.format, TypedDecimals(text, locale.decimal_separator));
}

void NativeWorksheet::SetFormula(const CellRect& rect, const std::string& formula, bool local) {
  Guard([&] {
    const Locale& locale = local ? platform::CurrentLocale() : EnglishLocale();
    // The text is parsed once. For a formula, each cell passes its offset from the top-left cell
    // to ShiftFormula; for B3 in B2:B3 that offset is one row and zero columns. Any other text is
    // parsed again for each cell by WriteTyped, which also picks that cell's format.
    const xlsx::TypedValue typed = xlsx::ParseTypedText(formula, locale);
    for (int row = rect.top; row <= rect.bottom; ++row) {
      for (int col = rect.left; col <= rect.right; ++col) {
        if (typed.kind == xlsx::TypedKind::Formula)
          sheet_->SetFormula(row, col, xlsx::ShiftFormula(typed.text, row - rect.top, col - rect.left));
        else
          WriteTyped(row, col, formula, locale);
      }
    }
  });
  Changed();
}

xlsx::CellData NativeWorksheet::CellOf(const CellInput& input, int row, int col, xlsx::TypedValue& typed,
                                       const Locale& locale) {
  // Integers become numbers as they are; floats and dates that are not finite become #NUM!.
  const Variant& v = input.value;
  switch (v.type()) {
    case Variant::Type::Empty:
    case Variant::Type::Null: return xlsx::CellData::Empty();
    case Variant::Type::Boolean: return xlsx::CellData::Boolean(v.AsBoolean());
    case Variant::Type::Integer: return xlsx::CellData::Number(static_cast<double>(v.AsInteger()));
    case Variant::Type::Float: return NumberCell(v.AsFloat());
    case Variant::Type::DateTime: {
      const double days = v.AsDateTime().serial;
      if (!std::isfinite(days)) return NumberCell(days);
      // The hint comes from the 1899-based days, before conversion to the workbook serial. In a
      // General cell, 45000 gets a date format and 0.25 a time format.
      return xlsx::CellData::Number(WorkbookSerial(days), StyleForHint(sheet_->Style(row, col), SerialHint(days), 0));
    }
    case Variant::Type::String: break;
  }
  const std::string& text = v.AsString();
  // Literal texts, and texts starting with "=" under NoFormula, are stored as strings without
  // parsing, and only an empty one becomes an empty cell. NoFormula texts not starting with "="
  // are parsed like Typed ones.
  if (input.rule == TextRule::Literal || (input.rule == TextRule::NoFormula && text.starts_with('='))) {
    if (text.empty()) return xlsx::CellData::Empty();
    return xlsx::CellData::String(text);
  }
  try {
    // typed belongs to the caller because the returned cell may refer to its text, so it must
    // outlive the write of that cell.
    typed = ParseTyped(text, locale);
  } catch (const platform::Exception& e) {
    // The cell's name is appended to the parse error so that the failing input of a block can be
    // found.
    throw EAutomationError(std::string(e.Message()) + " (cell " + xlsx::CellName(row, col) + ")");
  }
  return ToCellData(typed, TypedStyle(typed, row, col, text, locale));
}

double NativeWorksheet::WorkbookSerial(double days) const {
  // The engine converts from the 1899 day count to the date system the workbook's Date1904 flag
  // selects.
  return xlsx::ToWorkbookSerial(days, sheet_->Book().Date1904());
}

void NativeWorksheet::SetFormulaLocalArray(const CellRect& rect, const CellBlock& values) {
  const Locale& locale = platform::CurrentLocale();
  // Rows beyond either the block or the range are skipped. Lines shorter than the range are padded
  // with empty inputs, which write empty cells, and longer lines are cut at the range's width.
  const int rows = std::min(rect.Rows(), static_cast<int>(values.size()));
  const int cols = rect.Columns();
  // One parsed value and one cell per column, reused for every row. typed must stay alive until
  // that row's WriteCells, because the cells may refer to it.
  std::vector<xlsx::TypedValue> typed(static_cast<std::size_t>(cols));
  std::vector<xlsx::CellData> cells(static_cast<std::size_t>(cols));
  const CellInput empty;
  Guard([&] {
    for (int i = 0; i < rows; ++i) {
      const std::vector<CellInput>& line = values[static_cast<std::size_t>(i)];
      const int row = rect.top + i;
      for (int j = 0; j < cols; ++j) {
        const auto k = static_cast<std::size_t>(j);
        const CellInput& input = j < static_cast<int>(line.size()) ? line[k] : empty;
        cells[k] = CellOf(input, row, rect.left + j, typed[k], locale);
      }
      // Each row is written in one call. A failing cell aborts the whole write, and the rows
      // written before it stay written.
      sheet_->WriteCells(row, rect.left, cols, cells);
    }
  });
  Changed();
}

void NativeWorksheet::SetValue(const CellRect& rect, const Variant& value) {
  // A string is handled as a local formula text, so "=SUM(A1)" becomes a formula and "12" a
  // number. Any other value fills every cell of the range through the block write, so a date in a
  // General cell also gets a date format.
  if (value.type() == Variant::Type::String) {
    SetFormula(rect, value.AsString(), true);
    return;
  }
  SetFormulaLocalArray(rect, CellBlock(static_cast<std::size_t>(rect.Rows()),
                                       std::vector<CellInput>(static_cast<std::size_t>(rect.Columns()), CellInput(value))));
}

Variant NativeWorksheet::GetValue(const CellRect& cell) {
  // Returns the stored value of the top-left cell without conversion: a date is its number in the
  // workbook's date system, and an error is its text.
  const xlsx::CellValue v = Guard([&] { return sheet_->Value(cell.top, cell.left); });
  switch (v.type) {
    case xlsx::CellType::Empty: return {};
    case xlsx::CellType::Number: return v.number;
    case xlsx::CellType::Boolean: return v.boolean;
    case xlsx::CellType::String:
    case xlsx::CellType::Error: return v.text;
  }
  // Reached only for a type outside the enumerators handled above.
  return {};
}

void NativeWorksheet::Copy(const CellRect& source, Worksheet& destination, const CellRect& dest_rect) {
  // Works only when both worksheets belong to this engine. The destination's workbook is marked
  // changed; the source's is not.
  auto* dest = dynamic_cast<NativeWorksheet*>(&destination);
  if (!dest) throw EAutomationError("Cells can only be copied between sheets of the same engine");
  Guard([&] { sheet_->Copy(ToXlsx(source), *dest->sheet_, dest_rect.top, dest_rect.left); });
  dest->Changed();
}

void NativeWorksheet::Clear(const CellRect& rect) {
  Guard([&] { sheet_->Clear(ToXlsx(rect)); });
  Changed();
}

void NativeWorksheet::AutoFitRows(const CellRect& rect) {
  Guard([&] { sheet_->AutoFitRows(rect.top, rect.bottom); });
  Changed();
}

double NativeWorksheet::GetRowHeight(int row) {
  return Guard([&] { return sheet_->RowHeight(row); });
}

void NativeWorksheet::SetRowHeight(const CellRect& rect, double points) {
  Guard([&] { sheet_->SetRowHeight(rect.top, rect.bottom, points); });
  Changed();
}

void NativeWorksheet::Restyle(const CellRect& rect, const std::function<int(int)>& change) {
  Guard([&] {
    // The rectangle is checked before any cell changes, so a bad rectangle leaves every cell as it
    // was.
    xlsx::CheckRange(ToXlsx(rect), "sheet \"" + sheet_->Name() + "\"");
    std::map<int, int> derived;
    for (int row = rect.top; row <= rect.bottom; ++row) {
      for (int col = rect.left; col <= rect.right; ++col) {
        const int style = sheet_->Style(row, col);
        // Each distinct present style is derived once per call: 100 cells sharing style 3 call
        // change once and all get the same new style.
        auto [it, added] = derived.try_emplace(style, 0);
        if (added) it->second = change(style);
        sheet_->SetStyle(row, col, it->second);
      }
    }
  });
  Changed();
}

void NativeWorksheet::SetFont(const CellRect& rect, const FontChange& font) {
  // Unset members stay unset in the engine change. Colour and underline are converted before
  // Restyle, so their errors come before any cell is touched.
  xlsx::FontChange change;
  change.name = font.name;
  change.size = font.size;
  if (font.color) change.color = ToRgb(*font.color);
  change.bold = font.bold;
  change.italic = font.italic;
  change.strikethrough = font.strikethrough;
  if (font.underline) change.underline = ToUnderline(*font.underline);
  Restyle(rect, [&](int style) { return Styles().WithFont(style, change); });
}

void NativeWorksheet::SetInteriorColor(const CellRect& rect, int color) {
  Restyle(rect, [&](int style) { return Styles().WithFillColor(style, ToRgb(color)); });
}

}  // namespace

// ---- Range -------------------------------------------------------------------------------

std::string Range::Address() const {
  // Each area is named by RangeName and the areas are joined by commas, the same separator
  // GetRange splits at, so two areas give "A1:B2,D4".
  std::string text;
  for (const CellRect& r : areas_) {
    if (!text.empty()) text += ',';
    text += xlsx::RangeName(ToXlsx(r));
  }
  return text;
}

// Like every other single-area operation below, this acts only on the first area.
std::string Range::Formula() const { return sheet_->GetFormula(Rect(), false); }
void Range::SetFormula(const std::string& formula) const { sheet_->SetFormula(Rect(), formula, false); }
std::string Range::FormulaLocal() const { return sheet_->GetFormula(Rect(), true); }
void Range::SetFormulaLocal(const std::string& formula) const { sheet_->SetFormula(Rect(), formula, true); }
void Range::SetFormulaLocalArray(const CellBlock& values) const {
  sheet_->SetFormulaLocalArray(Rect(), values);
}
void Range::SetValue(const platform::Variant& value) const { sheet_->SetValue(Rect(), value); }
platform::Variant Range::Value() const { return sheet_->GetValue(Rect()); }
void Range::Copy(const Range& destination) const {
  const CellRect& d = destination.Rect();
  const CellRect& s = Rect();
  // The destination rectangle takes the source's size from the destination's top-left cell, and
  // the destination range's own size is ignored. A1:B3 copied to D5 fills D5:E7.
  sheet_->Copy(s, destination.Sheet(), {d.top, d.left, d.top + s.Rows() - 1, d.left + s.Columns() - 1});
}
void Range::Clear() const { sheet_->Clear(Rect()); }
void Range::AutoFitRows() const { sheet_->AutoFitRows(Rect()); }
// Reads only the first row of the first area.
double Range::RowHeight() const { return sheet_->GetRowHeight(Rect().top); }
void Range::SetRowHeight(double points) const { sheet_->SetRowHeight(Rect(), points); }
void Range::SetFont(const FontChange& font) const { sheet_->SetFont(Rect(), font); }
void Range::SetInteriorColor(int color) const { sheet_->SetInteriorColor(Rect(), color); }

Variant ValueOfTypedText(const std::string& text) {
  // A text starting with "=" is returned as text without parsing, so a formula is never evaluated
  // here.
  if (text.starts_with('=')) return Variant(text);
  const xlsx::TypedValue typed = Guard([&] { return xlsx::ParseTypedText(text, platform::CurrentLocale()); });
  switch (typed.kind) {
    case xlsx::TypedKind::Empty: return {};
    case xlsx::TypedKind::Boolean: return Variant(typed.boolean);
    case xlsx::TypedKind::Number:
      // Plain and percentage numbers come back as numbers. Numbers with a date, date-time or time
      // hint become DateTime holding the parsed serial, which is not moved to any workbook's date
      // system.
      if (typed.format == xlsx::FormatHint::None || typed.format == xlsx::FormatHint::Percent)
        return Variant(typed.number);
      return Variant(platform::DateTime{typed.number});
    case xlsx::TypedKind::Text: return Variant(typed.text);
    case xlsx::TypedKind::Formula: break;
  }
  // A text that the parser took as a formula is returned unchanged.
  return Variant(text);
}

// The application starts with no workbooks, and visibility and user control both off.
std::unique_ptr<Application> CreateApplication() { return std::make_unique<NativeApplication>(); }

// Takes effect at the next hand-over of any application in this process.
void SetViewerCommand(std::string command) { g_viewer_command = std::move(command); }

}  // namespace brelix::automation
