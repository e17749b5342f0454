#pragma once
// Component editors: the verbs of a component's context menu in the designer, and what a
// double click on the component does.

#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/designer.h"

namespace brelix::platform {

//! One entry of a context menu, as PrepareItem may adjust it.
struct MenuItem {
  std::string caption;
  bool enabled = true;
  bool visible = true;
  bool checked = false;
};

class ComponentEditor {
 public:
  ComponentEditor(Component& component, Designer& designer) : component_(component), designer_(designer) {}
  ComponentEditor(const ComponentEditor&) = delete;
  ComponentEditor& operator=(const ComponentEditor&) = delete;
  virtual ~ComponentEditor() = default;

  //! How many verbs the context menu shows; none by default.
  virtual int GetVerbCount() const { return 0; }
  //! The caption of verb index (0 to GetVerbCount() - 1).
  virtual std::string GetVerb(int index) const;
  //! Carries out verb index.
  virtual void ExecuteVerb(int index);
  //! Adjusts the menu item of verb index before the menu shows (enabled, checked, ...); item
  //! comes with the verb's caption and enabled and visible set. Nothing by default.
  virtual void PrepareItem(int index, MenuItem& item) const;
  //! What a double click does: the first verb, if there is one.
  virtual void Edit();

  Component& GetComponent() const { return component_; }
  Designer& GetDesigner() const { return designer_; }

 protected:
  //! Raises EComponentError naming the verb index and the component.
  [[noreturn]] void BadVerb(int index) const;

 private:
  Component& component_;
  Designer& designer_;
};

//! The editor of components whose class has none registered: no verbs.
class DefaultEditor : public ComponentEditor {
 public:
  using ComponentEditor::ComponentEditor;
};

//! The context menu items of the editor's verbs, each prepared by PrepareItem.
std::vector<MenuItem> VerbMenuItems(const ComponentEditor& editor);

}  // namespace brelix::platform
