// The progress window of a report run in the designer: the sample report runs inside it, and
// its Cancel button and close box break the run off once the question is answered Yes.

#include <QPushButton>
#include <cstdlib>

#include "designer/progress_window.h"
#include "designer_fixture.h"
#include "runtime/Brelix.h"

namespace brelix::designer::testing {

namespace pf = brelix::platform;
using Answer = pf::ScriptedDesignHost::Answer;

namespace {

const std::string kQuestion = "Do you really want to break the process?";

// The sample form in dir/forms/sales/ with its template, reading dir/build/sales.db as the
// form's relative FileName says.
fs::path MakeSample(const fs::path& dir) {
  const fs::path sample = fs::path(BRELIX_EXAMPLES) / "sales";
  const fs::path forms = dir / "forms" / "sales";
  fs::create_directories(forms);
  fs::create_directories(dir / "build");
  for (const char* file : {"sales.form", "sales.xlsx"}) fs::copy_file(sample / file, forms / file);
  const std::string command = "sqlite3 -bail '" + (dir / "build" / "sales.db").string() + "' < '" +
                              (sample / "sales.sql").string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return forms / "sales.form";
}

enum class Request { None, CancelButton, CloseBox };

// Once the progress window shows, uses its Cancel button or close box once.
void WhenProgressShows(Request request, QStringList& seen) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [timer, request, &seen] {
    auto* window = qobject_cast<ProgressWindow*>(QApplication::activeModalWidget());
    if (!window || !window->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    seen << window->windowTitle() << window->findChild<QLabel*>("status")->text();
    if (request == Request::CancelButton) QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    if (request == Request::CloseBox) window->close();
  });
  timer->start();
}

}  // namespace

class ProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void RunsAndBreaksOffAfterConfirmation_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("broken_off");
    const int yes = int(pf::MessageResult::Yes);
    const int no = int(pf::MessageResult::No);
    QTest::newRow("not cancelled") << int(Request::None) << QList<int>{} << false;
    QTest::newRow("cancel, yes") << int(Request::CancelButton) << QList<int>{yes} << true;
    // Cancel asks, and after a No the window is asked to close, which asks once more.
    QTest::newRow("cancel, no, no") << int(Request::CancelButton) << QList<int>{no, no} << false;
    QTest::newRow("cancel, no, yes") << int(Request::CancelButton) << QList<int>{no, yes} << true;
    QTest::newRow("close box, yes") << int(Request::CloseBox) << QList<int>{yes} << true;
    QTest::newRow("close box, no") << int(Request::CloseBox) << QList<int>{no} << false;
  }
  void RunsAndBreaksOffAfterConfirmation() {
    QFETCH(int, request);
    QFETCH(QList<int>, answers);
    QFETCH(bool, broken_off);
    Session s;
    const fs::path form = MakeSample(s.dir.path().toStdString());
    QVERIFY(!form.empty());
    QVERIFY(s.window->OpenForm(form));
    for (int answer : answers) s.host.Then(Answer{pf::MessageResult(answer)});
    QStringList seen;
    WhenProgressShows(Request(request), seen);
    s.Trigger("actionRunReport");

    QCOMPARE(s.host.PendingAnswers(), std::size_t{0});
    std::vector<std::string> questions;
    for (const auto& r : s.host.requests)
      if (r.buttons == pf::MessageButtons::YesNo) questions.push_back(r.text);
    QCOMPARE(questions, std::vector<std::string>(answers.size(), kQuestion));
    QCOMPARE(seen.value(0), QString("Sales by region"));
    QVERIFY(!seen.value(1).isEmpty());
    const std::string& result = s.host.messages.back();
    const std::string expected = broken_off ? "The run was broken off; the partial report is in " : "The report is in ";
    QVERIFY2(result.rfind(expected, 0) == 0, result.c_str());
    const fs::path report = result.substr(expected.size());
    QVERIFY(fs::is_regular_file(report));
    fs::remove(report);
  }

  void ARunErrorShowsAsAMessageBox() {
    // The copy of the form has no template beside it.
    Session s;
    QVERIFY(s.window->OpenForm(s.CopySample()));
    s.Trigger("actionRunReport");
    QCOMPARE(s.host.messages.size(), std::size_t{1});
    QVERIFY2(s.host.messages.front().find("sales.xlsx\" does not exist") != std::string::npos,
             s.host.messages.front().c_str());
    QCOMPARE(s.host.requests.front().message_kind, pf::MessageBoxKind::Error);
  }
};

}  // namespace brelix::designer::testing

QTEST_MAIN(brelix::designer::testing::ProgressTest)
#include "progress_test.moc"
