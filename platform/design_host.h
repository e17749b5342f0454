#pragma once
// The design-time host: what a designer program offers to components and editors while forms
// are being designed: message boxes, file, font and colour dialogs, the open modules, and hooks
// for objects that come and go in a designed form.
//
// The designer program installs one; tests install a scripted one (scripted_design_host.h).
// Without a host, message texts go to standard error, questions and dialogs answer "cancelled"
// and no module is open.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brelix::platform {

class Component;
class Designer;
class Persistent;

enum class MessageBoxKind { Error, Warning, Information, Confirmation };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageResult { Ok, Cancel, Yes, No };

//! The answer that means "cancelled" for a set of buttons: Ok for Ok alone, No for Yes/No,
//! Cancel otherwise.
MessageResult CancelAnswer(MessageButtons buttons);

//! One entry of a file dialog's type list, for example {"Workbooks", "*.xlsx *.xlsm"}.
struct FileFilter {
  std::string description;
  std::string patterns;  //!< blank-separated wildcard patterns
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileDialogOptions {
  std::string title;
  //! The file name the dialog starts with (may include a folder).
  std::string file_name;
  std::vector<FileFilter> filters;
  //! Added (without the dot) to a chosen name that has no extension.
  std::string default_extension;
  //! Only an existing file may be chosen.
  bool must_exist = false;
  friend bool operator==(const FileDialogOptions&, const FileDialogOptions&) = default;
};

//! A colour as stored in form files: red in the low byte, then green, then blue.
using ColorValue = std::uint32_t;
constexpr ColorValue MakeColor(unsigned red, unsigned green, unsigned blue) {
  return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
}
constexpr unsigned ColorRed(ColorValue c) { return c & 0xFF; }
constexpr unsigned ColorGreen(ColorValue c) { return (c >> 8) & 0xFF; }
constexpr unsigned ColorBlue(ColorValue c) { return (c >> 16) & 0xFF; }

struct FontChoice {
  std::string name;
  int size = 10;  //!< points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  ColorValue color = 0;
  friend bool operator==(const FontChoice&, const FontChoice&) = default;
};

class DesignHost {
 public:
  virtual ~DesignHost() = default;
  //! Shows a modal message box with a single OK button.
  virtual void ShowMessageBox(const std::string& text, MessageBoxKind kind) = 0;
  //! Shows a modal message box with the buttons and returns the one pressed. By default a box
  //! with an OK button only goes to ShowMessageBox and other buttons answer CancelAnswer.
  virtual MessageResult MessageBox(const std::string& text, MessageBoxKind kind, MessageButtons buttons);
  //! The chosen file, or nothing when cancelled; nothing by default.
  virtual std::optional<std::filesystem::path> OpenFileDialog(const FileDialogOptions& options);
  virtual std::optional<std::filesystem::path> SaveFileDialog(const FileDialogOptions& options);
  //! The chosen font, or nothing when cancelled; nothing by default.
  virtual std::optional<FontChoice> FontDialog(const FontChoice& initial);
  //! The chosen colour, or nothing when cancelled; nothing by default.
  virtual std::optional<ColorValue> ColorDialog(ColorValue initial);
  //! The designers of the open modules (forms and data modules) in the order they were opened;
  //! none by default.
  virtual std::vector<Designer*> OpenModules() const;
  //! An object of a form open in the designer came into being (inserted) or went away. By
  //! default the designer of root, if open, tells its design windows (ItemInserted, ItemDeleted).
  virtual void ObjectInserted(const Component& root, const Persistent& object);
  virtual void ObjectRemoved(const Component& root, const Persistent& object);
};

//! Installs host (null: none) and returns the previous one.
DesignHost* SetDesignHost(DesignHost* host);
DesignHost* CurrentDesignHost();

//! Installs a host for the lifetime of the guard and puts the previous one back.
class ScopedDesignHost {
 public:
  explicit ScopedDesignHost(DesignHost& host) : previous_(SetDesignHost(&host)) {}
  ScopedDesignHost(const ScopedDesignHost&) = delete;
  ScopedDesignHost& operator=(const ScopedDesignHost&) = delete;
  ~ScopedDesignHost() { SetDesignHost(previous_); }

 private:
  DesignHost* previous_;
};

//! True when the component is open in the designer.
bool IsDesigning(const Component& component);
//! Shows a message box through the design host; without one the text goes to standard error.
void ShowMessageBox(const std::string& text, MessageBoxKind kind = MessageBoxKind::Error);
//! Asks through the design host; without one the text goes to standard error and the answer is
//! CancelAnswer(buttons).
MessageResult MessageBox(const std::string& text, MessageBoxKind kind, MessageButtons buttons);
//! A Yes/No confirmation; true for Yes.
bool Confirm(const std::string& text);
//! The file dialogs, font and colour dialogs of the design host; nothing without one.
std::optional<std::filesystem::path> OpenFileDialog(const FileDialogOptions& options);
std::optional<std::filesystem::path> SaveFileDialog(const FileDialogOptions& options);
std::optional<FontChoice> FontDialog(const FontChoice& initial);
std::optional<ColorValue> ColorDialog(ColorValue initial);
//! The designers of the open modules; none without a host.
std::vector<Designer*> OpenModules();
//! Tells the designer of the form that holds owner about an inserted or removed object; does
//! nothing when owner is null or its form is not being designed.
void NotifyDesigner(const Component* owner, const Persistent& object, bool inserted);

}  // namespace brelix::platform
