#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (kill, systemctl stop, the end of the
// session) into a Qt signal on the GUI thread. The handler only writes one
// byte into a pipe; the notifier reads it in the event loop. One instance at
// a time; the previous handlers come back when it goes.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isWatching() const { return m_watching; }

signals:
    void signal_terminationRequested(int signalNumber);

private slots:
    void slot_readPipe();

private:
    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    bool m_watching = false;
};
