/*
 * Runs a non-modal editor for a report's band collection that the designer's object inspector
 * opens, and keeps one editor per designer, component, collection and property name in a shared
 * registry. TBrelixBandsProperty::Edit finds the component that owns the edited object and either
 * raises the matching registered editor or builds a new one. The editor rebuilds its list from the
 * collection, hands the selected bands to the designer as its selection, and adds or deletes bands
 * through the collection. Designer notifications refresh the list or close the editor. While the
 * editor changes the list itself, updating_ is set so that those changes are not forwarded to the
 * designer.
 */
#include "design/BrelixBandsProperty.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/design_host.h"
#include "platform/text.h"
#include "runtime/BrelixBand.h"

namespace brelix {

namespace {

namespace pf = brelix::platform;
using Attr = pf::PropertyAttribute;

// Each list item keeps a raw pointer to its band under this role; BandOf reads it back.
constexpr int kBandRole = Qt::UserRole + 1;

// The captions of the add actions, by band type.
constexpr const char* kAddCaptions[BrelixBandTypeCount] = {"Title",       "Group header",  "Master data",
                                                           "Detail header", "Detail data", "Detail footer",
                                                           "Group footer", "Summary"};
// Both tables are indexed by band type: action i carries i as its data, and AddActionExecute casts
// that back to TBrelixBandType.
constexpr const char* kAddNames[BrelixBandTypeCount] = {"AddTitle",       "AddGroupHeader",  "AddMasterData",
                                                        "AddDetailHeader", "AddDetailData", "AddDetailFooter",
                                                        "AddGroupFooter", "AddSummary"};

// A function-local static, so it exists before the first editor registers and needs no global
// initialization order.
std::vector<TBrelixBandsEditor*>& EditorList() {
  static std::vector<TBrelixBandsEditor*> editors;
  return editors;
}

// The tool bar's images, 16 x 16: a green plus (add) and a red cross (delete).
QIcon AddIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2E, 0x8B, 0x3E));
  p.drawRoundedRect(QRectF(6, 1.5, 4, 13), 1, 1);
  p.drawRoundedRect(QRectF(1.5, 6, 13, 4), 1, 1);
  return QIcon(pixmap);
}

QIcon DeleteIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xC0, 0x1C, 0x28), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
  p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
  return QIcon(pixmap);
}

// The designer's main window, which design windows float over; null when there is none.
QWidget* MainWindow() {
  // Takes the first visible QMainWindow among the top-level widgets.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

TBrelixBand* BandOf(const QListWidgetItem* item) {
  // A null item gives a null band, so callers may pass currentItem() even on an empty list.
  return item ? static_cast<TBrelixBand*>(item->data(kBandRole).value<void*>()) : nullptr;
}

}  // namespace

// Walks up from Item through its owners. A component is compared but not passed. Example: a band
// owned by its collection, which is owned by a report component, gives true for Owner = the
// collection and for Owner = the report, but false for anything above the report.
bool IsOwnerOf(const pf::Persistent* Owner, const pf::Persistent* Item) {
  if (!Owner) return false;
  for (const pf::Persistent* p = Item; p; p = p->GetOwner()) {
    if (p == Owner) return true;
    if (dynamic_cast<const pf::Component*>(p)) return false;
  }
  return false;
}

// ---- The property ------------------------------------------------------------------------------------

pf::PropertyAttributes TBrelixBandsProperty::GetAttributes() const { return {Attr::Dialog, Attr::ReadOnly}; }

// The first edited object may be owned by something that is not a component, so the loop climbs
// owners until it reaches a component. Without one, or without a band collection as the value,
// nothing opens.
void TBrelixBandsProperty::Edit() {
  pf::Persistent* object = &GetComponent(0);
  while (object && !dynamic_cast<pf::Component*>(object)) object = object->GetOwner();
  auto* bands = dynamic_cast<TBrelixBands*>(GetObjectValue());
  if (!object || !bands) return;
  ShowBandsEditor(*bands, static_cast<pf::Component&>(*object));
}

