// Design plug-ins: found in folders and files, registered once, their palette pages shown; the
// status bar says when none was found, and libraries that are no plug-in are named.

#include <QDir>
#include <QLibrary>
#include <QStatusBar>
#include <QTabWidget>
#include <fstream>

#include "designer/plugin_loader.h"
#include "designer_fixture.h"

namespace brelix::designer::testing {

namespace {

// A folder of the session holding copies of the given files.
QString FolderWith(const Session& s, const QString& name, const QStringList& files) {
  QDir dir(s.dir.path());
  dir.mkdir(name);
  for (const QString& file : files) QFile::copy(file, dir.filePath(name + "/" + QFileInfo(file).fileName()));
  return dir.filePath(name);
}

QStringList Pages(const Session& s) {
  QStringList pages;
  auto& palette = s.window->Palette();
  for (int i = 0; i < palette.count(); ++i) pages << palette.tabText(i);
  return pages;
}

}  // namespace

class PluginTest : public QObject {
  Q_OBJECT

 private slots:
  void WithoutPluginsTheStatusBarSaysSo() {
    Session s;
    s.window->LoadDesignPlugins({FolderWith(s, "empty", {}), s.dir.filePath("missing")});
    QCOMPARE(s.window->statusBar()->currentMessage(),
             QString("No design plug-in found; forms are edited with the generic property editors"));
    QCOMPARE(Pages(s), QStringList{"Data Access"});
    QVERIFY(s.host.messages.empty());
  }

  void APluginIsRegisteredOnceAndItsPageShown() {
    Session s;
    const QString folder = FolderWith(s, "plugins", {TEST_PLUGIN});
    s.window->LoadDesignPlugins({folder, folder + "/" + QFileInfo(TEST_PLUGIN).fileName()});
    QVERIFY(s.window->statusBar()->currentMessage().startsWith("Design plug-ins: "));
    QCOMPARE(Pages(s), QStringList({"Data Access", "Test Plugin"}));
    s.window->LoadDesignPlugins({folder});
    auto registrations = reinterpret_cast<int (*)()>(
        QLibrary::resolve(folder + "/" + QFileInfo(TEST_PLUGIN).fileName(), "BrelixTestPluginRegistrations"));
    QVERIFY(registrations);
    QCOMPARE(registrations(), 1);
    s.Trigger("actionNew");
    s.Trigger("palette_TTestPluginThing");
    QVERIFY(s.Form().Root().FindComponent("TestPluginThing1"));
  }

  void LibrariesThatAreNoPluginsAreNamed() {
    Session s;
    const QString folder = FolderWith(s, "bad", {TEST_NOT_A_PLUGIN});
    std::ofstream(QDir(folder).filePath("junk.so").toStdString()) << "not a library";
    s.window->LoadDesignPlugins({folder});
    QCOMPARE(s.host.messages.size(), std::size_t{2});
    // Libraries of a folder load in name order.
    QVERIFY(s.host.messages[0].find("Cannot load the design plug-in " + folder.toStdString() + "/junk.so") == 0);
    QVERIFY(s.host.messages[1].find("has no function BrelixRegisterPlugin") != std::string::npos);
  }
};

}  // namespace brelix::designer::testing

QTEST_MAIN(brelix::designer::testing::PluginTest)
#include "plugin_test.moc"
