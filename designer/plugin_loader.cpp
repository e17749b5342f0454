#include "designer/plugin_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QSet>

namespace brelix::designer {

namespace {

using RegisterFunction = void (*)();

// Canonical names of the plug-ins registered in this process.
QSet<QString>& Registered() {
  static QSet<QString> registered;
  return registered;
}

QStringList LibrariesIn(const QString& path) {
  const QFileInfo info(path);
  if (info.isFile()) return {info.absoluteFilePath()};
  if (!info.isDir()) return {};
  QStringList files;
  const QDir dir(path);
  for (const QFileInfo& entry : dir.entryInfoList({"*.so"}, QDir::Files, QDir::Name))
    files << entry.absoluteFilePath();
  return files;
}

// Loads one library and calls its registration; an error message, or empty on success.
QString LoadOne(const QString& file) {
  // The library is never unloaded: its classes and editors stay registered.
  QLibrary library(file);
  library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
  if (!library.load()) return QString("Cannot load the design plug-in %1: %2").arg(file, library.errorString());
  auto entry = reinterpret_cast<RegisterFunction>(library.resolve(kPluginEntryPoint));
  if (!entry) return QString("The design plug-in %1 has no function %2").arg(file, kPluginEntryPoint);
  entry();
  return {};
}

}  // namespace

QStringList PluginSearchPaths() {
  const QDir program_folder(QCoreApplication::applicationDirPath());
  // Beside the program in the build tree; the installed plug-in folder, found from the program's
  // own folder so that an installed tree can be moved.
  QStringList paths{program_folder.filePath("plugins"),
                    QDir::cleanPath(program_folder.filePath(BRELIX_INSTALLED_PLUGIN_DIR))};
  const QString extra = qEnvironmentVariable("BRELIX_DESIGN_PLUGINS");
  for (const QString& path : extra.split(':', Qt::SkipEmptyParts)) paths << path;
  return paths;
}

PluginLoadResult LoadPlugins(const QStringList& paths) {
  PluginLoadResult result;
  for (const QString& path : paths) {
    for (const QString& file : LibrariesIn(path)) {
      const QString canonical = QFileInfo(file).canonicalFilePath();
      if (Registered().contains(canonical)) continue;
      const QString error = LoadOne(file);
      if (!error.isEmpty()) {
        result.errors << error;
        continue;
      }
      Registered().insert(canonical);
      result.loaded << file;
    }
  }
  return result;
}

}  // namespace brelix::designer
