/*
 * Keeps the design-time registrations behind a Data pimpl: palette pages with their component
 * classes, property editor factories and component editor factories. Creating an editor scans
 * every registration, scores each by how closely its classes match, and calls the best factory.
 * When nothing matches, it falls back to a generic property editor or to DefaultEditor. The free
 * functions forward to the single registry that TheDesignRegistry creates on first use.
 */
#include "platform/design_registry.h"

#include <algorithm>
#include <tuple>

#include "platform/text.h"

namespace brelix::platform {

namespace {

//! How many parent steps lead from cls to ancestor; -1 when cls does not derive from it.
int ClassDistance(const ClassInfo& cls, const ClassInfo& ancestor) {
  // Example: cls itself is 0 steps away and its grandparent 2; a class not on the parent chain
  // gives -1.
  int steps = 0;
  for (const ClassInfo* c = &cls; c; c = c->Parent(), ++steps)
    if (c == &ancestor) return steps;
  return -1;
}

//! A match score for an optional class against a set of classes: 0 for no class (matches
//! anything), higher for nearer classes, nothing when some class does not derive from it.
std::optional<int> ClassScore(const ClassInfo* wanted, const std::vector<const ClassInfo*>& actual) {
  constexpr int kNear = 1000;
  // A registration without a class accepts any selection and scores 0.
  if (!wanted) return 0;
  int farthest = 0;
  for (const ClassInfo* cls : actual) {
    // A null object class matches no wanted class and rejects the registration.
    int distance = cls ? ClassDistance(*cls, *wanted) : -1;
    if (distance < 0) return std::nullopt;
    // The selection is scored by its object farthest from wanted: with distances 1 and 3 the score
    // is 1000 - 3 = 997.
    farthest = std::max(farthest, distance);
  }
  return kNear - farthest;
}

struct PaletteMap {
  std::string page;
  std::vector<const ClassInfo*> classes;
};

struct PropertyRegistration {
  PropertyTypeKey key;
  const ClassInfo* component_class;
  std::string property_name;
  PropertyEditorFactory factory;
};

struct ComponentRegistration {
  const ClassInfo* cls;
  ComponentEditorFactory factory;
};

}  // namespace

struct DesignRegistry::Data {
  std::vector<PaletteMap> pages;
  std::vector<PropertyRegistration> property_editors;
  std::vector<ComponentRegistration> component_editors;
};

DesignRegistry::DesignRegistry() : data_(std::make_unique<Data>()) {}
DesignRegistry::~DesignRegistry() = default;

void DesignRegistry::RegisterComponents(const std::string& page, const std::vector<const ClassInfo*>& classes) {
  auto it = std::find_if(data_->pages.begin(), data_->pages.end(), [&](const PaletteMap& p) { return p.page == page; });
  // A new page goes at the end, so pages keep the order of their first registration.
  if (it == data_->pages.end()) it = data_->pages.insert(data_->pages.end(), PaletteMap{page, {}});
  for (const ClassInfo* cls : classes) {
    // Null classes and classes already on this page are skipped; a class may still appear on
    // several pages.
    if (!cls || std::find(it->classes.begin(), it->classes.end(), cls) != it->classes.end()) continue;
    RegisterClass(*cls);
    it->classes.push_back(cls);
  }
}

std::vector<std::string> DesignRegistry::PalettePages() const {
  std::vector<std::string> pages;
  for (const PaletteMap& p : data_->pages) pages.push_back(p.page);
  return pages;
}

std::vector<const ClassInfo*> DesignRegistry::PaletteClasses(std::string_view page) const {
  for (const PaletteMap& p : data_->pages)
    if (p.page == page) return p.classes;
  return {};
}

void DesignRegistry::RegisterPropertyEditor(PropertyTypeKey key, const ClassInfo* component_class,
                                            std::string property_name, PropertyEditorFactory factory) {
  data_->property_editors.push_back({key, component_class, std::move(property_name), std::move(factory)});
}

std::unique_ptr<PropertyEditor> DesignRegistry::CreatePropertyEditor(Designer& designer, Selection selection,
                                                                     const PropertyInfo& property) const {
  std::vector<const ClassInfo*> object_classes;
  // Null entries in the selection become null classes, which ClassScore rejects for any
  // registration that names a component class.
  for (const Persistent* object : selection) object_classes.push_back(object ? &object->Class() : nullptr);
  // The property's reference class is scored like a one-object selection against the
  // registration's key class.
  const std::vector<const ClassInfo*> property_class{property.ReferenceClass()};

  const PropertyRegistration* best = nullptr;
  std::tuple<int, int, int> best_score{-1, -1, -1};
  for (const PropertyRegistration& r : data_->property_editors) {
    if (r.key.type != property.type) continue;
    // A named registration applies only to that property name, compared without regard to case.
    if (!r.property_name.empty() && !SameText(r.property_name, property.name)) continue;
    std::optional<int> component_score = ClassScore(r.component_class, object_classes);
    std::optional<int> property_score = ClassScore(r.key.cls, property_class);
    if (!component_score || !property_score) continue;
    // Tuples compare in order: a name match beats any class score, then the nearer component class
    // counts, then the nearer reference class.
    std::tuple<int, int, int> score{r.property_name.empty() ? 0 : 1, *component_score, *property_score};
    // The best score starts at -1, so the first match always replaces it.
    if (score >= best_score) {  // later registrations win among equals
      best = &r;
      best_score = score;
    }
  }
  if (best) return best->factory(designer, std::move(selection), property);
  // No registration matched the property's type, name and classes.
  return CreateGenericPropertyEditor(designer, std::move(selection), property);
}

void DesignRegistry::RegisterComponentEditor(const ClassInfo& cls, ComponentEditorFactory factory) {
  data_->component_editors.push_back({&cls, std::move(factory)});
}

std::unique_ptr<ComponentEditor> DesignRegistry::CreateComponentEditor(Component& component,
                                                                       Designer& designer) const {
  const ComponentRegistration* best = nullptr;
  int best_distance = -1;
  for (const ComponentRegistration& r : data_->component_editors) {
    // Component editors match by class ancestry alone, and the registration with the nearest class
    // wins.
    int distance = ClassDistance(component.Class(), *r.cls);
    if (distance < 0) continue;
    // With <=, the later of two registrations at equal distance wins, as with property editors.
    if (!best || distance <= best_distance) {
      best = &r;
      best_distance = distance;
    }
  }
  if (best) return best->factory(component, designer);
  // Components with no matching registration get the verb-less DefaultEditor.
  return std::make_unique<DefaultEditor>(component, designer);
}

// Replaces all three lists at once, removing every page and every editor registration.
void DesignRegistry::Clear() { *data_ = Data{}; }

DesignRegistry& TheDesignRegistry() {
  // Created on first use, so registrations made from static initialisers in other files find it
  // ready.
  static DesignRegistry registry;
  return registry;
}

void RegisterComponents(const std::string& page, const std::vector<const ClassInfo*>& classes) {
  TheDesignRegistry().RegisterComponents(page, classes);
}

std::vector<std::string> PalettePages() { return TheDesignRegistry().PalettePages(); }

std::vector<const ClassInfo*> PaletteClasses(std::string_view page) { return TheDesignRegistry().PaletteClasses(page); }

void RegisterPropertyEditor(PropertyTypeKey key, const ClassInfo* component_class, std::string property_name,
                            PropertyEditorFactory factory) {
  TheDesignRegistry().RegisterPropertyEditor(key, component_class, std::move(property_name), std::move(factory));
}

std::unique_ptr<PropertyEditor> CreatePropertyEditor(Designer& designer, Selection selection,
                                                     const PropertyInfo& property) {
  return TheDesignRegistry().CreatePropertyEditor(designer, std::move(selection), property);
}

void RegisterComponentEditor(const ClassInfo& cls, ComponentEditorFactory factory) {
  TheDesignRegistry().RegisterComponentEditor(cls, std::move(factory));
}

std::unique_ptr<ComponentEditor> CreateComponentEditor(Component& component, Designer& designer) {
  return TheDesignRegistry().CreateComponentEditor(component, designer);
}

}  // namespace brelix::platform
