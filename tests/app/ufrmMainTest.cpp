// The main window, driven as a user would: its start state, size and
// keyboard use, Prepare on real repositories (listing, exclude file, store
// folder, failures, tooltips) and Select Folder.
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/Gauges.h"
#include "app/ufrmMain.h"
#include "tests/app/FormControls.h"
#include "tests/app/ModalDialogs.h"
#include "tests/app/TestSettings.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/TempDir.h"

using pellmor::TForm1;
using pellmor::TGauge;
using pellmor::test::AnswerModal;
using pellmor::test::CommitOptions;
using pellmor::test::ConfirmInFileDialog;
using pellmor::test::GitRepoBuilder;
using pellmor::test::TempDir;

namespace {

// Records the one message box that Prepare answered. When no box appears, every field keeps its
// default (empty text, NoIcon), and the tests compare the text with an empty QString to mean that
// Prepare ran without a message.
struct MessageSeen {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString detail;  // the informative text
};

}  // namespace

// Qt Test calls init before each slot and cleanup after it. So every test starts with cleared
// settings and a freshly shown window, and the application font is put back even when a test
// changed it.
class TForm1Test : public QObject {
  Q_OBJECT

 private:
  // Cleared in init, so a path or size that an earlier window stored cannot reach the next window.
  pellmor::test::TestSettings settings_;
  // Owns the window under test. Assigning a new window destroys the old one, and cleanup resets it
  // before the font is restored.
  std::unique_ptr<TForm1> form_;
  // Captured once in initTestCase, before any test changes the application font, so every change
  // starts from the same desktop font.
  QFont desktop_font_;

