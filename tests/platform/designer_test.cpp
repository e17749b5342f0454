// The designer of an open module: components by name and class, unique names, the project
// folder, creating and deleting components, the selection, and the notifications its design
// windows receive.

#include <gtest/gtest.h>

#include <filesystem>

#include "design_support.h"
#include "platform/errors.h"
#include "platform/scripted_design_host.h"

using namespace brelix::platform;
using brelix::testing::RecordingWindow;
using brelix::testing::TestDesigner;
using brelix::testing::TProbe;
using brelix::testing::TProbeChild;

namespace {

// Collects names in the order GetComponentNames reports them through its callback.
std::vector<std::string> Names(const Designer& designer, const ClassInfo& cls) {
  std::vector<std::string> names;
  designer.GetComponentNames(cls, [&](const std::string& name) { names.push_back(name); });
  return names;
}

}  // namespace

TEST(Designer, FindsComponentsByNameAndListsThemByClass) {
  TestDesigner designer("Sales");
  auto& probe = designer.Add<TProbe>("Probe");
  auto& child = designer.Add<TProbeChild>("Child");
  auto& source = designer.Add<DataSource>("Source");
  // Lookup ignores case and also finds the root by its own name.
  EXPECT_EQ(designer.GetComponent("probe"), &probe);
  EXPECT_EQ(designer.GetComponent("SALES"), &designer.Root());
  EXPECT_EQ(designer.GetComponent("Missing"), nullptr);
  // Listing by class includes descendants, so TProbe yields Child too. Component yields the root
  // first, then the components in creation order.
  EXPECT_EQ(Names(designer, TProbe::StaticClass()), (std::vector<std::string>{"Probe", "Child"}));
  EXPECT_EQ(Names(designer, TProbeChild::StaticClass()), std::vector<std::string>{"Child"});
  EXPECT_EQ(Names(designer, Component::StaticClass()), (std::vector<std::string>{"Sales", "Probe", "Child", "Source"}));
  (void)child, (void)source;
}

TEST(Designer, FindsAComponentOfAnotherOpenModuleByItsDottedName) {
  TestDesigner sales("Sales"), shared("Shared");
  auto& source = shared.Add<DataSource>("Source");
  ScriptedDesignHost host;
  host.modules = {&sales, &shared};
  ScopedDesignHost installed(host);
  // A dotted name picks a module by name, ignoring case, among those the installed host lists,
  // then a component inside it. An unknown module gives nullptr.
  EXPECT_EQ(sales.GetComponent("shared.source"), &source);
  EXPECT_EQ(sales.GetComponent("Other.Source"), nullptr);
  EXPECT_EQ(FindDesigner(shared.Root()), &shared);
}

TEST(Designer, UniqueNamesDropTheLeadingTAndTakeTheFirstFreeNumber) {
  TestDesigner designer;
  designer.Add<TProbe>("Probe1");
  designer.Add<TProbe>("Probe3");
  // "TProbe" drops its leading T. Probe1 and Probe3 are taken, so Probe2 is the first free number.
  // "Query" has no leading T and starts at Query1.
  EXPECT_EQ(designer.UniqueName("TProbe"), "Probe2");
  EXPECT_EQ(designer.UniqueName("Query"), "Query1");
  // Without a name, CreateComponent applies the same rule.
  EXPECT_EQ(designer.CreateComponent(TProbe::StaticClass()).Name(), "Probe2");
}

TEST(Designer, ProjectDirectoryIsTheFormFilesFolderOrTheCurrentOne) {
  namespace fs = std::filesystem;
  const std::string sep(1, fs::path::preferred_separator);
  // The project directory is the form file's folder plus a separator. A bare file name, or no file
  // name, falls back to the current directory.
  EXPECT_EQ(TestDesigner("M", "/data/forms/sales.form").ProjectDirectory(), "/data/forms" + sep);
  EXPECT_EQ(TestDesigner("M", "sales.form").ProjectDirectory(), fs::current_path().string() + sep);
  EXPECT_EQ(TestDesigner("M").ProjectDirectory(), fs::current_path().string() + sep);
  EXPECT_EQ(TestDesigner("M").FileName(), "");
}

