// The designer's host services as Qt dialogs: what each shows and what its answer becomes.

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "designer/font_dialog.h"
#include "designer/host_services.h"
#include "designer_fixture.h"

namespace brelix::designer::testing {

namespace pf = brelix::platform;

// Each slot hands WhenModal a callback for the modal widget the host opens. The callback reads
// what the dialog shows and answers it, and the slot then calls one QtDesignHost service and
// compares its result with that answer.
class HostTest : public QObject {
  Q_OBJECT

 private slots:
  // One row per case: the button set as int, the label the box's default button must show, the
  // label of the button to click (empty means press Escape) and the expected MessageResult as int;
  // the test casts both ints back to their enums.
  void MessageBoxesShowTheirButtonsAndDefault_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("default_button");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<int>("result");
    using B = pf::MessageButtons;
    using R = pf::MessageResult;
    QTest::newRow("ok") << int(B::Ok) << "OK" << "OK" << int(R::Ok);
    // Default and clicked button differ, so the row shows that the click decides: No is the
    // default, Yes is clicked, and Yes comes back.
    QTest::newRow("yes/no defaults to no") << int(B::YesNo) << "&No" << "&Yes" << int(R::Yes);
    // No button is clicked; Escape on a Yes/No box must give No.
    QTest::newRow("yes/no, escape") << int(B::YesNo) << "&No" << "" << int(R::No);
    QTest::newRow("yes/no/cancel") << int(B::YesNoCancel) << "&Yes" << "Cancel" << int(R::Cancel);
    QTest::newRow("ok/cancel") << int(B::OkCancel) << "OK" << "OK" << int(R::Ok);
  }
  void MessageBoxesShowTheirButtonsAndDefault() {
    QFETCH(int, buttons);
    QFETCH(QString, default_button);
    QFETCH(QString, pressed);
    QFETCH(int, result);
    QtDesignHost host;
    QString shown_default;
    QString shown_text;
    // The callback copies the text and the default button's label before it answers the box.
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      shown_text = box->text();
      // QMessageBox::defaultButton() is null when no default was set, so every row relies on the
      // host setting one.
      shown_default = box->defaultButton()->text();
      if (pressed.isEmpty()) return QTest::keyClick(box, Qt::Key_Escape);
      // Buttons are matched by label, mnemonic ampersand included, which is why the rows write
      // "&Yes" and "&No".
      for (QAbstractButton* b : box->buttons())
        if (b->text() == pressed) b->click();
    });
    QCOMPARE(int(host.MessageBox("Go on?", pf::MessageBoxKind::Confirmation, pf::MessageButtons(buttons))), result);
    QCOMPARE(shown_text, QString("Go on?"));
    QCOMPARE(shown_default, default_button);
  }

  void SaveDialogAddsTheDefaultExtension() {
    QTemporaryDir dir;
    QtDesignHost host;
    QString filter;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      filter = dialog->nameFilters().join("|");
      // "report" has no extension; the expected "report.form" shows the host adding the "form"
      // given in the request below.
      dialog->selectFile(dir.filePath("report"));
      // QFileDialog declares accept() protected, so it is called through QDialog, whose public
      // accept() dispatches to the file dialog's override.
      static_cast<QDialog*>(dialog)->accept();
    });
    const auto file = host.SaveFileDialog({"Save Form As", "", {{"Form files", "*.form"}, {"All files", "*"}}, "form", false});
    QVERIFY(file);
    QCOMPARE(QString::fromStdString(file->string()), dir.filePath("report.form"));
    // Each filter pair reaches Qt as "name (pattern)", in the order given, joined here with "|"
    // for one comparison.
    QCOMPARE(filter, QString("Form files (*.form)|All files (*)"));
  }

  void ColoursCrossTheQtBoundaryRedInTheLowByte() {
    QtDesignHost host;
    QColor shown;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QColorDialog*>(modal);
      shown = dialog->currentColor();
      dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
      dialog->accept();
    });
    // The dialog shows MakeColor(0xFF, 0x80, 0x00) as red FF, green 80, blue 00. The chosen
    // 12,34,56 comes back as 0x563412, with red in the low byte and blue in the high one.
    QCOMPARE(host.ColorDialog(pf::MakeColor(0xFF, 0x80, 0x00)), std::optional<pf::ColorValue>(0x563412));
    QCOMPARE(shown, QColor(0xFF, 0x80, 0x00));
  }

  // The font dialog offers the font's colour too, and keeps what it does not show.
  void FontDialogChoosesFontAndColour() {
    QtDesignHost host;
    QColor shown;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<FontColorDialog*>(modal);
      shown = dialog->Color();
      QFont font = dialog->CurrentFont();
      font.setPointSize(14);
      font.setBold(true);
      dialog->SetCurrentFont(font);
      dialog->SetColor(QColor(0x12, 0x34, 0x56));
      dialog->accept();
    });
    // Against this choice, the expected one differs only in point size (11 to 14), in the first
    // flag (which the callback's setBold turns on) and in colour. The family and the other flags
    // must come back untouched.
    pf::FontChoice initial{"DejaVu Sans", 11, false, true, false, false, pf::MakeColor(1, 2, 3)};
    const auto chosen = host.FontDialog(initial);
    QVERIFY(chosen);
    QCOMPARE(shown, QColor(1, 2, 3));
    const pf::FontChoice expected{"DejaVu Sans", 14, true, true, false, false, pf::MakeColor(0x12, 0x34, 0x56)};
    QCOMPARE(*chosen, expected);

    // A rejected font dialog gives an empty optional.
    WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QVERIFY(!host.FontDialog(initial));
    // A font accepted as it was comes back as it was, also in a family whose regular style has
    // a name of its own (DejaVu Sans: "Book").
    for (const pf::FontChoice& plain : {pf::FontChoice{"DejaVu Sans", 10}, pf::FontChoice{"DejaVu Serif", 9, true}}) {
      // Accepting without changes must return exactly the choice passed in.
      WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
      QCOMPARE(host.FontDialog(plain), std::optional<pf::FontChoice>(plain));
    }
  }

  void CancelledDialogsAnswerNothing() {
    QtDesignHost host;
    WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QVERIFY(!host.OpenFileDialog({"Open Form", "", {}, "form", true}));
  }
};

}  // namespace brelix::designer::testing

// QTEST_MAIN supplies a main that creates the Qt application and runs every private slot; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(brelix::designer::testing::HostTest)
#include "host_test.moc"
