/*
 * Edits a list held as text, one item per line, in a modal dialog. The constructor fills the
 * editor, wires OK and Cancel to accept and reject, and sets a starting size. Text reads the
 * edited lines back. EditStringList runs the dialog with exec and returns the text only when the
 * dialog was accepted; otherwise it returns nothing.
 */
#include "designer/string_list_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace brelix::designer {

StringListDialog::StringListDialog(const QString& title, const std::string& text, QWidget* parent)
    : QDialog(parent), editor_(new QPlainTextEdit(this)) {
  setObjectName("stringListDialog");
  setWindowTitle(title);
  editor_->setObjectName("lines");
  // A fixed-width font with no wrapping keeps each item on its own screen line, so long SQL lines
  // are not broken.
  editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
  editor_->setPlainText(QString::fromStdString(text));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(editor_);
  layout->addWidget(buttons);
  resize(560, 320);
}

std::string StringListDialog::Text() const { return editor_->toPlainText().toStdString(); }

std::optional<std::string> EditStringList(const QString& title, const std::string& text, QWidget* parent) {
  StringListDialog dialog(title, text, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Text();
}

}  // namespace brelix::designer
