// A hang-up (the terminal the window was started from closed), SIGTERM or
// Ctrl-C in that terminal: a run under way stops after the commit under way
// with the folder back at HEAD, and the window closes, as after the Yes to
// closing it; an idle window closes at once; the program then ends with
// 128 + the signal's number instead of being killed by it.
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "app/QuitSignals.h"
#include "app/ufrmMain.h"
#include "tests/app/FormControls.h"
#include "tests/app/TestSettings.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/StoreRevisions.h"
#include "tests/support/TempDir.h"

using pellmor::TForm1;
using pellmor::TQuitSignals;
using pellmor::test::GitRepoBuilder;
using pellmor::test::TempDir;

namespace {

// Whether the process has a handler of its own for signal, as
// /proc/<pid>/status lists in SigCgt.
bool CatchesSignal(qint64 pid, int signal) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    bool ok = false;
    const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
    return ok && (mask >> (signal - 1) & 1) != 0;
  }
  return false;
}

}  // namespace

class QuitSignalsTest : public QObject {
  Q_OBJECT

 private:
  pellmor::test::TestSettings settings_;

  static void AddSignalRows() {
    QTest::addColumn<int>("signal");
    QTest::newRow("hang-up") << SIGHUP;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("Ctrl-C") << SIGINT;
  }

 private slots:
  void init() { settings_.Clear(); }

  void aSignalStopsTheRunAfterTheCommitUnderWayAndClosesTheWindow_data() { AddSignalRows(); }
  void aSignalStopsTheRunAfterTheCommitUnderWayAndClosesTheWindow() {
    QFETCH(int, signal);
    TempDir dir;
    GitRepoBuilder repo(dir.Path());
    for (int i = 1; i <= 4; ++i) {
      repo.WriteFile("f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
      repo.Commit("Commit " + std::to_string(i) + "\n");
    }
    TQuitSignals quitSignals;
    TForm1 form(QString::fromStdString(repo.Folder()));
    connect(&quitSignals, &TQuitSignals::Received, &form, &TForm1::StopAndClose);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto button = [&](const char* name) {
      return pellmor::test::FindControl<QPushButton>(&form, name);
    };
    button("btnPrepare")->click();
    QVERIFY(button("btnConvert")->isEnabled());

    // The signal comes as the second commit begins, and is let in as a run
    // lets events in between its commits.
    bool received = false;
    connect(&form, &QWidget::windowTitleChanged, this, [&](const QString& caption) {
      if (caption != QStringLiteral("Pellmor - Converting... 2 from 4")) return;
      QSignalSpy spy(&quitSignals, &TQuitSignals::Received);
      ::raise(signal);
      received = spy.wait(5000);
    });
    button("btnConvert")->click();
    QVERIFY(received);
    QCOMPARE(TQuitSignals::First(), signal);
    QCOMPARE(form.windowTitle(), QStringLiteral("Pellmor - Stopped"));
    QVERIFY(!form.isVisible());
    QCOMPARE(pellmor::test::ReadStoreRevisions(repo.Folder()).size(), size_t{2});
    QCOMPARE(repo.Git({"status", "--porcelain"}), std::string());
  }

  void aSignalClosesAWindowWithoutARun() {
    TQuitSignals quitSignals;
    TForm1 form;
    connect(&quitSignals, &TQuitSignals::Received, &form, &TForm1::StopAndClose);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ::raise(SIGTERM);
    QTRY_VERIFY(!form.isVisible());
  }

  // The program itself, on the platform without a display.
  void theProgramEndsWithTheSignalsStatus_data() { AddSignalRows(); }
  void theProgramEndsWithTheSignalsStatus() {
    QFETCH(int, signal);
    TempDir home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home.Path()));
    program.setProcessEnvironment(environment);
    program.start(QString::fromStdString(pellmor::test::BuiltProgram("pellmor")),
                  {QString::fromStdString(home.Path())});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(program.processId(), signal), 20000);
    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 128 + signal);
  }
};

QTEST_MAIN(QuitSignalsTest)
#include "QuitSignalsTest.moc"
