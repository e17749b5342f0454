#pragma once
// A design host that answers from a script and records what it was asked, so that tests can
// drive every branch of code that asks the user.
//
// Answers are queued in the order the questions will come. A message box with an OK button only
// takes no answer; every other question takes the next one, which must be of its kind (a
// message result for a message box, a file for a file dialog, ...; Cancelled fits every dialog,
// and for a message box means CancelAnswer of its buttons). A question without a fitting answer
// raises EAssertionFailed naming it, unless cancel_when_unscripted is set.

#include <deque>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/design_host.h"

namespace brelix::platform {

class ScriptedDesignHost : public DesignHost {
 public:
  struct Cancelled {
    friend bool operator==(Cancelled, Cancelled) = default;
  };
  using Answer = std::variant<MessageResult, std::filesystem::path, FontChoice, ColorValue, Cancelled>;

  enum class RequestKind { Message, OpenFile, SaveFile, Font, Color };
  //! One question as it was asked; the fields of other kinds keep their defaults.
  struct Request {
    RequestKind kind = RequestKind::Message;
    std::string text;  //!< the message box's text
    MessageBoxKind message_kind = MessageBoxKind::Information;
    MessageButtons buttons = MessageButtons::Ok;
    FileDialogOptions file;
    FontChoice font;
    ColorValue color = 0;
  };

  ScriptedDesignHost& Then(Answer answer);
  std::size_t PendingAnswers() const { return answers_.size(); }

  void ShowMessageBox(const std::string& text, MessageBoxKind kind) override;
  MessageResult MessageBox(const std::string& text, MessageBoxKind kind, MessageButtons buttons) override;
  std::optional<std::filesystem::path> OpenFileDialog(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> SaveFileDialog(const FileDialogOptions& options) override;
  std::optional<FontChoice> FontDialog(const FontChoice& initial) override;
  std::optional<ColorValue> ColorDialog(ColorValue initial) override;
  std::vector<Designer*> OpenModules() const override { return modules; }
  void ObjectInserted(const Component& root, const Persistent& object) override;
  void ObjectRemoved(const Component& root, const Persistent& object) override;

  //! Every question asked, in order.
  std::vector<Request> requests;
  //! The texts of every message box, in order.
  std::vector<std::string> messages;
  //! The objects reported by ObjectInserted and ObjectRemoved.
  std::vector<const Persistent*> inserted;
  std::vector<const Persistent*> removed;
  //! What OpenModules answers.
  std::vector<Designer*> modules;
  //! Answer "cancelled" instead of failing when no fitting answer is queued.
  bool cancel_when_unscripted = false;

 private:
  //! The next answer if it is a T or Cancelled; null for Cancelled. Fails when none fits.
  template <class T>
  std::optional<T> Take(const char* question);
  Request& Record(RequestKind kind);

  std::deque<Answer> answers_;
};

}  // namespace brelix::platform
