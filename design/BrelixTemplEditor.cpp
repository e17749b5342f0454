/*
 * Shows a template workbook in a sheet view inside a modal dialog, with OK, Cancel and a hint
 * across the top and an address box above the sheet. Only edit-stored-template mode adds a format
 * toolbar. When the selection or the contents change, the sheet view pushes the new state to the
 * address box and, through UpdateFormatState, to the toolbar's checked and text states. Each
 * routine at the end builds the form, calls SetTexts and then LoadWorkbook, runs it with exec and
 * reads the result from the sheet. For edit mode that result is a saved temporary file; for select
 * mode it is the selection's address. "Open in Spreadsheet Application" saves to a working copy
 * that lasts as long as the dialog, and Reload reads that copy back.
 */
#include "design/BrelixTemplEditor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryFile>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <filesystem>

#include "design/spreadsheet_app.h"
#include "platform/design_host.h"
#include "platform/text.h"
#include "runtime/BrelixBand.h"
#include "runtime/BrelixConsts.h"
#include "runtime/BrelixProc.h"
#include "xlsx/workbook.h"

namespace brelix {

namespace {

namespace fs = std::filesystem;
using namespace BrelixConsts;

// A label shows "&&" as "&", as buttons do.
QString LabelText(const char* text) { return QString::fromUtf8(text).replace("&&", "&"); }

// Keeps only red, green and blue, so a colour's alpha never reaches the platform colour dialog or
// the sheet.
QColor FromColorValue(platform::ColorValue c) {
  return QColor(static_cast<int>(platform::ColorRed(c)), static_cast<int>(platform::ColorGreen(c)),
                static_cast<int>(platform::ColorBlue(c)));
}

platform::ColorValue ToColorValue(const QColor& c) {
  return platform::MakeColor(static_cast<unsigned>(c.red()), static_cast<unsigned>(c.green()),
                             static_cast<unsigned>(c.blue()));
}

// A tool button icon: a letter over a bar of the colour (font colour), or a filled swatch.
QIcon ColorIcon(const QColor& color, bool letter) {
  // 20 by 20 matches the icon size that BuildFormatBar sets on the toolbar; the transparent fill
  // leaves only the glyph and the bar visible.
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (letter) {
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(QColor(0x30, 0x30, 0x30));
    // The letter fills the top 15 pixels and leaves rows 15 to 18 for the colour bar drawn below.
    p.drawText(QRect(0, 0, 20, 15), Qt::AlignCenter, "A");
  } else {
    p.setPen(QColor(0x50, 0x50, 0x50));
    p.setBrush(Qt::white);
    // The half-pixel offsets put the one-pixel outline on whole pixels under antialiasing.
    p.drawRoundedRect(QRectF(4.5, 2.5, 11, 10), 2, 2);
  }
  // Both icon kinds show their colour in this bar; the swatch ends above row 15, so the two never
  // overlap.
  p.fillRect(QRect(2, 15, 16, 4), color);
  return QIcon(pixmap);
}

// Codes listed in the editable number-format box; a code typed there is applied too, but it is not
// added to the list.
constexpr const char* kNumberFormats[] = {"General", "0",        "0.00",      "#,##0",  "#,##0.00", "0%",
                                          "0.00%",   "0.00E+00", "dd.mm.yyyy", "m/d/yyyy", "dd mmm yyyy", "h:mm",
                                          "h:mm:ss", "@"};

}  // namespace

// ---- The form ------------------------------------------------------------------------------------

TBrelixTemplEditor::TBrelixTemplEditor(Mode mode, QWidget* parent) : QDialog(parent), mode_(mode) {
  setObjectName("BrelixTemplEditor");
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);
  // Starting size only: both routines maximize the window before exec, and the maximize button and
  // size grip let the user resize it.
  resize(688, 446);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Panel2 holds everything; the outer layout has zero margins and spacing so Panel2 fills the
  // dialog.
  panel2_ = new QFrame(this);
  panel2_->setObjectName("Panel2");
  outer->addWidget(panel2_);
  auto* column = new QVBoxLayout(panel2_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  panel3_ = new QFrame(panel2_);
  panel3_->setObjectName("Panel3");
  // Panel3 has no layout: its children sit at fixed positions, and the 25-pixel buttons at y 3 fit
  // inside the fixed 31-pixel height.
  panel3_->setFixedHeight(31);
  panel3_->setFrameShape(QFrame::NoFrame);
  column->addWidget(panel3_);
  ok_ = new QToolButton(panel3_);
  ok_->setObjectName("OKButton");
  ok_->setGeometry(8, 3, 81, 25);
  ok_->setText("OK");
  ok_->setAutoRaise(false);
  cancel_ = new QToolButton(panel3_);
  cancel_->setObjectName("CancelButton");
  // OK spans x 8 to 89, so Cancel starts four pixels to its right.
  cancel_->setGeometry(93, 3, 81, 25);  // a gap between the two buttons
  cancel_->setText("Cancel");
  hint_ = new QLabel("Hint", panel3_);
  hint_->setObjectName("Hint");
  // The hint starts 8 pixels past Cancel's right edge (93 + 81 = 174); no layout sizes it, which
  // is why SetTexts calls adjustSize.
  hint_->move(182, 5);
  hint_->setFrameShape(QFrame::Box);
  hint_->setAutoFillBackground(true);
  // The tooltip palette roles give the hint a tooltip's colours.
  hint_->setBackgroundRole(QPalette::ToolTipBase);
  hint_->setForegroundRole(QPalette::ToolTipText);
  hint_->setContentsMargins(6, 2, 6, 2);
  connect(ok_, &QToolButton::clicked, this, &TBrelixTemplEditor::OKButtonClick);
  connect(cancel_, &QToolButton::clicked, this, &TBrelixTemplEditor::CancelButtonClick);

  // The selection's address, where an address may also be typed; and the formatting commands.
  auto* bar = new QFrame(panel2_);
  bar->setObjectName("AddressBar");
  bar->setFrameShape(QFrame::NoFrame);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 0, 8, 4);
  row->setSpacing(6);
  address_ = new QLineEdit(bar);
  address_->setObjectName("AddressBox");
  address_->setFixedWidth(120);
  address_->setToolTip(tr("The selected range; type an address to select it"));
  row->addWidget(address_);
  column->addWidget(bar);