// An open editor matches only when designer, component, collection and property name (compared
// with SameText) are all equal. A match is brought to the front instead of opening a second one.
void TBrelixBandsProperty::ShowBandsEditor(TBrelixBands& Bands, pf::Component& Component) {
  for (TBrelixBandsEditor* open : EditorList()) {
    if (open->GetDesigner() != &GetDesigner() || open->FComponent != &Component || open->FShownBands != &Bands ||
        !pf::SameText(open->FPropName, Property().name))
      continue;
    open->show();
    open->raise();
    open->activateWindow();
    open->ListBox1->setFocus();
    return;
  }
  // Parented to the main window so the Qt::Tool window floats over it. The editor is registered
  // only after setup succeeds; on an exception it is deleted, and its destructor's erase then
  // finds nothing.
  auto* editor = new TBrelixBandsEditor(GetDesigner(), MainWindow());
  try {
    editor->FShownBands = &Bands;
    editor->FComponent = &Component;
    editor->FPropName = Property().name;
    editor->setWindowTitle(QString::fromStdString(Bands.GetNamePath()));
    editor->UpdateForm(0);
    editor->show();
    editor->ListBox1->setFocus();
    EditorList().push_back(editor);
  } catch (const std::exception& e) {
    pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error);
    delete editor;
  }
}

// ---- The editor window ---------------------------------------------------------------------------------

const std::vector<TBrelixBandsEditor*>& TBrelixBandsEditor::OpenBandsEditors() { return EditorList(); }

// WA_DeleteOnClose makes close() destroy the widget, so the destructor's removal from the registry
// runs on every close. The event filter on the list routes Delete and Insert to FormKeyDown.
TBrelixBandsEditor::TBrelixBandsEditor(pf::Designer& designer, QWidget* parent)
    : QWidget(parent, Qt::Tool), DesignWindow(designer) {
  setObjectName("BrelixBandsEditor");
  setAttribute(Qt::WA_DeleteOnClose);
  resize(190, 280);
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setMovable(false);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListBox1->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBar1);
  layout->addWidget(ListBox1, 1);
  BuildActions();
  connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TBrelixBandsEditor::ListBox1Click);
  // The enabled states are refreshed before the context menu pops up at the clicked point, mapped
  // from viewport to screen coordinates.
  connect(ListBox1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    UpdateActions();
    PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(pos));
  });
}

// The same add actions appear both in the tool button's drop-down (PopupMenu2) and in the context
// menu's Add submenu. So their enabled state is shared, and each menu refreshes it on aboutToShow.
void TBrelixBandsEditor::BuildActions() {
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  for (int type = 0; type < BrelixBandTypeCount; ++type) {
    auto* action = new QAction(kAddCaptions[type], this);
    action->setObjectName(kAddNames[type]);
    action->setData(type);
    connect(action, &QAction::triggered, this, [this, action] { AddActionExecute(*action); });
    add_actions_[static_cast<std::size_t>(type)] = action;
    PopupMenu2->addAction(action);
  }
  DeleteBandAction = new QAction(DeleteIcon(), "Delete", this);
  DeleteBandAction->setObjectName("DeleteBand");
  connect(DeleteBandAction, &QAction::triggered, this, &TBrelixBandsEditor::DeleteBandExecute);
  SelectAllAction = new QAction("Select all", this);
  SelectAllAction->setObjectName("SelectAll");
  connect(SelectAllAction, &QAction::triggered, this, &TBrelixBandsEditor::SelectAllExecute);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  QMenu* add = PopupMenu1->addMenu(AddIcon(), "Add");
  add->setObjectName("AddMenu");
  for (QAction* action : add_actions_) add->addAction(action);
  PopupMenu1->addAction(DeleteBandAction);
  PopupMenu1->addAction(SelectAllAction);
  for (QMenu* menu : {PopupMenu1, PopupMenu2, add})
    connect(menu, &QMenu::aboutToShow, this, &TBrelixBandsEditor::UpdateActions);

  ToolButton1 = new QToolButton(ToolBar1);
  ToolButton1->setObjectName("ToolButton1");
  ToolButton1->setIcon(AddIcon());
  ToolButton1->setToolTip("Add New Band");
  ToolButton1->setMenu(PopupMenu2);
  ToolButton1->setPopupMode(QToolButton::MenuButtonPopup);
  ToolButton1->setAutoRaise(true);
  // Clicking the main part of the button opens the drop-down as well, so both halves of the button
  // lead to the type choice.
  connect(ToolButton1, &QToolButton::clicked, ToolButton1, &QToolButton::showMenu);
  ToolBar1->addWidget(ToolButton1);
  ToolButton2 = new QToolButton(ToolBar1);
  ToolButton2->setObjectName("ToolButton2");
  ToolButton2->setDefaultAction(DeleteBandAction);
  ToolButton2->setAutoRaise(true);
  ToolBar1->addWidget(ToolButton2);
}

