// The design host's services: without a host, with a host that only shows messages, and with the
// scripted host that answers tests' questions.

#include <gtest/gtest.h>

#include "design_support.h"
#include "platform/design_host.h"
#include "platform/errors.h"
#include "platform/scripted_design_host.h"

using namespace brelix::platform;
using brelix::testing::RecordingWindow;
using brelix::testing::TestDesigner;
using brelix::testing::TProbe;
using Scripted = ScriptedDesignHost;

namespace {

// Checks that the free dialog and message functions go to whichever design host is installed, and
// what they answer when none is. kCancelAnswers pairs each button set with the result that counts
// as cancelling, and two tests share it. A host is installed either with SetDesignHost, which
// returns the previous one, or with ScopedDesignHost for a test's scope. The scripted host takes
// answers through Then in the order questions will be asked, and records each message and request.
// The last test follows insert and delete notices from a designed form to its design windows.
const std::vector<std::pair<MessageButtons, MessageResult>> kCancelAnswers = {
    {MessageButtons::Ok, MessageResult::Ok},
    {MessageButtons::OkCancel, MessageResult::Cancel},
    {MessageButtons::YesNo, MessageResult::No},
    {MessageButtons::YesNoCancel, MessageResult::Cancel},
};

//! A host as the engine's tests write them: messages only.
struct MessagesOnly : DesignHost {
  // Only showing is overridden, so every question gets its cancelling answer from kCancelAnswers.
  void ShowMessageBox(const std::string& text, MessageBoxKind) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

}  // namespace

TEST(DesignHost, WithoutAHostQuestionsAndDialogsAnswerCancelled) {
  // The previous host is kept so it can be restored at the end; otherwise later tests would run
  // with no host.
  DesignHost* previous = SetDesignHost(nullptr);
  for (const auto& [buttons, answer] : kCancelAnswers)
    EXPECT_EQ(MessageBox("Continue?", MessageBoxKind::Confirmation, buttons), answer);
  EXPECT_FALSE(Confirm("Delete?"));
  EXPECT_EQ(OpenFileDialog({}), std::nullopt);
  EXPECT_EQ(SaveFileDialog({}), std::nullopt);
  EXPECT_EQ(FontDialog({}), std::nullopt);
  EXPECT_EQ(ColorDialog(0), std::nullopt);
  EXPECT_TRUE(OpenModules().empty());
  SetDesignHost(previous);
}

TEST(DesignHost, AHostThatOnlyShowsMessagesShowsOkBoxesAndCancelsTheRest) {
  MessagesOnly host;
  ScopedDesignHost installed(host);
  for (const auto& [buttons, answer] : kCancelAnswers)
    EXPECT_EQ(MessageBox("Text", MessageBoxKind::Warning, buttons), answer);
  // Four boxes were asked for, but only the Ok one reaches the host, so only one "Text" is
  // recorded.
  EXPECT_EQ(host.shown, std::vector<std::string>{"Text"});
  EXPECT_EQ(ColorDialog(MakeColor(1, 2, 3)), std::nullopt);
}

TEST(ScriptedDesignHost, AnswersInOrderAndRecordsWhatWasAsked) {
  const FontChoice bold{"Liberation Sans", 12, true, false, true, false, MakeColor(255, 0, 0)};
  Scripted host;
  // Answers are used in the order of the calls below: the first Cancelled answers the save dialog,
  // and the last one makes the Yes/No/Cancel box return Cancel.
  host.Then(MessageResult::Yes)
      .Then(std::filesystem::path("/tmp/in.xlsx"))
      .Then(Scripted::Cancelled{})
      .Then(bold)
      .Then(ColorValue{0x00FF00})
      .Then(Scripted::Cancelled{});
  ScopedDesignHost installed(host);
  const FileDialogOptions open{"Open template", "sales.xlsx", {{"Workbooks", "*.xlsx *.xlsm"}}, "xlsx", true};
  FileDialogOptions save;
  save.title = "Save report";

  // This uses no answer but is still recorded, so requests end up as Done, Confirm, open, save,
  // font, color, box: seven in all.
  ShowMessageBox("Done", MessageBoxKind::Information);  // takes no answer
  EXPECT_TRUE(Confirm("Replace the template?"));
  EXPECT_EQ(OpenFileDialog(open), std::filesystem::path("/tmp/in.xlsx"));
  EXPECT_EQ(SaveFileDialog(save), std::nullopt);
  EXPECT_EQ(FontDialog({"Arial", 10}), bold);
  EXPECT_EQ(ColorDialog(MakeColor(0, 0, 255)), ColorValue{0x00FF00});
  EXPECT_EQ(MessageBox("Save changes?", MessageBoxKind::Confirmation, MessageButtons::YesNoCancel),
            MessageResult::Cancel);
  // All six scripted answers were used.
  EXPECT_EQ(host.PendingAnswers(), 0u);

  EXPECT_EQ(host.messages, (std::vector<std::string>{"Done", "Replace the template?", "Save changes?"}));
  ASSERT_EQ(host.requests.size(), 7u);
  // Confirm asks as a Confirmation with Yes and No buttons.
  EXPECT_EQ(host.requests[1].message_kind, MessageBoxKind::Confirmation);
  EXPECT_EQ(host.requests[1].buttons, MessageButtons::YesNo);
  EXPECT_EQ(host.requests[2].kind, Scripted::RequestKind::OpenFile);
  EXPECT_EQ(host.requests[2].file, open);
  EXPECT_EQ(host.requests[3].file.title, "Save report");
  EXPECT_EQ(host.requests[4].font.name, "Arial");
  // The request keeps the color passed in, MakeColor(0, 0, 255), so its blue part is 255.
  EXPECT_EQ(ColorBlue(host.requests[5].color), 255u);
  EXPECT_EQ(host.requests[6].buttons, MessageButtons::YesNoCancel);
}

TEST(ScriptedDesignHost, AQuestionWithoutAFittingAnswerFailsUnlessToldToCancel) {
  Scripted host;
  host.Then(ColorValue{1});
  // A color answer is next in the queue, so the open dialog throws, and the answer stays queued
  // (one pending).
  try {
    host.OpenFileDialog({});
    ADD_FAILURE() << "answered";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "ScriptedDesignHost: no scripted answer fits the open file dialog (the next answer is of another kind)");
  }
  EXPECT_EQ(host.PendingAnswers(), 1u);
  EXPECT_EQ(host.ColorDialog(0), ColorValue{1});
  // The queue is now empty, so a question with no answer throws.
  EXPECT_THROW(host.MessageBox("Sure?", MessageBoxKind::Confirmation, MessageButtons::YesNo), EAssertionFailed);
  host.cancel_when_unscripted = true;
  // Unscripted questions now get their cancelling answer, No for Yes/No as in kCancelAnswers, and
  // nullopt for dialogs.
  EXPECT_EQ(host.MessageBox("Sure?", MessageBoxKind::Confirmation, MessageButtons::YesNo), MessageResult::No);
  EXPECT_EQ(host.FontDialog({}), std::nullopt);
}

TEST(DesignHost, ObjectsInsertedAndRemovedInADesignedFormReachItsDesignWindows) {
  TestDesigner designer;
  auto& probe = designer.Add<TProbe>("Probe");
  RecordingWindow window(designer);
  Scripted host;
  // The notices find their design windows through the modules the host lists.
  host.modules = {&designer};
  ScopedDesignHost installed(host);
  // true reports an insertion and false a deletion, as the window's log shows.
  NotifyDesigner(&probe, probe.font, true);
  NotifyDesigner(&probe, probe.font, false);
  designer.Root().SetDesigning(false);
  // Once the root is no longer designing, neither the window nor the host's inserted list gets
  // this notice.
  NotifyDesigner(&probe, probe.font, true);  // not designed: no notice
  EXPECT_EQ(window.log, (std::vector<std::string>{"ItemInserted TProbeFont", "ItemDeleted TProbeFont"}));
  EXPECT_EQ(host.inserted, std::vector<const Persistent*>{&probe.font});
  EXPECT_EQ(host.removed, std::vector<const Persistent*>{&probe.font});
}
