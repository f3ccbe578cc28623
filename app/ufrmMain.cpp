#include "app/ufrmMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "app/BackgroundRun.h"
#include "app/ErrorBox.h"
#include "app/Gauges.h"
#include "app/StartFolder.h"
#include "app/uMyDialog.h"
#include "convert/ConversionPlan.h"
#include "convert/RunRate.h"
#include "convert/StoreFolder.h"
#include "convert/uConversionRun.h"
#include "foundation/Exception.h"
#include "foundation/ShownText.h"
#include "foundation/SteadyClock.h"
#include "git/uCommitLine.h"
#include "git/uGitLibrary.h"
#include "git/uGitWorkingFolder.h"

namespace pellmor {

namespace {

// The client area at start, and the margins that the stretching controls
// keep to the right and bottom edges.
constexpr int kClientWidth = 1078;
constexpr int kClientHeight = 484;
constexpr int kRightMargin = 9;
constexpr int kBottomMargin = 11;
constexpr int kTopRow = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 5;
constexpr int kLeft = 16;
constexpr int kPathBoxTop = 40;
constexpr int kPathBoxHeight = 21;
constexpr int kStatusTop = 64;
constexpr int kStatusHeight = 18;
constexpr int kListTop = kStatusTop + kStatusHeight + 2;
constexpr int kListFontPixels = 13;
constexpr int kListItemHeight = 16;
// At the smallest size: the gauge's width and the list's lines.
constexpr int kMinGaugeWidth = 60;
constexpr int kMinListLines = 3;
// The Convert button's captions: while a run goes, it stops the run.
constexpr char kConvertCaption[] = "&Convert";
constexpr char kStopCaption[] = "S&top";
constexpr char kStoppingCaption[] = "Stopping...";
// Room for the window manager's frame around the first size, which the
// window cannot know before it is shown.
constexpr QSize kFrameAllowance(16, 48);

// Shows each commit on one 16-pixel line: the item keeps the message's line
// breaks, the display shows them as blanks.
class TCommitLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Replaces what Qt would show: a line break in a list line becomes a line
  // separator there, which the one-line item cuts off with an ellipsis.
  QString displayText(const QVariant& value, const QLocale&) const override {
    QString text = value.toString();
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem single = option;
    initStyleOption(&single, index);
    return {single.fontMetrics.horizontalAdvance(single.text) + 8, kListItemHeight};
  }
};

// The whole line as the list item's tooltip: the list shows one line per
// commit, cut where the window ends. Rich text only to keep the message's
// line breaks; the line itself is escaped, so a message is never markup.
QString CommitLineToolTip(QString line) {
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + line.trimmed().toHtmlEscaped() +
         QStringLiteral("</p>");
}

// A commit's line: its text, the whole text as tooltip, and, for a commit
// the store holds, greyed with the revision it was converted into.
void ShowCommit(QListWidgetItem* item, const TPlannedCommit& commit) {
  const QString line = QString::fromStdString(CommitListLine(commit.Info));
  item->setText(line);
  QString tip = CommitLineToolTip(line);
  if (!commit.Converted()) {
    item->setData(TForm1::kRevisionRole, QVariant());
    item->setData(Qt::ForegroundRole, QVariant());
  } else {
    item->setData(TForm1::kRevisionRole, commit.Revision);
    item->setForeground(item->listWidget()->palette().brush(QPalette::Disabled, QPalette::Text));
    tip += commit.Revision > 0
               ? QStringLiteral("<p>Converted: revision %1</p>").arg(commit.Revision)
               : QStringLiteral("<p>Converted: no change to record</p>");
  }
  item->setToolTip(tip);
}

// How often a long task (listing the commits, converting them) lets the
// window repaint and handle events.
constexpr auto kRefreshInterval = std::chrono::milliseconds(100);

// Makes the list show the plan's commits, one line each in walk order.
// processEvents: let the list repaint and grow while it fills, as often as
// the eye can follow.
void ShowPlan(QListWidget* list, const TConversionPlan& plan, bool processEvents) {
  const int count = plan.CommitCount();
  std::optional<TSteadyClock::time_point> refreshed;
  for (int i = 0; i < count; ++i) {
    QListWidgetItem* item = i < list->count() ? list->item(i) : new QListWidgetItem(list);
    ShowCommit(item, plan.Commits[static_cast<size_t>(i)]);
    if (!processEvents) continue;
    const auto now = TSteadyClock::now();
    if (refreshed && now - *refreshed < kRefreshInterval) continue;
    refreshed = now;
    QCoreApplication::processEvents();
  }
  while (list->count() > count) delete list->item(list->count() - 1);
}

// Shows a conversion run in the window (its calls come on the window's
// thread, in order, from the run on its worker thread: BackgroundRun.h): the
// gauge steps, the commit's line is selected, the caption counts and the
// status line tells the pace at every commit. The list scrolls to the
// commit's line at most every kRefreshInterval: scrolling moves the whole
// view each time.
class TWindowProgress : public TConversionProgress {
 public:
  TWindowProgress(QWidget* form, TGauge* gauge, QListWidget* list, QLabel* status)
      : form_(form),
        gauge_(gauge),
        list_(list),
        status_(status),
        autoScroll_(list->hasAutoScroll()) {
    list_->setAutoScroll(false);
    // What changes at every commit is painted every kRefreshInterval, not at
    // every commit: the run waits for the window to take each commit in,
    // and painting the list each time cost it half as long again.
    for (QWidget* changing : Changing()) changing->setUpdatesEnabled(false);
    painter_.setInterval(kRefreshInterval);
    QObject::connect(&painter_, &QTimer::timeout, [this] {
      for (QWidget* changing : Changing()) {
        changing->setUpdatesEnabled(true);
        changing->repaint();
        changing->setUpdatesEnabled(false);
      }
    });
    painter_.start();
  }
  TWindowProgress(const TWindowProgress&) = delete;
  TWindowProgress& operator=(const TWindowProgress&) = delete;
  ~TWindowProgress() override {
    for (QWidget* changing : Changing()) changing->setUpdatesEnabled(true);
    list_->setAutoScroll(autoScroll_);
    if (QListWidgetItem* current = list_->currentItem()) list_->scrollToItem(current);
  }

