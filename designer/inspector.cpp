/*
 * Shows the selection's properties and events on two tree tabs, with one widget cell per row bound
 * to a property editor held in editors_. Form signals only schedule a rebuild. Rebuild records
 * which rows are expanded, clears both trees and the editors, then rebuilds rows from the
 * selection. Nested rows are added through sub-properties and collection items up to a fixed
 * depth. Each row carries a dotted path in kPathRole, which restores expansion and lets Row and
 * Editor find cells. Every edit runs through Apply, which reports exceptions in a message box and
 * schedules a rebuild.
 */
#include "designer/inspector.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "designer/design_form.h"
#include "platform/component.h"
#include "platform/design_host.h"
#include "platform/design_registry.h"

namespace brelix::designer {

namespace pf = brelix::platform;
using Attr = pf::PropertyAttribute;

namespace {

// This role stores each row's dotted path, such as "Font.Style".
constexpr int kPathRole = Qt::UserRole + 1;
// Sub-rows nest this deep at most (a collection item's sub-object's properties).
constexpr int kMaxDepth = 4;

QTreeWidget* NewTree(const char* name, const QString& first_column, QWidget* parent) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName(name);
  tree->setColumnCount(2);
  tree->setHeaderLabels({first_column, "Value"});
  tree->setAlternatingRowColors(true);
  tree->setIndentation(14);
  // Rows are not selectable because all interaction happens in the cell widgets.
  tree->setSelectionMode(QAbstractItemView::NoSelection);
  tree->setFocusPolicy(Qt::NoFocus);
  tree->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  tree->header()->resizeSection(0, 185);  // set elements such as brxoVisibleWhenError fit, indented
  tree->header()->setStretchLastSection(true);
  return tree;
}

// Value lists of these kinds hold every valid value, so the combo box takes no typing.
bool ClosedList(const pf::PropertyEditor& editor) {
  const pf::PropertyType type = editor.Property().type;
  // Read-only values, enumerations, booleans and component references only ever take listed
  // values.
  return editor.GetAttributes().Has(Attr::ReadOnly) || type == pf::PropertyType::Enumeration ||
         type == pf::PropertyType::Boolean || type == pf::PropertyType::Component;
}

}  // namespace

Inspector::Inspector(QWidget* parent) : QWidget(parent), heading_(new QLabel(this)), pages_(new QTabWidget(this)) {
  setObjectName("inspector");
  heading_->setObjectName("heading");
  heading_->setContentsMargins(6, 4, 6, 4);
  heading_->setTextFormat(Qt::PlainText);
  properties_ = NewTree("properties", "Property", pages_);
  events_ = NewTree("events", "Event", pages_);
  pages_->addTab(properties_, "Properties");
  pages_->addTab(events_, "Events");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(heading_);
  layout->addWidget(pages_);
}

void Inspector::SetForm(DesignForm* form) {
  // The old connections are dropped so that a previous form's signals no longer reach this
  // inspector.
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  form_ = form;
  if (form) {
    connections_.push_back(connect(form, &DesignForm::SelectionChanged, this, &Inspector::ScheduleRebuild));
    connections_.push_back(connect(form, &DesignForm::Changed, this, &Inspector::ScheduleRebuild));
  }
  // Switching forms rebuilds at once rather than waiting for the event loop.
  Rebuild();
}

void Inspector::ScheduleRebuild() {
  // Editors change the form from their own signals; the rows are rebuilt once control has
  // left them, so that no editor is destroyed while it is still reporting.
  if (rebuild_pending_) return;
  // The flag folds several signals raised in one pass into one rebuild, and the zero-delay timer
  // runs it on the next turn of the event loop.
  rebuild_pending_ = true;
  QTimer::singleShot(0, this, &Inspector::Rebuild);
}

void Inspector::Rebuild() {
  rebuild_pending_ = false;
  for (QTreeWidget* tree : {properties_, events_}) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->isExpanded()) expanded_ << (*it)->data(0, kPathRole).toString();
    tree->clear();
  }
  expanded_.removeDuplicates();
  // The editors go only after the trees are cleared, because the cell handlers hold references to
  // them.
  editors_.clear();
  ShowHeading();
  // With nothing selected, only the heading is shown.
  if (!form_ || form_->GetSelection().empty()) return;
  // The top-level context is the properties tree with no parent row, an empty path and depth 0.
  AddPropertyRows({properties_, nullptr, {}, 0}, form_->GetSelection());
}

