// Registration of palette pages, property editors and component editors, and which registered
// editor a property or component gets.

#include <gtest/gtest.h>

#include "design_support.h"
#include "platform/design_registry.h"
#include "platform/errors.h"

using namespace brelix::platform;
using brelix::testing::TestDesigner;
using brelix::testing::TProbe;
using brelix::testing::TProbeChild;
using brelix::testing::TProbeFont;

namespace {

//! A string editor that tells which registration made it.
class TaggedEditor : public StringProperty {
 public:
  // Keeps made_by in tag so a test can tell afterwards which registration's factory built the
  // editor.
  TaggedEditor(Designer& d, Selection s, const PropertyInfo& p, std::string made_by)
      : StringProperty(d, std::move(s), p), tag(std::move(made_by)) {}
  std::string tag;
};

// Builds a factory that captures its tag by value. Every editor it makes is a TaggedEditor
// carrying that tag, which is how the lookup tests see which registration was chosen.
PropertyEditorFactory Tagged(std::string tag) {
  return [tag](Designer& d, Selection s, const PropertyInfo& p) {
    return std::make_unique<TaggedEditor>(d, std::move(s), p, tag);
  };
}

// Editors not made by a Tagged factory fail the dynamic_cast and report "generic", the value the
// cases expect when no registration fits a property.
std::string TagOf(const PropertyEditor& editor) {
  auto* tagged = dynamic_cast<const TaggedEditor*>(&editor);
  return tagged ? tagged->tag : "generic";
}

//! Resets the count of the component; enabled only when there is something to reset.
class ProbeEditor : public ComponentEditor {
 public:
  using ComponentEditor::ComponentEditor;
  int GetVerbCount() const override { return 2; }
  std::string GetVerb(int index) const override {
    if (index == 0) return "Reset count";
    if (index == 1) return "Visible";
    // Any other index goes to BadVerb; the ExecuteVerb(2) check below shows such an index ending
    // in EComponentError.
    BadVerb(index);
  }
  // Verb 0 zeroes count and verb 1 flips visible. Either one then calls Modified once, so running
  // two verbs raises the designer's modified_calls by 2.
  void ExecuteVerb(int index) override {
    TProbe& probe = Probe();
    if (index == 0) probe.count = 0;
    else if (index == 1) probe.visible = !probe.visible;
    else BadVerb(index);
    GetDesigner().Modified();
  }
  // Sets only the state each verb needs. With count 0 the reset item is disabled and with count 7
  // it is enabled; the second item's check mark mirrors visible.
  void PrepareItem(int index, MenuItem& item) const override {
    if (index == 0) item.enabled = Probe().count != 0;
    if (index == 1) item.checked = Probe().visible;
  }

 private:
  // The static_cast relies on the editor being built only for TProbe objects or their descendants,
  // as every use in these tests is.
  TProbe& Probe() const { return static_cast<TProbe&>(GetComponent()); }
};

// Adds nothing, but being a distinct type lets a dynamic_cast show that the TProbeChild
// registration was picked over the inherited TProbe one.
class ChildEditor : public DefaultEditor {
 public:
  using DefaultEditor::DefaultEditor;
};

}  // namespace

TEST(DesignRegistry, ThePaletteKeepsPagesAndClassesInRegistrationOrder) {
  DesignRegistry registry;
  // Pages keep the order they were first named in. A page named again gets its classes appended
  // instead of a second entry.
  registry.RegisterComponents("Brelix", {&TProbe::StaticClass()});
  registry.RegisterComponents("Data Access", {&DataSource::StaticClass()});
  // TProbe is already on the page, so only TProbeChild is appended after it.
  registry.RegisterComponents("Brelix", {&TProbeChild::StaticClass(), &TProbe::StaticClass()});
  EXPECT_EQ(registry.PalettePages(), (std::vector<std::string>{"Brelix", "Data Access"}));
  EXPECT_EQ(registry.PaletteClasses("Brelix"),
            (std::vector<const ClassInfo*>{&TProbe::StaticClass(), &TProbeChild::StaticClass()}));
  EXPECT_TRUE(registry.PaletteClasses("Missing").empty());
  // Registering a class on the palette also lets FindClass resolve it by name.
  EXPECT_EQ(FindClass("TProbeChild"), &TProbeChild::StaticClass());  // forms may name it now
  registry.Clear();
  EXPECT_TRUE(registry.PalettePages().empty());
}