  void Planned(const TConversionPlan& plan) override {
    // The list follows the walk: the repository may have gained or rewritten
    // commits since Prepare listed them.
    ShowPlan(list_, plan, false);
    gauge_->SetMaxValue(plan.ToConvert());
    gauge_->SetProgress(0);
    for (const std::string& warning : plan.Warnings())
      QMessageBox(QMessageBox::Warning, QStringLiteral("Pellmor"), QString::fromStdString(warning),
                  QMessageBox::Ok, form_)
          .exec();
    started_ = TSteadyClock::now();
  }

  bool ConfirmOverwrite(const std::vector<std::string>& files) override {
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Pellmor"),
        QString::fromStdString("The working folder holds uncommitted changes that converting would "
                               "overwrite:\n\n" +
                               OverwrittenFilesText(files) + "\nConvert anyway?"),
        QMessageBox::Yes | QMessageBox::No, form_);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  }

  void CommitBegun(int number, int position, const TGitCommitInfo&) override {
    line_ = position;
    gauge_->StepProgress(1);
    // The user's own selection goes too (ClearAndSelect).
    list_->setCurrentRow(line_, QItemSelectionModel::ClearAndSelect);
    status_->setText(
        QString::fromStdString(Format("Commit %d of %d: ", number, gauge_->MaxValue()) +
                               RunRateText(number - 1, gauge_->MaxValue(), Seconds())));
    form_->setWindowTitle(QString::fromStdString(
        Format("Pellmor - Converting... %d from %d", number, gauge_->MaxValue())));
    const auto now = TSteadyClock::now();
    if (scrolled_ && now - *scrolled_ < kRefreshInterval) return;
    scrolled_ = now;
    list_->scrollToItem(list_->item(line_));
  }

  void CommitDone(int, const TGitCommitInfo& commit, int revision) override {
    TPlannedCommit done;
    done.Info = commit;
    done.Revision = revision;
    ShowCommit(list_->item(line_), done);
  }

  // The controls that change at every commit.
  std::array<QWidget*, 3> Changing() const { return {gauge_, list_, status_}; }

  // Seconds since the run planned its commits.
  double Seconds() const {
    return std::chrono::duration<double>(TSteadyClock::now() - started_).count();
  }

