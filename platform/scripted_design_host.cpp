/*
 * Stands in for a design host in tests. Each dialog or message box is recorded in requests, and
 * its answer comes from a queue filled by Then. Take uses the front answer only when it is of the
 * asked kind or is Cancelled. Otherwise it gives nothing if cancel_when_unscripted is set, or
 * raises EAssertionFailed naming the question. Inserted and removed objects are logged before the
 * base host is told.
 */
#include "platform/scripted_design_host.h"

#include "platform/errors.h"

namespace brelix::platform {

// Returns *this so answers chain, as in host.Then(a).Then(b).
ScriptedDesignHost& ScriptedDesignHost::Then(Answer answer) {
  answers_.push_back(std::move(answer));
  return *this;
}

template <class T>
std::optional<T> ScriptedDesignHost::Take(const char* question) {
  if (!answers_.empty()) {
    Answer answer = std::move(answers_.front());
    if (auto* value = std::get_if<T>(&answer)) {
      answers_.pop_front();
      return std::move(*value);
    }
    // A Cancelled answer fits any question and makes the dialog report no result.
    if (std::holds_alternative<Cancelled>(answer)) {
      answers_.pop_front();
      return std::nullopt;
    }
  }
  if (cancel_when_unscripted) return std::nullopt;
  throw EAssertionFailed(std::string("ScriptedDesignHost: no scripted answer fits the ") + question +
                         (answers_.empty() ? " (no answer left)" : " (the next answer is of another kind)"));
}

ScriptedDesignHost::Request& ScriptedDesignHost::Record(RequestKind kind) {
  Request& request = requests.emplace_back();
  request.kind = kind;
  return request;
}

void ScriptedDesignHost::ShowMessageBox(const std::string& text, MessageBoxKind kind) {
  Request& request = Record(RequestKind::Message);
  request.text = text;
  request.message_kind = kind;
  messages.push_back(text);
}

MessageResult ScriptedDesignHost::MessageBox(const std::string& text, MessageBoxKind kind, MessageButtons buttons) {
  // An Ok-only box needs no script: it is logged as a plain message and returns Ok without
  // touching the queue.
  if (buttons == MessageButtons::Ok) {
    ShowMessageBox(text, kind);
    return MessageResult::Ok;
  }
  Request& request = Record(RequestKind::Message);
  request.text = text;
  request.message_kind = kind;
  request.buttons = buttons;
  messages.push_back(text);
  // The question's temporary string lives until the end of this statement, so the pointer stays
  // valid during Take. With no answer, the result is CancelAnswer(buttons).
  return Take<MessageResult>(("message box \"" + text + "\"").c_str()).value_or(CancelAnswer(buttons));
}

std::optional<std::filesystem::path> ScriptedDesignHost::OpenFileDialog(const FileDialogOptions& options) {
  Record(RequestKind::OpenFile).file = options;
  return Take<std::filesystem::path>("open file dialog");
}

std::optional<std::filesystem::path> ScriptedDesignHost::SaveFileDialog(const FileDialogOptions& options) {
  Record(RequestKind::SaveFile).file = options;
  return Take<std::filesystem::path>("save file dialog");
}

std::optional<FontChoice> ScriptedDesignHost::FontDialog(const FontChoice& initial) {
  Record(RequestKind::Font).font = initial;
  return Take<FontChoice>("font dialog");
}

std::optional<ColorValue> ScriptedDesignHost::ColorDialog(ColorValue initial) {
  Record(RequestKind::Color).color = initial;
  return Take<ColorValue>("colour dialog");
}

// Records the pointer, then forwards to the base host so its handling still happens.
void ScriptedDesignHost::ObjectInserted(const Component& root, const Persistent& object) {
  inserted.push_back(&object);
  DesignHost::ObjectInserted(root, object);
}

void ScriptedDesignHost::ObjectRemoved(const Component& root, const Persistent& object) {
  removed.push_back(&object);
  DesignHost::ObjectRemoved(root, object);
}

}  // namespace brelix::platform
