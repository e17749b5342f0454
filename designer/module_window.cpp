/*
 * Shows one form's components as an icon list and keeps list and form in step both ways. The
 * form's Changed and SelectionChanged signals redraw the list, while the list's selection,
 * in-place renames, double clicks and Delete key are passed to the form. The updating_ flag marks
 * changes the window makes itself, so TakeSelection and ItemRenamed ignore the signals those
 * changes raise instead of echoing them back. Each item stores its component pointer under
 * kComponentRole, in the order of the form's Components(). Closing the window only emits a request
 * for the owner to decide.
 */
#include "designer/module_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "designer/design_form.h"
#include "designer/palette.h"
#include "platform/component_editor.h"
#include "platform/design_host.h"
#include "platform/design_registry.h"
#include "platform/errors.h"

namespace brelix::designer {

namespace pf = brelix::platform;

namespace {
// The item role holding the component pointer as void*.
constexpr int kComponentRole = Qt::UserRole + 1;
}

ModuleWindow::ModuleWindow(DesignForm& form, QWidget* parent)
    : QWidget(parent), form_(form), list_(new QListWidget(this)) {
  setObjectName("moduleWindow");
  list_->setObjectName("components");
  list_->setViewMode(QListView::IconMode);
  list_->setIconSize(QSize(40, 40));
  list_->setGridSize(QSize(120, 80));
  // The grid ignores spacing; the padding keeps the first row off the window's edge.
  list_->setStyleSheet("QListWidget#components { padding: 10px; background: palette(base); border: none; }");
  list_->setResizeMode(QListView::Adjust);
  list_->setMovement(QListView::Static);
  list_->setWordWrap(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Only the platform's edit key starts renaming; double clicks are left for EditComponent.
  list_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);

  // Delete is handled only while the list has focus, so the key in other widgets is left alone.
  list_->installEventFilter(this);
  connect(list_, &QListWidget::itemSelectionChanged, this, &ModuleWindow::TakeSelection);
  connect(list_, &QListWidget::itemChanged, this, &ModuleWindow::ItemRenamed);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // A fresh menu per request reflects the current selection; WA_DeleteOnClose frees it
    // afterwards.
    QMenu* menu = CreateContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(pos));
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, &ModuleWindow::EditComponent);
  connect(&form_, &DesignForm::Changed, this, &ModuleWindow::Reload);
  connect(&form_, &DesignForm::SelectionChanged, this, &ModuleWindow::ShowSelection);
  connect(&form_, &DesignForm::CaptionChanged, this, [this] { setWindowTitle(form_.Caption()); });
  setWindowTitle(form_.Caption());
  Reload();
}

pf::Component* ModuleWindow::ComponentOf(const QListWidgetItem* item) const {
  // Inverse of the setData call in Reload.
  return static_cast<pf::Component*>(item->data(kComponentRole).value<void*>());
}

void ModuleWindow::Reload() {
  // Property changes leave the list alone; only new, removed or renamed components rebuild it.
  const std::vector<pf::Component*> components = form_.Components();
  // The list is kept when it holds the same components in the same order with the same names.
  // Renaming Query1 to Orders makes the text differ and forces a rebuild.
  bool same = list_->count() == int(components.size());
  for (int i = 0; same && i < list_->count(); ++i)
    same = ComponentOf(list_->item(i)) == components[i] &&
           list_->item(i)->text().toStdString() == components[i]->Name();
  if (same) return;
  // Clearing the list emits selection signals; updating_ stops TakeSelection from emptying the
  // form's selection meanwhile.
  updating_ = true;
  list_->clear();
  for (pf::Component* c : components) {
    auto* item = new QListWidgetItem(ComponentIcon(c->Class()), QString::fromStdString(c->Name()), list_);
    item->setData(kComponentRole, QVariant::fromValue(static_cast<void*>(c)));
    item->setToolTip(QString::fromStdString(c->Name() + ": " + c->ClassName()));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  updating_ = false;
  // The rebuilt items start unselected, so the form's selection is applied again.
  ShowSelection();
}

void ModuleWindow::ShowSelection() {
  updating_ = true;
  const auto& selection = form_.GetSelection();
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    const bool selected = std::find(selection.begin(), selection.end(), ComponentOf(item)) != selection.end();
    item->setSelected(selected);
    // NoUpdate moves the current item without changing the selection; a single selected item
    // becomes the target of F2.
    if (selected && selection.size() == 1) list_->setCurrentItem(item, QItemSelectionModel::NoUpdate);
  }
  updating_ = false;
}

