/*
 * Routes message boxes, dialogs, module lists and insert or remove notices to one globally
 * installed DesignHost. When none is installed, texts go to standard error, questions get the
 * cancel answer and dialogs return nothing. The DesignHost base class supplies defaults, so a host
 * need only implement ShowMessageBox. Its object hooks forward to the Designer of the root.
 */
#include "platform/design_host.h"

#include <iostream>

#include "platform/component.h"
#include "platform/designer.h"

namespace brelix::platform {

namespace {
// The one installed host; null means none.
DesignHost* g_host = nullptr;
}

MessageResult CancelAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok: return MessageResult::Ok;
    // Yes/No has no Cancel button, so No is the refusal.
    case MessageButtons::YesNo: return MessageResult::No;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel: break;
  }
  return MessageResult::Cancel;
}

// ---------------------------------------------------------------------------------------------
// DesignHost defaults

MessageResult DesignHost::MessageBox(const std::string& text, MessageBoxKind kind, MessageButtons buttons) {
  // An OK-only box needs no answer, so it is shown; boxes that ask a question are not shown and
  // answer as cancelled.
  if (buttons == MessageButtons::Ok) ShowMessageBox(text, kind);
  return CancelAnswer(buttons);
}

std::optional<std::filesystem::path> DesignHost::OpenFileDialog(const FileDialogOptions&) { return std::nullopt; }
std::optional<std::filesystem::path> DesignHost::SaveFileDialog(const FileDialogOptions&) { return std::nullopt; }
std::optional<FontChoice> DesignHost::FontDialog(const FontChoice&) { return std::nullopt; }
std::optional<ColorValue> DesignHost::ColorDialog(ColorValue) { return std::nullopt; }
std::vector<Designer*> DesignHost::OpenModules() const { return {}; }

void DesignHost::ObjectInserted(const Component& root, const Persistent& object) {
  // The Designer notifications take a mutable object, hence the const_cast; roots without an open
  // designer are skipped.
  if (Designer* designer = FindDesigner(root)) designer->NotifyItemInserted(const_cast<Persistent&>(object));
}

void DesignHost::ObjectRemoved(const Component& root, const Persistent& object) {
  if (Designer* designer = FindDesigner(root)) designer->NotifyItemDeleted(const_cast<Persistent&>(object));
}

// ---------------------------------------------------------------------------------------------
// The installed host

DesignHost* SetDesignHost(DesignHost* host) {
  // Returns the previous host so that a caller can restore it, as ScopedDesignHost does.
  DesignHost* previous = g_host;
  g_host = host;
  return previous;
}

DesignHost* CurrentDesignHost() { return g_host; }

bool IsDesigning(const Component& component) { return component.IsDesigning(); }

void ShowMessageBox(const std::string& text, MessageBoxKind kind) {
  if (g_host) {
    g_host->ShowMessageBox(text, kind);
    return;
  }
  std::cerr << text << '\n';
}

MessageResult MessageBox(const std::string& text, MessageBoxKind kind, MessageButtons buttons) {
  if (g_host) return g_host->MessageBox(text, kind, buttons);
  std::cerr << text << '\n';
  // Without a host nobody can answer, so the text is logged and the cancel answer returned.
  return CancelAnswer(buttons);
}

bool Confirm(const std::string& text) {
  // Without a host the answer is No, so Confirm gives false.
  return MessageBox(text, MessageBoxKind::Confirmation, MessageButtons::YesNo) == MessageResult::Yes;
}

std::optional<std::filesystem::path> OpenFileDialog(const FileDialogOptions& options) {
  return g_host ? g_host->OpenFileDialog(options) : std::nullopt;
}

std::optional<std::filesystem::path> SaveFileDialog(const FileDialogOptions& options) {
  return g_host ? g_host->SaveFileDialog(options) : std::nullopt;
}

std::optional<FontChoice> FontDialog(const FontChoice& initial) {
  return g_host ? g_host->FontDialog(initial) : std::nullopt;
}

std::optional<ColorValue> ColorDialog(ColorValue initial) {
  return g_host ? g_host->ColorDialog(initial) : std::nullopt;
}

std::vector<Designer*> OpenModules() { return g_host ? g_host->OpenModules() : std::vector<Designer*>{}; }

void NotifyDesigner(const Component* owner, const Persistent& object, bool inserted) {
  if (!owner || !g_host) return;
  const Component& root = owner->Root();
  // A form that is not being designed, or is being destroyed, tells its designer nothing.
  if (!root.IsDesigning() || root.IsDestroying()) return;
  if (inserted)
    g_host->ObjectInserted(root, object);
  else
    g_host->ObjectRemoved(root, object);
}

}  // namespace brelix::platform
