/*
 * Shows a report run's progress in a modal dialog and hands the run the user's requests. Show
 * fills the caption and the four label rows and shows the window on its first call. Cancel, Escape
 * and the close box only store a pending request, which ProcessMessages hands out after handling
 * queued input. Ask puts the Yes/No question and, on Yes, sets the shared stopped flag. After
 * Close, close events go through normally and Escape does nothing. ProgressInstaller swaps in a
 * factory that makes these windows, and puts the earlier factory back when it is destroyed.
 */
#include "designer/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/design_host.h"

namespace brelix::designer {

// stopped may be null, and then Ask only returns the answer.
ProgressWindow::ProgressWindow(QWidget* parent, bool* stopped) : QDialog(parent), stopped_(stopped) {
  setObjectName("progressWindow");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  // The caption (the report's title) also heads the window, where it is read first.
  caption_ = new QLabel(this);
  caption_->setObjectName("caption");
  QFont heading = caption_->font();
  heading.setBold(true);
  heading.setPointSizeF(heading.pointSizeF() * 1.2);
  caption_->setFont(heading);
  layout->addWidget(caption_);
  // The total is not known beforehand: the bar only shows that the work goes on.
  auto* busy = new QProgressBar(this);
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setMaximumHeight(8);
  layout->addWidget(busy);
  auto* grid = new QGridLayout;
  grid->setColumnMinimumWidth(1, 220);
  grid->setHorizontalSpacing(16);
  status_ = AddRow(*grid, 0, "status");
  done_ = AddRow(*grid, 1, "processed");
  time_ = AddRow(*grid, 2, "time");
  speed_ = AddRow(*grid, 3, "speed");
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  cancel_ = buttons->button(QDialogButtonBox::Cancel);
  cancel_->setObjectName("cancel");
  // Cancel is a request the run picks up at its next progress report.
  connect(cancel_, &QPushButton::clicked, this, [this] { pending_ = TBrelixSplRequest::Cancel; });
  layout->addWidget(buttons);
  // The dialog takes the size of its layout, so it grows or shrinks with the length of the texts
  // that Show puts in.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Only the value label gets the object name; the name label stays unnamed and is set in bold, and
// Show gives both of them their text.
ProgressWindow::Row ProgressWindow::AddRow(QGridLayout& grid, int row, const char* object_name) {
  Row r{new QLabel(this), new QLabel(this)};
  r.value->setObjectName(object_name);
  QFont bold = r.name->font();
  bold.setBold(true);
  r.name->setFont(bold);
  grid.addWidget(r.name, row, 0);
  grid.addWidget(r.value, row, 1);
  return r;
}

void ProgressWindow::Show(const TBrelixSplTexts& texts) {
  setWindowTitle(QString::fromStdString(texts.caption));
  caption_->setText(QString::fromStdString(texts.caption));
  caption_->setVisible(!texts.caption.empty());
  // Each row is paired with pointers to its name and value strings in texts, so one loop fills all
  // four rows; the pointers are used only during this call.
  const std::pair<const Row*, std::pair<const std::string*, const std::string*>> rows[] = {
      {&status_, {&texts.status_name, &texts.status}},
      {&done_, {&texts.done_name, &texts.done}},
      {&time_, {&texts.time_name, &texts.time}},
      {&speed_, {&texts.speed_name, &texts.speed}},
  };
  for (const auto& [row, text] : rows) {
    row->name->setText(QString::fromStdString(*text.first));
    row->value->setText(QString::fromStdString(*text.second));
  }
  // Later calls only update the labels, without showing the window again.
  if (!isVisible()) show();
}

bool ProgressWindow::Ask(const std::string& question) {
  const bool yes = platform::MessageBox(question, platform::MessageBoxKind::Confirmation,
                                        platform::MessageButtons::YesNo) == platform::MessageResult::Yes;
  if (yes && stopped_) *stopped_ = true;
  return yes;
}

TBrelixSplRequest ProgressWindow::ProcessMessages() {
  QApplication::processEvents();
  // The request is handed out once and reset to None; two Cancel clicks between calls are reported
  // as one Cancel.
  return std::exchange(pending_, TBrelixSplRequest::None);
}

void ProgressWindow::Close() {
  closing_ = true;
  hide();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  if (closing_) return QDialog::closeEvent(event);
  // While the run lasts, the close box asks the run to close, which asks the question first.
  event->ignore();
  pending_ = TBrelixSplRequest::Close;
}

void ProgressWindow::reject() {
  // Escape counts as the Cancel button.
  if (!closing_) pending_ = TBrelixSplRequest::Cancel;
}

// Each window the factory makes writes the answer to Ask into this installer's stopped_.
ProgressInstaller::ProgressInstaller(QWidget* parent)
    : previous_(SetBrelixSplDisplayFactory(
          [this, parent] { return std::make_unique<ProgressWindow>(parent, &stopped_); })) {}

ProgressInstaller::~ProgressInstaller() { SetBrelixSplDisplayFactory(std::move(previous_)); }

}  // namespace brelix::designer
