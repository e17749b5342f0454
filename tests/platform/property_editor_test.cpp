// The generic property editors: values as text both ways, value lists, attributes, sub-properties,
// parse errors, and the dataset-field editor's walk to its dataset.

#include <gtest/gtest.h>

#include "data/mem_dataset.h"
#include "design_support.h"
#include "platform/errors.h"
#include "platform/property_editor.h"
#include "platform/scripted_design_host.h"

using namespace brelix::platform;
using brelix::data::TMemDataSet;
using brelix::testing::ProbeChange;
using brelix::testing::TestDesigner;
using brelix::testing::TProbe;
using brelix::testing::TProbeColumn;

namespace {

// Drives the generic property editors against a test designer that holds two probes and two data
// sources. Each check builds a fresh editor through Editor, which looks the property up by name on
// the first selected object and passes the whole selection to CreateGenericPropertyEditor. Values
// and SubNames gather what an editor reports through its callbacks into vectors that can be
// compared. Writes go through a two-object editor and are read back through single-object editors,
// so a value counts as set only when it reached every selected object. A text that parses must
// mark the designer modified exactly once; one that does not must throw EConvertError and leave
// both the value and the modified count unchanged.
const PropertyInfo& Prop(const Persistent& object, std::string_view name) {
  const PropertyInfo* property = object.Class().FindProperty(name);
  if (!property) throw EConvertError("no property " + std::string(name));
  return *property;
}

std::unique_ptr<PropertyEditor> Editor(Designer& designer, Selection selection, std::string_view name) {
  // The property info comes from the first selected object only, so the selection must not be
  // empty, and every object in it is expected to have that property.
  const PropertyInfo& property = Prop(*selection.front(), name);
  return CreateGenericPropertyEditor(designer, std::move(selection), property);
}

std::vector<std::string> Values(const PropertyEditor& editor) {
  std::vector<std::string> values;
  // GetValues reports one value per callback call; the vector keeps the editor's order, so the
  // expected lists below also check that order.
  editor.GetValues([&](const std::string& v) { values.push_back(v); });
  return values;
}

std::vector<std::string> SubNames(const PropertyEditor& editor) {
  std::vector<std::string> names;
  // Each sub-editor lives only long enough to give its name.
  editor.GetProperties([&](std::unique_ptr<PropertyEditor> sub) { names.push_back(sub->GetName()); });
  return names;
}

//! Two probes, two data sources and a method for the probes' events.
class PropertyEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HandleChange counts its calls in changes, so the event test can see that the bound method
    // really ran; AnotherChange gives the value lists a second entry.
    designer.Root().Methods().Add<ProbeChange>("HandleChange", [this](Component&) { ++changes; });
    designer.Root().Methods().Add<ProbeChange>("AnotherChange", [](Component&) {});
    // Adding components and methods has already marked the designer modified; the tests measure
    // modified_calls from zero, so both the flag and the counter are reset here.
    designer.SetModified(false);
    designer.modified_calls = 0;
  }

  // Declared first because the member initializers below add components to it, and members are
  // built in declaration order.
  TestDesigner designer{"Sales"};
  TProbe& first = designer.Add<TProbe>("First");
  TProbe& second = designer.Add<TProbe>("Second");
  DataSource& orders = designer.Add<DataSource>("Orders");
  DataSource& lines = designer.Add<DataSource>("Lines");
  // Incremented only by the HandleChange method registered in SetUp.
  int changes = 0;
};

// One written text: text is what is typed, shown is what every selected object reads back
// afterwards, and values is the editor's value list, which is empty for free-text kinds.
struct RoundTrip {
  const char* property;
  const char* text;
  const char* shown;
  std::vector<std::string> values;
};

}  // namespace

TEST_F(PropertyEditorTest, TextsSetEverySelectedObjectAndReadBackAsShown) {
  // The cases pin down normalization: " -42 " is trimmed, "1e3" reads back as 1000, enumeration
  // and boolean names match in any case and read back in their declared spelling, set elements
  // come back in element order without spaces, and an empty text clears a component reference or
  // event.
  const std::vector<RoundTrip> cases = {
      {"Caption", "Total sales", "Total sales", {}},
      {"Count", " -42 ", "-42", {}},
      {"Ratio", "2.5", "2.5", {}},
      {"Ratio", "1e3", "1000", {}},
      {"Separator", ";", ";", {}},
      {"Separator", "#9", "#9", {}},
      {"Align", "alright", "alRight", {"alLeft", "alRight", "alCenter"}},
      {"Options", "[poUnderline, poBold]", "[poBold,poUnderline]", {}},
      {"Options", "poItalic", "[poItalic]", {}},
      {"Options", "[]", "[]", {}},
      {"Visible", "false", "False", {"False", "True"}},
      {"Source", "lines", "Lines", {"Orders", "Lines"}},
      {"Source", "", "", {"Orders", "Lines"}},
      {"OnChange", "HandleChange", "HandleChange", {"AnotherChange", "HandleChange"}},
      {"OnChange", "", "", {"AnotherChange", "HandleChange"}},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " = " + c.text);
    // The count is taken per case so that each accepted write must add exactly one modification,
    // whatever the earlier cases did.
    const int calls = designer.modified_calls;
    Editor(designer, {&first, &second}, c.property)->SetValue(c.text);
    EXPECT_EQ(Editor(designer, {&first}, c.property)->GetValue(), c.shown);
    EXPECT_EQ(Editor(designer, {&second}, c.property)->GetValue(), c.shown);
    // The value list is read from an editor on the second probe alone; it must not depend on which
    // object is selected.
    EXPECT_EQ(Values(*Editor(designer, {&second}, c.property)), c.values);
    EXPECT_EQ(designer.modified_calls, calls + 1);
  }
}