TEST(DesignRegistry, ThePropertyEditorOfTheMostSpecificRegistrationWins) {
  DesignRegistry registry;
  // Each registration keys on three things: the property type (optionally with the class of the
  // property's value); the component class, where nullptr means any; and the property name, where
  // an empty name means any.
  registry.RegisterPropertyEditor({PropertyType::String}, nullptr, "", Tagged("any string"));
  // Name plus class: this wins for Caption on both TProbe and TProbeChild, because a name match
  // outranks the nearer "child strings" class match.
  registry.RegisterPropertyEditor({PropertyType::String}, &TProbe::StaticClass(), "Caption", Tagged("probe captions"));
  registry.RegisterPropertyEditor({PropertyType::String}, nullptr, "caption", Tagged("captions"));
  // Same key as the first registration; being later, it is the one Font's Name gets.
  registry.RegisterPropertyEditor({PropertyType::String}, nullptr, "", Tagged("any string, later"));
  registry.RegisterPropertyEditor({PropertyType::String}, &TProbeChild::StaticClass(), "", Tagged("child strings"));
  registry.RegisterPropertyEditor({PropertyType::Integer}, &TProbeChild::StaticClass(), "", Tagged("child integers"));
  registry.RegisterPropertyEditor({PropertyType::Integer}, &TProbe::StaticClass(), "", Tagged("probe integers"));
  // Columns is a Collection object, so both this and the Persistent registration fit it. The
  // nearer property class gives "collections", while Font gets "objects".
  registry.RegisterPropertyEditor({PropertyType::Object, &Collection::StaticClass()}, nullptr, "", Tagged("collections"));
  registry.RegisterPropertyEditor({PropertyType::Object, &Persistent::StaticClass()}, nullptr, "", Tagged("objects"));
  // Matches the Source reference. DataSet, Align and Font's Size have no fitting registration and
  // fall back to the generic editor.
  registry.RegisterPropertyEditor({PropertyType::Component, &DataSource::StaticClass()}, nullptr, "", Tagged("sources"));

  TestDesigner designer;
  auto& probe = designer.Add<TProbe>("Probe");
  auto& child = designer.Add<TProbeChild>("Child");
  struct Case {
    Selection selection;
    const char* property;
    const char* editor;
  };
  const std::vector<Case> cases = {
      {{&probe}, "Caption", "probe captions"},        // name and class beat name alone
      {{&child}, "Caption", "probe captions"},        // a name match beats a nearer class
      {{&probe.font}, "Name", "any string, later"},  // later wins among equals
      {{&probe}, "Count", "probe integers"},
      {{&child}, "Count", "child integers"},          // the nearest class
      {{&probe, &child}, "Count", "probe integers"},  // every selected object must match
      {{&probe.font}, "Size", "generic"},
      {{&probe}, "Columns", "collections"},           // the nearest property class
      {{&probe}, "Font", "objects"},
      {{&probe}, "Source", "sources"},
      {{&probe}, "DataSet", "generic"},
      {{&probe}, "Align", "generic"},
  };
  // The property is looked up on the first selected object's class. With {probe, child} and Count,
  // "child integers" fits only the child, so "probe integers", which fits both, is chosen.
  for (const Case& c : cases) {
    const PropertyInfo* property = c.selection.front()->Class().FindProperty(c.property);
    ASSERT_NE(property, nullptr) << c.property;
    auto editor = registry.CreatePropertyEditor(designer, c.selection, *property);
    EXPECT_EQ(TagOf(*editor), c.editor) << c.property << " of " << c.selection.front()->ClassName();
    // The editor holds one entry per selected object, e.g. 2 for {probe, child}.
    EXPECT_EQ(editor->PropCount(), c.selection.size());
  }
}

