#pragma once
// Property editors: how a designer shows and changes one published property of the selected
// objects.
//
// An editor is made for a designer, the selected objects (all of which have the property) and
// the property. GetValue shows the value of the first selected object; SetValue parses a text,
// writes it to every selected object and tells the designer (Modified). There is a generic editor
// for every kind of published property; a plug-in registers its own for particular properties
// (design_registry.h). Texts that do not parse raise EConvertError naming the property and the
// text.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/class_info.h"
#include "platform/designer.h"

namespace brelix::platform {

class DataSet;

enum class PropertyAttribute : unsigned {
  Dialog,         //!< Edit() opens a dialog (the inspector shows a "..." button)
  ValueList,      //!< GetValues lists the values to choose from
  SortList,       //!< the value list is shown sorted
  MultiSelect,    //!< the editor works on several selected objects at once
  Revertable,     //!< the value can be reverted to its default
  ReadOnly,       //!< the value text cannot be typed in
  SubProperties,  //!< GetProperties gives editors of sub-properties
};

//! A small set of PropertyAttribute values.
class PropertyAttributes {
 public:
  constexpr PropertyAttributes() = default;
  constexpr PropertyAttributes(std::initializer_list<PropertyAttribute> attributes) {
    for (PropertyAttribute a : attributes) bits_ |= Bit(a);
  }
  constexpr bool Has(PropertyAttribute a) const { return bits_ & Bit(a); }
  constexpr PropertyAttributes& Include(PropertyAttribute a) {
    bits_ |= Bit(a);
    return *this;
  }
  constexpr PropertyAttributes& Exclude(PropertyAttribute a) {
    bits_ &= ~Bit(a);
    return *this;
  }
  constexpr PropertyAttributes With(PropertyAttribute a) const { return PropertyAttributes(*this).Include(a); }
  constexpr PropertyAttributes Without(PropertyAttribute a) const { return PropertyAttributes(*this).Exclude(a); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr unsigned Bits() const { return bits_; }
  friend constexpr bool operator==(PropertyAttributes, PropertyAttributes) = default;

 private:
  static constexpr unsigned Bit(PropertyAttribute a) { return 1u << static_cast<unsigned>(a); }
  unsigned bits_ = 0;
};

//! "Dialog, ValueList" and so on, for messages and tests.
std::string AttributeNames(PropertyAttributes attributes);

class PropertyEditor;
using PropertyEditorProc = std::function<void(std::unique_ptr<PropertyEditor>)>;

class PropertyEditor {
 public:
  //! selection must not be empty; every selected object must have the property.
  PropertyEditor(Designer& designer, Selection selection, const PropertyInfo& property);
  PropertyEditor(const PropertyEditor&) = delete;
  PropertyEditor& operator=(const PropertyEditor&) = delete;
  virtual ~PropertyEditor() = default;

  //! By default MultiSelect and Revertable, and ReadOnly for a property without a setter.
  virtual PropertyAttributes GetAttributes() const;
  //! The value of the first selected object as text.
  virtual std::string GetValue() const = 0;
  //! Parses text and sets it on every selected object, then calls Designer::Modified().
  virtual void SetValue(const std::string& text) = 0;
  //! Calls proc once per value of the value list (ValueList attribute); nothing by default.
  virtual void GetValues(const NameProc& proc) const;
  //! Opens the editor's dialog (Dialog attribute); nothing by default.
  virtual void Edit();
  //! The longest text the inspector lets the user type.
  virtual int GetEditLimit() const { return 255; }
  //! Calls proc with an editor per sub-property (SubProperties attribute); none by default.
  virtual void GetProperties(const PropertyEditorProc& proc) const;
  //! The name the inspector shows: the property's name (a set element's name for its
  //! sub-properties).
  virtual std::string GetName() const;

  Designer& GetDesigner() const { return designer_; }
  std::size_t PropCount() const { return selection_.size(); }
  //! The i-th selected object (a component or a persistent sub-object).
  Persistent& GetComponent(std::size_t index) const { return *selection_.at(index); }
  const Selection& GetSelection() const { return selection_; }
  const PropertyInfo& Property() const { return property_; }

  //! The raw value of the i-th selected object.
  PropertyValue GetPropValue(std::size_t index = 0) const;
  //! Writes value to every selected object, then calls Designer::Modified().
  void SetPropValue(const PropertyValue& value);

  std::string GetStrValue(std::size_t index = 0) const;
  void SetStrValue(const std::string& value);
  //! Integers, enumeration ordinals, set bit masks and Booleans (0 or 1).
  std::int64_t GetOrdValue(std::size_t index = 0) const;
  void SetOrdValue(std::int64_t value);
  double GetFloatValue(std::size_t index = 0) const;
  void SetFloatValue(double value);
  //! The name of the method an event is bound to; empty when unbound.
  std::string GetMethodValue(std::size_t index = 0) const;
  //! Binds every selected object's event to the root's method of that name (empty: unbinds).
  void SetMethodValue(const std::string& name);
  Component* GetComponentReference(std::size_t index = 0) const;
  void SetComponentReference(Component* component);
  //! The sub-object of the i-th selected object (Object properties).
  Persistent* GetObjectValue(std::size_t index = 0) const;

 protected:
  //! Raises EConvertError "Invalid value '<text>' for property <name>: <reason>".
  [[noreturn]] void InvalidValue(const std::string& text, const std::string& reason) const;

