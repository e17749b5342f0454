#pragma once
// One form open in the designer: the platform's Designer of the module, owning its root
// component (in the designing state) and knowing its file. Whoever changes the module (the
// designer's windows, property and component editors of plug-ins) goes through the Designer
// interface; the form turns that into Qt signals for the windows showing it.

#include <QObject>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/designer.h"

namespace brelix::designer {

class DesignForm : public QObject, public platform::Designer {
  Q_OBJECT
 public:
  //! Reads the form file for design; throws the platform's exception naming file, line and
  //! column.
  static std::unique_ptr<DesignForm> Open(const std::filesystem::path& file);
  //! A new, empty data module named root_name, not yet saved.
  static std::unique_ptr<DesignForm> CreateNew(const std::string& root_name);
  ~DesignForm() override;

  platform::Component& Root() const override { return *root_; }
  std::string FileName() const override { return file_.string(); }
  const std::filesystem::path& File() const { return file_; }
  //! The file name (or the root's name for a new form), with "*" when modified.
  QString Caption() const;

  void Modified() override;
  void SetSelection(platform::Selection selection) override;

  //! Writes the form to file (its own file by default) without ever leaving a half-written
  //! file, and clears the modified mark; throws the platform's EFileError. A form not changed
  //! since it was read is written as the very text it was read from, so that saving it never
  //! reorders or rewraps a file written by hand; a changed one goes through the form writer.
  void Save();
  void SaveAs(const std::filesystem::path& file);

  //! The components of the form, in order.
  std::vector<platform::Component*> Components() const;
  //! The selected components (sub-objects left out).
  std::vector<platform::Component*> SelectedComponents() const;
  //! Creates a component of class cls with a unique name and selects it.
  platform::Component& AddComponent(const platform::ClassInfo& cls);
  //! Deletes the components; references to them clear by the platform's removal notification.
  void DeleteComponents(const std::vector<platform::Component*>& components);
  //! Renames; throws the platform's EComponentError for a name that is not free or valid.
  void RenameComponent(platform::Component& component, const std::string& name);

 signals:
  //! Something in the module changed: components, names or property values.
  void Changed();
  void SelectionChanged();
  //! The caption changed (modified mark or file name).
  void CaptionChanged();

 private:
  DesignForm(std::unique_ptr<platform::Component> root, std::filesystem::path file, std::string text);

  std::unique_ptr<platform::Component> root_;
  std::filesystem::path file_;
  //! The text the form was read from while it is unchanged; empty once changed.
  std::string read_text_;
};

}  // namespace brelix::designer