void Inspector::AddPropertyRows(const RowContext& context, const pf::Selection& selection) {
  const bool several = selection.size() > 1;
  // Candidates come from the first selected object's class and are filtered against every other
  // object.
  for (const pf::PropertyInfo* property : selection.front()->Class().Properties()) {
    // The name is left out at the top level only, so nested objects still list theirs.
    if (property->name == "Name" && context.depth == 0) continue;
    // A property shows only if every selected object has one of the same name and type.
    const bool shared = std::all_of(selection.begin(), selection.end(), [&](pf::Persistent* p) {
      const pf::PropertyInfo* own = p->Class().FindProperty(property->name);
      return own && own->type == property->type;
    });
    if (!shared) continue;
    auto editor = pf::CreatePropertyEditor(*form_, selection, *property);
    // With several objects selected, only editors marked MultiSelect are offered.
    if (several && !editor->GetAttributes().Has(Attr::MultiSelect)) continue;
    const bool event = property->type == pf::PropertyType::Method;
    // Events appear only at the top level, and they go to the events tab instead of the given
    // tree.
    if (event && context.depth > 0) continue;
    AddRow({event ? events_ : context.tree, context.parent, context.path, context.depth}, std::move(editor));
  }
}

void Inspector::AddRow(const RowContext& context, std::unique_ptr<pf::PropertyEditor> owned) {
  // The reference stays valid after the move, since moving a unique_ptr keeps the object's
  // address.
  pf::PropertyEditor& editor = *owned;
  editors_.push_back(std::move(owned));
  const QString name = QString::fromStdString(editor.GetName());
  // For example, "Style" under "Font" becomes "Font.Style", and a top-level row uses its bare
  // name.
  const QString path = context.path.isEmpty() ? name : context.path + "." + name;
  auto* row = context.parent ? new QTreeWidgetItem(context.parent, {name}) : new QTreeWidgetItem(context.tree, {name});
  row->setData(0, kPathRole, path);
  QWidget* cell = CreateCell(context.tree, editor);
  // The cell is named by its path so that it can be found by name.
  cell->setObjectName(path);
  // A property without a setter can still be edited through a dialog or its sub-properties.
  const pf::PropertyAttributes attributes = editor.GetAttributes();
  cell->setEnabled(!editor.Property().IsReadOnly() || attributes.Has(Attr::Dialog) ||
                   attributes.Has(Attr::SubProperties));
  context.tree->setItemWidget(row, 1, cell);
  const RowContext inner{context.tree, row, path, context.depth + 1};
  // A row at depth 4 gets no sub-rows, which bounds recursion through nested objects.
  if (attributes.Has(Attr::SubProperties) && context.depth < kMaxDepth) {
    // Each sub-editor goes through AddRow again one level deeper, so its own sub-properties nest
    // in turn.
    editor.GetProperties([&](std::unique_ptr<pf::PropertyEditor> sub) { AddRow(inner, std::move(sub)); });
    AddCollectionItems(inner, editor);
  }
  if (expanded_.contains(path)) row->setExpanded(true);
}

QWidget* Inspector::CreateCell(QTreeWidget* tree, pf::PropertyEditor& editor) {
  const pf::PropertyAttributes attributes = editor.GetAttributes();
  QWidget* value = nullptr;
  // Set elements are tested first, so they get a check box even if their editor also offers a
  // value list.
  if (dynamic_cast<pf::SetElementProperty*>(&editor))
    value = CheckCell(tree, editor);
  else if (attributes.Has(Attr::ValueList))
    value = ChoiceCell(tree, editor);
  else
    value = TextCell(tree, editor);
  return attributes.Has(Attr::Dialog) ? WithDialogButton(value, editor) : value;
}

QWidget* Inspector::CheckCell(QTreeWidget* tree, pf::PropertyEditor& editor) {
  auto* check = new QCheckBox(tree);
  // The check box is ticked only when the value text is exactly "True".
  check->setChecked(editor.GetValue() == "True");
  connect(check, &QCheckBox::toggled, this, [this, &editor](bool on) {
    Apply([&] { editor.SetValue(on ? "True" : "False"); });
  });
  return check;
}

QWidget* Inspector::ChoiceCell(QTreeWidget* tree, pf::PropertyEditor& editor) {
  auto* combo = new QComboBox(tree);
  combo->setFrame(false);
  QStringList values;
  // Component references get an empty first entry ahead of the names the editor lists.
  if (editor.Property().type == pf::PropertyType::Component) values << QString();
  editor.GetValues([&](const std::string& v) { values << QString::fromStdString(v); });
  if (editor.GetAttributes().Has(Attr::SortList)) values.sort(Qt::CaseInsensitive);
  combo->addItems(values);
  combo->setEditable(!ClosedList(editor));
  if (combo->isEditable()) combo->lineEdit()->setMaxLength(editor.GetEditLimit());
  const QString current = QString::fromStdString(editor.GetValue());
  // A current value missing from the list is appended, so the combo box can still show it.
  if (combo->findText(current) < 0) combo->addItem(current);
  combo->setCurrentIndex(combo->findText(current));
  connect(combo, &QComboBox::textActivated, this, [this, &editor](const QString& text) {
    // Picking the value already set does nothing, so no edit and no rebuild follow.
    if (text.toStdString() == editor.GetValue()) return;
    Apply([&] { editor.SetValue(text.toStdString()); });
  });
  return combo;
}

