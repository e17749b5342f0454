/*
 * Editors that show one property of a selection of objects as text for a designer, and parse
 * edited text back into every selected object. PropertyEditor holds the designer, the selection
 * and the PropertyInfo. Reads come from one selected object through GetPropValue; writes go
 * through SetPropValue to all objects and end with Designer::Modified. Subclasses per property
 * type override the text form, the attributes, the value lists and the child editors.
 * CreateGenericPropertyEditor picks the subclass from the property type. Set and object properties
 * expose child editors: one SetElementProperty per set element, and one editor for each sub-object
 * property all selected objects share. Errors are thrown as EConvertError, mostly through
 * InvalidValue.
 */
#include "platform/property_editor.h"

#include <charconv>
#include <climits>
#include <system_error>

#include "platform/dataset.h"
#include "platform/design_registry.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace brelix::platform {

namespace {

// Positions must follow the PropertyAttribute enumerators, because AttributeNames turns position i
// into the attribute value.
const char* const kAttributeNames[] = {"Dialog",     "ValueList", "SortList",     "MultiSelect",
                                       "Revertable", "ReadOnly",  "SubProperties"};

//! The whole text as a decimal integer, or nothing.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  std::int64_t value = 0;
  const char* begin = text.data();
  // from_chars rejects a leading '+', so it is skipped; the checks below reject "" and "+" (begin
  // == end) and trailing text such as "12x".
  if (!text.empty() && text[0] == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || begin == end) return std::nullopt;
  return value;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    // The separator goes only between parts; an empty parts list gives "".
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

//! The index of the element named name (case-insensitive), or nothing.
std::optional<std::size_t> FindElement(const std::vector<std::string>& elements, std::string_view name) {
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (SameText(elements[i], name)) return i;
  return std::nullopt;
}

const std::vector<std::string>& BooleanNames() {
  // Index 0 is False and index 1 is True, matching the ordinals GetOrdValue gives Booleans and a
  // single set bit.
  static const std::vector<std::string> names{"False", "True"};
  return names;
}

}  // namespace

// Names come out in table order; for example, ReadOnly plus ValueList gives "ValueList, ReadOnly".
std::string AttributeNames(PropertyAttributes attributes) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < std::size(kAttributeNames); ++i)
    if (attributes.Has(static_cast<PropertyAttribute>(i))) names.emplace_back(kAttributeNames[i]);
  return Join(names, ", ");
}

// ---------------------------------------------------------------------------------------------
// PropertyEditor

PropertyEditor::PropertyEditor(Designer& designer, Selection selection, const PropertyInfo& property)
    : designer_(designer), selection_(std::move(selection)), property_(property) {
  // Rejecting an empty selection and null entries lets every loop below dereference each entry.
  if (selection_.empty()) throw EConvertError("The editor of property " + property.name + " needs a selected object");
  for (const Persistent* object : selection_)
    if (!object) throw EConvertError("The editor of property " + property.name + " got a null object");
}

PropertyAttributes PropertyEditor::GetAttributes() const {
  // Every editor starts as MultiSelect and Revertable; ReadOnly is added only for read-only
  // properties.
  PropertyAttributes attributes{PropertyAttribute::MultiSelect, PropertyAttribute::Revertable};
  if (property_.IsReadOnly()) attributes.Include(PropertyAttribute::ReadOnly);
  return attributes;
}

// The base editor offers no value list, no dialog and no sub-properties.
void PropertyEditor::GetValues(const NameProc&) const {}
void PropertyEditor::Edit() {}
void PropertyEditor::GetProperties(const PropertyEditorProc&) const {}
std::string PropertyEditor::GetName() const { return property_.name; }

PropertyValue PropertyEditor::GetPropValue(std::size_t index) const {
  if (!property_.get) throw EConvertError("Property " + property_.name + " cannot be read");
  return property_.get(GetComponent(index));
}

void PropertyEditor::SetPropValue(const PropertyValue& value) {
  if (!property_.set) throw EConvertError("Property " + property_.name + " is read-only");
  // The same value goes to each object, then Modified runs once. If a setter throws partway,
  // earlier objects keep the new value and Modified is not called.
  for (Persistent* object : selection_) property_.set(*object, value);
  designer_.Modified();
}

std::string PropertyEditor::GetStrValue(std::size_t index) const {
  PropertyValue value = GetPropValue(index);
  // Only the string alternative is accepted; method names are strings too, which is why
  // GetMethodValue reuses this.
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  throw EConvertError("Property " + property_.name + " does not hold a text");
}