  sheet_ = new design::SheetView(panel2_);
  sheet_->setObjectName("Sheet");
  // A stretch factor of 1 gives the sheet all the height left below the top row and the address
  // bar.
  column->addWidget(sheet_, 1);

  // BuildFormatBar needs sheet_ to exist because it takes the sheet's undo stack. In select-range
  // mode format_bar_, reload_ and the style actions stay null, and UpdateFormatState and
  // OpenInSpreadsheetApplication test for that.
  if (mode_ == Mode::EditStoredTemplate) {
    BuildFormatBar();
    row->addWidget(format_bar_, 1);
  } else {
    // Without the toolbar, the stretch keeps the address box at the left.
    row->addStretch(1);
  }
  connect(sheet_, &design::SheetView::SelectionChanged, this, [this] {
    address_->setText(sheet_->SelectionAddress());
    UpdateFormatState();
  });
  connect(sheet_, &design::SheetView::ContentsChanged, this, [this] { UpdateFormatState(); });
  // When the typed address is accepted, focus goes back to the sheet. When it is rejected, the box
  // shows the current selection again, so it never keeps text that selects nothing.
  connect(address_, &QLineEdit::returnPressed, this, [this] {
    if (sheet_->SelectAddress(address_->text())) sheet_->setFocus();
    else address_->setText(sheet_->SelectionAddress());
  });
  address_->setText(sheet_->SelectionAddress());
  // Focusing the dialog focuses the sheet.
  setFocusProxy(sheet_);
}

