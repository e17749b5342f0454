#pragma once
// Design windows: non-modal editors tied to a designer that receive its notifications.
//
// A window is registered with its designer for exactly as long as it lives. The designer's
// Notify... methods call the window's notification methods; a window may destroy itself (or
// another window) inside a notification, the rest of the broadcast stays safe.

#include "platform/designer.h"

namespace brelix::platform {

class DesignWindow {
 public:
  explicit DesignWindow(Designer& designer);
  DesignWindow(const DesignWindow&) = delete;
  DesignWindow& operator=(const DesignWindow&) = delete;
  virtual ~DesignWindow();

  //! The designer the window belongs to; null once that designer was destroyed.
  Designer* GetDesigner() const { return designer_; }

  //! The window was activated (brought to the front) by the designer.
  virtual void Activated() {}
  //! The designer is closing; the window usually closes itself.
  virtual void DesignerClosed(Designer& designer) { (void)designer; }
  //! An object of the module is about to be deleted; it is still alive during the call.
  virtual void ItemDeleted(Designer& designer, Persistent& object) { (void)designer, (void)object; }
  //! An object was added to the module.
  virtual void ItemInserted(Designer& designer, Persistent& object) { (void)designer, (void)object; }
  //! Something in the module changed (Designer::Modified).
  virtual void ItemsModified(Designer& designer) { (void)designer; }
  //! The designer's selection changed.
  virtual void SelectionChanged(Designer& designer) { (void)designer; }

 private:
  friend class Designer;
  Designer* designer_;
};

}  // namespace brelix::platform