 private:
  QWidget* form_;
  TGauge* gauge_;
  QListWidget* list_;
  QLabel* status_;
  const bool autoScroll_;  // the list's own, given back at the end
  QTimer painter_;         // paints what changed every kRefreshInterval
  int line_ = 0;
  TSteadyClock::time_point started_ = TSteadyClock::now();
  std::optional<TSteadyClock::time_point> scrolled_;  // none before the first
};

// caption: with '&' before the letter of the button's accelerator (Alt+letter).
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// The usual button width, or more when the caption needs it in the desktop's
// font (which is often larger than the font these sizes were made for).
int ButtonWidth(const QPushButton* button) {
  const QStyle* style = button->style();
  const int frame = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                    2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
  const int caption = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
  return std::max(kButtonWidth, caption + frame);
}

// What the status line says when a run has ended without an error.
QString RunEndText(const TConversionSummary& summary, double seconds) {
  std::string text =
      summary.CleanedUp ? "Removed what an interrupted run had left in the working folder. " : "";
  const int unchanged = summary.Commits - summary.Revisions;
  const std::string converted = Format(
      "%d commit%s: %d revision%s, %d with nothing to record, %.1f s", summary.Commits,
      Plural(summary.Commits), summary.Revisions, Plural(summary.Revisions), unchanged, seconds);
  if (summary.Cancelled) {
    text += "Not converted: the uncommitted changes are as they were.";
  } else if (summary.Stopped) {
    const int left = summary.Remaining();
    text += "Stopped after " + converted +
            Format(". %d commit%s left: Prepare and Convert go on from there.", left, Plural(left));
  } else if (summary.Total == 0) {
    text += "Nothing to convert: the repository has no commits.";
  } else if (summary.Commits == 0) {
    text += Format("Nothing to convert: all %d commit%s %s in the store.", summary.Total,
                   Plural(summary.Total), summary.Total == 1 ? "is" : "are");
  } else {
    text += converted;
  }
  return QString::fromStdString(text);
}

// What the status line says after Prepare: how many commits, how many of
// them are new to the store, and the files Git does not track that every
// revision records.
QString PreparedText(const TConversionPlan& plan) {
  if (plan.CommitCount() == 0) {
    const std::string tags = plan.TagsText();
    return QString::fromStdString("No commits to convert." + (tags.empty() ? "" : " " + tags));
  }
  std::string text = Format("%d commit%s, %d new", plan.CommitCount(), Plural(plan.CommitCount()),
                            plan.ToConvert());
  if (const std::string tags = plan.TagsText(); !tags.empty()) text += ". " + tags;
  if (const std::string untracked = plan.UntrackedText(); !untracked.empty())
    text += (text.back() == '.' ? " " : ". ") + untracked;
  return QString::fromStdString(text);
}

// Keeps an Alt+letter that no enabled button took (the accelerator of a
// disabled one) from being typed into the path box.
class TAltLetterFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      // Alt with a letter or digit, as accelerators are; not AltGr, Ctrl+Alt
      // or Alt with other keys, which some layouts need to type a character.
      const auto* key = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers modifiers = key->modifiers();
      const bool accelerator = (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) ||
                               (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9);
      if ((modifiers & Qt::AltModifier) != 0 &&
          (modifiers & (Qt::ControlModifier | Qt::GroupSwitchModifier)) == 0 && accelerator)
        return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

TForm1::TForm1(const QString& folder, QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Form1"));
  CreateControls();
  setMinimumSize(MinimumClientSize());
  resize(FirstClientSize());
  SetTabOrder();
  ConnectEvents();
  FormCreate(folder);
}

void TForm1::CreateControls() {
  Gauge1 = new TGauge(this);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  QFont list_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  list_font.setPixelSize(kListFontPixels);
  ListBox1->setFont(list_font);
  ListBox1->setItemDelegate(new TCommitLineDelegate(ListBox1));
  ListBox1->setUniformItemSizes(true);
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);

  Status1 = new QLabel(this);
  Status1->setObjectName(QStringLiteral("Status1"));
  Status1->setTextFormat(Qt::PlainText);

  btnSelectFolder = MakeButton(this, "btnSelectFolder", "&Select Folder");
  btnPrepare = MakeButton(this, "btnPrepare", "&Prepare");
  btnConvert = MakeButton(this, "btnConvert", kConvertCaption);
  btnConvert->setEnabled(false);
  Edit1->installEventFilter(new TAltLetterFilter(Edit1));

  Edit1->setToolTip(QStringLiteral("The working folder of a Git repository"));
  btnSelectFolder->setToolTip(QStringLiteral("Pick the working folder of a Git repository"));
  btnPrepare->setToolTip(
      QStringLiteral("Check the folder, make Git ignore the store folder .Quarv and list the "
                     "commits, oldest first"));
  btnConvert->setToolTip(QStringLiteral(
      "Record each commit the store does not hold yet as the next revision of the store"));
  PlaceControls();
}