void TBrelixTemplEditor::BuildFormatBar() {
  format_bar_ = new QToolBar(this);
  format_bar_->setObjectName("FormatBar");
  format_bar_->setIconSize(QSize(20, 20));
  // Text-only style shows B, I, U and the other actions as words; only the two colour buttons
  // switch to icons further down.
  format_bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QUndoStack& undo = sheet_->UndoStack();
  // Actions made by QUndoStack enable, disable and relabel themselves as commands are pushed and
  // undone.
  QAction* undo_action = undo.createUndoAction(this, tr("Undo"));
  undo_action->setObjectName("UndoAction");
  undo_action->setShortcut(QKeySequence::Undo);
  QAction* redo_action = undo.createRedoAction(this, tr("Redo"));
  redo_action->setObjectName("RedoAction");
  redo_action->setShortcut(QKeySequence::Redo);
  format_bar_->addAction(undo_action);
  format_bar_->addAction(redo_action);
  format_bar_->addSeparator();

  // apply is a pointer to a SheetView member taking a bool, and the action's checked state goes
  // straight to it; checking B, for example, calls SetBold(true).
  auto style_action = [this](const QString& text, const QString& name, const QString& tip, auto apply) {
    QAction* a = format_bar_->addAction(text);
    a->setObjectName(name);
    a->setToolTip(tip);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, apply](bool on) { (sheet_->*apply)(on); });
    return a;
  };
  bold_ = style_action("B", "BoldAction", tr("Bold (Ctrl+B)"), &design::SheetView::SetBold);
  italic_ = style_action("I", "ItalicAction", tr("Italic (Ctrl+I)"), &design::SheetView::SetItalic);
  underline_ = style_action("U", "UnderlineAction", tr("Underline (Ctrl+U)"), &design::SheetView::SetUnderline);
  for (auto [action, setter] : {std::pair{bold_, &QFont::setBold}, std::pair{italic_, &QFont::setItalic},
                                std::pair{underline_, &QFont::setUnderline}}) {
    QWidget* button = format_bar_->widgetForAction(action);
    QFont f = button->font();
    (f.*setter)(true);
    button->setFont(f);
    button->setMinimumWidth(28);
  }
  format_bar_->addSeparator();

  QAction* font_color = format_bar_->addAction(ColorIcon(QColor(0xC0, 0x1C, 0x28), true), tr("Font Colour"));
  font_color->setObjectName("FontColorAction");
  connect(font_color, &QAction::triggered, this, [this] {
    // An invalid (unset) font colour starts the dialog at black, just as a missing fill starts it
    // at white below.
    const QColor current = sheet_->ActiveFormat().font_color.isValid() ? sheet_->ActiveFormat().font_color : Qt::black;
    // When the dialog yields no colour, the selection keeps its format.
    if (const auto chosen = platform::ColorDialog(ToColorValue(current))) sheet_->SetFontColor(FromColorValue(*chosen));
  });
  QAction* fill_color = format_bar_->addAction(ColorIcon(QColor(0xFF, 0xE0, 0x80), false), tr("Fill Colour"));
  fill_color->setObjectName("FillColorAction");
  connect(fill_color, &QAction::triggered, this, [this] {
    const QColor current = sheet_->ActiveFormat().fill.value_or(Qt::white);
    if (const auto chosen = platform::ColorDialog(ToColorValue(current))) sheet_->SetFillColor(FromColorValue(*chosen));
  });
  // qobject_cast skips a widget that is not a tool button; the colour buttons show only their
  // icons, and the tooltip carries the action's text.
  for (QAction* a : {font_color, fill_color})
    if (auto* b = qobject_cast<QToolButton*>(format_bar_->widgetForAction(a))) {
      b->setToolButtonStyle(Qt::ToolButtonIconOnly);
      b->setToolTip(a->text());
    }
  format_bar_->addSeparator();

  number_format_ = new QComboBox(format_bar_);
  number_format_->setObjectName("NumberFormatBox");
  // Editable so any format code can be typed; NoInsert keeps typed codes out of the list.
  number_format_->setEditable(true);
  number_format_->setMinimumContentsLength(12);
  number_format_->setToolTip(tr("Number format of the selected cells"));
  for (const char* code : kNumberFormats) number_format_->addItem(code);
  number_format_->setInsertPolicy(QComboBox::NoInsert);
  format_bar_->addWidget(number_format_);
  // activated fires only on the user's choice, never on the setEditText in UpdateFormatState;
  // focus returns to the sheet so typing goes on there.
  connect(number_format_, &QComboBox::activated, this, [this](int index) {
    sheet_->SetNumberFormat(number_format_->itemText(index));
    sheet_->setFocus();
  });
  connect(number_format_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    sheet_->SetNumberFormat(number_format_->currentText());
    sheet_->setFocus();
  });
  format_bar_->addSeparator();

  QAction* merge = format_bar_->addAction(tr("Merge"));
  merge->setObjectName("MergeAction");
  merge->setToolTip(tr("Merge the selected cells"));
  connect(merge, &QAction::triggered, sheet_, &design::SheetView::MergeSelection);
  QAction* unmerge = format_bar_->addAction(tr("Unmerge"));
  unmerge->setObjectName("UnmergeAction");
  connect(unmerge, &QAction::triggered, sheet_, &design::SheetView::UnmergeSelection);
  format_bar_->addSeparator();

  QAction* open = format_bar_->addAction(tr("Open in Spreadsheet Application"));
  open->setObjectName("OpenInSpreadsheetAction");
  open->setToolTip(tr("Edit the template in your spreadsheet program, then Reload"));
  connect(open, &QAction::triggered, this, &TBrelixTemplEditor::OpenInSpreadsheetApplication);
  reload_ = format_bar_->addAction(tr("Reload"));
  reload_->setObjectName("ReloadAction");
  reload_->setToolTip(tr("Read the workbook back from the spreadsheet program's file"));
  // Stays off until OpenInSpreadsheetApplication has handed a working copy to an application,
  // since before that there is nothing to read back.
  reload_->setEnabled(false);
  connect(reload_, &QAction::triggered, this, &TBrelixTemplEditor::ReloadFromSpreadsheetApplication);
}

