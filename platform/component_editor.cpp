/*
 * Base behaviour of component editors: with no verbs by default, asking for or running any verb
 * index raises EComponentError, and Edit runs verb 0 only when a subclass reports verbs.
 */
#include "platform/component_editor.h"

#include "platform/errors.h"

namespace brelix::platform {

std::string ComponentEditor::GetVerb(int index) const { BadVerb(index); }

void ComponentEditor::ExecuteVerb(int index) { BadVerb(index); }

void ComponentEditor::PrepareItem(int, MenuItem&) const {}

void ComponentEditor::Edit() {
  if (GetVerbCount() > 0) ExecuteVerb(0);
}

void ComponentEditor::BadVerb(int index) const {
  throw EComponentError("Component editor of " + component_.Name() + " has no verb " + std::to_string(index));
}

std::vector<MenuItem> VerbMenuItems(const ComponentEditor& editor) {
  std::vector<MenuItem> items;
  for (int i = 0; i < editor.GetVerbCount(); ++i) {
    MenuItem item;
    item.caption = editor.GetVerb(i);
    // PrepareItem receives the caption already set and may overwrite it.
    editor.PrepareItem(i, item);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace brelix::platform