 private:
  Designer& designer_;
  Selection selection_;
  const PropertyInfo& property_;
};

//! Text properties: the value as it is.
class StringProperty : public PropertyEditor {
 public:
  using PropertyEditor::PropertyEditor;
  std::string GetValue() const override;
  void SetValue(const std::string& text) override;
};

//! Whole numbers in decimal.
class IntegerProperty : public PropertyEditor {
 public:
  using PropertyEditor::PropertyEditor;
  std::string GetValue() const override;
  void SetValue(const std::string& text) override;
};

//! Numbers with a "." decimal point, shown with the fewest digits that read back the same.
class FloatProperty : public PropertyEditor {
 public:
  using PropertyEditor::PropertyEditor;
  std::string GetValue() const override;
  void SetValue(const std::string& text) override;
};

//! One character; a control character shows (and may be typed) as "#<code>", for example "#9".
class CharProperty : public PropertyEditor {
 public:
  using PropertyEditor::PropertyEditor;
  std::string GetValue() const override;
  void SetValue(const std::string& text) override;
};

//! Enumerations and Booleans: the value is an element name (False/True for Booleans),
//! typed without regard to case; the value list is the element names in order.
class EnumProperty : public PropertyEditor {
 public:
  using PropertyEditor::PropertyEditor;
  PropertyAttributes GetAttributes() const override;
  std::string GetValue() const override;
  void SetValue(const std::string& text) override;
  void GetValues(const NameProc& proc) const override;

 protected:
  //! The element names: the property's elements, or False/True for a Boolean.
  std::vector<std::string> Elements() const;
};

//! Sets: shown as "[a,b]" (element names in ordinal order) and typed the same way, brackets
//! optional; a sub-property per element that is True when the element is in the set.
class SetProperty : public PropertyEditor {
 public:
  using PropertyEditor::PropertyEditor;
  PropertyAttributes GetAttributes() const override;
  std::string GetValue() const override;
  void SetValue(const std::string& text) override;
  void GetProperties(const PropertyEditorProc& proc) const override;
};

//! One element of a set as a Boolean sub-property: setting it adds the element to (True) or
//! removes it from (False) the set of every selected object, leaving the other elements alone.
class SetElementProperty : public PropertyEditor {
 public:
  SetElementProperty(Designer& designer, Selection selection, const PropertyInfo& property, std::size_t element);
  PropertyAttributes GetAttributes() const override;
  std::string GetValue() const override;
  void SetValue(const std::string& text) override;
  void GetValues(const NameProc& proc) const override;
  std::string GetName() const override;
  std::size_t Element() const { return element_; }

 private:
  std::size_t element_;
};

//! Persistent sub-objects: shown as "(<class name>)", not typed; a sub-property per published
//! property of the sub-objects (editors from the design registry). Collections also get the
//! Dialog attribute: the host registers an editor for them whose Edit opens its collection
//! dialog; this base does nothing in Edit.
class ClassProperty : public PropertyEditor {
 public:
  using PropertyEditor::PropertyEditor;
  PropertyAttributes GetAttributes() const override;
  std::string GetValue() const override;
  //! Raises EConvertError: a sub-object's value is changed through its sub-properties.
  void SetValue(const std::string& text) override;
  void GetProperties(const PropertyEditorProc& proc) const override;

 protected:
  //! The sub-object of every selected object.
  Selection SubObjects() const;
};

//! References to components: the value is the referenced component's name ("" for none; a
//! component of another module as "<module>.<name>"); the value list is the designer's
//! component names of the property's reference class; an empty text clears the reference.
class ComponentProperty : public PropertyEditor {
 public:
  using PropertyEditor::PropertyEditor;
  PropertyAttributes GetAttributes() const override;
  std::string GetValue() const override;
  void SetValue(const std::string& text) override;
  void GetValues(const NameProc& proc) const override;
};

//! Events: the value is the name of the bound method; the value list is the names of the
//! methods the root component offers (Component::Methods); an empty text unbinds.
class MethodProperty : public PropertyEditor {
 public:
  using PropertyEditor::PropertyEditor;
  PropertyAttributes GetAttributes() const override;
  std::string GetValue() const override;
  void SetValue(const std::string& text) override;
  void GetValues(const NameProc& proc) const override;
};

//! A string property naming a field of a dataset: the value list is the field names of the
//! dataset found by walking from the first selected object (itself first) through GetOwner()
//! to the first object with a published property named GetDataSetPropName(); that property may
//! refer to a dataset or to a data source of one. A closed dataset is opened for the list and
//! closed again.
class DataSetFieldProperty : public StringProperty {
 public:
  using StringProperty::StringProperty;
  PropertyAttributes GetAttributes() const override;
  void GetValues(const NameProc& proc) const override;
  //! Fills list with the field names; nothing when no dataset is found.
  virtual void GetValueList(std::vector<std::string>& list) const;
  //! The name of the property that names the dataset; "DataSet" by default.
  virtual std::string GetDataSetPropName() const { return "DataSet"; }

 protected:
  //! The dataset the owner chain leads to, or null.
  DataSet* FindDataSet() const;
};

//! The generic editor for the property's type (the fallback of CreatePropertyEditor).
std::unique_ptr<PropertyEditor> CreateGenericPropertyEditor(Designer& designer, Selection selection,
                                                            const PropertyInfo& property);

}  // namespace brelix::platform