void PropertyEditor::SetStrValue(const std::string& value) { SetPropValue(value); }

std::int64_t PropertyEditor::GetOrdValue(std::size_t index) const {
  PropertyValue value = GetPropValue(index);
  if (auto* number = std::get_if<std::int64_t>(&value)) return *number;
  // Booleans read as 0 or 1, so EnumProperty can treat False and True as ordinals.
  if (auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
  throw EConvertError("Property " + property_.name + " does not hold an ordinal value");
}

void PropertyEditor::SetOrdValue(std::int64_t value) {
  // Boolean properties receive the bool alternative; any nonzero value becomes true.
  if (property_.type == PropertyType::Boolean)
    SetPropValue(value != 0);
  else
    SetPropValue(value);
}

double PropertyEditor::GetFloatValue(std::size_t index) const {
  PropertyValue value = GetPropValue(index);
  if (auto* number = std::get_if<double>(&value)) return *number;
  throw EConvertError("Property " + property_.name + " does not hold a number");
}

void PropertyEditor::SetFloatValue(double value) { SetPropValue(value); }

std::string PropertyEditor::GetMethodValue(std::size_t index) const { return GetStrValue(index); }

void PropertyEditor::SetMethodValue(const std::string& name) {
  if (!property_.bind_method) throw EConvertError("Property " + property_.name + " is no event");
  const std::any* method = nullptr;
  // An empty name unbinds: each object gets the empty name with a null method.
  if (!name.empty()) {
    method = designer_.Root().Methods().Find(name);
    // InvalidValue throws, so no object is changed for an unknown method.
    if (!method) InvalidValue(name, "the form offers no method of that name");
  }
  for (Persistent* object : selection_) property_.bind_method(*object, name, method);
  designer_.Modified();
}

Component* PropertyEditor::GetComponentReference(std::size_t index) const {
  PropertyValue value = GetPropValue(index);
  if (auto* component = std::get_if<Component*>(&value)) return *component;
  // An empty value reads as no reference.
  if (std::holds_alternative<std::monostate>(value)) return nullptr;
  throw EConvertError("Property " + property_.name + " does not hold a component reference");
}

void PropertyEditor::SetComponentReference(Component* component) { SetPropValue(component); }

Persistent* PropertyEditor::GetObjectValue(std::size_t index) const {
  PropertyValue value = GetPropValue(index);
  if (auto* object = std::get_if<Persistent*>(&value)) return *object;
  if (std::holds_alternative<std::monostate>(value)) return nullptr;
  throw EConvertError("Property " + property_.name + " does not hold an object");
}

void PropertyEditor::InvalidValue(const std::string& text, const std::string& reason) const {
  throw EConvertError("Invalid value '" + text + "' for property " + GetName() + ": " + reason);
}

// ---------------------------------------------------------------------------------------------
// Texts, numbers and characters

std::string StringProperty::GetValue() const { return GetStrValue(); }
void StringProperty::SetValue(const std::string& text) { SetStrValue(text); }

std::string IntegerProperty::GetValue() const { return std::to_string(GetOrdValue()); }

void IntegerProperty::SetValue(const std::string& text) {
  // Surrounding blanks are trimmed: " 42 " gives 42. "3000000000" parses but lies above INT_MAX,
  // so it is rejected although the value type is 64-bit.
  std::optional<std::int64_t> value = ParseInteger(Trim(text));
  if (!value) InvalidValue(text, "a whole number is expected");
  if (*value < INT_MIN || *value > INT_MAX)
    InvalidValue(text, "the number must lie between " + std::to_string(INT_MIN) + " and " + std::to_string(INT_MAX));
  SetOrdValue(*value);
}

std::string FloatProperty::GetValue() const {
  char buffer[64];
  // With no format given, to_chars writes the shortest text that reads back to the same double,
  // for example "2.5"; failure shows as empty text.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, GetFloatValue());
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

void FloatProperty::SetValue(const std::string& text) {
  const std::string trimmed = Trim(text);
  double value = 0;
  const char* begin = trimmed.data();
  const char* last = trimmed.data() + trimmed.size();
  if (begin != last && *begin == '+') ++begin;
  // from_chars reads only a '.' decimal point and takes no leading '+', which is skipped above;
  // trailing text fails the end check.
  auto [end, ec] = std::from_chars(begin, last, value);
  if (ec != std::errc() || end != last || begin == last)
    InvalidValue(text, "a number with a '.' decimal point is expected");
  SetFloatValue(value);
}

std::string CharProperty::GetValue() const {
  const std::string value = GetStrValue();
  if (value.empty()) return {};
  auto code = static_cast<unsigned char>(value[0]);
  // Control characters show as their code; a tab shows as "#9". Only the first byte is shown.
  if (code < 32) return "#" + std::to_string(code);
  return value.substr(0, 1);
}

void CharProperty::SetValue(const std::string& text) {
  // "#" alone is one character and is stored as is; "#9" stores the single byte 9, and codes up to
  // 255 become one raw byte.
  if (text.size() > 1 && text[0] == '#') {
    std::optional<std::int64_t> code = ParseInteger(std::string_view(text).substr(1));
    if (!code || *code < 0 || *code > 255) InvalidValue(text, "a character code from #0 to #255 is expected");
    SetStrValue(std::string(1, static_cast<char>(*code)));
    return;
  }
  // Empty text passes and stores an empty string.
  if (text.size() > 1) InvalidValue(text, "a single character is expected");
  SetStrValue(text);
}

// ---------------------------------------------------------------------------------------------
// Enumerations, Booleans and sets

std::vector<std::string> EnumProperty::Elements() const {
  // Booleans use False and True, so their ordinals 0 and 1 index this list.
  return Property().type == PropertyType::Boolean ? BooleanNames() : Property().elements;
}

PropertyAttributes EnumProperty::GetAttributes() const {
  return PropertyEditor::GetAttributes().With(PropertyAttribute::ValueList);
}

std::string EnumProperty::GetValue() const {
  const std::vector<std::string> elements = Elements();
  std::int64_t ordinal = GetOrdValue();
  // An ordinal outside the name list shows as its number.
  if (ordinal >= 0 && static_cast<std::size_t>(ordinal) < elements.size()) return elements[ordinal];
  return std::to_string(ordinal);
}

void EnumProperty::SetValue(const std::string& text) {
  const std::vector<std::string> elements = Elements();
  // Matching is trimmed and case-insensitive: " true " selects index 1.
  std::optional<std::size_t> index = FindElement(elements, Trim(text));
  if (!index) InvalidValue(text, "expected one of " + Join(elements, ", "));
  SetOrdValue(static_cast<std::int64_t>(*index));
}

void EnumProperty::GetValues(const NameProc& proc) const {
  for (const std::string& element : Elements()) proc(element);
}

PropertyAttributes SetProperty::GetAttributes() const {
  return PropertyEditor::GetAttributes().With(PropertyAttribute::SubProperties);
}

std::string SetProperty::GetValue() const {
  // Bit i shows element i, for at most 64 elements.
  const auto mask = static_cast<std::uint64_t>(GetOrdValue());
  std::vector<std::string> members;
  for (std::size_t i = 0; i < Property().elements.size() && i < 64; ++i)
    if (mask >> i & 1u) members.push_back(Property().elements[i]);
  // Elements are joined with a bare comma, for example "[a,c]".
  return "[" + Join(members, ",") + "]";
}

void SetProperty::SetValue(const std::string& text) {
  std::string_view body = text;
  std::string trimmed = Trim(body);
  body = trimmed;
  // Brackets are optional, so "a, b" and "[a,b]" give the same mask; "[a" is rejected.
  if (!body.empty() && body.front() == '[') {
    if (body.back() != ']') InvalidValue(text, "a closing ']' is missing");
    body = body.substr(1, body.size() - 2);
  }
  std::uint64_t mask = 0;
  while (!body.empty()) {
    std::size_t comma = body.find(',');
    std::string name = Trim(body.substr(0, comma));
    body = comma == std::string_view::npos ? std::string_view() : body.substr(comma + 1);
    // Empty names from "[]" or ",," are skipped, so "[]" gives mask 0 and clears every element.
    if (name.empty()) continue;
    std::optional<std::size_t> index = FindElement(Property().elements, name);
    if (!index) InvalidValue(text, name + " is not one of " + Join(Property().elements, ", "));
    mask |= std::uint64_t{1} << *index;
  }
  // The one mask replaces the whole set on every selected object.
  SetOrdValue(static_cast<std::int64_t>(mask));
}

void SetProperty::GetProperties(const PropertyEditorProc& proc) const {
  for (std::size_t i = 0; i < Property().elements.size(); ++i)
    proc(std::make_unique<SetElementProperty>(GetDesigner(), GetSelection(), Property(), i));
}

SetElementProperty::SetElementProperty(Designer& designer, Selection selection, const PropertyInfo& property,
                                       std::size_t element)
    : PropertyEditor(designer, std::move(selection), property), element_(element) {
  // Elements are bits of a 64-bit mask, so element 64 and beyond cannot be edited.
  if (element >= property.elements.size() || element >= 64)
    throw EConvertError("Set " + property.name + " has no element " + std::to_string(element));
}

PropertyAttributes SetElementProperty::GetAttributes() const {
  return PropertyEditor::GetAttributes().With(PropertyAttribute::ValueList);
}

std::string SetElementProperty::GetValue() const {
  // Shows the element's bit as read from the first object.
  return BooleanNames()[static_cast<std::uint64_t>(GetOrdValue()) >> element_ & 1u];
}

void SetElementProperty::SetValue(const std::string& text) {
  std::optional<std::size_t> on = FindElement(BooleanNames(), Trim(text));
  if (!on) InvalidValue(text, "expected False or True");
  // Checked before the loop, so without a setter no object changes.
  if (!Property().set) throw EConvertError("Property " + Property().name + " is read-only");
  const std::uint64_t bit = std::uint64_t{1} << element_;
  // Each object is read, changed and written separately, so other bits that differ between objects
  // are kept, unlike SetProperty::SetValue.
  for (std::size_t i = 0; i < PropCount(); ++i) {
    auto mask = static_cast<std::uint64_t>(GetOrdValue(i));
    mask = *on ? mask | bit : mask & ~bit;
    Property().set(GetComponent(i), static_cast<std::int64_t>(mask));
  }
  GetDesigner().Modified();
}

void SetElementProperty::GetValues(const NameProc& proc) const {
  for (const std::string& name : BooleanNames()) proc(name);
}

std::string SetElementProperty::GetName() const { return Property().elements[element_]; }

// ---------------------------------------------------------------------------------------------
// Sub-objects

PropertyAttributes ClassProperty::GetAttributes() const {
  // Replaces the base attributes: never Revertable, always ReadOnly because the text cannot be
  // set, and Dialog only when the value is a collection.
  PropertyAttributes attributes{PropertyAttribute::MultiSelect, PropertyAttribute::SubProperties,
                                PropertyAttribute::ReadOnly};
  if (dynamic_cast<const Collection*>(GetObjectValue())) attributes.Include(PropertyAttribute::Dialog);
  return attributes;
}

std::string ClassProperty::GetValue() const {
  const Persistent* object = GetObjectValue();
  // Shows the class in parentheses, for example "(TFont)"; a null object shows as empty text.
  return object ? "(" + object->ClassName() + ")" : std::string();
}

void ClassProperty::SetValue(const std::string& text) {
  InvalidValue(text, "the property holds an object; change it through its sub-properties");
}

Selection ClassProperty::SubObjects() const {
  Selection objects;
  for (std::size_t i = 0; i < PropCount(); ++i)
    if (Persistent* object = GetObjectValue(i)) objects.push_back(object);
  return objects;
}

void ClassProperty::GetProperties(const PropertyEditorProc& proc) const {
  const Selection objects = SubObjects();
  // Sub-properties appear only when every selected object has a sub-object.
  if (objects.size() != PropCount()) return;
  for (const PropertyInfo* property : objects.front()->Class().Properties()) {
    bool shared = true;
    // A property counts as shared only if each object's class finds the very same PropertyInfo
    // under its name, so mixed classes show only the properties they share.
    for (const Persistent* object : objects) shared = shared && object->Class().FindProperty(property->name) == property;
    if (shared) proc(CreatePropertyEditor(GetDesigner(), objects, *property));
  }
}

// ---------------------------------------------------------------------------------------------
// Component references and events

PropertyAttributes ComponentProperty::GetAttributes() const {
  return PropertyEditor::GetAttributes().With(PropertyAttribute::ValueList).With(PropertyAttribute::SortList);
}

std::string ComponentProperty::GetValue() const {
  const Component* component = GetComponentReference();
  if (!component) return {};
  const Component& root = component->Root();
  // A component inside the designed root, or a root itself, shows its plain name; any other shows
  // as Module.Name.
  if (&root == &GetDesigner().Root() || &root == component) return component->Name();
  return root.Name() + "." + component->Name();
}

void ComponentProperty::SetValue(const std::string& text) {
  const std::string name = Trim(text);
  // Blank text clears the reference on every selected object.
  if (name.empty()) {
    SetComponentReference(nullptr);
    return;
  }
  Component* component = GetDesigner().GetComponent(name);
  if (!component) InvalidValue(text, "there is no component of that name");
  const ClassInfo* cls = Property().ReferenceClass();
  // The class check runs only when the property names a reference class.
  if (cls && !component->InheritsFrom(*cls))
    InvalidValue(text, "component " + component->Name() + " is a " + component->ClassName() + ", not a " + cls->Name());
  SetComponentReference(component);
}

void ComponentProperty::GetValues(const NameProc& proc) const {
  const ClassInfo* cls = Property().ReferenceClass();
  // Without a reference class, every component the designer names is offered.
  GetDesigner().GetComponentNames(cls ? *cls : Component::StaticClass(), proc);
}

PropertyAttributes MethodProperty::GetAttributes() const {
  return PropertyEditor::GetAttributes().With(PropertyAttribute::ValueList).With(PropertyAttribute::SortList);
}

std::string MethodProperty::GetValue() const { return GetMethodValue(); }

// Trimming makes blank text unbind the handler.
void MethodProperty::SetValue(const std::string& text) { SetMethodValue(Trim(text)); }

void MethodProperty::GetValues(const NameProc& proc) const {
  for (const std::string& name : GetDesigner().Root().Methods().Names()) proc(name);
}

// ---------------------------------------------------------------------------------------------
// Field names

PropertyAttributes DataSetFieldProperty::GetAttributes() const {
  return StringProperty::GetAttributes().With(PropertyAttribute::ValueList).With(PropertyAttribute::SortList);
}

void DataSetFieldProperty::GetValues(const NameProc& proc) const {
  std::vector<std::string> list;
  GetValueList(list);
  for (const std::string& name : list) proc(name);
}

void DataSetFieldProperty::GetValueList(std::vector<std::string>& list) const {
  DataSet* dataset = FindDataSet();
  if (!dataset) return;
  // An active dataset is read as it is; otherwise it is opened just long enough to read the names.
  if (dataset->Active()) {
    list = dataset->FieldNames();
    return;
  }
  // Opened only for the list: closed again however the reading ends.
  struct CloseAgain {
    DataSet& dataset;
    ~CloseAgain() { dataset.Close(); }
  };
  dataset->Open();
  // The guard is made after Open, so a failed Open is not followed by Close, while a throw from
  // FieldNames still closes the dataset.
  CloseAgain guard{*dataset};
  list = dataset->FieldNames();
}

DataSet* DataSetFieldProperty::FindDataSet() const {
  const std::string name = GetDataSetPropName();
  // Walks from the first selected object up its owners. The first object that has a property of
  // that name decides, returning null when that property is not a readable component reference.
  for (const Persistent* object = &GetComponent(0); object; object = object->GetOwner()) {
    const PropertyInfo* property = object->Class().FindProperty(name);
    if (!property) continue;
    if (property->type != PropertyType::Component || !property->get) return nullptr;
    PropertyValue value = property->get(*object);
    auto* component = std::get_if<Component*>(&value);
    if (!component || !*component) return nullptr;
    // A data source reference leads to the dataset it serves.
    if (auto* source = dynamic_cast<DataSource*>(*component)) return source->DataSet();
    return dynamic_cast<DataSet*>(*component);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<PropertyEditor> CreateGenericPropertyEditor(Designer& designer, Selection selection,
                                                            const PropertyInfo& property) {
  // The selection is moved into the editor; each call runs make once, so the move happens at most
  // once.
  auto make = [&]<class E>() -> std::unique_ptr<PropertyEditor> {
    return std::make_unique<E>(designer, std::move(selection), property);
  };
  switch (property.type) {
    case PropertyType::Integer: return make.operator()<IntegerProperty>();
    case PropertyType::Float: return make.operator()<FloatProperty>();
    case PropertyType::String: return make.operator()<StringProperty>();
    case PropertyType::Char: return make.operator()<CharProperty>();
    case PropertyType::Boolean:
    // Booleans share EnumProperty, which names their ordinals False and True.
    case PropertyType::Enumeration: return make.operator()<EnumProperty>();
    case PropertyType::Set: return make.operator()<SetProperty>();
    case PropertyType::Component: return make.operator()<ComponentProperty>();
    case PropertyType::Object: return make.operator()<ClassProperty>();
    case PropertyType::Method: return make.operator()<MethodProperty>();
  }
  // Reached only for a type value that matches none of the cases above.
  throw EConvertError("Property " + property.name + " has a type no editor knows");
}

}  // namespace brelix::platform