void ModuleWindow::TakeSelection() {
  if (updating_) return;
  pf::Selection selection;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) selection.push_back(ComponentOf(list_->item(i)));
  form_.SetSelection(selection);
}

void ModuleWindow::ItemRenamed(QListWidgetItem* item) {
  if (updating_) return;
  pf::Component* component = ComponentOf(item);
  const std::string name = item->text().trimmed().toStdString();
  try {
    form_.RenameComponent(*component, name);
  } catch (const pf::Exception& e) {
    pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error);
    // The old name is put back with updating_ set, so the restore does not fire ItemRenamed again.
    updating_ = true;
    item->setText(QString::fromStdString(component->Name()));
    updating_ = false;
  }
}

void ModuleWindow::DeleteSelection() {
  try {
    // The list is updated through the form's Changed signal, not here.
    form_.DeleteComponents(form_.SelectedComponents());
  } catch (const pf::Exception& e) {
    pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error);
  }
}

void ModuleWindow::RenameCurrent() {
  if (QListWidgetItem* item = list_->currentItem()) list_->editItem(item);
}

QMenu* ModuleWindow::CreateContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName("componentMenu");
  const auto selection = form_.SelectedComponents();
  // Verbs appear only for a single selected component; Rename needs exactly one, Delete at least
  // one.
  if (selection.size() == 1) AddVerbs(*menu, *selection.front());
  QAction* rename = menu->addAction("Rename", this, &ModuleWindow::RenameCurrent);
  rename->setShortcut(Qt::Key_F2);
  rename->setEnabled(selection.size() == 1);
  QAction* del = menu->addAction("Delete", this, &ModuleWindow::DeleteSelection);
  del->setShortcut(QKeySequence::Delete);
  del->setEnabled(!selection.empty());
  return menu;
}

void ModuleWindow::AddVerbs(QMenu& menu, pf::Component& component) {
  // The editor lives as long as the menu's actions that carry out its verbs.
  std::shared_ptr<pf::ComponentEditor> editor = pf::CreateComponentEditor(component, form_);
  const std::vector<pf::MenuItem> items = pf::VerbMenuItems(*editor);
  // The loop index is the verb index: with item 0 hidden and item 1 visible, the single action
  // calls ExecuteVerb(1).
  for (int i = 0; i < int(items.size()); ++i) {
    if (!items[i].visible) continue;
    QAction* action = menu.addAction(QString::fromStdString(items[i].caption));
    action->setEnabled(items[i].enabled);
    action->setCheckable(items[i].checked);
    action->setChecked(items[i].checked);
    connect(action, &QAction::triggered, this, [editor, i] {
      try {
        editor->ExecuteVerb(i);
      } catch (const std::exception& e) {
        pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error);
      }
    });
  }
  if (!items.empty()) menu.addSeparator();
}

void ModuleWindow::EditComponent(QListWidgetItem* item) {
  try {
    // A fresh editor for each double click, dropped once Edit returns.
    pf::CreateComponentEditor(*ComponentOf(item), form_)->Edit();
  } catch (const std::exception& e) {
    pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error);
  }
}

bool ModuleWindow::eventFilter(QObject* watched, QEvent* event) {
  // Delete in the list deletes the selected components (F2 renames: the list's edit key).
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    DeleteSelection();
    // Swallowing the key keeps the list from acting on it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ModuleWindow::closeEvent(QCloseEvent* event) {
  // The window stays open; the owner's queued CloseForm decides and deletes it.
  event->ignore();
  emit CloseRequested(this);
}

}  // namespace brelix::designer