TEST_F(PropertyEditorTest, AnEventSetByNameIsBoundToTheFormsMethod) {
  // Naming the method binds the probe's on_change to the form method, so calling the event runs
  // the lambda from SetUp.
  Editor(designer, {&first}, "OnChange")->SetValue("HandleChange");
  first.on_change(first);
  EXPECT_EQ(changes, 1);
}

TEST_F(PropertyEditorTest, TextsThatDoNotParseAreRefusedNamingPropertyAndText) {
  struct Bad {
    const char* property;
    const char* text;
    const char* message;
  };
  const std::vector<Bad> cases = {
      {"Count", "12x", "Invalid value '12x' for property Count: a whole number is expected"},
      {"Count", "99999999999", "Invalid value '99999999999' for property Count: the number must lie between"},
      {"Ratio", "1,5", "Invalid value '1,5' for property Ratio: a number with a '.' decimal point is expected"},
      {"Separator", "ab", "Invalid value 'ab' for property Separator: a single character is expected"},
      {"Separator", "#300", "Invalid value '#300' for property Separator: a character code from #0 to #255"},
      {"Align", "alTop", "Invalid value 'alTop' for property Align: expected one of alLeft, alRight, alCenter"},
      {"Options", "[poBold", "Invalid value '[poBold' for property Options: a closing ']' is missing"},
      {"Options", "[poStrike]", "Invalid value '[poStrike]' for property Options: poStrike is not one of"},
      {"Visible", "yes", "Invalid value 'yes' for property Visible: expected one of False, True"},
      {"Source", "Missing", "Invalid value 'Missing' for property Source: there is no component of that name"},
      {"Source", "First", "Invalid value 'First' for property Source: component First is a TProbe, not a TDataSource"},
      {"OnChange", "Nope", "Invalid value 'Nope' for property OnChange: the form offers no method of that name"},
      {"Font", "Arial", "Invalid value 'Arial' for property Font: the property holds an object"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " = " + c.text);
    // Created outside the try, so a failed property lookup fails the test instead of being taken
    // for a parse error.
    auto editor = Editor(designer, {&first}, c.property);
    // Captured so the check after the try can show that a refused text left the old value in
    // place.
    const std::string before = editor->GetValue();
    try {
      editor->SetValue(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      // rfind with position 0 is a prefix test: the expected texts are the start of the message,
      // and some messages go on, as with the range bounds for Count.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_EQ(editor->GetValue(), before);
  }
  // None of the refused texts may mark the designer modified.
  EXPECT_EQ(designer.modified_calls, 0);
}

TEST_F(PropertyEditorTest, AttributesFollowThePropertyKind) {
  // Enumerations and booleans get ValueList; component references and events also get SortList;
  // sets get SubProperties; an object property is ReadOnly with SubProperties, and Columns adds
  // Dialog.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Caption", "MultiSelect, Revertable"},
      {"Count", "MultiSelect, Revertable"},
      {"Align", "ValueList, MultiSelect, Revertable"},
      {"Visible", "ValueList, MultiSelect, Revertable"},
      {"Options", "MultiSelect, Revertable, SubProperties"},
      {"Source", "ValueList, SortList, MultiSelect, Revertable"},
      {"OnChange", "ValueList, SortList, MultiSelect, Revertable"},
      {"Font", "MultiSelect, ReadOnly, SubProperties"},
      {"Columns", "Dialog, MultiSelect, ReadOnly, SubProperties"},
  };
  for (const auto& [property, attributes] : cases)
    EXPECT_EQ(AttributeNames(Editor(designer, {&first}, property)->GetAttributes()), attributes) << property;
  // Free text is limited to 255 characters for Caption.
  EXPECT_EQ(Editor(designer, {&first}, "Caption")->GetEditLimit(), 255);
}

TEST_F(PropertyEditorTest, SetElementsAreBooleanSubPropertiesThatKeepTheOtherElements) {
  // Bits follow the element order that SubNames reports: bit 0 is poBold, bit 1 poItalic, bit 2
  // poUnderline.
  first.options = 0b001;   // poBold
  second.options = 0b100;  // poUnderline
  auto set = Editor(designer, {&first, &second}, "Options");
  EXPECT_EQ(SubNames(*set), (std::vector<std::string>{"poBold", "poItalic", "poUnderline"}));
  std::vector<std::unique_ptr<PropertyEditor>> elements;
  set->GetProperties([&](std::unique_ptr<PropertyEditor> sub) { elements.push_back(std::move(sub)); });
  // The element shows "True" even though only the first probe has poBold.
  EXPECT_EQ(elements[0]->GetValue(), "True");
  EXPECT_EQ(Values(*elements[1]), (std::vector<std::string>{"False", "True"}));
  // Setting poItalic adds bit 1 to each probe's own mask, 0b001 to 0b011 and 0b100 to 0b110, so
  // elements that differ between the probes survive.
  elements[1]->SetValue("true");
  EXPECT_EQ(first.options, 0b011u);
  EXPECT_EQ(second.options, 0b110u);
  // Clearing poBold takes bit 0 from the first probe; the second never had it and keeps 0b110.
  elements[0]->SetValue("False");
  EXPECT_EQ(first.options, 0b010u);
  EXPECT_THROW(elements[0]->SetValue("maybe"), EConvertError);
  // Only the two accepted writes count; the refused "maybe" adds nothing.
  EXPECT_EQ(designer.modified_calls, 2);
}

TEST_F(PropertyEditorTest, SubObjectsShowTheirClassAndEditTheirPropertiesOnEverySelectedObject) {
  auto font = Editor(designer, {&first, &second}, "Font");
  // An object property shows its class name in parentheses.
  EXPECT_EQ(font->GetValue(), "(TProbeFont)");
  EXPECT_EQ(SubNames(*font), (std::vector<std::string>{"Name", "Size"}));
  font->GetProperties([&](std::unique_ptr<PropertyEditor> sub) {
    // A write through one sub-editor of the two-probe Font editor reaches both probes and counts
    // as one modification.
    if (sub->GetName() == "Size") sub->SetValue("12");
  });
  EXPECT_EQ(first.font.size, 12);
  EXPECT_EQ(second.font.size, 12);
  EXPECT_EQ(designer.modified_calls, 1);
}

TEST_F(PropertyEditorTest, AReferenceToAnotherModulesComponentUsesTheModuleName) {
  TestDesigner shared("Shared");
  auto& customers = shared.Add<DataSource>("Customers");
  ScriptedDesignHost host;
  // The host lists this designer and a second module; a "Module.Component" text is looked up among
  // these modules.
  host.modules = {&designer, &shared};
  // The host stays installed only for this test's scope.
  ScopedDesignHost installed(host);
  auto editor = Editor(designer, {&first}, "Source");
  editor->SetValue("Shared.Customers");
  EXPECT_EQ(first.source, &customers);
  // A component of another module reads back qualified with its module name.
  EXPECT_EQ(editor->GetValue(), "Shared.Customers");
}

TEST_F(PropertyEditorTest, DataSetFieldsAreFoundThroughTheOwnerChain) {
  auto& dataset = designer.Add<TMemDataSet>("Sales");
  dataset.SetColumnNames({"Customer", "Amount", "Region"});
  first.dataset = &dataset;
  // The column belongs to first's column collection, so the editor finds the dataset by walking
  // from the column up to first.
  auto& column = static_cast<TProbeColumn&>(first.columns.AddItem());
  DataSetFieldProperty editor(designer, {&column}, Prop(column, "FieldName"));
  EXPECT_EQ(Values(editor), (std::vector<std::string>{"Customer", "Amount", "Region"}));
  // The field names are read without leaving the dataset open.
  EXPECT_FALSE(dataset.Active());  // opened for the list only
  EXPECT_TRUE(editor.GetAttributes().Has(PropertyAttribute::ValueList));
  editor.SetValue("Amount");
  EXPECT_EQ(column.field, "Amount");

  // Through a data source named by another property; and nothing when no dataset is set.
  struct BySource : DataSetFieldProperty {
    using DataSetFieldProperty::DataSetFieldProperty;
    // Points the walk at the Source property, a data source, whose dataset then supplies the field
    // names.
    std::string GetDataSetPropName() const override { return "Source"; }
  };
  BySource by_source(designer, {&column}, Prop(column, "FieldName"));
  // first.source is still unset, so there is no dataset and the list stays empty instead of
  // raising an error.
  EXPECT_TRUE(Values(by_source).empty());
  orders.SetDataSet(&dataset);
  first.source = &orders;
  EXPECT_EQ(Values(by_source).size(), 3u);
}