TEST(DesignRegistry, AComponentGetsTheEditorOfItsNearestRegisteredClass) {
  DesignRegistry registry;
  TestDesigner designer;
  auto& probe = designer.Add<TProbe>("Probe");
  auto& child = designer.Add<TProbeChild>("Child");
  auto& source = designer.Add<DataSource>("Source");
  registry.RegisterComponentEditor(TProbe::StaticClass(), MakeComponentEditorFactory<ProbeEditor>());
  // Before TProbeChild has its own editor, the child gets its base class's registration.
  EXPECT_NE(dynamic_cast<ProbeEditor*>(registry.CreateComponentEditor(child, designer).get()), nullptr);
  registry.RegisterComponentEditor(TProbeChild::StaticClass(), MakeComponentEditorFactory<ChildEditor>());
  EXPECT_NE(dynamic_cast<ChildEditor*>(registry.CreateComponentEditor(child, designer).get()), nullptr);
  EXPECT_NE(dynamic_cast<ProbeEditor*>(registry.CreateComponentEditor(probe, designer).get()), nullptr);
  // DataSource has no registered editor, so a DefaultEditor bound to that component is created.
  auto fallback = registry.CreateComponentEditor(source, designer);
  EXPECT_NE(dynamic_cast<DefaultEditor*>(fallback.get()), nullptr);
  EXPECT_EQ(&fallback->GetComponent(), &source);
}

TEST(ComponentEditor, VerbsAreOfferedAsPreparedAndEditRunsTheFirst) {
  TestDesigner designer;
  auto& probe = designer.Add<TProbe>("Probe");
  ProbeEditor editor(probe, designer);
  // The items carry the captions from GetVerb and the state set by PrepareItem.
  auto items = VerbMenuItems(editor);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].caption, "Reset count");
  EXPECT_FALSE(items[0].enabled);  // nothing to reset
  EXPECT_TRUE(items[1].checked);
  // PrepareItem never touches visible, so it shows the menu item's default.
  EXPECT_TRUE(items[1].visible);

  probe.count = 7;
  EXPECT_TRUE(VerbMenuItems(editor)[0].enabled);
  const int calls = designer.modified_calls;
  // Edit runs verb 0, as count returning to 0 shows.
  editor.Edit();
  EXPECT_EQ(probe.count, 0);
  editor.ExecuteVerb(1);
  EXPECT_FALSE(probe.visible);
  EXPECT_FALSE(VerbMenuItems(editor)[1].checked);
  EXPECT_EQ(designer.modified_calls, calls + 2);
  EXPECT_THROW(editor.ExecuteVerb(2), EComponentError);
}

TEST(ComponentEditor, TheDefaultEditorHasNoVerbs) {
  TestDesigner designer;
  auto& probe = designer.Add<TProbe>("Probe");
  DefaultEditor editor(probe, designer);
  EXPECT_TRUE(VerbMenuItems(editor).empty());
  editor.Edit();  // does nothing
  EXPECT_THROW(editor.GetVerb(0), EComponentError);
}

TEST(DesignRegistry, TheProcessRegistryServesTheFreeFunctions) {
  TestDesigner designer;
  auto& probe = designer.Add<TProbe>("Probe");
  // The free functions work on the process-wide registry, so what they register stays visible to
  // later tests in the same process.
  RegisterPropertyEditor({PropertyType::String}, &TProbe::StaticClass(), "Caption", Tagged("process"));
  RegisterComponentEditor(TProbe::StaticClass(), MakeComponentEditorFactory<ProbeEditor>());
  RegisterComponents("Tests", {&TProbe::StaticClass()});
  EXPECT_EQ(TagOf(*CreatePropertyEditor(designer, {&probe}, *TProbe::StaticClass().FindProperty("Caption"))), "process");
  EXPECT_EQ(CreateComponentEditor(probe, designer)->GetVerbCount(), 2);
  EXPECT_EQ(PaletteClasses("Tests"), std::vector<const ClassInfo*>{&TProbe::StaticClass()});
  // Clearing the shared registry keeps this test's palette page from showing up in other tests.
  TheDesignRegistry().Clear();
  EXPECT_TRUE(PalettePages().empty());
}
