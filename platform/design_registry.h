#pragma once
// What design-time plug-ins and the host register: palette pages with their component classes,
// property editors and component editors. There is one registry per process (it lives in the
// platform library); tests may make their own DesignRegistry or Clear the process's.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/class_info.h"
#include "platform/component_editor.h"
#include "platform/property_editor.h"

namespace brelix::platform {

//! The kind of property an editor is for: a property type, and for Object and Component
//! properties optionally the class of the property's value (the sub-object's class or the
//! reference class); a property whose class derives from cls matches too.
struct PropertyTypeKey {
  PropertyType type = PropertyType::String;
  const ClassInfo* cls = nullptr;
};

using PropertyEditorFactory =
    std::function<std::unique_ptr<PropertyEditor>(Designer&, Selection, const PropertyInfo&)>;
using ComponentEditorFactory = std::function<std::unique_ptr<ComponentEditor>(Component&, Designer&)>;

//! A factory that makes an editor of class E (constructed like PropertyEditor).
template <class E>
PropertyEditorFactory MakePropertyEditorFactory() {
  return [](Designer& d, Selection s, const PropertyInfo& p) { return std::make_unique<E>(d, std::move(s), p); };
}
//! A factory that makes a component editor of class E (constructed like ComponentEditor).
template <class E>
ComponentEditorFactory MakeComponentEditorFactory() {
  return [](Component& c, Designer& d) { return std::make_unique<E>(c, d); };
}

class DesignRegistry {
 public:
  DesignRegistry();
  ~DesignRegistry();
  DesignRegistry(const DesignRegistry&) = delete;
  DesignRegistry& operator=(const DesignRegistry&) = delete;

  //! Adds classes to the palette page (created at the end when new); a class already on the
  //! page stays where it is. The classes become known to form files (RegisterClass).
  void RegisterComponents(const std::string& page, const std::vector<const ClassInfo*>& classes);
  //! The palette pages in the order they were first registered.
  std::vector<std::string> PalettePages() const;
  //! The classes of a page in registration order; none for an unknown page.
  std::vector<const ClassInfo*> PaletteClasses(std::string_view page) const;

  //! Registers an editor for properties of the key's type (and class), of objects of
  //! component_class or derived (null: any), named property_name (case-insensitive; empty: any).
  void RegisterPropertyEditor(PropertyTypeKey key, const ClassInfo* component_class, std::string property_name,
                              PropertyEditorFactory factory);
  //! An editor for the property of the selected objects: the most specific registration that
  //! matches (a property name match first, then the nearest component class, then the nearest
  //! property class, and the latest registration among equals); the generic editor of the
  //! property's type when none matches.
  std::unique_ptr<PropertyEditor> CreatePropertyEditor(Designer& designer, Selection selection,
                                                       const PropertyInfo& property) const;

  //! Registers the editor of components of cls (and derived classes without their own).
  void RegisterComponentEditor(const ClassInfo& cls, ComponentEditorFactory factory);
  //! The editor registered for the nearest class of the component, else a DefaultEditor.
  std::unique_ptr<ComponentEditor> CreateComponentEditor(Component& component, Designer& designer) const;

  //! Forgets every registration.
  void Clear();

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

//! The process's registry.
DesignRegistry& TheDesignRegistry();

// The same operations on the process's registry.
void RegisterComponents(const std::string& page, const std::vector<const ClassInfo*>& classes);
std::vector<std::string> PalettePages();
std::vector<const ClassInfo*> PaletteClasses(std::string_view page);
void RegisterPropertyEditor(PropertyTypeKey key, const ClassInfo* component_class, std::string property_name,
                            PropertyEditorFactory factory);
std::unique_ptr<PropertyEditor> CreatePropertyEditor(Designer& designer, Selection selection,
                                                     const PropertyInfo& property);
void RegisterComponentEditor(const ClassInfo& cls, ComponentEditorFactory factory);
std::unique_ptr<ComponentEditor> CreateComponentEditor(Component& component, Designer& designer);

}  // namespace brelix::platform