TBrelixBandsEditor::~TBrelixBandsEditor() { std::erase(EditorList(), this); }

// Group headers and footers may be added any number of times. Every other type is enabled only
// while the collection has none of it. Delete and Select all need at least one band.
void TBrelixBandsEditor::UpdateActions() {
  const bool any = FShownBands && FShownBands->Count() > 0;
  for (int type = 0; type < BrelixBandTypeCount; ++type) {
    const auto band_type = static_cast<TBrelixBandType>(type);
    const bool repeatable = band_type == brxbtGroupHeader || band_type == brxbtGroupFooter;
    AddAction(type).setEnabled(FShownBands && (repeatable || FShownBands->GetBandCount(band_type) == 0));
  }
  DeleteBandAction->setEnabled(any);
  SelectAllAction->setEnabled(any);
}

// Index >= 0 makes that row current (an out-of-range Index falls back to row 0). Index < 0 keeps
// the band that was focused before the rebuild. Example: rows A, B, C with B focused; B is deleted
// elsewhere and -1 is passed; B is not found, so Index becomes 0 and A becomes current.
void TBrelixBandsEditor::UpdateListBox(int Index) {
  TBrelixBand* focused = nullptr;
  if (Index < 0) {
    if (ListBox1->count() == 0) Index = 0;
    else focused = BandOf(ListBox1->currentItem());
  }
  // clear() and the refill emit itemSelectionChanged; updating_ keeps ListBox1Click from handing a
  // half-built list to the designer.
  updating_ = true;
  ListBox1->clear();
  for (int i = 0; FShownBands && i < FShownBands->Count(); ++i) {
    TBrelixBand& band = FShownBands->Items(i);
    auto* item = new QListWidgetItem(QString::fromStdString(band.DisplayName()), ListBox1);
    item->setData(kBandRole, QVariant::fromValue(static_cast<void*>(&band)));
  }
  if (Index < 0) {
    Index = 0;
    for (int row = 0; row < ListBox1->count(); ++row)
      if (BandOf(ListBox1->item(row)) == focused) {
        // NoUpdate moves the current row without changing which rows are selected.
        ListBox1->setCurrentRow(row, QItemSelectionModel::NoUpdate);
        Index = -1;
      }
  }
  if (Index >= 0 && ListBox1->count() > 0)
    ListBox1->setCurrentRow(Index < ListBox1->count() ? Index : 0, QItemSelectionModel::NoUpdate);
  updating_ = false;
  UpdateActions();
}

void TBrelixBandsEditor::UpdateForm(int Index) {
  UpdateFormWOSel(Index);
  SetSelection();
  if (isActiveWindow()) ListBox1->setFocus();
}

// Rebuilds the list and selects the current row without passing anything to the designer, so
// refreshes caused by designer notifications leave the designer's selection as it is.
void TBrelixBandsEditor::UpdateFormWOSel(int Index) {
  UpdateListBox(Index);
  ToolButton2->setEnabled(ListBox1->count() > 0);
  if (QListWidgetItem* item = ListBox1->currentItem()) {
    updating_ = true;
    item->setSelected(true);
    updating_ = false;
  }
}

void TBrelixBandsEditor::ListBox1Click() {
  if (!updating_) SetSelection();
}

// When nothing is selected, the focused band is used, else the component. If the designer rejects
// the selection, FSelectionLocked stops any further attempt before the editor closes.
void TBrelixBandsEditor::SetSelection() {
  if (FSelectionLocked || FClosing || !GetDesigner()) return;
  pf::Selection selection;
  for (int row = 0; row < ListBox1->count(); ++row)
    if (ListBox1->item(row)->isSelected()) selection.push_back(BandOf(ListBox1->item(row)));
  if (selection.empty()) {
    if (TBrelixBand* band = BandOf(ListBox1->currentItem())) selection.push_back(band);
    else if (FComponent) selection.push_back(FComponent);
  }
  try {
    GetDesigner()->SetSelection(std::move(selection));
  } catch (const std::exception& e) {
    FSelectionLocked = true;
    pf::ShowMessageBox(e.what(), pf::MessageBoxKind::Error);
    close();
  }
}

// The new band's index becomes the current row, and UpdateForm hands it to the designer as the
// selection.
void TBrelixBandsEditor::AddActionExecute(QAction& action) {
  if (!FShownBands || !action.isEnabled()) return;
  TBrelixBand& band = FShownBands->AddBand(static_cast<TBrelixBandType>(action.data().toInt()));
  ListBox1->setFocus();
  if (GetDesigner()) GetDesigner()->Modified();
  UpdateForm(band.Index());
}

