#pragma once
// The property editors the host registers itself: string lists (SQL, column lists) edited as
// lines of text in a dialog, and collections edited item by item.

#include "platform/property_editor.h"

namespace brelix::designer {

//! A string list sub-object: shown as "(n lines)", edited in a multi-line dialog ("...").
class StringListProperty : public platform::ClassProperty {
 public:
  using ClassProperty::ClassProperty;
  platform::PropertyAttributes GetAttributes() const override;
  std::string GetValue() const override;
  void Edit() override;
};

//! A collection: its items as sub-rows of the inspector, each with its properties, and the
//! collection editor window ("...") that adds and deletes items.
class CollectionProperty : public platform::ClassProperty {
 public:
  using ClassProperty::ClassProperty;
  platform::PropertyAttributes GetAttributes() const override;
  std::string GetValue() const override;
  void Edit() override;
};

//! Registers the host's editors and puts the data classes on the palette page "Data Access".
void RegisterHostDesign();

}  // namespace brelix::designer
