#pragma once
// The preview of a report run at design time: the finished report workbook in a sheet window
// (the sheet view, read-only), with a button that hands it to the user's spreadsheet
// application.

#include <QWidget>
#include <string>

namespace brelix {

namespace design {
class SheetView;
}

//! A non-modal window showing a report workbook; it deletes itself when closed.
class TBrelixPreviewWindow : public QWidget {
  Q_OBJECT
 public:
  //! Opens the workbook of file; throws what the engine throws for a file it cannot read.
  TBrelixPreviewWindow(const std::string& file, const std::string& report_name, QWidget* parent = nullptr);
  design::SheetView& Sheet() const { return *sheet_; }
  const QString& File() const { return file_; }

 private:
  void OpenInSpreadsheetApplication();

  design::SheetView* sheet_;
  QString file_;
};

//! Shows the report of file in a new preview window, caption "Preview - <report_name>".
TBrelixPreviewWindow& BrelixShowPreviewWindow(const std::string& file, const std::string& report_name);

}  // namespace brelix
