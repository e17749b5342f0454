/*
 * Each test class builds its ClassInfo once, on the first StaticClass call, in a function-local
 * static. There it publishes its properties through PropertyList, with getter and setter lambdas
 * over public fields. TProbeChild publishes nothing of its own, yet lookups on its class find
 * TProbe's properties, as the registry tests rely on. TestDesigner owns a designing DataModule as
 * its root. Its Add creates components through Designer::CreateComponent from the requested
 * class's ClassInfo. RecordingWindow turns each DesignWindow callback into a log line, so tests
 * can compare the whole sequence of notifications.
 */
#pragma once
// Test doubles for design time: a small component class with a property of every kind, a
// designer over a data module that counts its Modified calls, and a design window that records
// the notifications it receives.

#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/dataset.h"
#include "platform/design_window.h"
#include "platform/designer.h"

namespace brelix::testing {

using namespace brelix::platform;

//! A sub-object with two properties of its own.
class TProbeFont : public Persistent {
  BRELIX_PERSISTENT_CLASS
 public:
  std::string name = "Arial";
  int size = 10;
};

// No factory is given here, unlike the creatable classes below.
inline const ClassInfo& TProbeFont::StaticClass() {
  static const ClassInfo info = [] {
    ClassInfo c("TProbeFont", &Persistent::StaticClass());
    PropertyList<TProbeFont> p(c);
    p.String("Name", [](const TProbeFont& f) { return f.name; }, [](TProbeFont& f, const std::string& v) { f.name = v; });
    p.Integer("Size", [](const TProbeFont& f) { return f.size; }, [](TProbeFont& f, int v) { f.size = v; });
    return c;
  }();
  return info;
}

//! A collection item naming a field of its owner's dataset.
class TProbeColumn : public CollectionItem {
  BRELIX_PERSISTENT_CLASS
 public:
  std::string field;
};

inline const ClassInfo& TProbeColumn::StaticClass() {
  static const ClassInfo info = [] {
    // Unlike TProbeFont, this class is given a factory.
    ClassInfo c("TProbeColumn", &CollectionItem::StaticClass(), [] { return std::make_unique<TProbeColumn>(); });
    PropertyList<TProbeColumn>(c).String(
        "FieldName", [](const TProbeColumn& i) { return i.field; }, [](TProbeColumn& i, const std::string& v) { i.field = v; });
    return c;
  }();
  return info;
}

// The names given to Align list these values in the same order.
enum class ProbeAlign { Left, Right, Center };
using ProbeChange = Event<void(Component& sender)>;

//! A component with a published property of every kind.
class TProbe : public Component {
  BRELIX_PERSISTENT_CLASS
 public:
  std::string caption;
  int count = 0;
  double ratio = 0;
  char separator = ',';
  ProbeAlign align = ProbeAlign::Left;
  unsigned options = 0;
  bool visible = true;
  // Not owned: both are cleared in Notification when the component they point at is removed.
  DataSource* source = nullptr;
  DataSet* dataset = nullptr;
  TProbeFont font;
  // Items are of class TProbeColumn, and the probe is passed as the collection's owner.
  Collection columns{TProbeColumn::StaticClass(), this};
  ProbeChange on_change;

