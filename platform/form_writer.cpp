/*
 * Turns a live component tree into the FormObject syntax tree, and from there into form text or a
 * file. WriteFormObject makes a TreeWriter, whose WriteObject walks a component and its named
 * owned components recursively. For each object, WriteProperties walks the class's properties,
 * flattens sub-objects into dotted names and writes collections as collection values. It then
 * hands a DefinedPropertyWriter to the object's DefineProperties, so defined data lands in the
 * same list. A value is written only when it differs from the matching ancestor object's value, or
 * from the property's default when there is no ancestor.
 */
#include "platform/form_writer.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/filer.h"

namespace brelix::platform {

namespace {

// Keeps both roots because references are compared by written name: the object's references
// against root_, the ancestor's references against ancestor_root_.
class TreeWriter : public PropertyWriter {
 public:
  TreeWriter(const Component& root, const Component* ancestor_root) : root_(root), ancestor_root_(ancestor_root) {}

  FormObject WriteObject(const Component& component, const Component* ancestor, bool is_root);
  void WriteProperties(const Persistent& object, const Persistent* ancestor, const std::string& prefix,
                       std::vector<FormProperty>& out);
  // Overrides PropertyWriter, so DefineProperties write callbacks reach the same comparison and
  // conversion rules through DefinedPropertyWriter.
  std::optional<FormValue> WriteProperty(const Persistent& object, const PropertyInfo& property,
                                         const Persistent* ancestor) override;

 private:
  FormValue ToFormValue(const PropertyInfo& p, const PropertyValue& v) const;
  FormValue CollectionValue(const Collection& collection);
  //! The name a reference is written with: plain inside root, qualified by its module outside.
  static std::string ReferenceName(const Component* c, const Component* root);
  std::string ReferenceName(const Component* c) const { return ReferenceName(c, &root_); }

  const Component& root_;
  // Null when writing without an ancestor; ReferenceName then qualifies any owned component by its
  // module name.
  const Component* ancestor_root_;
};

// The filer an object sees while it is written: defined properties with data are appended.
class DefinedPropertyWriter : public Filer {
 public:
  DefinedPropertyWriter(TreeWriter& writer, const Persistent* ancestor, std::string prefix,
                        std::vector<FormProperty>& out)
      : writer_(writer), ancestor_(ancestor), prefix_(std::move(prefix)), out_(out) {}

  const Persistent* Ancestor() const override { return ancestor_; }
  void DefineProperty(std::string_view name, const std::function<void(PropertyReader&)>&,
                      const std::function<FormValue(PropertyWriter&)>& write, bool has_data) override {
    // The prefix keeps the dotted path, so data defined by a sub-object reached through Font is
    // written as Font.<name>. Nothing is added without data or without a write function.
    if (has_data && write) out_.push_back({prefix_ + std::string(name), write(writer_), {}});
  }
  void DefineBinaryProperty(std::string_view name, const std::function<void(std::span<const std::uint8_t>)>&,
                            const std::function<std::vector<std::uint8_t>()>& write, bool has_data) override {
    if (has_data && write) out_.push_back({prefix_ + std::string(name), FormValue::Binary(write()), {}});
  }