  void ShowNewForm() {
    form_ = std::make_unique<TForm1>();
    form_->show();
    // Waiting for exposure lets the window's layout settle before any test reads geometry or sends
    // keys.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  // Replaces the window with one made under a desktop font of this size (the
  // desktop's own font is restored after the test).
  void UseDesktopFontOfPixelSize(int pixels) {
    // Starts from the saved desktop font rather than the current application font, so repeated
    // calls do not build on earlier changes; only the pixel size differs.
    QFont font = desktop_font_;
    font.setPixelSize(pixels);
    // Set before ShowNewForm, so the new window's widgets are created under this font.
    QApplication::setFont(font);
    ShowNewForm();
  }

  template <typename T>
  T* Control(const char* name) {
    return pellmor::test::FindControl<T>(form_.get(), name);
  }
  QLineEdit* PathBox() { return Control<QLineEdit>("Edit1"); }
  QListWidget* List() { return Control<QListWidget>("ListBox1"); }

  QString Buttons() { return pellmor::test::ButtonStates(form_.get()); }

  // Item texts in list order, so a whole listing can be compared in one QCOMPARE.
  QStringList Lines() {
    QStringList lines;
    for (int i = 0; i < List()->count(); ++i) lines << List()->item(i)->text();
    return lines;
  }

  // Presses Prepare and answers the message box that it shows, if any.
  MessageSeen Prepare(const QString& pathText) {
    // The text goes in as given, so leading or trailing blanks reach Prepare untouched.
    PathBox()->setText(pathText);
    MessageSeen seen;
    // The first lambda receives the message box, and the second presses Prepare. If no box opens,
    // seen stays at its defaults.
    AnswerModal<QMessageBox>(
        [&](QMessageBox* box) {
          // Every field is read before accept(), since the box closes on accept.
          seen = {box->windowTitle(), box->text(), box->icon(), box->informativeText()};
          box->accept();
        },
        [&] { QTest::mouseClick(Control<QPushButton>("btnPrepare"), Qt::LeftButton); });
    return seen;
  }

 private slots:
  void initTestCase() { desktop_font_ = QApplication::font(); }
  void init() {
    settings_.Clear();
    ShowNewForm();
  }
  void cleanup() {
    // The window is destroyed first, so it never sees the font change back.
    form_.reset();
    QApplication::setFont(desktop_font_);
  }

  void startsWithCaptionPathBoxAndButtonStates() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("Pellmor"));
    // applicationDirPath() has no trailing separator, so the appended '/' is part of what the path
    // box must hold at start.
    QCOMPARE(PathBox()->text(), QCoreApplication::applicationDirPath() + '/');
    // "110" is the button-state string before any Prepare; after a successful Prepare the tests
    // expect "001".
    QCOMPARE(Buttons(), QStringLiteral("110"));
    QCOMPARE(Control<TGauge>("Gauge1")->Progress(), 0);
    QCOMPARE(List()->count(), 0);
  }

  // With a desktop font in which every caption fits, the controls stand
  // where the window was drawn, and stretch with the window.
  void placesControlsAndStretchesThemWithTheWindow() {
    // At 10 px every caption fits in 75 pixels, so the drawn geometry applies without any button
    // widening.
    UseDesktopFontOfPixelSize(10);
    form_->resize(1078, 484);  // drawn for this size, larger than the test's screen allows
    QCOMPARE(Control<QPushButton>("btnSelectFolder")->geometry(), QRect(16, 8, 75, 25));
    QCOMPARE(Control<QPushButton>("btnPrepare")->geometry(), QRect(96, 8, 75, 25));
    QCOMPARE(Control<QPushButton>("btnConvert")->geometry(), QRect(176, 8, 75, 25));
    // The right margin is 9: the gauge width is 1078 - 256 - 9 = 813, and the status and list
    // widths are 1078 - 16 - 9 = 1053. The list height is 484 - 84 - 11 = 389.
    QCOMPARE(Control<TGauge>("Gauge1")->geometry(), QRect(256, 8, 813, 25));
    QCOMPARE(PathBox()->geometry().top(), 40);
    QCOMPARE(Control<QLabel>("Status1")->geometry(), QRect(16, 64, 1053, 18));
    QCOMPARE(List()->geometry(), QRect(16, 84, 1053, 389));
    // Growing by 200 x 100 moves only right and bottom edges: the gauge goes 813 -> 1013, the path
    // box and list go to 1253 wide, and the list goes 389 -> 489 high, while the button stays put.
    form_->resize(form_->width() + 200, form_->height() + 100);
    QCOMPARE(Control<TGauge>("Gauge1")->geometry(), QRect(256, 8, 1013, 25));
    QCOMPARE(PathBox()->width(), 1253);
    QCOMPARE(List()->geometry(), QRect(16, 84, 1253, 489));
    QCOMPARE(Control<QPushButton>("btnConvert")->geometry(), QRect(176, 8, 75, 25));
  }

  // A large desktop font widens a button whose caption would be cut; the
  // buttons keep their gaps and the gauge takes the rest of the row.
  void buttonsGrowToFitTheirCaptionsInALargeFont() {
    // At 20 px at least the Select Folder caption no longer fits in 75 pixels, which the check
    // after the loop requires.
    UseDesktopFontOfPixelSize(20);
    int left = 16;
    for (const char* name : {"btnSelectFolder", "btnPrepare", "btnConvert"}) {
      const QPushButton* button = Control<QPushButton>(name);
      QCOMPARE(button->pos(), QPoint(left, 8));
      QCOMPARE(button->height(), 25);
      // TextShowMnemonic measures the caption with its '&' marker not counted as a character.
      const int caption = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
      QVERIFY2(button->width() >= 75 && button->width() > caption, name);
      // The next button starts 5 pixels after this one; at 10 px that gives 16 + 75 + 5 = 96, as
      // in the previous test.
      left += button->width() + 5;
    }
    QVERIFY(Control<QPushButton>("btnSelectFolder")->width() > 75);
    // The gauge runs from the last gap to 9 pixels short of the window's right edge, whatever
    // width the buttons took.
    QCOMPARE(Control<TGauge>("Gauge1")->geometry(), QRect(left, 8, form_->width() - 9 - left, 25));
  }

  // At the smallest size every control stays whole, apart from the others
  // and large enough to use, in small and large desktop fonts alike.
  void shrinksNoFurtherThanEveryControlIsUsable_data() {
    // One font smaller than the list's 13 px, the list's own size, and one much larger.
    QTest::addColumn<int>("fontPixels");
    QTest::newRow("10 px") << 10;
    QTest::newRow("13 px") << 13;
    QTest::newRow("24 px") << 24;
  }
  void shrinksNoFurtherThanEveryControlIsUsable() {
    QFETCH(int, fontPixels);
    UseDesktopFontOfPixelSize(fontPixels);
    // A 400-character line is wider than any window here, so the horizontal scroll bar has to fit
    // at the minimum size too.
    List()->addItem(QString(400, QLatin1Char('x')));  // brings the horizontal scroll bar
    // 100 x 60 is below any minimum, so the window stops at minimumSize(), which the next line
    // checks.
    form_->resize(100, 60);
    QCOMPARE(form_->size(), form_->minimumSize());
    const QRect client = form_->rect();
    // Starts as an empty QRect, which intersects nothing, so the first button is checked only
    // against the client area.
    QRect left_neighbour;
    for (const char* name : {"btnSelectFolder", "btnPrepare", "btnConvert"}) {
      const QPushButton* button = Control<QPushButton>(name);
      QVERIFY2(client.contains(button->geometry()), name);
      QVERIFY2(!button->geometry().intersects(left_neighbour), name);
      QVERIFY2(button->width() >
                   button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width(),
               name);
      left_neighbour = button->geometry();
    }
    const QRect gauge = Control<TGauge>("Gauge1")->geometry();
    QVERIFY(client.contains(gauge) && !gauge.intersects(left_neighbour));
    QVERIFY2(gauge.width() >= 50, qPrintable(QString::number(gauge.width())));
    QVERIFY(client.contains(PathBox()->geometry()));
    QVERIFY2(PathBox()->width() >= 250, qPrintable(QString::number(PathBox()->width())));
    QVERIFY(client.contains(List()->geometry()));
    // QTRY, because the scroll bar's visibility can change only after further layout events.
    QTRY_VERIFY(List()->horizontalScrollBar()->isVisible());
    // Room for at least three items of the 16-pixel height that the list test checks.
    QVERIFY2(List()->viewport()->height() >= 3 * 16,
             qPrintable(QString::number(List()->viewport()->height())));
  }

  // The test's screen (the offscreen platform's 800 x 600) is narrower than
  // the window was drawn for, not lower.
  void firstSizeIsTheDrawnOneWithinTheScreen() {
    // Under the offscreen platform this is the screen the window opened on.
    const QRect available = form_->screen()->availableGeometry();
    // States the premise: narrower than the drawn 1078 but tall enough. The window then keeps its
    // drawn height while its width is held within 50 pixels under the available width.
    QVERIFY(available.width() < 1078 && available.height() > 484 + 48);
    QCOMPARE(form_->height(), 484);
    QVERIFY2(form_->width() < available.width() && form_->width() > available.width() - 50,
             qPrintable(QString::number(form_->width())));
  }

  void enterInThePathBoxRunsPrepareWhenItIsEnabled_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
  }
  // After a successful Prepare, Prepare is disabled, so a second Enter must leave the list alone.
  void enterInThePathBoxRunsPrepareWhenItIsEnabled() {
    QFETCH(int, key);
    TempDir dir;
    GitRepoBuilder repo(dir.Path());
    repo.Commit("one\n");
    PathBox()->setText(QString::fromStdString(repo.Folder()));
    PathBox()->setFocus();
    QTest::keyClick(PathBox(), Qt::Key(key));
    QCOMPARE(List()->count(), 1);
    QCOMPARE(Buttons(), QStringLiteral("001"));
    // Prepare is disabled now: Enter lists nothing again.
    List()->addItem(QStringLiteral("added by the test"));
    QTest::keyClick(PathBox(), Qt::Key(key));
    QCOMPARE(List()->count(), 2);
    QCOMPARE(Buttons(), QStringLiteral("001"));
  }

  // Alt and the underlined letter press Select Folder, Prepare and Convert,
  // also from the path box, which gains no letter.
  void altAndTheUnderlinedLetterPressTheButtons() {
    // The '&' marks S, P and C as the accelerator letters pressed below.
    QCOMPARE(Control<QPushButton>("btnSelectFolder")->text(), QStringLiteral("&Select Folder"));
    QCOMPARE(Control<QPushButton>("btnPrepare")->text(), QStringLiteral("&Prepare"));
    QCOMPARE(Control<QPushButton>("btnConvert")->text(), QStringLiteral("&Convert"));
    TempDir dir;
    GitRepoBuilder repo(dir.Path());
    repo.WriteFile("a.txt", "a");
    repo.Commit("one\n");
    const QString folder = QString::fromStdString(repo.Folder());
    // Alt shortcuts reach only an active window, so activation is awaited before any key is sent.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    PathBox()->setText(folder);
    PathBox()->setFocus();

    // A button pressed by its accelerator shows itself pressed for a moment
    // first (QAbstractButton::animateClick), so each command is awaited.
    bool dialog_shown = false;
    // The dialog handler sets dialog_shown and rejects, and the trigger waits for that flag.
    // Rejecting must leave the path box as it was.
    QVERIFY(AnswerModal<QFileDialog>(
        [&](QFileDialog* dialog) {
          dialog_shown = true;
          dialog->reject();
        },
        [&] {
          QTest::keyClick(PathBox(), Qt::Key_S, Qt::AltModifier);
          QVERIFY(QTest::qWaitFor([&] { return dialog_shown; }));
        }));
    // A window manager activates the window again; the offscreen platform does not.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // Alt+P runs Prepare on the folder; QTRY waits out the delayed click before the state string
    // is read.
    QTest::keyClick(PathBox(), Qt::Key_P, Qt::AltModifier);
    QTRY_COMPARE(Buttons(), QStringLiteral("001"));
    QCOMPARE(List()->count(), 1);
    // Alt+C runs Convert. The unchanged path box after all three keys shows that none of the
    // letters was typed into it.
    QTest::keyClick(PathBox(), Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE(form_->windowTitle(), QStringLiteral("Pellmor - Done"));
    QCOMPARE(PathBox()->text(), folder);
  }

  // Follows nextInFocusChain round the whole cycle from the path box. Only the five expected
  // controls are kept, in the order first met, so other widgets in the chain do not affect the
  // result.
  void tabOrderRunsPathBoxListThenButtons() {
    const QList<QWidget*> expected = {PathBox(), List(), Control<QPushButton>("btnSelectFolder"),
                                      Control<QPushButton>("btnPrepare"),
                                      Control<QPushButton>("btnConvert")};
    QList<QWidget*> order;
    QWidget* widget = PathBox();
    do {
      if (expected.contains(widget) && !order.contains(widget)) order << widget;
      widget = widget->nextInFocusChain();
    } while (widget != PathBox());
    QCOMPARE(order, expected);
  }

  void listUsesFixedPitchThirteenPixelFontSixteenPixelItemsAndMultiSelection() {
    const QFontMetrics metrics(List()->font());
    // Equal advances for 'i' and 'W' show a fixed-pitch font.
    QCOMPARE(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('W'));
    QCOMPARE(List()->font().pixelSize(), 13);
    QCOMPARE(List()->selectionMode(), QAbstractItemView::ExtendedSelection);
    List()->addItem(QStringLiteral("one line\r\nwith a break\n"));
    QCOMPARE(List()->visualItemRect(List()->item(0)).height(), 16);
    // Shown on its one line with blanks for the breaks, not cut at the first break.
    const auto* delegate = qobject_cast<QStyledItemDelegate*>(List()->itemDelegate());
    QVERIFY(delegate != nullptr);
    // Each break character becomes a blank: "\r\n" gives two and the trailing "\n" one, giving
    // "one line  with a break ".
    QCOMPARE(delegate->displayText(List()->item(0)->text(), QLocale()),
             QStringLiteral("one line  with a break "));
  }

  // The commit behind tag v1 is not listed; the two after it appear oldest first.
  void prepareListsCommitsOldestFirstAndReadiesTheFolder() {
    TempDir dir;
    GitRepoBuilder repo(dir / "work");
    repo.WriteFile("a.txt", "tagged");
    repo.Commit("Before the tag\n");
    repo.Tag("v1");
    repo.WriteFile("a.txt", "one");
    CommitOptions midnight;  // 2014-03-05 00:00:00 at +02:00
    midnight.Author.Seconds = 1393970400;
    midnight.Author.OffsetMinutes = 120;
    const std::string first = repo.Commit("First\n", midnight);
    repo.WriteFile("b.txt", "two");
    CommitOptions afternoon;  // 2014-03-05 14:07:09 UTC
    afternoon.Author = {"Zoë Writer", "zoe@example.org", 1394028429, 0};
    const std::string second = repo.Commit("Subject\n\nBody line\n", afternoon);

    // Blanks around the folder are no obstacle.
    const MessageSeen seen = Prepare(QString::fromStdString("  " + repo.Folder() + " "));
    QCOMPARE(seen.text, QString());
    // Each line starts with 9 characters of the commit id, and fields are split by two blanks. The
    // midnight commit shows a date only, the afternoon one its time too, and the message stays
    // whole with its line breaks.
    QCOMPARE(Lines(), (QStringList{QString::fromStdString(first.substr(0, 9)) +
                                       "  2014-03-05  Ann Author (ann@example.com)  First\n",
                                   QString::fromStdString(second.substr(0, 9)) +
                                       "  2014-03-05 14:07:09  Zoë Writer (zoe@example.org)  "
                                       "Subject\n\nBody line\n"}));
    QCOMPARE(Buttons(), QStringLiteral("001"));
    // A successful Prepare creates the store folder beside .git.
    QVERIFY(std::filesystem::is_directory(repo.Folder() + ".Quarv"));
    const std::string exclude = pellmor::test::ReadFile(repo.Folder() + ".git/info/exclude");
    // ".Quarv\r\n" is 8 bytes (6 letters plus CR LF). The size check comes first because compare()
    // throws when the start position lies past the end.
    QVERIFY2(exclude.size() >= 8 && exclude.compare(exclude.size() - 8, 8, ".Quarv\r\n") == 0,
             exclude.c_str());
  }

  // A line shows one line of text, cut at the window's edge; its tooltip
  // holds all of it, line breaks kept and markup shown as typed.
  void eachLineShowsItsWholeTextAsItsTooltip() {
    TempDir dir;
    GitRepoBuilder repo(dir.Path());
    // Markup-like text and 300 x's make a subject that is both longer than the window and easy to
    // mistake for HTML.
    const std::string subject = "Use <b>bold</b> & <i>more</i> for the " + std::string(300, 'x');
    repo.Commit(subject + "\r\n\r\nBody line one\nBody line two\n");
    QCOMPARE(Prepare(QString::fromStdString(repo.Folder())).text, QString());
    const QListWidgetItem* item = List()->item(0);
    // The tooltip is read back as rich text. Its plain text must equal the item text with CRLF
    // turned into LF, so the markup shows as typed and the breaks stay breaks.
    QTextDocument shown;
    shown.setHtml(item->toolTip());
    // trimmed() drops the message's trailing line break, which the tooltip does not keep.
    QString expected = item->text().trimmed();
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(shown.toPlainText(), expected);
    QVERIFY(expected.endsWith(QStringLiteral("\n\nBody line one\nBody line two")));

    // Resting the mouse on the line shows it.
    const QPoint at = List()->visualItemRect(item).center();
    // A ToolTip help event at the item's centre stands in for the mouse resting there; QToolTip
    // needs the global position.
    QHelpEvent hover(QEvent::ToolTip, at, List()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(List()->viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), item->toolTip());
    QToolTip::hideText();
  }

  void prepareOfAnEmptyRepositoryListsNothingAndEnablesConvert() {
    TempDir dir;
    GitRepoBuilder repo(dir.Path());
    // The sentinel shows that Prepare clears the list even when it finds no commits.
    List()->addItem(QStringLiteral("left from before"));
    QCOMPARE(Prepare(QString::fromStdString(repo.Folder())).text, QString());
    QCOMPARE(List()->count(), 0);
    QCOMPARE(Buttons(), QStringLiteral("001"));
  }

  // The accelerator of a disabled button does nothing: its letter does not
  // reach the path box either.
  void anAcceleratorOfADisabledButtonDoesNothing() {
    TempDir dir;
    GitRepoBuilder repo(dir.Path());
    const QString folder = QString::fromStdString(repo.Folder());
    PathBox()->setText(folder);
    PathBox()->setFocus();
    QCOMPARE(Buttons(), QStringLiteral("110"));
    // Alt+C is sent both to the path box and to the window itself; neither route may press the
    // disabled Convert button or type a 'c'.
    QTest::keyClick(PathBox(), Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(form_->windowHandle(), Qt::Key_C, Qt::AltModifier);
    QCOMPARE(PathBox()->text(), folder);
    QCOMPARE(Buttons(), QStringLiteral("110"));
    // AltGr (or Ctrl+Alt, as some systems report it) with a key still types
    // what the layout puts there.
    QTest::keyClick(PathBox(), Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(PathBox(), Qt::Key_At, Qt::GroupSwitchModifier);
    // Ctrl+Alt+Q typed 'q' and GroupSwitch+@ typed '@', so both are appended to the folder text.
    QCOMPARE(PathBox()->text(), folder + "q@");
  }

  // The window shows its own icon, and every command says what it does.
  void theWindowHasItsIconAndTheCommandsTheirTips() {
    // A non-null 32-pixel pixmap shows the window has an icon set.
    QVERIFY(!form_->windowIcon().pixmap(32, 32).isNull());
    for (const char* name : {"Edit1", "btnSelectFolder", "btnPrepare", "btnConvert"})
      QVERIFY2(!Control<QWidget>(name)->toolTip().isEmpty(), name);
  }

  // An empty reason marks the missing-folder row, whose detail the test builds in a different
  // form.
  void prepareRejectsFoldersWithoutAGitFolder_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("reason");  // after the folder's name
    QTest::newRow("plain folder") << "plain"
                                  << "' holds no .git folder.";
    QTest::newRow("subfolder of a working tree") << "subfolder"
                                                 << "' holds no .git folder.";
    QTest::newRow(".git is a file")
        << "gitfile"
        << "' has a .git file, not a .git folder (a linked work tree or a submodule): open the "
           "repository's main working folder.";
    QTest::newRow("bare repository")
        << "bare"
        << "' is a bare Git repository: it has no working folder to convert.";
    QTest::newRow("no such folder") << "missing"
                                    << "";
  }
  void prepareRejectsFoldersWithoutAGitFolder() {
    QFETCH(QString, layout);
    TempDir dir;
    GitRepoBuilder repo(dir / "work");
    // The plain folder with its file is made for every row; the other layouts point folder
    // elsewhere.
    std::string folder = dir / "plain/";
    pellmor::test::WriteFile(folder + "x.txt", "x");
    if (layout == "subfolder") {
      // A committed subfolder of the working tree, which has no .git of its own.
      folder = repo.Folder() + "sub/";
      repo.WriteFile("sub/x.txt", "x");
      repo.Commit("one");
    } else if (layout == "gitfile") {
      folder = dir / "linked/";
      // A .git file holding a gitdir line, as linked work trees and submodules have.
      pellmor::test::WriteFile(folder + ".git", "gitdir: " + repo.Folder() + ".git\n");
    } else if (layout == "bare") {
      // The .git folder itself, opened as a bare repository.
      folder = repo.Folder() + ".git/";
    } else if (layout == "missing") {
      folder = dir / "nothing/";
    }
    QFETCH(QString, reason);
    // For the plain row and a folder "<dir>/plain/", this gives "'<dir>/plain/' holds no .git
    // folder."; for the missing row, "There is no folder '<dir>/nothing/'."
    const QString detail = reason.isEmpty()
                               ? "There is no folder '" + QString::fromStdString(folder) + "'."
                               : "'" + QString::fromStdString(folder) + reason;
    List()->addItem(QStringLiteral("left from before"));
    const MessageSeen seen = Prepare(QString::fromStdString(folder));
    QCOMPARE(seen.title, QStringLiteral("Error"));
    QCOMPARE(seen.text, QStringLiteral("Git repository is not founded."));
    QCOMPARE(seen.detail, detail);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(Lines(), QStringList());  // nothing of another folder stays on show
    QCOMPARE(Buttons(), QStringLiteral("110"));
    // A rejected folder gets no store folder.
    QVERIFY(!std::filesystem::exists(folder + ".Quarv"));
  }

  void prepareReportsAnExcludeFileThatCannotBeWritten() {
    TempDir dir;
    GitRepoBuilder repo(dir.Path());
    repo.Commit("one");
    // Without .git/info the exclude file cannot be created, which is the error the message must
    // name.
    std::filesystem::remove_all(repo.Folder() + ".git/info");
    List()->addItem(QStringLiteral("left from before"));
    const MessageSeen seen = Prepare(QString::fromStdString(repo.Folder()));
    QCOMPARE(seen.title, QStringLiteral("Pellmor"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.text, QString::fromStdString("Cannot create file \"" + repo.Folder() +
                                               ".git/info/exclude\". No such file or directory."));
    QCOMPARE(Lines(), QStringList());
    QCOMPARE(Buttons(), QStringLiteral("110"));
    // A failed Prepare leaves no store folder, an empty list and the start button states.
    QVERIFY(!std::filesystem::exists(repo.Folder() + ".Quarv"));
  }

  void prepareReportsARepositoryThatLibgit2CannotOpen() {
    TempDir dir;
    // A .git folder holding only info/ passes the .git folder check but is not a repository
    // libgit2 can open.
    std::filesystem::create_directories(dir / "broken/.git/info");
    const MessageSeen seen = Prepare(QString::fromStdString(dir / "broken/"));
    QCOMPARE(seen.title, QStringLiteral("Pellmor"));
    QVERIFY2(seen.text.startsWith(
                 QString::fromStdString("Cannot open Git repository \"" + dir / "broken/\". ")),
             qPrintable(seen.text));
    // The fixed text around the path is under 40 characters, so this length demands some reason
    // after the prefix.
    QVERIFY2(seen.text.size() > 40 + int(dir.Path().size()), "libgit2's reason is missing");
    QCOMPARE(List()->count(), 0);
    QCOMPARE(Buttons(), QStringLiteral("110"));
  }

  // A history that cannot be walked whole is not listed as an empty one:
  // Prepare names the commit and what is wrong, and Convert stays disabled.
  void prepareReportsAHistoryItCannotWalkWhole() {
    TempDir dir;
    GitRepoBuilder repo(dir.Path());
    repo.WriteFile("a.txt", "one");
    const std::string first = repo.Commit("one");
    repo.WriteFile("a.txt", "two");
    const std::string second = repo.Commit("two");
    // Deletes the first commit's loose object, so walking from the second commit reaches a parent
    // it cannot read.
    std::filesystem::remove(repo.Folder() + ".git/objects/" + first.substr(0, 2) + "/" +
                            first.substr(2));
    const MessageSeen seen = Prepare(QString::fromStdString(repo.Folder()));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    // Both full commit ids must appear, the child first, then its missing parent.
    QVERIFY2(seen.text.startsWith(QString::fromStdString(
                 "Cannot walk the commits of Git repository \"" + repo.Folder() + "\". Commit " +
                 second + " names parent " + first + ". ")),
             qPrintable(seen.text));
    QCOMPARE(List()->count(), 0);
    QCOMPARE(Buttons(), QStringLiteral("110"));
  }

  void selectFolderOpensInThePathBoxFolderAndChangesItOnlyOnConfirmation() {
    TempDir dir;
    std::filesystem::create_directories(dir / "start");
    std::filesystem::create_directories(dir / "chosen");
    // The blanks around the start path must not stop the dialog from opening there, and a cancel
    // must leave them in the path box.
    const QString start_text = QString::fromStdString(" " + dir / "start" + " ");
    PathBox()->setText(start_text);
    auto* select = Control<QPushButton>("btnSelectFolder");

    QString directory, label;
    QVERIFY(AnswerModal<QFileDialog>(
        [&](QFileDialog* dialog) {
          // Read before reject(), since the dialog closes on it.
          directory = dialog->directory().absolutePath();
          label = dialog->labelText(QFileDialog::FileName);
          dialog->reject();
        },
        [&] { QTest::mouseClick(select, Qt::LeftButton); }));
    QCOMPARE(directory, QString::fromStdString(dir / "start"));
    QCOMPARE(label, QStringLiteral("GIT Project Folder"));
    QCOMPARE(PathBox()->text(), start_text);

    QVERIFY(AnswerModal<QFileDialog>(
        [&](QFileDialog* dialog) {
          // Confirming sets the path box to the chosen folder exactly as given, with no trailing
          // slash, as the check below shows.
          ConfirmInFileDialog(dialog, QString::fromStdString(dir / "chosen"));
        },
        [&] { QTest::mouseClick(select, Qt::LeftButton); }));
    QCOMPARE(PathBox()->text(), QString::fromStdString(dir / "chosen"));
  }
};

// The class is declared in this .cpp with Q_OBJECT, so the generated moc file is included here for
// its meta-object code.
QTEST_MAIN(TForm1Test)
#include "ufrmMainTest.moc"
