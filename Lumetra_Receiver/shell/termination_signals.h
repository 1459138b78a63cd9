// SIGTERM and SIGINT as a Qt signal on the GUI thread, so that a quit from
// the session manager or a terminal takes the same deferred path as closing
// the window. The handler only writes one byte to a pipe.
#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace quorvex {

class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  // One per process: it installs the process's handlers.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  void terminationRequested();

 private:
  void drain();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvex
