/*
 * Helpers that drive the designer's real widgets with QTest clicks and keys, each followed by
 * processEvents so that queued updates arrive before the test checks them. WhenModal arms a
 * zero-interval timer that waits for any modal widget, and FileText reads a file's raw bytes for
 * byte-for-byte comparisons.
 */
#include "designer_fixture.h"

#include <QAction>
#include <fstream>
#include <sstream>

namespace brelix::designer::testing {

void Session::Trigger(const char* action) const {
  auto* found = window->findChild<QAction*>(action);
  // QVERIFY2 fails the test with the action's name as its message, but it only returns from this
  // helper, not from the calling test.
  QVERIFY2(found, action);
  found->trigger();
  QApplication::processEvents();
}

void Session::ClickComponent(const std::string& name, Qt::KeyboardModifiers modifiers) const {
  QListWidget& list = Module().List();
  const auto items = list.findItems(QString::fromStdString(name), Qt::MatchExactly);
  // Exactly one list item must carry the name; the click lands on that item's centre.
  QVERIFY2(items.size() == 1, name.c_str());
  const QRect rect = list.visualItemRect(items.front());
  QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, rect.center());
  QApplication::processEvents();
}

void Session::RenameSelected(const QString& name) const {
  QListWidget& list = Module().List();
  QTest::keyClick(&list, Qt::Key_F2);
  // F2 opens the list's inline editor as a QLineEdit in the viewport.
  auto* edit = list.viewport()->findChild<QLineEdit*>();
  QVERIFY(edit);
  edit->selectAll();
  QTest::keyClicks(edit, name);
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();
  // Posted deletions are not handled by processEvents here, so the closed editor is deleted
  // explicitly, and a later F2 cannot find the old one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TypeText(QLineEdit* edit, const QString& text) {
  QVERIFY(edit);
  edit->setFocus();
  // Selecting everything first makes the typed text replace the old value instead of adding to it.
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();
}

void ChooseText(QComboBox* combo, const QString& text) {
  QVERIFY(combo);
  const int target = combo->findText(text);
  QVERIFY2(target >= 0, qPrintable(text));
  // Moves one entry at a time with arrow keys, towards the target index, so the combo box reacts
  // as it would to a user.
  while (combo->currentIndex() != target)
    QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
  QApplication::processEvents();
}

void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

std::string FileText(const fs::path& file) {
  // Binary mode keeps line endings exactly as written.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace brelix::designer::testing