TEST(Designer, CreatedComponentsAreDesignedAndMarkTheModuleModified) {
  TestDesigner designer;
  EXPECT_FALSE(designer.IsModified());
  Component& created = designer.CreateComponent(DataSource::StaticClass(), "Source");
  EXPECT_TRUE(created.IsDesigning());
  EXPECT_EQ(created.Owner(), &designer.Root());
  EXPECT_TRUE(designer.IsModified());
  designer.SetModified(false);
  EXPECT_FALSE(designer.IsModified());
  // Both failures raise EComponentError: one for a class that cannot be created and one for a
  // class that is not a component.
  EXPECT_THROW(designer.CreateComponent(DataSet::StaticClass()), EComponentError);  // not creatable
  EXPECT_THROW(designer.CreateComponent(StringList::StaticClass()), EComponentError);  // no component
}

TEST(Designer, DeletingAComponentClearsReferencesAndItsPartOfTheSelection) {
  TestDesigner designer;
  auto& probe = designer.Add<TProbe>("Probe");
  auto& source = designer.Add<DataSource>("Source");
  probe.source = &source;
  Persistent& column = probe.columns.AddItem();
  designer.SetSelection({&probe, &column, &source});
  // Deleting source notifies the probe, whose Notification clears its reference. It also drops
  // source from the selection and keeps the rest in order.
  designer.DeleteComponent(source);
  EXPECT_EQ(probe.source, nullptr);
  EXPECT_EQ(designer.GetSelection(), (Selection{&probe, &column}));
  // Deleting probe also takes its column away, so the selection becomes empty.
  designer.DeleteComponent(probe);
  EXPECT_TRUE(designer.GetSelection().empty());
  EXPECT_EQ(designer.Root().ComponentCount(), 0u);
  // Neither the root nor a component of another designer may be deleted.
  EXPECT_THROW(designer.DeleteComponent(designer.Root()), EComponentError);
  TestDesigner other;
  EXPECT_THROW(designer.DeleteComponent(other.Add<TProbe>("Elsewhere")), EComponentError);
}

TEST(DesignWindow, ReceivesEachNotificationOfItsDesigner) {
  TestDesigner designer, other;
  RecordingWindow window(designer);
  RecordingWindow bystander(other);
  auto& probe = designer.Add<TProbe>("Probe");
  designer.SetSelection({&probe});
  designer.SetSelection({&probe});  // unchanged: no notification
  designer.NotifyActivated();
  designer.DeleteComponent(probe);
  designer.NotifyDesignerClosed();
  // Each Add reports ItemInserted, then ItemsModified. Deleting a selected component reports
  // SelectionChanged before ItemDeleted and ItemsModified. Nothing reaches the window of another
  // designer.
  EXPECT_EQ(window.log, (std::vector<std::string>{"ItemInserted Probe", "ItemsModified", "SelectionChanged",
                                                  "Activated", "SelectionChanged", "ItemDeleted Probe",
                                                  "ItemsModified", "DesignerClosed"}));
  EXPECT_TRUE(bystander.log.empty());
  EXPECT_EQ(window.GetDesigner(), &designer);
}

TEST(DesignWindow, WindowsClosingDuringABroadcastAreSkippedSafely) {
  TestDesigner designer;
  std::unique_ptr<RecordingWindow> second;
  // The first window closes itself and the second one when the designer closes.
  struct Closing : RecordingWindow {
    using RecordingWindow::RecordingWindow;
    std::unique_ptr<Closing>* self = nullptr;
    std::unique_ptr<RecordingWindow>* other = nullptr;
    // other is reset first, because resetting self destroys this window and nothing may touch its
    // members afterwards.
    void DesignerClosed(Designer&) override {
      other->reset();
      self->reset();
    }
  };
  auto first = std::make_unique<Closing>(designer);
  second = std::make_unique<RecordingWindow>(designer);
  RecordingWindow third(designer);
  first->self = &first;
  first->other = &second;
  // Both destroyed windows drop out of the broadcast while the third still receives it, and the
  // designer's list is left holding only the third.
  designer.NotifyDesignerClosed();
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(third.log, std::vector<std::string>{"DesignerClosed"});
  EXPECT_EQ(designer.DesignWindows(), std::vector<DesignWindow*>{&third});
}

TEST(DesignWindow, OutlivingItsDesignerLeavesItWithoutOne) {
  auto designer = std::make_unique<TestDesigner>();
  RecordingWindow window(*designer);
  // Destroying the designer detaches its windows instead of leaving them pointing at it.
  designer.reset();
  EXPECT_EQ(window.GetDesigner(), nullptr);
}
