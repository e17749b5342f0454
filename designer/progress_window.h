#pragma once
// The progress window of a report run in the designer: the caption and the rows Status,
// Processed, Time and Speed, and a Cancel button. Cancel and the close box only note the
// request; the run asks the question (through Ask) when it next processes pending input.

#include <QDialog>
#include <QLabel>
#include <string>

#include "runtime/BrelixSpl.h"

class QGridLayout;
class QPushButton;

namespace brelix::designer {

class ProgressWindow : public QDialog, public TBrelixSplDisplay {
  Q_OBJECT
 public:
  //! A Yes to the run's question sets *stopped, when given.
  explicit ProgressWindow(QWidget* parent = nullptr, bool* stopped = nullptr);

  void Show(const TBrelixSplTexts& texts) override;
  bool Ask(const std::string& question) override;
  TBrelixSplRequest ProcessMessages() override;
  void Close() override;

  QPushButton* CancelButton() const { return cancel_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  struct Row {
    QLabel* name;
    QLabel* value;
  };
  Row AddRow(QGridLayout& grid, int row, const char* object_name);

  bool* stopped_;
  QLabel* caption_;
  Row status_, done_, time_, speed_;
  QPushButton* cancel_;
  TBrelixSplRequest pending_ = TBrelixSplRequest::None;
  bool closing_ = false;
};

//! Makes a ProgressWindow the progress window's display while it exists, and notes whether the
//! user confirmed breaking a run off; the display installed before comes back afterwards.
class ProgressInstaller {
 public:
  explicit ProgressInstaller(QWidget* parent);
  ~ProgressInstaller();
  ProgressInstaller(const ProgressInstaller&) = delete;
  ProgressInstaller& operator=(const ProgressInstaller&) = delete;

  //! True when a run was broken off since the last Reset.
  bool Stopped() const { return stopped_; }
  void Reset() { stopped_ = false; }

 private:
  TBrelixSplDisplayFactory previous_;
  bool stopped_ = false;
};

}  // namespace brelix::designer