 private:
  TreeWriter& writer_;
  const Persistent* ancestor_;
  std::string prefix_;
  std::vector<FormProperty>& out_;
};

// Example: Orders owned by module Sales is written as "Orders" when root is Sales, and as
// "Sales.Orders" from any other root. A component with no owner is written by its own name, and
// null as an empty identifier.
std::string TreeWriter::ReferenceName(const Component* c, const Component* root) {
  if (!c) return {};
  if (&c->Root() == root || !c->Owner()) return c->Name();
  return c->Root().Name() + "." + c->Name();
}

FormValue TreeWriter::ToFormValue(const PropertyInfo& p, const PropertyValue& v) const {
  switch (p.type) {
    case PropertyType::Integer: return FormValue::Integer(std::get<std::int64_t>(v));
    case PropertyType::Float: return FormValue::Float(std::get<double>(v));
    case PropertyType::String:
    case PropertyType::Char: return FormValue::String(std::get<std::string>(v));
    case PropertyType::Boolean: return FormValue::Ident(std::get<bool>(v) ? "True" : "False");
    case PropertyType::Enumeration: {
      auto ordinal = static_cast<std::size_t>(std::get<std::int64_t>(v));
      // An ordinal with no element name is written as its number.
      return FormValue::Ident(ordinal < p.elements.size() ? p.elements[ordinal] : std::to_string(ordinal));
    }
    case PropertyType::Set: {
      std::vector<std::string> elements;
      // Bit i of the mask selects element i; for example, mask 5 with elements a, b, c gives [a,
      // c].
      auto mask = std::get<std::int64_t>(v);
      for (std::size_t i = 0; i < p.elements.size(); ++i)
        if (mask & (std::int64_t{1} << i)) elements.push_back(p.elements[i]);
      return FormValue::Set(std::move(elements));
    }
    case PropertyType::Component: return FormValue::Ident(ReferenceName(std::get<Component*>(v)));
    case PropertyType::Method: return FormValue::Ident(std::get<std::string>(v));
    // Object properties are expanded by WriteProperties and never arrive here, so reaching this
    // case throws.
    case PropertyType::Object: break;
  }
  throw EConvertError("property " + p.name + " cannot be written as a value");
}

FormValue TreeWriter::CollectionValue(const Collection& collection) {
  std::vector<FormItem> items;
  for (std::size_t i = 0; i < collection.Count(); ++i) {
    FormItem item;
    // Items are written without an ancestor and without an index, so each item carries all of its
    // own stored, non-default properties.
    WriteProperties(collection.Item(i), nullptr, "", item.properties);
    items.push_back(std::move(item));
  }
  return FormValue::Collection(std::move(items));
}

std::optional<FormValue> TreeWriter::WriteProperty(const Persistent& object, const PropertyInfo& p,
                                                   const Persistent* ancestor) {
  // Properties that are not stored, or are read-only, are never written.
  if (!p.IsStored(object) || p.IsReadOnly()) return std::nullopt;
  PropertyValue v = p.get(object);
  if (ancestor) {
    PropertyValue a = p.get(*ancestor);
    if (p.type == PropertyType::Component) {
      // The ancestor's reference points into the ancestor's own tree, so each name is taken
      // relative to its own root before comparing.
      if (ReferenceName(std::get<Component*>(v)) == ReferenceName(std::get<Component*>(a), ancestor_root_))
        return std::nullopt;
    } else if (v == a) {
      return std::nullopt;
    }
  } else if (auto d = p.EffectiveDefault(); d && v == *d) {
    return std::nullopt;
  }
  // An event with no handler name writes nothing.
  if (p.type == PropertyType::Method && std::get<std::string>(v).empty()) return std::nullopt;
  return ToFormValue(p, v);
}

void TreeWriter::WriteProperties(const Persistent& object, const Persistent* ancestor, const std::string& prefix,
                                 std::vector<FormProperty>& out) {
  for (const PropertyInfo* p : object.Class().Properties()) {
    if (!p->IsStored(object)) continue;
    if (p->type == PropertyType::Object) {
      const auto* sub = std::get<Persistent*>(p->get(object));
      // The ancestor's sub-object is read before the null check on sub, at the same property.
      const Persistent* ancestor_sub = ancestor ? std::get<Persistent*>(p->get(*ancestor)) : nullptr;
      if (!sub) continue;
      if (const auto* collection = dynamic_cast<const Collection*>(sub)) {
        FormValue value = CollectionValue(*collection);
        // A collection is written when it differs, as written, from the ancestor's collection;
        // with no ancestor collection, it is written only when it has items.
        bool write = true;
        if (const auto* ancestor_collection = dynamic_cast<const Collection*>(ancestor_sub))
          write = !SameFormValue(value, CollectionValue(*ancestor_collection));
        else
          write = collection->Count() > 0;
        if (write) out.push_back({prefix + p->name, std::move(value), {}});
      } else {
        // Other sub-objects are flattened into the same list, for example Font.Size.
        WriteProperties(*sub, ancestor_sub, prefix + p->name + ".", out);
      }
      continue;
    }
    if (auto value = WriteProperty(object, *p, ancestor)) out.push_back({prefix + p->name, std::move(*value), {}});
  }
  DefinedPropertyWriter filer(*this, ancestor, prefix, out);
  // Runs after the class's properties, so defined data follows them. DefineProperties takes a
  // non-const object, hence the cast.
  const_cast<Persistent&>(object).DefineProperties(filer);
}

FormObject TreeWriter::WriteObject(const Component& component, const Component* ancestor, bool is_root) {
  FormObject node;
  // Any ancestor makes the node "inherited", for children as well as for the root.
  node.inherited = ancestor != nullptr;
  node.name = component.Name();
  // An inherited root names the ancestor's class: ancestor Sales gives TSales, as in "inherited
  // Sales2: TSales".
  node.class_name = is_root && ancestor ? "T" + ancestor->Name() : component.ClassName();
  WriteProperties(component, ancestor, "", node.properties);
  for (std::size_t i = 0; i < component.ComponentCount(); ++i) {
    const Component& child = component.Components(i);
    // Unnamed owned components are left out of the form.
    if (child.Name().empty()) continue;
    const Component* child_ancestor = ancestor ? ancestor->FindComponent(child.Name()) : nullptr;
    // A same-named ancestor child of another class is dropped, so the child is written as a plain
    // object with all its non-default values.
    if (child_ancestor && child_ancestor->ClassName() != child.ClassName()) child_ancestor = nullptr;
    node.children.push_back(WriteObject(child, child_ancestor, false));
  }
  return node;
}

}  // namespace

FormObject WriteFormObject(const Component& root, const Component* ancestor) {
  TreeWriter writer(root, ancestor);
  return writer.WriteObject(root, ancestor, true);
}

std::string WriteForm(const Component& root, const Component* ancestor) {
  return PrintForm(WriteFormObject(root, ancestor));
}

void SaveForm(const std::filesystem::path& file, const Component& root, const Component* ancestor) {
  // The whole text is built before the file is touched, so a throw from PrintForm leaves the file
  // unchanged.
  WriteFileAtomically(file, WriteForm(root, ancestor));
}

}  // namespace brelix::platform
