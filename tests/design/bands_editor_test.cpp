// The bands editor on the sample report: opened from the inspector (once per report and
// property), its add and delete actions with their enabled states, the Delete and Insert keys,
// the designer's selection following the list, changes made elsewhere, and closing.

#include <QListWidget>

#include "design/BrelixBandsProperty.h"
#include "plugin_session.h"

namespace brelix::design::testing {

namespace {

// The editor the Bands row's "..." opens for the report.
TBrelixBandsEditor& OpenEditor(PluginSession& s, const std::string& report = "Report") {
  s.ClickComponent(report);
  s.ClickDialogButton("Bands");
  const auto& open = TBrelixBandsEditor::OpenBandsEditors();
  if (open.empty()) qFatal("no bands editor opened");
  return *open.back();
}

QStringList Items(const TBrelixBandsEditor& editor) {
  QStringList items;
  for (int i = 0; i < editor.ListBox().count(); ++i) items << editor.ListBox().item(i)->text();
  return items;
}

void ClickRow(TBrelixBandsEditor& editor, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QListWidget& list = editor.ListBox();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, list.visualItemRect(list.item(row)).center());
  QApplication::processEvents();
}

// The captions of the enabled actions of a menu (sub-menus by their own actions).
QStringList Enabled(QMenu& menu) {
  QStringList enabled;
  for (QAction* a : menu.actions()) {
    if (a->menu()) enabled << Enabled(*a->menu());
    else if (a->isEnabled()) enabled << a->text();
  }
  return enabled;
}

// Closes the popup menu once it shows and says which it was.
void WhenPopup(QWidget*& shown) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [timer, &shown] {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return;
    timer->stop();
    timer->deleteLater();
    shown = popup;
    popup->close();
  });
  timer->start();
}

