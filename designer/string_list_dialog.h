#pragma once
// The editor of a string list property (SQL, column lists): a multi-line text, one item a line.

#include <QDialog>
#include <optional>
#include <string>

class QPlainTextEdit;

namespace brelix::designer {

class StringListDialog : public QDialog {
  Q_OBJECT
 public:
  StringListDialog(const QString& title, const std::string& text, QWidget* parent = nullptr);
  std::string Text() const;

 private:
  QPlainTextEdit* editor_;
};

//! Shows the dialog modally; the edited text, or nothing when cancelled.
std::optional<std::string> EditStringList(const QString& title, const std::string& text, QWidget* parent);

}  // namespace brelix::designer
