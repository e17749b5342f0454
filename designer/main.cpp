// brelix-designer [--quit-after-open] [FORM...]: designs report forms. Opens the given form files,
// loads the design plug-ins (see plugin_loader.h) and shows the main window.
// --quit-after-open quits as soon as the forms are open (exit status 1 when one failed), for
// checks that the program starts.

#include <QApplication>
#include <QTimer>

#include "designer/host_editors.h"
#include "designer/host_services.h"
#include "designer/main_window.h"
#include "designer/plugin_loader.h"

int main(int argc, char** argv) {
  using namespace brelix::designer;
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Brelix");
  QApplication::setApplicationName("Brelix Designer");
  QStringList args = QApplication::arguments().mid(1);
  const bool quit_after_open = args.removeAll("--quit-after-open") > 0;

  RegisterHostDesign();
  MainWindow window;
  QtDesignHost host([&window] { return window.OpenModules(); });
  host.SetParentWindow(&window);
  brelix::platform::ScopedDesignHost installed(host);
  window.LoadDesignPlugins(PluginSearchPaths());
  window.show();

  bool all_open = true;
  for (const QString& file : args) all_open = window.OpenForm(file.toStdString()) && all_open;
  if (quit_after_open) {
    QTimer::singleShot(0, &window, &QWidget::close);
    const int status = QApplication::exec();
    return all_open ? status : 1;
  }
  return QApplication::exec();
}