void Settle() {
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

class BandsEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // The Bands row opens one editor per report; a second "..." brings it to the front.
  void OpensOnceAndListsTheBands() {
    PluginSession s;
    s.ClickComponent("Report");
    auto* value = s.Editor<QLineEdit>("Bands");
    QVERIFY(value && value->isReadOnly());
    TBrelixBandsEditor& editor = OpenEditor(s);
    QCOMPARE(editor.windowTitle(), QString("Report.Bands"));
    QCOMPARE(Items(editor).size(), 8);
    QCOMPARE(Items(editor).first(), QString::fromStdString(s.Report().Bands().Items(0).DisplayName()));
    // The first band is focused and selected, in the list and in the designer.
    QCOMPARE(editor.ListBox().currentRow(), 0);
    QVERIFY(s.Form().GetSelection() == platform::Selection{&s.Report().Bands().Items(0)});
    OpenEditor(s);
    QCOMPARE(TBrelixBandsEditor::OpenBandsEditors().size(), std::size_t{1});
    // Another report gets an editor of its own.
    s.AddReport();
    TBrelixBandsEditor& other = OpenEditor(s, "Brelix1");
    QVERIFY(&other != &editor);
    QCOMPARE(TBrelixBandsEditor::OpenBandsEditors().size(), std::size_t{2});
  }

  // Title and the other single bands can be added once; group headers and footers always.
  void AddActionsFollowTheBandsThereAre() {
    PluginSession s;
    TBrelixBandsEditor& editor = OpenEditor(s);
    const QStringList repeatable{"Group header", "Group footer"};
    QCOMPARE(Enabled(editor.AddMenu()), repeatable);
    QCOMPARE(Enabled(editor.ContextMenu()), repeatable + QStringList({"Delete", "Select all"}));
    editor.AddMenu().actions().at(1)->trigger();
    editor.AddMenu().actions().at(6)->trigger();
    QCOMPARE(s.Report().Bands().GetBandCount(brxbtGroupHeader), 2);
    QCOMPARE(s.Report().Bands().GetBandCount(brxbtGroupFooter), 2);
    QCOMPARE(Enabled(editor.AddMenu()), repeatable);
    // The new band is focused, selected and in the inspector.
    TBrelixBand& added = s.Report().Bands().Items(editor.ListBox().currentRow());
    QCOMPARE(added.BandType(), brxbtGroupFooter);
    QVERIFY(s.Form().GetSelection() == platform::Selection{&added});
    QVERIFY(s.Form().IsModified());
    QCOMPARE(Items(editor).size(), 10);
  }

  // Two bands selected with the mouse, deleted with the Delete key.
  void DeleteKeyDeletesTheSelectedBands() {
    PluginSession s;
    TBrelix& report = s.Report();
    TBrelixBandsEditor& editor = OpenEditor(s);
    const std::string first = report.Bands().Items(0).DisplayName();
    const std::string third = report.Bands().Items(2).DisplayName();
    ClickRow(editor, 1);
    ClickRow(editor, 3, Qt::ControlModifier);
    QCOMPARE(s.Form().GetSelection().size(), std::size_t{2});
    QTest::keyClick(&editor.ListBox(), Qt::Key_Delete);
    QCOMPARE(report.Bands().Count(), 6);
    QCOMPARE(Items(editor).at(0).toStdString(), first);
    QCOMPARE(Items(editor).at(1).toStdString(), third);
    QCOMPARE(editor.ListBox().currentRow(), 0);
    QVERIFY(editor.ListBox().item(0)->isSelected());
    QVERIFY(s.Form().GetSelection() == platform::Selection{&report.Bands().Items(0)});
    s.Form().Save();
    QVERIFY(FileText(s.forms / "sales.form").find("Bands.BandCount = 6") != std::string::npos);
  }

  // Bands deleted elsewhere: the list follows, the focus stays on its band while it exists, and
  // the designer's selection is left alone.
  void BandsDeletedElsewhereRefreshTheList() {
    PluginSession s;
    TBrelixBands& bands = s.Report().Bands();
    TBrelixBandsEditor& editor = OpenEditor(s);
    ClickRow(editor, 4);
    TBrelixBand& focused = bands.Items(4);
    const platform::Selection selected = s.Form().GetSelection();
    bands.Delete(1);
    QCOMPARE(Items(editor).size(), 7);
    QCOMPARE(editor.ListBox().currentRow(), 3);
    QCOMPARE(editor.ListBox().currentItem()->text().toStdString(), focused.DisplayName());
    QVERIFY(s.Form().GetSelection() == selected);
    s.Form().SetSelection({&s.Report()});
    bands.Delete(3);
    QCOMPARE(editor.ListBox().currentRow(), 0);
    QVERIFY(s.Form().GetSelection() == platform::Selection{&s.Report()});
  }

  // An empty collection: nothing to delete or select, and the report is the selection.
  void AnEmptyCollectionSelectsTheReport() {
    PluginSession s;
    TBrelix& fresh = s.AddReport();
    TBrelixBandsEditor& editor = OpenEditor(s, "Brelix1");
    QVERIFY(!editor.DeleteButton().isEnabled());
    QVERIFY(!editor.DeleteBand().isEnabled());
    QVERIFY(!editor.SelectAll().isEnabled());
    QCOMPARE(Enabled(editor.AddMenu()).size(), 8);
    QVERIFY(s.Form().GetSelection() == platform::Selection{&fresh});
    QTest::keyClick(&editor.ListBox(), Qt::Key_Delete);
    QVERIFY(s.host.messages.empty());
    // Insert opens the add drop-down.
    QWidget* popup = nullptr;
    WhenPopup(popup);
    QTest::keyClick(&editor.ListBox(), Qt::Key_Insert);
    QCOMPARE(popup, static_cast<QWidget*>(&editor.AddMenu()));
    editor.AddAction(brxbtTitle).trigger();
    QVERIFY(editor.DeleteButton().isEnabled());
    QCOMPARE(Items(editor).size(), 1);
  }

  // Select all selects the list only; the next click hands the selection over.
  void SelectAllWaitsForTheNextClick() {
    PluginSession s;
    TBrelixBandsEditor& editor = OpenEditor(s);
    editor.SelectAll().trigger();
    QCOMPARE(editor.ListBox().selectedItems().size(), 8);
    QCOMPARE(s.Form().GetSelection().size(), std::size_t{1});
    ClickRow(editor, 7, Qt::ControlModifier);
    QCOMPARE(s.Form().GetSelection().size(), std::size_t{7});
  }

  // The editor closes with its report, with its form, and by its close box (the report is then
  // selected again).
  void ClosesWithTheReportAndTheForm() {
    PluginSession s;
    OpenEditor(s);
    s.ClickComponent("Report");
    QTest::keyClick(&s.Module().List(), Qt::Key_Delete);
    Settle();
    QVERIFY(TBrelixBandsEditor::OpenBandsEditors().empty());
    QVERIFY(!s.Form().Root().FindComponent("Report"));

    TBrelix& fresh = s.AddReport();
    TBrelixBandsEditor& editor = OpenEditor(s, "Brelix1");
    editor.AddAction(brxbtSummary).trigger();
    QVERIFY(s.Form().GetSelection() == platform::Selection{&fresh.Bands().Items(0)});
    editor.close();
    Settle();
    QVERIFY(s.Form().GetSelection() == platform::Selection{&fresh});
    QVERIFY(TBrelixBandsEditor::OpenBandsEditors().empty());

    OpenEditor(s, "Brelix1");
    s.host.Then(MessageResult::No);
    s.Trigger("actionClose");
    Settle();
    QVERIFY(TBrelixBandsEditor::OpenBandsEditors().empty());
  }
};

}  // namespace brelix::design::testing

QTEST_MAIN(brelix::design::testing::BandsEditorTest)
#include "bands_editor_test.moc"
