/*
 * A non-modal dialog listing the items of one collection, with Add and Delete buttons; choosing a
 * row selects that item in the designer. The designer's notifications keep it in step.
 * ItemsModified rebuilds the list, while DesignerClosed, or deletion of the owning component,
 * drops the window. Once dropped, gone_ keeps every later call away from the collection. Open
 * reuses a live window already editing the same collection.
 */
#include "designer/collection_window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace brelix::designer {

namespace pf = brelix::platform;

CollectionWindow& CollectionWindow::Open(pf::Designer& designer, pf::Component& owner, pf::Collection& collection,
                                         const std::string& property) {
  // Windows match by the collection's address; dropped windows waiting for deletion are skipped,
  // so a fresh one opens.
  for (pf::DesignWindow* w : designer.DesignWindows()) {
    auto* open = dynamic_cast<CollectionWindow*>(w);
    if (open && !open->gone_ && &open->collection_ == &collection) {
      open->raise();
      open->activateWindow();
      return *open;
    }
  }
  // WA_DeleteOnClose makes the window delete itself when closed, so callers keep only the returned
  // reference.
  auto* window = new CollectionWindow(designer, owner, collection, property, QApplication::activeWindow());
  window->show();
  return *window;
}

CollectionWindow::CollectionWindow(pf::Designer& designer, pf::Component& owner, pf::Collection& collection,
                                   const std::string& property, QWidget* parent)
    : QDialog(parent), DesignWindow(designer), owner_(owner), collection_(collection), list_(new QListWidget(this)) {
  setObjectName("collectionWindow");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString("Editing %1.%2").arg(QString::fromStdString(owner.GetNamePath()),
                                               QString::fromStdString(property)));
  list_->setObjectName("items");
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* add = buttons->addButton("&Add", QDialogButtonBox::ActionRole);
  add->setObjectName("add");
  delete_ = buttons->addButton("&Delete", QDialogButtonBox::ActionRole);
  delete_->setObjectName("delete");
  connect(add, &QPushButton::clicked, this, &CollectionWindow::AddItem);
  connect(delete_, &QPushButton::clicked, this, &CollectionWindow::DeleteItem);
  connect(list_, &QListWidget::currentRowChanged, this, &CollectionWindow::ItemChosen);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  resize(320, 260);
  Reload();
}

void CollectionWindow::Reload() {
  // The rebuild keeps the current row, clamped to the new last item: row 4 with four items left
  // becomes 3, and an empty list gives -1 and disables Delete. Signals are blocked so clearing and
  // refilling does not run ItemChosen.
  const int row = list_->currentRow();
  QSignalBlocker quiet(list_);
  list_->clear();
  for (std::size_t i = 0; i < collection_.Count(); ++i)
    list_->addItem(QString("%1 - %2").arg(i).arg(QString::fromStdString(collection_.Item(i).DisplayName())));
  list_->setCurrentRow(std::min(row, list_->count() - 1));
  delete_->setEnabled(list_->currentRow() >= 0);
}

void CollectionWindow::AddItem() {
  pf::CollectionItem& item = collection_.AddItem();
  GetDesigner()->Modified();
  // This change of row is not blocked, so currentRowChanged runs ItemChosen for the added item.
  list_->setCurrentRow(item.Index());
}

void CollectionWindow::DeleteItem() {
  const int row = list_->currentRow();
  if (row < 0) return;
  // The item leaves the inspector before it is destroyed.
  GetDesigner()->SetSelection({&owner_});
  // The cast to size_t is made only after the negative row was ruled out above.
  collection_.Delete(std::size_t(row));
  GetDesigner()->Modified();
}

void CollectionWindow::ItemChosen() {
  const int row = list_->currentRow();
  delete_->setEnabled(row >= 0);
  // After Drop the collection may already be gone, so no item is looked up then.
  if (!gone_ && row >= 0 && GetDesigner()) GetDesigner()->SetSelection({&collection_.Item(std::size_t(row))});
}

void CollectionWindow::Drop() {
  // The flag is set before anything else so that later notifications and signals leave the
  // collection alone; close() then deletes the window.
  gone_ = true;
  QSignalBlocker quiet(list_);
  list_->clear();
  close();
}

void CollectionWindow::DesignerClosed(pf::Designer&) { Drop(); }

void CollectionWindow::ItemDeleted(pf::Designer&, pf::Persistent& object) {
  // Only deletion of the owning component ends the editor; other deleted objects are ignored.
  if (&object == &owner_) Drop();
}

void CollectionWindow::ItemsModified(pf::Designer&) {
  if (!gone_) Reload();
}

}  // namespace brelix::designer
