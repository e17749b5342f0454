#pragma once
// The designer's host services: message boxes, questions, file, font and colour dialogs as Qt
// dialogs, and the open modules. Everything in the designer asks the user through the
// platform's design host (platform/design_host.h), so tests answer from a script instead.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/design_host.h"

namespace brelix::designer {

class QtDesignHost : public platform::DesignHost {
 public:
  //! modules lists the open modules when asked (the main window's forms).
  explicit QtDesignHost(std::function<std::vector<platform::Designer*>()> modules = {});
  //! Dialogs are parented to the window (may be null).
  void SetParentWindow(QWidget* window) { parent_ = window; }

  void ShowMessageBox(const std::string& text, platform::MessageBoxKind kind) override;
  //! Yes/No questions have No as their default button, others their first button.
  platform::MessageResult MessageBox(const std::string& text, platform::MessageBoxKind kind,
                                     platform::MessageButtons buttons) override;
  std::optional<std::filesystem::path> OpenFileDialog(const platform::FileDialogOptions& options) override;
  std::optional<std::filesystem::path> SaveFileDialog(const platform::FileDialogOptions& options) override;
  std::optional<platform::FontChoice> FontDialog(const platform::FontChoice& initial) override;
  std::optional<platform::ColorValue> ColorDialog(platform::ColorValue initial) override;
  std::vector<platform::Designer*> OpenModules() const override;

 private:
  std::function<std::vector<platform::Designer*>()> modules_;
  QPointer<QWidget> parent_;
};

//! A file dialog's filter text ("Form files (*.form);;All files (*)") for the filters.
QString FilterText(const std::vector<platform::FileFilter>& filters);

}  // namespace brelix::designer
