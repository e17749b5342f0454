/*
 * Builds the design-time preview window: a read-only sheet view of a finished report workbook
 * under a bar that holds the file name and a button passing the file to the spreadsheet
 * application. BrelixShowPreviewWindow creates the window over the designer's main window and
 * brings it to the front. The window owns its widgets and deletes itself when closed.
 */
#include "design/BrelixPreview.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/sheet_view.h"
#include "design/spreadsheet_app.h"
#include "platform/design_host.h"

namespace brelix {

namespace {

// The designer's main window, which design windows float over; null when there is none.
QWidget* MainWindow() {
  // Takes the first visible QMainWindow among the top-level widgets, so the preview is never
  // parented to a hidden window.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

}  // namespace

// Qt::Window keeps the widget a separate top-level window even with a parent, so it floats over
// the main window rather than being embedded in it.
TBrelixPreviewWindow::TBrelixPreviewWindow(const std::string& file, const std::string& report_name, QWidget* parent)
    : QWidget(parent, Qt::Window), sheet_(new design::SheetView(this)), file_(QString::fromStdString(file)) {
  setObjectName("BrelixPreview");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString("Preview - %1").arg(QString::fromStdString(report_name)));
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(8, 6, 8, 6);
  auto* name = new QLabel(file_, this);
  name->setObjectName("FileName");
  name->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* open = new QPushButton(tr("Open in Spreadsheet Application"), this);
  open->setObjectName("OpenInSpreadsheetButton");
  connect(open, &QPushButton::clicked, this, &TBrelixPreviewWindow::OpenInSpreadsheetApplication);
  bar->addWidget(name, 1);
  bar->addWidget(open);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(bar);
  column->addWidget(sheet_, 1);
  sheet_->setObjectName("Sheet");
  // The workbook is loaded before editing is switched off, and whatever OpenFile throws leaves the
  // constructor.
  sheet_->OpenFile(file);
  sheet_->SetReadOnly(true);
  resize(900, 560);
}

void TBrelixPreviewWindow::OpenInSpreadsheetApplication() {
  // On failure the message names the file and the BRELIX_SPREADSHEET variable, and nothing is
  // retried.
  if (!design::OpenInSpreadsheetApplication(file_))
    platform::ShowMessageBox(tr("No spreadsheet application was found to open \"%1\". Set BRELIX_SPREADSHEET to one.")
                                 .arg(file_)
                                 .toStdString(),
                             platform::MessageBoxKind::Error);
}

TBrelixPreviewWindow& BrelixShowPreviewWindow(const std::string& file, const std::string& report_name) {
  auto* window = new TBrelixPreviewWindow(file, report_name, MainWindow());
  window->show();
  window->raise();
  window->activateWindow();
  // The window deletes itself on close, so the returned reference is valid only while it is open.
  return *window;
}

}  // namespace brelix
