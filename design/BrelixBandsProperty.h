#pragma once
// The bands of a report in the object inspector and in the bands editor.
//
// TBrelixBandsProperty shows the report's Bands as a read-only entry whose dialog button opens
// the bands editor: a small non-modal design window listing the bands of the collection, with
// a tool bar (add a band of a chosen type from a drop-down, delete), a context menu (Add with the
// eight types, Delete, Select all), the Delete key (deletes the selected bands) and the Insert
// key (opens the add drop-down). The designer's selection follows the list, so the inspector
// shows the chosen bands' properties. One editor is open per designer, report, collection and
// property; it follows changes made elsewhere and closes when the report, the collection or the
// designer goes away.

#include <QAction>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "platform/design_window.h"
#include "platform/property_editor.h"

class QListWidget;
class QMenu;
class QToolBar;
class QToolButton;

namespace brelix {

class TBrelixBands;

class TBrelixBandsProperty : public platform::ClassProperty {
 public:
  using ClassProperty::ClassProperty;
  platform::PropertyAttributes GetAttributes() const override;
  void Edit() override;
  //! Brings the open editor of Bands to the front, or opens a new one.
  void ShowBandsEditor(TBrelixBands& Bands, platform::Component& Component);
};

class TBrelixBandsEditor : public QWidget, public platform::DesignWindow {
  Q_OBJECT
 public:
  TBrelixBandsEditor(platform::Designer& designer, QWidget* parent);
  ~TBrelixBandsEditor() override;

  // Designer notifications
  void Activated() override;
  void DesignerClosed(platform::Designer& Designer) override;
  void ItemDeleted(platform::Designer& Designer, platform::Persistent& Item) override;
  void ItemInserted(platform::Designer& Designer, platform::Persistent& Item) override;
  void ItemsModified(platform::Designer& Designer) override;

  void CloseEditor();
  void DsgnItemDeleted(platform::Persistent* Item);
  //! Hands the selected bands (none: the focused band, else the report) to the designer.
  void SetSelection();
  void UpdateForm(int Index);
  void UpdateFormWOSel(int Index);
  void UpdateListBox(int Index);

  // Actions
  void AddActionExecute(QAction& action);
  void DeleteBandExecute();
  void SelectAllExecute();
  //! The enabled states of the actions for the collection as it is.
  void UpdateActions();

  QListWidget& ListBox() const { return *ListBox1; }
  QToolButton& AddButton() const { return *ToolButton1; }
  QToolButton& DeleteButton() const { return *ToolButton2; }
  QMenu& ContextMenu() const { return *PopupMenu1; }
  QMenu& AddMenu() const { return *PopupMenu2; }
  //! The add actions by band type, then DeleteBand and SelectAll.
  QAction& AddAction(int band_type) const { return *add_actions_.at(static_cast<std::size_t>(band_type)); }
  QAction& DeleteBand() const { return *DeleteBandAction; }
  QAction& SelectAll() const { return *SelectAllAction; }
  TBrelixBands* ShownBands() const { return FShownBands; }
  bool SelectionLocked() const { return FSelectionLocked; }

  //! Every open bands editor.
  static const std::vector<TBrelixBandsEditor*>& OpenBandsEditors();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TBrelixBandsProperty;
  void BuildActions();
  void ListBox1Click();
  //! Delete runs DeleteBand, Insert opens the add drop-down; true when the key was used.
  bool FormKeyDown(int key);
  //! True when Item is a band the list shows.
  bool IsListed(const platform::Persistent* Item) const;

  TBrelixBands* FShownBands = nullptr;
  std::string FPropName;
  bool FClosing = false;
  platform::Component* FComponent = nullptr;
  bool FSelectionLocked = false;
  //! Set while the list is changed by the editor itself, so that it is no click.
  bool updating_ = false;

  QToolBar* ToolBar1;
  QToolButton* ToolButton1;
  QToolButton* ToolButton2;
  QListWidget* ListBox1;
  QMenu* PopupMenu1;
  QMenu* PopupMenu2;
  std::array<QAction*, 8> add_actions_{};
  QAction* DeleteBandAction = nullptr;
  QAction* SelectAllAction = nullptr;
};

//! True when Owner is Item or is reached from Item through the owners of objects that are no
//! components (the first component reached is compared, not passed).
bool IsOwnerOf(const platform::Persistent* Owner, const platform::Persistent* Item);

}  // namespace brelix