void TBrelixTemplEditor::UpdateFormatState() {
  // Select-range mode has no toolbar, so there is nothing to update.
  if (!format_bar_) return;
  const design::CellFormat& f = sheet_->ActiveFormat();
  bold_->setChecked(f.font.bold());
  italic_->setChecked(f.font.italic());
  underline_->setChecked(f.font.underline());
  // Blocks the combo box's own signals while its text is set to mirror the active cell's format.
  const QSignalBlocker block(number_format_);
  number_format_->setEditText(QString::fromStdString(f.number_format));
}

void TBrelixTemplEditor::SetTexts(const QString& caption, const char* ok, const char* hint, const char* cancel) {
  setWindowTitle(caption);
  ok_->setText(QString::fromUtf8(ok));
  // The hint goes through LabelText, so "&&" shows as "&", and is resized because no layout sizes
  // it.
  hint_->setText(LabelText(hint));
  hint_->adjustSize();
  // A null cancel keeps the button's "Cancel"; the select-range routine passes null.
  if (cancel) cancel_->setText(QString::fromUtf8(cancel));
}

void TBrelixTemplEditor::LoadWorkbook(const std::string& file_name, const std::string& sheet_name) {
  const std::string name = platform::Trim(file_name);
  // Only the trimmed name decides blankness, but the untrimmed name is what gets opened. A blank
  // name gives a new workbook in both modes. A name that names no file gives a new workbook in
  // select-range mode, while edit mode passes it to OpenFile, which may throw.
  const bool open = !name.empty() && (mode_ == Mode::EditStoredTemplate || fs::exists(fs::path(file_name)));
  if (open) sheet_->OpenFile(fs::path(file_name));
  else sheet_->NewWorkbook();
  // A blank sheet name leaves active whichever sheet the load left active.
  if (!platform::Trim(sheet_name).empty()) sheet_->ActivateSheet(QString::fromStdString(sheet_name));
  address_->setText(sheet_->SelectionAddress());
  UpdateFormatState();
}

void TBrelixTemplEditor::OKButtonClick() {
  // A cell being edited has not reached the workbook yet.
  if (sheet_->IsEditing()) {
    // The dialog stays open until the user finishes the cell edit.
    platform::ShowMessageBox(MsgTEdt, platform::MessageBoxKind::Error);
    return;
  }
  accept();
}

void TBrelixTemplEditor::CancelButtonClick() { reject(); }

void TBrelixTemplEditor::OpenInSpreadsheetApplication() {
  // An open cell edit is committed first; if the commit fails, nothing is saved or opened.
  if (sheet_->IsEditing() && !sheet_->CommitEdit()) return;
  try {
    // The working copy is made once per dialog and then reused, so the application and Reload
    // always see the same path. setAutoRemove(false) keeps the file after the QTemporaryFile goes
    // out of scope.
    if (working_copy_.isEmpty()) {
      QTemporaryFile file(QDir::temp().filePath("BrelixTemplate-XXXXXX.xlsx"));
      file.setAutoRemove(false);
      if (!file.open()) throw std::runtime_error("Cannot create a file in " + QDir::tempPath().toStdString());
      working_copy_ = file.fileName();
    }
    // Every call writes the current workbook over the working copy, including any changes the
    // spreadsheet application saved there.
    sheet_->Workbook()->Save(working_copy_.toStdString());
  } catch (const std::exception& e) {
    platform::ShowMessageBox(e.what(), platform::MessageBoxKind::Error);
    return;
  }
  // If no application is found, the working copy is saved but Reload keeps its previous enabled
  // state.
  if (!design::OpenInSpreadsheetApplication(working_copy_)) {
    platform::ShowMessageBox(tr("No spreadsheet application was found to open \"%1\". Set BRELIX_SPREADSHEET to one.")
                                 .arg(working_copy_)
                                 .toStdString(),
                             platform::MessageBoxKind::Error);
    return;
  }
  // reload_ is null in the mode without a toolbar.
  if (reload_) reload_->setEnabled(true);
}

