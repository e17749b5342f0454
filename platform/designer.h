#pragma once
// The designer of one open module (a form or data module being designed).
//
// The host program makes one Designer per open module. Editors and design windows talk to the
// module only through it: they read and change the selection, look components up by name and
// class, create and delete components and say when they changed something. The designer tells
// its design windows about every change (see design_window.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/class_info.h"
#include "platform/component.h"

namespace brelix::platform {

class DesignWindow;

//! The selected objects: components, or persistent sub-objects such as collection items.
using Selection = std::vector<Persistent*>;
//! Called once per name.
using NameProc = std::function<void(const std::string&)>;

class Designer {
 public:
  Designer() = default;
  Designer(const Designer&) = delete;
  Designer& operator=(const Designer&) = delete;
  //! Detaches the design windows still registered (they then have no designer). The host calls
  //! NotifyDesignerClosed() before destroying a designer.
  virtual ~Designer();

  //! The root component being designed.
  virtual Component& Root() const = 0;
  //! The form file; empty for a new form that was never saved.
  virtual std::string FileName() const = 0;
  //! The folder of the form file with a trailing separator; the current folder for a new form.
  std::string ProjectDirectory() const;

  //! Says that the module changed: marks it modified and tells the design windows
  //! (ItemsModified). Overrides call the base.
  virtual void Modified();
  bool IsModified() const { return modified_; }
  //! Clears (or sets) the modified mark, for instance after the module was saved.
  void SetModified(bool modified) { modified_ = modified; }

  //! The selected objects in selection order.
  const Selection& GetSelection() const { return selection_; }
  //! Replaces the selection and tells the design windows (SelectionChanged) when it changed.
  //! Overrides call the base.
  virtual void SetSelection(Selection selection);

  //! The component of that name in the module (the root itself by its own name; case-insensitive),
  //! or null.
  virtual Component* GetComponent(std::string_view name) const;
  //! Calls proc with the name of every named component of the module whose class is cls or
  //! derives from it, the root first, then the owned components in order.
  virtual void GetComponentNames(const ClassInfo& cls, const NameProc& proc) const;
  //! A component name not used in the module: base without a leading "T" followed by the
  //! smallest number from 1 that is free ("TSqlQuery" -> "SqlQuery1").
  virtual std::string UniqueName(std::string_view base) const;

  //! Creates a component of a creatable component class, owned by the root, in the designing
  //! state, named UniqueName(class name) when name is empty; tells the design windows
  //! (ItemInserted) and marks the module modified. Raises EComponentError when the class cannot
  //! be created or is no component class.
  virtual Component& CreateComponent(const ClassInfo& cls, std::string_view name = {});
  //! Removes the component from the selection, tells the design windows (ItemDeleted), destroys
  //! it (references to it clear through the removal notification) and marks the module modified.
  //! The root cannot be deleted (EComponentError).
  virtual void DeleteComponent(Component& component);

  // Notifications to the design windows of this designer. The host calls them when the
  // corresponding thing happened; a window may close (be destroyed) while one is delivered.
  void NotifyActivated();
  void NotifyDesignerClosed();
  void NotifyItemDeleted(Persistent& object);
  void NotifyItemInserted(Persistent& object);
  void NotifyItemsModified();
  void NotifySelectionChanged();
  //! The design windows registered with this designer, in registration order.
  std::vector<DesignWindow*> DesignWindows() const;

 private:
  friend class DesignWindow;
  struct WindowEntry {
    DesignWindow* window;
    std::uint64_t serial;  //!< tells a window from a later one at the same address
  };
  void AddWindow(DesignWindow& window);
  void RemoveWindow(DesignWindow& window);
  void Broadcast(const std::function<void(DesignWindow&)>& notify);

  bool modified_ = false;
  Selection selection_;
  std::vector<WindowEntry> windows_;
  std::uint64_t next_serial_ = 1;
};

//! The designer whose root is root, among the host's open modules, or null.
Designer* FindDesigner(const Component& root);

}  // namespace brelix::platform
