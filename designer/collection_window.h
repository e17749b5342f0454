#pragma once
// The collection editor: a non-modal design window listing a collection's items (Dictionary,
// ...) with Add and Delete. Choosing an item selects it in the designer, so the inspector shows
// its properties. It closes itself when the component holding the collection is deleted or its
// form closes.

#include <QDialog>

#include "platform/component.h"
#include "platform/design_window.h"

class QListWidget;
class QPushButton;

namespace brelix::designer {

class CollectionWindow : public QDialog, public platform::DesignWindow {
  Q_OBJECT
 public:
  //! Opens the editor of collection (held by owner's property named property), or raises the
  //! one already open.
  static CollectionWindow& Open(platform::Designer& designer, platform::Component& owner,
                                platform::Collection& collection, const std::string& property);

  void DesignerClosed(platform::Designer& designer) override;
  void ItemDeleted(platform::Designer& designer, platform::Persistent& object) override;
  void ItemsModified(platform::Designer& designer) override;

 private:
  CollectionWindow(platform::Designer& designer, platform::Component& owner, platform::Collection& collection,
                   const std::string& property, QWidget* parent);
  void Reload();
  //! Closes for good: nothing of the collection is touched any more.
  void Drop();
  void AddItem();
  void DeleteItem();
  void ItemChosen();

  platform::Component& owner_;
  platform::Collection& collection_;
  QListWidget* list_;
  QPushButton* delete_;
  //! The collection went away with its owner or form; the window only waits to be deleted.
  bool gone_ = false;
};

}  // namespace brelix::designer