// Band pointers are collected first because each deletion shifts the rows and indices that follow.
// Each band's index is read again just before it is deleted.
void TBrelixBandsEditor::DeleteBandExecute() {
  if (!FShownBands) return;
  std::vector<TBrelixBand*> doomed;
  for (int row = 0; row < ListBox1->count(); ++row)
    if (ListBox1->item(row)->isSelected()) doomed.push_back(BandOf(ListBox1->item(row)));
  if (doomed.empty()) return;
  // The bands leave the designer's selection (and the inspector) before they are freed.
  if (GetDesigner() && FComponent) GetDesigner()->SetSelection({FComponent});
  for (TBrelixBand* band : doomed)
    if (FShownBands && band->Index() >= 0) FShownBands->Delete(band->Index());
  if (GetDesigner()) GetDesigner()->Modified();
  if (!FClosing) UpdateForm(0);
}

// updating_ keeps this selection change from reaching SetSelection.
void TBrelixBandsEditor::SelectAllExecute() {
  updating_ = true;
  ListBox1->selectAll();
  updating_ = false;
  ListBox1->setFocus();
}

// Delete is consumed even while its action is disabled, so the list never handles that key itself.
bool TBrelixBandsEditor::FormKeyDown(int key) {
  if (key == Qt::Key_Delete) {
    if (DeleteBandAction->isEnabled()) DeleteBandExecute();
    return true;
  }
  if (key == Qt::Key_Insert) {
    UpdateActions();
    ToolButton1->showMenu();
    return true;
  }
  return false;
}

bool TBrelixBandsEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListBox1 && event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)->key()))
    return true;
  return QWidget::eventFilter(watched, event);
}

// ---- Designer notifications ------------------------------------------------------------------------------

void TBrelixBandsEditor::Activated() {}

void TBrelixBandsEditor::DesignerClosed(pf::Designer& Designer) {
  if (&Designer == GetDesigner()) CloseEditor();
}

void TBrelixBandsEditor::ItemDeleted(pf::Designer&, pf::Persistent& Item) { DsgnItemDeleted(&Item); }

// Only insertions inside the shown collection refresh the list.
void TBrelixBandsEditor::ItemInserted(pf::Designer&, pf::Persistent& Item) {
  if (!FClosing && IsOwnerOf(FShownBands, &Item)) UpdateFormWOSel(-1);
}

// Any modification may rename bands, so the list is rebuilt, keeping the focused band.
void TBrelixBandsEditor::ItemsModified(pf::Designer&) {
  if (!FClosing) UpdateFormWOSel(-1);
}

// The editor closes when its component is gone or being destroyed, or when the deleted item is the
// collection or one of its owners. It refreshes when the item lies inside the collection or is a
// band still listed.
void TBrelixBandsEditor::DsgnItemDeleted(pf::Persistent* Item) {
  if (!Item || FClosing) return;
  if (!FComponent || FComponent->IsDestroying() || Item == FComponent || Item == FShownBands ||
      IsOwnerOf(Item, FShownBands)) {
    CloseEditor();
  } else if (IsOwnerOf(FShownBands, Item) || IsListed(Item)) {
    // A band leaves its collection before it is announced as deleted: it is known by the list.
    UpdateFormWOSel(-1);
  }
}

bool TBrelixBandsEditor::IsListed(const pf::Persistent* Item) const {
  for (int row = 0; row < ListBox1->count(); ++row)
    if (BandOf(ListBox1->item(row)) == Item) return true;
  return false;
}

// The references are cleared first, so later notifications and closeEvent find nothing to act on.
// The list is cleared under updating_ so that no stale band pointer reaches the designer.
void TBrelixBandsEditor::CloseEditor() {
  FClosing = true;
  FShownBands = nullptr;
  FComponent = nullptr;
  updating_ = true;
  ListBox1->clear();
  updating_ = false;
  close();
}

// Hands the selection back to the component before the window is destroyed (WA_DeleteOnClose).
// After CloseEditor, FComponent is null and this step is skipped.
void TBrelixBandsEditor::closeEvent(QCloseEvent* event) {
  if (FComponent && GetDesigner()) GetDesigner()->SetSelection({FComponent});
  FClosing = true;
  event->accept();
}

}  // namespace brelix
