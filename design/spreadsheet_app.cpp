/*
 * Finds the command that opens a workbook and starts it with the file as the last argument.
 * Starting goes through a function-local static launcher, built on first use.
 * SetSpreadsheetLauncher swaps that launcher and hands back the previous one. While the launcher
 * is empty, a detached QProcess is started instead.
 */
#include "design/spreadsheet_app.h"

#include <QProcess>
#include <QStandardPaths>

namespace brelix::design {

namespace {

SpreadsheetLauncher& Launcher() {
  static SpreadsheetLauncher launcher;
  return launcher;
}

}  // namespace

SpreadsheetCommand FindSpreadsheetCommand() {
  // A value of only spaces, or one that splits into no parts, falls through to the search below;
  // "calc --nologo" gives program "calc" with arguments {"--nologo"}.
  const QString configured = qEnvironmentVariable("BRELIX_SPREADSHEET").trimmed();
  if (!configured.isEmpty()) {
    QStringList parts = QProcess::splitCommand(configured);
    if (!parts.isEmpty()) {
      const QString program = parts.takeFirst();
      return {program, parts};
    }
  }
  for (const char* office : {"soffice", "libreoffice"}) {
    const QString found = QStandardPaths::findExecutable(office);
    if (!found.isEmpty()) return {found, {"--calc"}};
  }
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (!opener.isEmpty()) return {opener, {}};
  return {};
}

SpreadsheetLauncher SetSpreadsheetLauncher(SpreadsheetLauncher launcher) {
  // The old launcher is moved out to the caller before the new one is assigned into the same
  // static.
  SpreadsheetLauncher previous = std::move(Launcher());
  Launcher() = std::move(launcher);
  return previous;
}

bool OpenInSpreadsheetApplication(const QString& file) {
  const SpreadsheetCommand command = FindSpreadsheetCommand();
  if (command.program.isEmpty()) return false;
  // The file always comes last, after the configured or found arguments, e.g. {"--calc", file}.
  const QStringList arguments = command.arguments + QStringList{file};
  if (Launcher()) return Launcher()(command.program, arguments);
  return QProcess::startDetached(command.program, arguments);
}

}  // namespace brelix::design
