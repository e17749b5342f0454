/*
 * Implements the platform's design host with Qt dialogs, so every prompt in the designer passes
 * through here. Message boxes map the platform's kind, button set and result onto QMessageBox in
 * both directions. File dialogs are built by one helper from the shared options and filter text,
 * then run modally and released afterwards. Font and colour choices convert between the platform's
 * colour values and QColor channel by channel. Dialogs are parented to the window held in a
 * QPointer, which becomes null when that window is destroyed. OpenModules asks the callback given
 * at construction.
 */
#include "designer/host_services.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "designer/font_dialog.h"

namespace brelix::designer {

namespace pf = brelix::platform;

namespace {

// This title is shared by every message box the host shows.
const QString kTitle = "Brelix Designer";

QMessageBox::Icon IconOf(pf::MessageBoxKind kind) {
  switch (kind) {
    case pf::MessageBoxKind::Error: return QMessageBox::Critical;
    case pf::MessageBoxKind::Warning: return QMessageBox::Warning;
    case pf::MessageBoxKind::Information: return QMessageBox::Information;
    case pf::MessageBoxKind::Confirmation: return QMessageBox::Question;
  }
  // A kind outside the four handled cases gets no icon.
  return QMessageBox::NoIcon;
}

struct ButtonSet {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button;
};

ButtonSet ButtonsOf(pf::MessageButtons buttons) {
  switch (buttons) {
    case pf::MessageButtons::Ok: return {QMessageBox::Ok, QMessageBox::Ok};
    case pf::MessageButtons::OkCancel: return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok};
    // Yes/No questions default to No, while Yes/No/Cancel defaults to Yes.
    case pf::MessageButtons::YesNo: return {QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    case pf::MessageButtons::YesNoCancel:
      return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes};
  }
  // A button set outside the handled cases falls back to a single OK.
  return {QMessageBox::Ok, QMessageBox::Ok};
}

pf::MessageResult ResultOf(int button, pf::MessageButtons buttons) {
  switch (button) {
    case QMessageBox::Ok: return pf::MessageResult::Ok;
    case QMessageBox::Yes: return pf::MessageResult::Yes;
    case QMessageBox::No: return pf::MessageResult::No;
    case QMessageBox::Cancel: return pf::MessageResult::Cancel;
    // Any other code the box returns maps to whatever CancelAnswer gives for this button set.
    default: return pf::CancelAnswer(buttons);
  }
}

QFileDialog* NewFileDialog(QWidget* parent, const pf::FileDialogOptions& options) {
  auto* dialog = new QFileDialog(parent, QString::fromStdString(options.title),
                                 QString::fromStdString(options.file_name), FilterText(options.filters));
  // QFileDialog appends this suffix when the user types a name without one.
  dialog->setDefaultSuffix(QString::fromStdString(options.default_extension));
  return dialog;
}

std::optional<std::filesystem::path> RunFileDialog(QFileDialog& dialog) {
  // Acceptance also needs at least one selected file; otherwise the result is empty.
  const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  std::optional<std::filesystem::path> file;
  // Only the first selected file is returned.
  if (accepted) file = dialog.selectedFiles().first().toStdString();
  // The dialog was heap-allocated by NewFileDialog, and it is released through the event loop
  // after its result has been copied out.
  dialog.deleteLater();
  return file;
}

}  // namespace

QString FilterText(const std::vector<pf::FileFilter>& filters) {
  QStringList parts;
  for (const pf::FileFilter& f : filters)
    parts << QString("%1 (%2)").arg(QString::fromStdString(f.description), QString::fromStdString(f.patterns));
  return parts.join(";;");
}

QtDesignHost::QtDesignHost(std::function<std::vector<pf::Designer*>()> modules) : modules_(std::move(modules)) {}

void QtDesignHost::ShowMessageBox(const std::string& text, pf::MessageBoxKind kind) {
  MessageBox(text, kind, pf::MessageButtons::Ok);
}

pf::MessageResult QtDesignHost::MessageBox(const std::string& text, pf::MessageBoxKind kind,
                                           pf::MessageButtons buttons) {
  const ButtonSet set = ButtonsOf(buttons);
  // A null parent leaves the box top-level, and exec returns the code of the pressed button.
  QMessageBox box(IconOf(kind), kTitle, QString::fromStdString(text), set.buttons, parent_);
  box.setDefaultButton(set.default_button);
  return ResultOf(box.exec(), buttons);
}

std::optional<std::filesystem::path> QtDesignHost::OpenFileDialog(const pf::FileDialogOptions& options) {
  QFileDialog* dialog = NewFileDialog(parent_, options);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // With must_exist the dialog accepts only existing files; otherwise any name may be entered.
  dialog->setFileMode(options.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  return RunFileDialog(*dialog);
}

std::optional<std::filesystem::path> QtDesignHost::SaveFileDialog(const pf::FileDialogOptions& options) {
  QFileDialog* dialog = NewFileDialog(parent_, options);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  return RunFileDialog(*dialog);
}

std::optional<pf::FontChoice> QtDesignHost::FontDialog(const pf::FontChoice& initial) {
  // The font is built from the family and point size, then each style flag is copied across.
  QFont font(QString::fromStdString(initial.name), initial.size);
  font.setBold(initial.bold);
  font.setItalic(initial.italic);
  font.setUnderline(initial.underline);
  font.setStrikeOut(initial.strike_out);
  // Only the red, green and blue channels travel to QColor and back.
  const QColor color(int(pf::ColorRed(initial.color)), int(pf::ColorGreen(initial.color)),
                     int(pf::ColorBlue(initial.color)));
  FontColorDialog dialog(font, color, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QFont chosen = dialog.CurrentFont();
  const QColor chosen_color = dialog.Color();
  // The result starts as a copy of the initial choice, so fields this dialog does not set keep
  // their incoming values.
  pf::FontChoice result = initial;
  result.color = pf::MakeColor(unsigned(chosen_color.red()), unsigned(chosen_color.green()), unsigned(chosen_color.blue()));
  result.name = chosen.family().toStdString();
  result.size = chosen.pointSize();
  result.bold = chosen.bold();
  result.italic = chosen.italic();
  result.underline = chosen.underline();
  result.strike_out = chosen.strikeOut();
  return result;
}

std::optional<pf::ColorValue> QtDesignHost::ColorDialog(pf::ColorValue initial) {
  const QColor start(int(pf::ColorRed(initial)), int(pf::ColorGreen(initial)), int(pf::ColorBlue(initial)));
  const QColor chosen = QColorDialog::getColor(start, parent_);
  // Cancelling yields an invalid colour, which is reported as no choice.
  if (!chosen.isValid()) return std::nullopt;
  return pf::MakeColor(unsigned(chosen.red()), unsigned(chosen.green()), unsigned(chosen.blue()));
}

// Without a callback there are no open modules.
std::vector<pf::Designer*> QtDesignHost::OpenModules() const { return modules_ ? modules_() : std::vector<pf::Designer*>{}; }

}  // namespace brelix::designer
