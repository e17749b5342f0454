/*
 * Holds one module open for design: the root component (in its designing state), the absolute file
 * it belongs to, and the exact text it was read from. Open and CreateNew are the only ways to
 * build one, since the constructor is private. Any change reported through Modified drops the kept
 * text, so later saves go through the form writer instead of rewriting the original bytes. Each
 * change raises Changed, and the caption signal fires on the first change and after each save. The
 * component helpers read the root's owned components or the current selection, and adding or
 * renaming routes through the Designer base.
 */
#include "designer/design_form.h"

#include "platform/files.h"
#include "platform/form_reader.h"
#include "platform/form_writer.h"

namespace brelix::designer {

namespace fs = std::filesystem;
namespace pf = brelix::platform;

DesignForm::DesignForm(std::unique_ptr<pf::Component> root, fs::path file, std::string text)
    : root_(std::move(root)), file_(std::move(file)), read_text_(std::move(text)) {}

DesignForm::~DesignForm() = default;

std::unique_ptr<DesignForm> DesignForm::Open(const fs::path& file) {
  pf::FormLoadOptions options;
  // Components loaded with this flag come up in their design-time state, matching the flag
  // CreateNew sets on its root.
  options.designing = true;
  const std::vector<std::uint8_t> bytes = pf::ReadFileBytes(file);
  // The bytes are kept verbatim so that an unchanged form can later be saved as the very text it
  // was read from.
  std::string text(bytes.begin(), bytes.end());
  auto root = pf::LoadFormText(text, file, options);
  // The path is stored absolute, so Save still reaches the same file after the working directory
  // changes.
  return std::unique_ptr<DesignForm>(new DesignForm(std::move(root), fs::absolute(file), std::move(text)));
}

std::unique_ptr<DesignForm> DesignForm::CreateNew(const std::string& root_name) {
  auto root = std::make_unique<pf::DataModule>();
  root->SetName(root_name);
  root->SetDesigning(true);
  // An empty path and empty text: Caption falls back to the root's name, and a save goes through
  // the form writer.
  return std::unique_ptr<DesignForm>(new DesignForm(std::move(root), {}, {}));
}

QString DesignForm::Caption() const {
  // For example, "/work/Main.form" shows as "Main.form", or "Main.form*" once modified.
  QString name = file_.empty() ? QString::fromStdString(root_->Name()) : QString::fromStdString(file_.filename());
  return IsModified() ? name + "*" : name;
}

void DesignForm::Modified() {
  // Read before the base call, so CaptionChanged fires only when this change turns an unmodified
  // form into a modified one; later changes raise only Changed.
  const bool was_modified = IsModified();
  // With the kept text gone, the next SaveAs serializes the module through WriteForm.
  read_text_.clear();
  pf::Designer::Modified();
  if (!was_modified) emit CaptionChanged();
  emit Changed();
}

void DesignForm::SetSelection(pf::Selection selection) {
  // An equal selection raises no signal, which spares listeners such as the inspector a rebuild.
  if (selection == GetSelection()) return;
  pf::Designer::SetSelection(std::move(selection));
  emit SelectionChanged();
}

void DesignForm::Save() { SaveAs(file_); }

void DesignForm::SaveAs(const fs::path& file) {
  pf::WriteFileAtomically(file, read_text_.empty() ? pf::WriteForm(*root_) : read_text_);
  // These steps run only after the write returns; if it throws, the file, the modified mark and
  // the caption stay as they were.
  file_ = fs::absolute(file);
  SetModified(false);
  emit CaptionChanged();
}

std::vector<pf::Component*> DesignForm::Components() const {
  std::vector<pf::Component*> result;
  for (std::size_t i = 0; i < root_->ComponentCount(); ++i) result.push_back(&root_->Components(i));
  return result;
}

std::vector<pf::Component*> DesignForm::SelectedComponents() const {
  std::vector<pf::Component*> result;
  // The selection may hold persistent sub-objects that are not components; the cast drops them.
  for (pf::Persistent* p : GetSelection())
    if (auto* c = dynamic_cast<pf::Component*>(p)) result.push_back(c);
  return result;
}

pf::Component& DesignForm::AddComponent(const pf::ClassInfo& cls) {
  pf::Component& component = CreateComponent(cls);
  // Selecting the new component raises SelectionChanged through the override above.
  SetSelection({&component});
  return component;
}

void DesignForm::DeleteComponents(const std::vector<pf::Component*>& components) {
  for (pf::Component* c : components) DeleteComponent(*c);
}

void DesignForm::RenameComponent(pf::Component& component, const std::string& name) {
  // Renaming to the current name is a no-op, so it neither sets the modified mark nor raises
  // Changed.
  if (component.Name() == name) return;
  component.SetName(name);
  Modified();
}

}  // namespace brelix::designer
