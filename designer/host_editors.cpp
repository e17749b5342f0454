/*
 * Provides two inspector editors for object-valued properties and registers them.
 * StringListProperty shows a line count and edits the whole list as text in a dialog. It writes
 * the result back through the property's setter if there is one, or else into each selected
 * object's own list before marking the module modified. CollectionProperty lists the collection's
 * items as sub-rows. It offers its "..." window only when exactly one component owns the
 * collection. RegisterHostDesign keys both editors by object type and class, and places the
 * data-access classes on one palette page.
 */
#include "designer/host_editors.h"

#include <QApplication>

#include "data/csv_dataset.h"
#include "data/mem_dataset.h"
#include "data/pg_database.h"
#include "data/sql_query.h"
#include "data/sqlite_database.h"
#include "designer/collection_window.h"
#include "designer/string_list_dialog.h"
#include "platform/component.h"
#include "platform/dataset.h"
#include "platform/design_registry.h"

namespace brelix::designer {

namespace pf = brelix::platform;

pf::PropertyAttributes StringListProperty::GetAttributes() const {
  // Dialog gives the row its "..." button, while ReadOnly keeps the text cell from being typed
  // into.
  return {pf::PropertyAttribute::Dialog, pf::PropertyAttribute::ReadOnly};
}

std::string StringListProperty::GetValue() const {
  const auto* list = dynamic_cast<const pf::StringList*>(GetObjectValue());
  // A missing list or one with no lines both read "(empty)".
  if (!list || list->Lines().empty()) return "(empty)";
  const std::size_t n = list->Lines().size();
  // For example, one line gives "(1 line)" and three give "(3 lines)".
  return "(" + std::to_string(n) + (n == 1 ? " line)" : " lines)");
}

void StringListProperty::Edit() {
  auto* list = dynamic_cast<pf::StringList*>(GetObjectValue());
  if (!list) return;
  const QString title = QString::fromStdString(GetComponent(0).GetNamePath() + "." + Property().name);
  std::optional<std::string> text = EditStringList(title, list->Text(), QApplication::activeWindow());
  // A cancelled dialog (no value) or unchanged text leaves the module untouched and unmarked.
  if (!text || *text == list->Text()) return;
  pf::StringList edited;
  edited.SetText(*text);
  // With a setter, the edited copy is handed to SetPropValue; without one, each selected object's
  // own list takes the text through Assign, and the form is then marked modified by hand.
  if (Property().set) return SetPropValue(static_cast<pf::Persistent*>(&edited));
  for (std::size_t i = 0; i < PropCount(); ++i)
    if (auto* own = dynamic_cast<pf::StringList*>(GetObjectValue(i))) own->Assign(edited);
  GetDesigner().Modified();
}

pf::PropertyAttributes CollectionProperty::GetAttributes() const {
  // Sub-properties are always on, so the items show in the inspector whatever the selection.
  pf::PropertyAttributes attributes = ClassProperty::GetAttributes().With(pf::PropertyAttribute::SubProperties);
  // The editor window works on one collection, held by a component.
  const bool one = PropCount() == 1 && dynamic_cast<pf::Component*>(&GetComponent(0));
  // For example, a collection of one selected component gets the "..." button, while two selected
  // components or a non-component owner do not.
  return one ? attributes.With(pf::PropertyAttribute::Dialog) : attributes.Without(pf::PropertyAttribute::Dialog);
}

std::string CollectionProperty::GetValue() const {
  const auto* collection = dynamic_cast<const pf::Collection*>(GetObjectValue());
  // A value that is not a collection falls back to the base class's text.
  if (!collection) return ClassProperty::GetValue();
  const std::size_t n = collection->Count();
  return "(" + std::to_string(n) + (n == 1 ? " item)" : " items)");
}

void CollectionProperty::Edit() {
  auto* owner = dynamic_cast<pf::Component*>(&GetComponent(0));
  auto* collection = dynamic_cast<pf::Collection*>(GetObjectValue());
  // The window needs both a component owner and a real collection; otherwise the click does
  // nothing.
  if (owner && collection) CollectionWindow::Open(GetDesigner(), *owner, *collection, Property().name);
}

void RegisterHostDesign() {
  pf::RegisterPropertyEditor({pf::PropertyType::Object, &pf::Collection::StaticClass()}, nullptr, {},
                             pf::MakePropertyEditorFactory<CollectionProperty>());
  pf::RegisterPropertyEditor({pf::PropertyType::Object, &pf::StringList::StaticClass()}, nullptr, {},
                             pf::MakePropertyEditorFactory<StringListProperty>());
  pf::RegisterComponents("Data Access", {&data::TSqliteDatabase::StaticClass(), &data::TPgDatabase::StaticClass(),
                                         &data::TSqlQuery::StaticClass(), &pf::DataSource::StaticClass(),
                                         &data::TCsvDataSet::StaticClass(), &data::TMemDataSet::StaticClass()});
}

}  // namespace brelix::designer
