#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into the quitRequested signal on the main thread. The signal handler
// only writes a byte to a socket pair; everything else runs from the event loop. One watcher per process.
class TQuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit TQuitSignals(QObject* parent = nullptr);
    ~TQuitSignals() override;

signals:
    void quitRequested(int signalNumber);

private:
    void Drain();

    QSocketNotifier* notifier_ = nullptr;
};