void TForm1::SetTabOrder() {
  setTabOrder(Edit1, ListBox1);
  setTabOrder(ListBox1, btnSelectFolder);
  setTabOrder(btnSelectFolder, btnPrepare);
  setTabOrder(btnPrepare, btnConvert);
}

void TForm1::ConnectEvents() {
  connect(btnSelectFolder, &QPushButton::clicked, this, &TForm1::btnSelectFolderClick);
  connect(btnPrepare, &QPushButton::clicked, this, &TForm1::btnPrepareClick);
  connect(btnConvert, &QPushButton::clicked, this, &TForm1::btnConvertClick);
  // click() does nothing while Prepare is disabled.
  connect(Edit1, &QLineEdit::returnPressed, btnPrepare, &QPushButton::click);
  connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
}

void TForm1::FormCreate(const QString& folder) {
  setWindowTitle(QStringLiteral("Pellmor"));
  setWindowIcon(QIcon(QStringLiteral(":/pellmor.svg")));
  Edit1->setText(StartFolder(folder));
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

void TForm1::PlaceControls() {
  const int right = width() - kRightMargin;
  // The buttons side by side from the left, then the gauge up to the right edge.
  int left = kLeft;
  for (QPushButton* button : {btnSelectFolder, btnPrepare, btnConvert}) {
    button->setGeometry(left, kTopRow, ButtonWidth(button), kButtonHeight);
    left += button->width() + kButtonGap;
  }
  Gauge1->setGeometry(left, kTopRow, std::max(right - left, 0), kButtonHeight);
  Edit1->setGeometry(kLeft, kPathBoxTop, std::max(right - kLeft, 0), kPathBoxHeight);
  Status1->setGeometry(kLeft, kStatusTop, std::max(right - kLeft, 0), kStatusHeight);
  ListBox1->setGeometry(kLeft, kListTop, std::max(right - kLeft, 0),
                        std::max(height() - kBottomMargin - kListTop, 0));
}

QSize TForm1::MinimumClientSize() const {
  const int gauge_left = btnConvert->geometry().right() + 1 + kButtonGap;
  const int list_height = 2 * ListBox1->frameWidth() + kMinListLines * kListItemHeight +
                          style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ListBox1);
  return {gauge_left + kMinGaugeWidth + kRightMargin, kListTop + list_height + kBottomMargin};
}

QSize TForm1::FirstClientSize() const {
  const QSize available = screen()->availableGeometry().size() - kFrameAllowance;
  return QSize(kClientWidth, kClientHeight).boundedTo(available).expandedTo(minimumSize());
}

void TForm1::Edit1Change() {
  if (prepared_folder_.empty() || GetRepositoryFolder() == prepared_folder_) return;
  prepared_folder_.clear();
  SetCommandsEnabled(true, true, false);
}

void TForm1::SetCommandsEnabled(bool selectFolder, bool prepare, bool convert) {
  btnSelectFolder->setEnabled(selectFolder);
  btnPrepare->setEnabled(prepare);
  btnConvert->setEnabled(convert);
}

std::string TForm1::GetRepositoryFolder() const {
  return RepositoryFolder(Edit1->text().toStdString());
}

void TForm1::btnSelectFolderClick() {
  TFileOpenDialog dialog(this);
  dialog.FileNameLabel = QStringLiteral("GIT Project Folder");
  dialog.DefaultFolder = Edit1->text().trimmed();
  dialog.Options = fdoPickFolders;
  if (dialog.Execute()) Edit1->setText(dialog.FileName);
}

