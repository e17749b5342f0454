// Plug-in editors in the designer: a component editor's verbs in the context menu, a property
// editor that takes over its property with its attributes, and design windows that hear of
// what happens in their module.

#include <QContextMenuEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolButton>

#include "data/csv_dataset.h"
#include "designer_fixture.h"
#include "platform/component_editor.h"
#include "platform/design_registry.h"
#include "platform/design_window.h"
#include "runtime/Brelix.h"

namespace brelix::designer::testing {

namespace pf = brelix::platform;
using Attr = pf::PropertyAttribute;

namespace {

// Verbs: "Load Columns" (enabled only with a file name), "Clear", and a hidden "Debug".
class TestCsvEditor : public pf::ComponentEditor {
 public:
  using ComponentEditor::ComponentEditor;
  // Three verbs, numbered 0 to 2 in the order GetVerb returns them; PrepareItem and ExecuteVerb
  // use the same numbers.
  int GetVerbCount() const override { return 3; }
  std::string GetVerb(int index) const override {
    static const char* const verbs[] = {"Load Columns", "Clear", "Debug"};
    return verbs[index];
  }
  // Verb 0 is enabled only when the data set has a file name; verb 2 is made invisible, so the
  // context menu never lists Debug.
  void PrepareItem(int index, pf::MenuItem& item) const override {
    const auto& csv = static_cast<const data::TCsvDataSet&>(GetComponent());
    if (index == 0) item.enabled = !csv.FileName().empty();
    if (index == 2) item.visible = false;
  }
  // Every verb records its index, clears the file name and calls Modified, so the designer learns
  // of the change.
  void ExecuteVerb(int index) override {
    executed.push_back(index);
    static_cast<data::TCsvDataSet&>(GetComponent()).SetFileName({});
    GetDesigner().Modified();
  }
  // Static, so the test can read the record without holding the editor that the designer created.
  static inline std::vector<int> executed;
};

// A title chosen from a list or set by its dialog, at most 20 characters.
class TestTitleEditor : public pf::StringProperty {
 public:
  using StringProperty::StringProperty;
  // Dialog adds a button that calls Edit, ValueList turns the editor into a combo box, and
  // SortList sorts its entries, so Quarterly comes before Yearly.
  pf::PropertyAttributes GetAttributes() const override {
    return StringProperty::GetAttributes().With(Attr::Dialog).With(Attr::ValueList).With(Attr::SortList);
  }
  void GetValues(const pf::NameProc& proc) const override {
    for (const char* v : {"Yearly", "Quarterly"}) proc(v);
  }
  void Edit() override { SetValue("From the dialog"); }
  // Shows up as the combo box's line edit limit of 20 characters.
  int GetEditLimit() const override { return 20; }
};

// A template sheet that can only be picked from its dialog.
class TestSheetEditor : public pf::StringProperty {
 public:
  using StringProperty::StringProperty;
  // ReadOnly keeps the text from being typed, while the Dialog button can still set a value.
  pf::PropertyAttributes GetAttributes() const override {
    return StringProperty::GetAttributes().With(Attr::Dialog).With(Attr::ReadOnly);
  }
  void Edit() override { SetValue("Picked"); }
};

// Records every notification as a line.
class RecordingWindow : public pf::DesignWindow {
 public:
  using DesignWindow::DesignWindow;
  void Activated() override { log.push_back("Activated"); }
  void DesignerClosed(pf::Designer&) override { log.push_back("DesignerClosed"); }
  void ItemDeleted(pf::Designer&, pf::Persistent& object) override { log.push_back("ItemDeleted " + Name(object)); }
  void ItemInserted(pf::Designer&, pf::Persistent& object) override { log.push_back("ItemInserted " + Name(object)); }
  void ItemsModified(pf::Designer&) override { log.push_back("ItemsModified"); }
  std::vector<std::string> log;

 private:
  static std::string Name(pf::Persistent& object) { return object.GetNamePath(); }
};

// The context menu of the component, opened the way a right click opens it.
QMenu* OpenContextMenu(Session& s, const std::string& name) {
  // Clicking first selects the component; the menu is then opened by sending a mouse context-menu
  // event at the item's centre, with the point also given in global coordinates.
  s.ClickComponent(name);
  QListWidget& list = s.Module().List();
  const QPoint pos = list.visualItemRect(list.findItems(QString::fromStdString(name), Qt::MatchExactly).front()).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list.viewport()->mapToGlobal(pos));
  QApplication::sendEvent(list.viewport(), &event);
  QApplication::processEvents();
  // The module window's menu is looked up by its object name; the return is null if no such menu
  // is open.
  return s.Module().findChild<QMenu*>("componentMenu");
}

// Separators are skipped; with enabled_only, disabled entries are left out as well.
QStringList Captions(const QMenu& menu, bool enabled_only) {
  QStringList captions;
  for (QAction* a : menu.actions())
    if (!a->isSeparator() && (!enabled_only || a->isEnabled())) captions << a->text();
  return captions;
}

}  // namespace

class EditorTest : public QObject {
  Q_OBJECT

 private slots:
  // Registered once for the whole run: the CSV editor for its component class, and the two
  // property editors for TBrelix's Title and TemplSheet string properties.
  void initTestCase() {
    pf::RegisterComponentEditor(data::TCsvDataSet::StaticClass(), pf::MakeComponentEditorFactory<TestCsvEditor>());
    pf::RegisterPropertyEditor({pf::PropertyType::String, nullptr}, &TBrelix::StaticClass(), "Title",
                               pf::MakePropertyEditorFactory<TestTitleEditor>());
    pf::RegisterPropertyEditor({pf::PropertyType::String, nullptr}, &TBrelix::StaticClass(), "TemplSheet",
                               pf::MakePropertyEditorFactory<TestSheetEditor>());
  }

