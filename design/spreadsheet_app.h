#pragma once
// "The spreadsheet application": the user's own program, to which a workbook is handed for work
// the sheet view does not offer. The command is BRELIX_SPREADSHEET when set (a program and its
// arguments; the file is added as the last one), else LibreOffice Calc (`soffice --calc`) when it
// is installed, else the desktop's opener (`xdg-open`). Tests put a launcher in place that
// records the call instead of starting anything.

#include <QString>
#include <QStringList>
#include <functional>

namespace brelix::design {

struct SpreadsheetCommand {
  QString program;  //!< empty when there is none
  QStringList arguments;
};

//! The command that opens a workbook, without the file.
SpreadsheetCommand FindSpreadsheetCommand();

//! Starts a program with arguments without waiting for it; true when it started.
using SpreadsheetLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;
//! Puts a launcher in place (empty: the real one, a detached process) and returns the previous.
SpreadsheetLauncher SetSpreadsheetLauncher(SpreadsheetLauncher launcher);

//! Hands the file to the spreadsheet application; false when there is none or it did not start.
bool OpenInSpreadsheetApplication(const QString& file);

}  // namespace brelix::design
