#pragma once
// The module window of an open form: its components as named icons. Items can be selected
// (also several), deleted (Delete), renamed (F2) and have a context menu with the verbs of their
// component editor.

#include <QListWidget>
#include <QWidget>

#include "platform/component.h"

class QMenu;

namespace brelix::designer {

class DesignForm;

class ModuleWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ModuleWindow(DesignForm& form, QWidget* parent = nullptr);

  DesignForm& Form() const { return form_; }
  QListWidget& List() const { return *list_; }
  //! The context menu for the selected components (empty selection: the form's menu).
  QMenu* CreateContextMenu(QWidget* parent);
  //! Deletes the selected components.
  void DeleteSelection();
  //! Opens the name of the current component for editing.
  void RenameCurrent();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  //! The window's close box was used; the main window decides about saving.
  void CloseRequested(brelix::designer::ModuleWindow* window);

 private:
  void Reload();
  void ShowSelection();
  void TakeSelection();
  void ItemRenamed(QListWidgetItem* item);
  void AddVerbs(QMenu& menu, platform::Component& component);
  //! What a double click does: the component editor's Edit.
  void EditComponent(QListWidgetItem* item);
  platform::Component* ComponentOf(const QListWidgetItem* item) const;

  DesignForm& form_;
  QListWidget* list_;
  bool updating_ = false;
};

}  // namespace brelix::designer