  void VerbsAppearEnabledAsPrepareItemSays() {
    Session s;
    QVERIFY(s.window->OpenForm(s.CopySample()));
    // The palette action adds CsvDataSet1 to the form.
    s.Trigger("palette_TCsvDataSet");
    auto& csv = dynamic_cast<data::TCsvDataSet&>(*s.Form().Root().FindComponent("CsvDataSet1"));
    QMenu* menu = OpenContextMenu(s, "CsvDataSet1");
    QVERIFY(menu);
    // The editor's visible verbs come first, followed by the designer's own Rename and Delete
    // entries.
    QCOMPARE(Captions(*menu, false), QStringList({"Load Columns", "Clear", "Rename", "Delete"}));
    QCOMPARE(Captions(*menu, true), QStringList({"Clear", "Rename", "Delete"}));
    menu->close();

    // The menu is built again when it opens, so PrepareItem now enables Load Columns.
    csv.SetFileName("orders.csv");
    menu = OpenContextMenu(s, "CsvDataSet1");
    QCOMPARE(Captions(*menu, true), QStringList({"Load Columns", "Clear", "Rename", "Delete"}));
    // The first action is verb 0; running it records 0 and clears the file name again.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().front()).center());
    QApplication::processEvents();
    QCOMPARE(TestCsvEditor::executed, std::vector<int>{0});
    QVERIFY(csv.FileName().empty());
    // A component without an editor of its own gets rename and delete only.
    QCOMPARE(Captions(*OpenContextMenu(s, "Orders"), false), QStringList({"Rename", "Delete"}));
  }

  void APropertyEditorTakesOverItsProperty() {
    Session s;
    QVERIFY(s.window->OpenForm(s.CopySample()));
    s.ClickComponent("Report");
    // The TestTitleEditor attributes turn Title into an editable combo box.
    auto* title = s.Editor<QComboBox>("Title");
    QVERIFY(title && title->isEditable());
    QCOMPARE(title->lineEdit()->maxLength(), 20);
    QCOMPARE(title->itemText(0), QString("Quarterly"));
    ChooseText(title, "Yearly");
    auto& report = dynamic_cast<TBrelix&>(*s.Form().Root().FindComponent("Report"));
    QCOMPARE(report.Title(), std::string("Yearly"));
    // The Dialog button runs Edit, which overwrites the value chosen from the list.
    QTest::mouseClick(s.Editor<QToolButton>("Title"), Qt::LeftButton);
    QCOMPARE(report.Title(), std::string("From the dialog"));

    // ReadOnly: the text cannot be typed in, the dialog still sets it.
    auto* sheet = s.Editor<QLineEdit>("TemplSheet");
    QVERIFY(sheet->isReadOnly());
    QTest::mouseClick(s.Editor<QToolButton>("TemplSheet"), Qt::LeftButton);
    QCOMPARE(report.TemplSheet(), std::string("Picked"));
    QVERIFY(s.Form().IsModified());
  }

  void ADesignWindowHearsOfItsModule() {
    Session s;
    QVERIFY(s.window->OpenForm(s.CopySample("a.form")));
    DesignForm& a = s.Form();
    // Attached to form a, so it only hears of events in that module.
    RecordingWindow window(a);
    // Inserting and deleting each report the item and then ItemsModified, which gives the first
    // four log lines.
    s.Trigger("palette_TMemDataSet");
    s.ClickComponent("MemDataSet1");
    QTest::keyClick(&s.Module().List(), Qt::Key_Delete);
    QVERIFY(s.window->OpenForm(s.CopySample("b.form")));
    auto* area = s.window->findChild<QMdiArea*>("modules");
    // Opening b made it active; making a's window active again sends Activated.
    area->setActiveSubWindow(area->subWindowList().front());
    QApplication::processEvents();
    // The scripted answer No discards a's unsaved changes, so closing it sends DesignerClosed and
    // leaves only b open.
    s.host.Then(pf::ScriptedDesignHost::Answer{pf::MessageResult::No});
    s.Trigger("actionClose");
    QCOMPARE(window.log, std::vector<std::string>({"ItemInserted MemDataSet1", "ItemsModified",
                                                   "ItemDeleted MemDataSet1", "ItemsModified", "Activated",
                                                   "DesignerClosed"}));
    QCOMPARE(s.window->OpenModules().size(), std::size_t{1});
  }

  void ADesignWindowSetsTheSelection() {
    Session s;
    QVERIFY(s.window->OpenForm(s.CopySample()));
    RecordingWindow window(s.Form());
    pf::Component& items = *s.Form().Root().FindComponent("Items");
    // A selection set through the designer reaches both the module list and the inspector heading,
    // which reads name: class.
    window.GetDesigner()->SetSelection({&items});
    QApplication::processEvents();
    const auto selected = s.Module().List().selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.front()->text(), QString("Items"));
    QCOMPARE(s.ObjectInspector().findChild<QLabel*>("heading")->text(), QString("Items: TSqlQuery"));
  }
};

}  // namespace brelix::designer::testing

QTEST_MAIN(brelix::designer::testing::EditorTest)
#include "editor_test.moc"