QWidget* Inspector::TextCell(QTreeWidget* tree, pf::PropertyEditor& editor) {
  auto* edit = new QLineEdit(QString::fromStdString(editor.GetValue()), tree);
  edit->setFrame(false);
  edit->setMaxLength(editor.GetEditLimit());
  edit->setReadOnly(editor.GetAttributes().Has(Attr::ReadOnly));
  edit->setCursorPosition(0);
  // The line edit is captured so the handler can read its text. isModified is set only by typing,
  // so leaving an untouched cell changes nothing.
  connect(edit, &QLineEdit::editingFinished, this, [this, edit, &editor] {
    if (!edit->isModified()) return;
    // The flag is cleared before applying, so a second editingFinished (Return followed by focus
    // loss) is ignored.
    edit->setModified(false);
    Apply([&] { editor.SetValue(edit->text().toStdString()); });
  });
  return edit;
}

QWidget* Inspector::WithDialogButton(QWidget* value, pf::PropertyEditor& editor) {
  // The wrapper takes the value widget's parent, the tree, and the value moves inside it.
  auto* cell = new QWidget(value->parentWidget());
  auto* layout = new QHBoxLayout(cell);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  value->setParent(cell);
  value->setObjectName("value");
  auto* button = new QToolButton(cell);
  button->setObjectName("edit");
  button->setText("...");
  button->setToolTip(QString("Edit %1").arg(QString::fromStdString(editor.GetName())));
  // The value widget takes all spare width, and the button keeps its natural size.
  layout->addWidget(value, 1);
  layout->addWidget(button);
  connect(button, &QToolButton::clicked, this, [this, &editor] { Apply([&] { editor.Edit(); }); });
  return cell;
}

void Inspector::AddCollectionItems(const RowContext& context, pf::PropertyEditor& editor) {
  // Items are listed only for an object property with a single selected object.
  if (editor.Property().type != pf::PropertyType::Object || editor.PropCount() != 1) return;
  auto* collection = dynamic_cast<pf::Collection*>(editor.GetObjectValue());
  if (!collection) return;
  for (std::size_t i = 0; i < collection->Count(); ++i) {
    pf::CollectionItem& item = collection->Item(i);
    // For example, item 2 under "Columns" gets the path "Columns.Items[2]" and the caption "[2] "
    // followed by its display name.
    const QString path = QString("%1.Items[%2]").arg(context.path).arg(i);
    const QString caption = QString("[%1] %2").arg(i).arg(QString::fromStdString(item.DisplayName()));
    auto* row = new QTreeWidgetItem(context.parent, {caption});
    row->setData(0, kPathRole, path);
    // Each item's properties go through the same filtering as a selection of that one item, one
    // level deeper.
    AddPropertyRows({context.tree, row, path, context.depth + 1}, {&item});
    if (expanded_.contains(path)) row->setExpanded(true);
  }
}

void Inspector::ShowHeading() {
  const pf::Selection none;
  const pf::Selection& selection = form_ ? form_->GetSelection() : none;
  // One object shows as "path: class", several as for example "3 components", and none as "Nothing
  // selected".
  if (selection.size() == 1) {
    pf::Persistent& object = *selection.front();
    heading_->setText(QString::fromStdString(object.GetNamePath() + ": " + object.ClassName()));
  } else {
    heading_->setText(selection.empty() ? QString("Nothing selected") : QString("%1 components").arg(selection.size()));
  }
}

template <class F>
void Inspector::Apply(F&& edit) {
  // The rebuild is scheduled whether the edit succeeded or threw, so each cell shows the value
  // actually stored again.
  try {
    edit();
  } catch (const std::exception& e) {
    pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error);
  }
  ScheduleRebuild();
}

QTreeWidgetItem* Inspector::Row(const QString& path) const {
  for (QTreeWidget* tree : {properties_, events_})
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->data(0, kPathRole).toString() == path) return *it;
  return nullptr;
}

QWidget* Inspector::Editor(const QString& path) const {
  QTreeWidgetItem* row = Row(path);
  // The editor is the widget in the value column, or null if no row has that path.
  return row ? row->treeWidget()->itemWidget(row, 1) : nullptr;
}

}  // namespace brelix::designer
