#pragma once
// Design plug-ins: shared libraries that export
//
//     extern "C" void BrelixRegisterPlugin();
//
// which registers the plug-in's palette pages, property editors and component editors. They
// are looked for in the folder "plugins" beside the designer's executable (the build tree), in
// the installed plug-in folder (lib/brelix/plugins, reached from the executable's folder), and in
// the files and folders that BRELIX_DESIGN_PLUGINS names (separated by ':'); each is loaded and
// registered once, and stays loaded while the designer runs.

#include <QString>
#include <QStringList>

namespace brelix::designer {

//! The name of the function every plug-in exports.
inline constexpr const char* kPluginEntryPoint = "BrelixRegisterPlugin";

struct PluginLoadResult {
  QStringList loaded;  //!< full names of the plug-ins registered
  QStringList errors;  //!< one message per file that could not be loaded, naming it
};

//! The files and folders searched: the plug-in folder beside the executable, the installed
//! plug-in folder, then BRELIX_DESIGN_PLUGINS.
QStringList PluginSearchPaths();
//! Loads and registers the shared libraries found in paths (a folder: its *.so files, in name
//! order); a library already registered in this process is skipped.
PluginLoadResult LoadPlugins(const QStringList& paths);

}  // namespace brelix::designer
