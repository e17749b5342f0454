/*
 * Implements the designer's shared behaviour on top of the Root and FileName a host supplies: name
 * lookup across open modules, unique naming, creating and deleting components, selection and
 * modified state, and telling design windows. Every notification goes through Broadcast, which
 * walks a copy of the window list and skips entries removed meanwhile, so a window may destroy
 * itself or others during a notification. Windows register and unregister themselves through
 * AddWindow and RemoveWindow; the destructor nulls the designer pointer of those still registered
 * so that they stop calling back.
 */
#include "platform/designer.h"

#include <algorithm>
#include <filesystem>

#include "platform/design_host.h"
#include "platform/design_window.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace brelix::platform {

namespace {

//! True when object is component or lies below it on its owner chain.
bool BelongsTo(const Persistent& object, const Component& component) {
  // Walks upward through owners, so a sub-object such as a collection item counts when any owner
  // on its chain is the component.
  for (const Persistent* p = &object; p; p = p->GetOwner())
    if (p == &component) return true;
  return false;
}

}  // namespace

Designer::~Designer() {
  for (const WindowEntry& entry : windows_) entry.window->designer_ = nullptr;
}

std::string Designer::ProjectDirectory() const {
  namespace fs = std::filesystem;
  const std::string file = FileName();
  // A relative file name is made absolute against the current folder before its folder is taken.
  fs::path folder = file.empty() ? fs::current_path() : fs::absolute(fs::path(file)).parent_path();
  std::string text = folder.string();
  // For example /home/u/proj becomes /home/u/proj/, while a root folder that already ends in the
  // separator stays as it is.
  if (text.empty() || text.back() != fs::path::preferred_separator) text += fs::path::preferred_separator;
  return text;
}

void Designer::Modified() {
  modified_ = true;
  NotifyItemsModified();
}

void Designer::SetSelection(Selection selection) {
  if (selection == selection_) return;
  selection_ = std::move(selection);
  NotifySelectionChanged();
}

Component* Designer::GetComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  // A dotted name such as Form2.Button1 splits at the first dot; the rest is looked up by the
  // other open module whose root is named Form2.
  if (auto dot = name.find('.'); dot != std::string_view::npos) {
    for (Designer* other : OpenModules())
      if (other != this && SameText(other->Root().Name(), name.substr(0, dot)))
        return other->GetComponent(name.substr(dot + 1));
    return nullptr;
  }
  Component& root = Root();
  if (SameText(root.Name(), name)) return &root;
  return root.FindComponent(name);
}

void Designer::GetComponentNames(const ClassInfo& cls, const NameProc& proc) const {
  const Component& root = Root();
  if (!root.Name().empty() && root.InheritsFrom(cls)) proc(root.Name());
  for (std::size_t i = 0; i < root.ComponentCount(); ++i) {
    const Component& c = root.Components(i);
    if (!c.Name().empty() && c.InheritsFrom(cls)) proc(c.Name());
  }
}

std::string Designer::UniqueName(std::string_view base) const {
  // Only a base longer than one character loses its leading T or t: "TButton" gives Button1, "T"
  // gives T1, and an empty base gives Component1.
  if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.remove_prefix(1);
  const std::string stem = base.empty() ? std::string("Component") : std::string(base);
  for (int n = 1;; ++n) {
    std::string candidate = stem + std::to_string(n);
    if (!GetComponent(candidate)) return candidate;
  }
}

Component& Designer::CreateComponent(const ClassInfo& cls, std::string_view name) {
  std::unique_ptr<Persistent> object = cls.Create();
  if (!object) throw EComponentError("Class " + cls.Name() + " cannot be created in the designer");
  auto* raw = dynamic_cast<Component*>(object.get());
  if (!raw) throw EComponentError("Class " + cls.Name() + " is not a component class");
  // The Component pointer adopts the object before release, so it is never owned twice or leaked.
  std::unique_ptr<Component> component(raw);
  object.release();
  component->SetName(name.empty() ? UniqueName(cls.Name()) : name);
  component->SetDesigning(true);
  Component& inserted = Root().InsertComponent(std::move(component));
  NotifyItemInserted(inserted);
  Modified();
  return inserted;
}

void Designer::DeleteComponent(Component& component) {
  Component& root = Root();
  if (&component == &root) throw EComponentError("The root component " + root.Name() + " cannot be deleted");
  Component* owner = component.Owner();
  if (!owner || &component.Root() != &root)
    throw EComponentError("Component " + component.Name() + " does not belong to " + root.Name());
  // The component and everything it owns leave the selection before the deletion is announced.
  Selection kept;
  for (Persistent* p : selection_)
    if (!BelongsTo(*p, component)) kept.push_back(p);
  SetSelection(std::move(kept));
  NotifyItemDeleted(component);
  owner->DestroyComponent(component);
  Modified();
}

// ---------------------------------------------------------------------------------------------
// Design windows

void Designer::AddWindow(DesignWindow& window) { windows_.push_back({&window, next_serial_++}); }

void Designer::RemoveWindow(DesignWindow& window) {
  std::erase_if(windows_, [&](const WindowEntry& e) { return e.window == &window; });
}

std::vector<DesignWindow*> Designer::DesignWindows() const {
  std::vector<DesignWindow*> result;
  for (const WindowEntry& entry : windows_) result.push_back(entry.window);
  return result;
}

void Designer::Broadcast(const std::function<void(DesignWindow&)>& notify) {
  // The copy keeps the iteration valid when windows register or unregister during a notification.
  const std::vector<WindowEntry> snapshot = windows_;
  for (const WindowEntry& entry : snapshot) {
    // A window is delivered only if both its address and its serial still match, so a new window
    // created at a destroyed one's address is skipped.
    bool alive = std::any_of(windows_.begin(), windows_.end(), [&](const WindowEntry& e) {
      return e.window == entry.window && e.serial == entry.serial;
    });
    if (alive) notify(*entry.window);
  }
}

void Designer::NotifyActivated() {
  Broadcast([](DesignWindow& w) { w.Activated(); });
}

void Designer::NotifyDesignerClosed() {
  Broadcast([this](DesignWindow& w) { w.DesignerClosed(*this); });
}

void Designer::NotifyItemDeleted(Persistent& object) {
  Broadcast([this, &object](DesignWindow& w) { w.ItemDeleted(*this, object); });
}

void Designer::NotifyItemInserted(Persistent& object) {
  Broadcast([this, &object](DesignWindow& w) { w.ItemInserted(*this, object); });
}

void Designer::NotifyItemsModified() {
  Broadcast([this](DesignWindow& w) { w.ItemsModified(*this); });
}

void Designer::NotifySelectionChanged() {
  Broadcast([this](DesignWindow& w) { w.SelectionChanged(*this); });
}

Designer* FindDesigner(const Component& root) {
  for (Designer* designer : OpenModules())
    if (&designer->Root() == &root) return designer;
  return nullptr;
}

}  // namespace brelix::platform