void TForm1::btnPrepareClick() {
  SetCommandsEnabled(false, false, false);
  prepared_folder_.clear();
  // Afresh: nothing of an earlier run or Prepare stays on show.
  setWindowTitle(QStringLiteral("Pellmor"));
  Gauge1->SetProgress(0);
  Status1->clear();
  const std::string folder = GetRepositoryFolder();
  try {
    if (!HasGitFolder(folder)) {
      ListBox1->clear();
      QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                      QString::fromLatin1(kGitRepositoryNotFound), QMessageBox::Ok, this);
      box.setInformativeText(QString::fromStdString(NoRepositoryReason(folder)));
      box.exec();
      SetCommandsEnabled(true, true, false);
      return;
    }
    PrepareStoreFolder(folder);
    ListCommits(folder);
  } catch (const std::exception& e) {
    // Another Prepare must stay possible; Convert needs a complete listing.
    ListBox1->clear();
    SetCommandsEnabled(true, true, false);
    ShowErrorBox(this, QString::fromStdString(e.what()));
    return;
  }
  RememberPreparedFolder(QString::fromStdString(folder));
  // The path box may have been changed while the commits were listed.
  if (GetRepositoryFolder() != folder) {
    SetCommandsEnabled(true, true, false);
    return;
  }
  prepared_folder_ = folder;
  SetCommandsEnabled(false, false, true);
}

void TForm1::btnConvertClick() {
  if (running_) {
    RequestStop();
    return;
  }
  if (prepared_folder_.empty()) return;
  const std::string folder = std::exchange(prepared_folder_, std::string());
  SetCommandsEnabled(false, false, true);
  btnConvert->setText(QString::fromLatin1(kStopCaption));
  running_ = true;
  run_.Stop = false;
  QString error;
  try {
    Gauge1->SetProgress(0);
    ListBox1->clearSelection();
    Status1->setText(QStringLiteral("Reading the history..."));
    TWindowProgress progress(this, Gauge1, ListBox1, Status1);
    const TConversionSummary summary = RunConversionInBackground(this, folder, progress, run_);
    if (summary.Stopped)
      setWindowTitle(QStringLiteral("Pellmor - Stopped"));
    else if (!summary.Cancelled)
      setWindowTitle(QStringLiteral("Pellmor - Done"));
    Status1->setText(RunEndText(summary, progress.Seconds()));
  } catch (const std::exception& e) {
    error = QString::fromStdString(e.what());
    Status1->setText(QStringLiteral("The run failed: ") + error.section(QLatin1Char('\n'), 0, 0));
  }
  running_ = false;
  btnConvert->setText(QString::fromLatin1(kConvertCaption));
  SetCommandsEnabled(true, true, false);
  if (!error.isEmpty()) ShowErrorBox(this, error);
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    close();
  }
}

void TForm1::RequestStop() {
  if (!running_ || run_.Stop) return;
  run_.Stop = true;
  btnConvert->setText(QString::fromLatin1(kStoppingCaption));
  btnConvert->setEnabled(false);
}

bool TForm1::AskToStop() {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Pellmor"),
                  QStringLiteral("A conversion is running. Stop it after the commit under way?\n\n"
                                 "The commits converted so far stay in the store, the working "
                                 "folder goes back to HEAD, and the next Convert goes on from "
                                 "there."),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  // The run waits at the next commit boundary while the user decides.
  run_.Hold = true;
  const bool stop = box.exec() == QMessageBox::Yes;
  run_.Hold = false;
  if (stop) RequestStop();
  return stop;
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && running_) {
    if (!run_.Stop) AskToStop();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!running_) {
    QWidget::closeEvent(event);
    return;
  }
  event->ignore();
  if (run_.Stop) {
    // Asked already (or stopped with the button): close once it has stopped.
    closeAfterRun_ = true;
    return;
  }
  if (AskToStop()) closeAfterRun_ = true;
}

void TForm1::StopAndClose() {
  if (!running_) {
    close();
    return;
  }
  RequestStop();
  closeAfterRun_ = true;
}

void TForm1::ListCommits(const std::string& folder) {
  // The checked folder, not the text as typed: blanks around it would send
  // libgit2 to a folder that does not exist.
  ListBox1->clear();
  const TConversionPlan plan(folder);
  ShowPlan(ListBox1, plan, true);
  // The first commit still to convert in sight, and how many there are.
  for (int i = 0; i < plan.CommitCount(); ++i) {
    if (plan.Commits[static_cast<size_t>(i)].Converted()) continue;
    ListBox1->scrollToItem(ListBox1->item(i), QAbstractItemView::PositionAtTop);
    break;
  }
  Status1->setText(PreparedText(plan));
  Status1->setToolTip(Status1->text());
}

}  // namespace pellmor
