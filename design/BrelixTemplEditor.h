#pragma once
// The template editor window: a template workbook in the sheet view, in one of two
// modes, each opened modally by one routine:
//
//   - edit-stored-template mode (BrelixEditStoredTemplate), for the component editor's
//     "Template...": the programmer edits the workbook and leaves with "Save & Exit", which saves
//     it to a new temporary file whose name is returned;
//   - select-range mode (BrelixGetRangePropVal), for the band Range property editor: the
//     programmer selects cells and leaves with "Select & Exit", which returns the selection's
//     address (A5:F7). Given the report's bands, their rows are tinted and named.
//
// OK, Cancel and the hint run across the top, the sheet fills the rest; the window opens
// maximized. A cell being edited blocks OK with "Save currently edited cell and try again.".

#include <QDialog>
#include <string>
#include <vector>

#include "design/sheet_view.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolBar;
class QToolButton;

namespace brelix {

class TBrelixBands;

//! Edit-stored-template mode. FileName empty (trimmed) starts a new empty workbook; SheetName
//! (when not blank and present) is activated. ResultFileName: the new temporary file holding the
//! saved workbook, empty when cancelled. Errors opening or saving the workbook reach the caller.
void BrelixEditStoredTemplate(const std::string& FileName, const std::string& SheetName, std::string& ResultFileName);

//! Select-range mode. A FileName that is blank or names no file starts a new empty sheet; Range,
//! when it is an address, is selected at the start (an invalid one is ignored). True, with Range
//! the selection's address, when the user chose "Select & Exit"; false, Range unchanged, on
//! Cancel. bands, when given, are shown over the sheet's rows.
bool BrelixGetRangePropVal(const std::string& FileName, const std::string& SheetName, std::string& Range,
                           const TBrelixBands* bands = nullptr);

//! The band overlay of a report's bands: each band with a valid range over its rows.
std::vector<design::BandOverlay> BrelixBandOverlays(const TBrelixBands& bands);

//! The form of the window. Its children have object names: Panel2 (the whole client area),
//! Panel3 (the top row), OKButton, CancelButton, Hint, AddressBox, FormatBar and the sheet
//! view Sheet.
class TBrelixTemplEditor : public QDialog {
  Q_OBJECT

 public:
  enum class Mode { EditStoredTemplate, SelectRange };

  explicit TBrelixTemplEditor(Mode mode, QWidget* parent = nullptr);

  Mode EditorMode() const { return mode_; }
  design::SheetView& Sheet() const { return *sheet_; }
  QToolButton& OKButton() const { return *ok_; }
  QToolButton& CancelButton() const { return *cancel_; }
  QLabel& Hint() const { return *hint_; }

  //! Common start: the workbook of the file, or a new one for a blank name (or in select-range
  //! mode a missing file), then the sheet of that name. Throws what the engine throws.
  void LoadWorkbook(const std::string& file_name, const std::string& sheet_name);
  //! The button and hint texts as the message table gives them ("&&" shows as "&").
  void SetTexts(const QString& caption, const char* ok, const char* hint, const char* cancel);

  //! Saves the workbook to a working copy and hands it to the user's spreadsheet application;
  //! "Reload" then reads the working copy back.
  void OpenInSpreadsheetApplication();
  void ReloadFromSpreadsheetApplication();

 public slots:
  void OKButtonClick();
  void CancelButtonClick();

 private:
  void BuildFormatBar();
  void UpdateFormatState();

  Mode mode_;
  QFrame* panel2_;
  QFrame* panel3_;
  QToolButton* ok_;
  QToolButton* cancel_;
  QLabel* hint_;
  QLineEdit* address_;
  QToolBar* format_bar_ = nullptr;
  QComboBox* number_format_ = nullptr;
  QAction* bold_ = nullptr;
  QAction* italic_ = nullptr;
  QAction* underline_ = nullptr;
  QAction* reload_ = nullptr;
  design::SheetView* sheet_;
  QString working_copy_;
};

}  // namespace brelix
