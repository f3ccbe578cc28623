// TQuitSignals: the signals that end the window program from outside, made
// into a Qt signal. A hang-up (SIGHUP: the terminal the program was started
// from closed), SIGTERM and Ctrl-C in that terminal (SIGINT) would end the
// process at once, in a conversion run with the working folder at an old
// commit. Caught, the first of them is Received on the object's thread as
// soon as its event loop comes round (a run lets it in between commits), so
// that the window can stop the run after the commit under way and close.
// The rules for a second signal are TStopSignalHandler's.
#pragma once

#include <QObject>
#include <memory>

#include "foundation/StopSignalHandler.h"

class QSocketNotifier;

namespace pellmor {

class TQuitSignals : public QObject {
  Q_OBJECT

 public:
  // Catches the signals until destroyed, when the earlier handlers come
  // back. One object at a time; needs the application object.
  explicit TQuitSignals(QObject* parent = nullptr);
  ~TQuitSignals() override;
  TQuitSignals(const TQuitSignals&) = delete;
  TQuitSignals& operator=(const TQuitSignals&) = delete;

  // The first signal caught, or 0.
  static int First();

 signals:
  // The first signal caught (a second one ends the process, or is a
  // hang-up, which counts for nothing).
  void Received(int signal);

 private:
  void ReadSignals();

  QSocketNotifier* notifier_ = nullptr;
  std::unique_ptr<TStopSignalHandler> handler_;  // after the pipe it writes to
};

}  // namespace pellmor