  // The base class runs first, and only removals matter after that. A removed component this probe
  // references is forgotten, which is why deleting a source in the designer tests leaves
  // probe.source null.
  void Notification(Component& component, Operation operation) override {
    Component::Notification(component, operation);
    if (operation != Operation::Remove) return;
    if (&component == source) source = nullptr;
    if (&component == dataset) dataset = nullptr;
  }
};

inline const ClassInfo& TProbe::StaticClass() {
  static const ClassInfo info = [] {
    ClassInfo c("TProbe", &Component::StaticClass(), [] { return std::make_unique<TProbe>(); });
    PropertyList<TProbe> p(c);
    p.String("Caption", [](const TProbe& o) { return o.caption; }, [](TProbe& o, const std::string& v) { o.caption = v; });
    p.Integer("Count", [](const TProbe& o) { return o.count; }, [](TProbe& o, int v) { o.count = v; });
    p.Float("Ratio", [](const TProbe& o) { return o.ratio; }, [](TProbe& o, double v) { o.ratio = v; });
    p.Char("Separator", [](const TProbe& o) { return o.separator; }, [](TProbe& o, char v) { o.separator = v; });
    p.Enumeration<ProbeAlign>(
        "Align", {"alLeft", "alRight", "alCenter"}, [](const TProbe& o) { return o.align; },
        [](TProbe& o, ProbeAlign v) { o.align = v; });
    p.Set("Options", {"poBold", "poItalic", "poUnderline"}, [](const TProbe& o) { return o.options; },
          [](TProbe& o, unsigned v) { o.options = v; });
    p.Boolean("Visible", [](const TProbe& o) { return o.visible; }, [](TProbe& o, bool v) { o.visible = v; });
    p.Reference<DataSource>("Source", [](const TProbe& o) { return o.source; }, [](TProbe& o, DataSource* v) { o.source = v; });
    p.Reference<DataSet>("DataSet", [](const TProbe& o) { return o.dataset; }, [](TProbe& o, DataSet* v) { o.dataset = v; });
    // No setter is given for either object property; only the getter, which returns the embedded
    // object.
    p.Object<TProbeFont>("Font", [](const TProbe& o) -> const TProbeFont& { return o.font; }, nullptr);
    p.Object<Collection>("Columns", [](const TProbe& o) -> const Collection& { return o.columns; }, nullptr);
    // Events are bound through a member pointer instead of getter and setter lambdas.
    p.Event("OnChange", &TProbe::on_change);
    return c;
  }();
  return info;
}

//! A class derived from TProbe, for lookups by the nearest class.
class TProbeChild : public TProbe {
  BRELIX_PERSISTENT_CLASS
};

inline const ClassInfo& TProbeChild::StaticClass() {
  // Only the parent class is passed and no PropertyList is built, yet the registry tests find
  // TProbe's Caption on this class.
  static const ClassInfo info("TProbeChild", &TProbe::StaticClass(), [] { return std::make_unique<TProbeChild>(); });
  return info;
}

//! A designer over a data module of its own; counts Modified calls.
class TestDesigner : public Designer {
 public:
  explicit TestDesigner(std::string root_name = "Module", std::string file_name = {})
      : file_name_(std::move(file_name)) {
    // The root is marked designing like any component the designer creates.
    root_.SetName(root_name);
    root_.SetDesigning(true);
  }
  // root_ is mutable so this const method can hand out a non-const reference.
  Component& Root() const override { return root_; }
  std::string FileName() const override { return file_name_; }
  void Modified() override {
    // Counts first, then forwards, so IsModified still works as in the base class.
    ++modified_calls;
    Designer::Modified();
  }
  template <class T>
  T& Add(std::string_view name) {
    // The static_cast relies on CreateComponent building an object of exactly T from T's
    // ClassInfo.
    return static_cast<T&>(CreateComponent(T::StaticClass(), name));
  }

  int modified_calls = 0;

 private:
  mutable DataModule root_;
  std::string file_name_;
};

//! Records every notification as a line: "ItemInserted Name", "ItemsModified", ...
class RecordingWindow : public DesignWindow {
 public:
  using DesignWindow::DesignWindow;
  void Activated() override { log.push_back("Activated"); }
  void DesignerClosed(Designer&) override { log.push_back("DesignerClosed"); }
  // Objects are logged by name path, e.g. "ItemInserted Probe".
  void ItemDeleted(Designer&, Persistent& object) override { log.push_back("ItemDeleted " + object.GetNamePath()); }
  void ItemInserted(Designer&, Persistent& object) override { log.push_back("ItemInserted " + object.GetNamePath()); }
  void ItemsModified(Designer&) override { log.push_back("ItemsModified"); }
  void SelectionChanged(Designer&) override { log.push_back("SelectionChanged"); }

  std::vector<std::string> log;
};

}  // namespace brelix::testing