void TBrelixTemplEditor::ReloadFromSpreadsheetApplication() {
  if (working_copy_.isEmpty()) return;
  // The current sheet index is restored after the reload only if it is still below the reloaded
  // workbook's sheet count; otherwise the sheet OpenFile chose stays current.
  const int sheet = sheet_->CurrentSheet();
  try {
    sheet_->OpenFile(working_copy_.toStdString());
  } catch (const std::exception& e) {
    platform::ShowMessageBox(e.what(), platform::MessageBoxKind::Error);
    return;
  }
  if (sheet < sheet_->Workbook()->SheetCount()) sheet_->SetCurrentSheet(sheet);
  // Reading it back changed the workbook: saving must write it.
  sheet_->UndoStack().resetClean();
}

// ---- The routines ------------------------------------------------------------------------------------

std::vector<design::BandOverlay> BrelixBandOverlays(const TBrelixBands& bands) {
  std::vector<design::BandOverlay> out;
  for (int i = 0; i < bands.Count(); ++i) {
    const TBrelixBand& band = bands.Items(i);
    try {
      const int top = band.RangeTop(), bottom = band.RangeBottom();
      // Bands whose top is below 1 or whose bottom lies above their top are skipped, so each
      // overlay covers at least one row.
      if (top < 1 || bottom < top) continue;
      out.push_back({top, bottom, static_cast<int>(band.BandType()), QString::fromStdString(band.DisplayName())});
    } catch (const std::exception&) {
      // A band whose range is no address shows nothing.
    }
  }
  return out;
}

void BrelixEditStoredTemplate(const std::string& FileName, const std::string& SheetName, std::string& ResultFileName) {
  // Cleared first, so a cancel, or a throw from loading or saving, leaves it empty.
  ResultFileName.clear();
  TBrelixTemplEditor form(TBrelixTemplEditor::Mode::EditStoredTemplate, QApplication::activeWindow());
  // The caption is the file name followed by the message text.
  form.SetTexts(QString::fromStdString(FileName) + MsgTEdtEdtCapt, MsgTEdtOKSav, MsgTEdtEdtPrmt, MsgTEdtCancel);
  form.LoadWorkbook(FileName, SheetName);
  form.setWindowState(form.windowState() | Qt::WindowMaximized);
  if (form.exec() != QDialog::Accepted) return;
  // Any file already at the temporary name is removed first, with errors ignored. If saving
  // throws, the partial file is removed and the exception is passed on to the caller.
  const std::string file = BrelixGetTempFName();
  std::error_code ignored;
  fs::remove(file, ignored);
  try {
    form.Sheet().Save(file);
  } catch (...) {
    fs::remove(file, ignored);
    throw;
  }
  // Set only after the save has succeeded.
  ResultFileName = file;
}

bool BrelixGetRangePropVal(const std::string& FileName, const std::string& SheetName, std::string& Range,
                           const TBrelixBands* bands) {
  TBrelixTemplEditor form(TBrelixTemplEditor::Mode::SelectRange, QApplication::activeWindow());
  form.SetTexts(MsgTEdtSelCapt, MsgTEdtOKSel, MsgTEdtSelRng, nullptr);
  form.LoadWorkbook(FileName, SheetName);
  // Overlays are set after LoadWorkbook, so they lie over the loaded workbook.
  if (bands) form.Sheet().SetBands(BrelixBandOverlays(*bands));
  // An address that is none leaves the selection where the workbook has it.
  if (!platform::Trim(Range).empty()) form.Sheet().SelectAddress(QString::fromStdString(Range));
  form.setWindowState(form.windowState() | Qt::WindowMaximized);
  if (form.exec() != QDialog::Accepted) return false;
  // Range is overwritten only on acceptance; Cancel returns before this line.
  Range = form.Sheet().SelectionAddress().toStdString();
  return true;
}

}  // namespace brelix
