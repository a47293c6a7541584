/*
 * Keeps a list of programmes and a timer, and reports through a signal that pairs a programme with
 * its state and two numbers.
 */
#pragma once

#include "orvanetv/model_meta_types.h"

#include <QList>
#include <mutex>
#include <QObject>
#include <QPointer>

class OvProgram;
class QTimer;

// Reports once a second how far the monitored programmes have got.
class ProgramProgressMonitor : public QObject
{
    Q_OBJECT

public:
    enum ProgramProgress { PROGRAM_ENDED = 0, PROGRAM_ON_AIR = 1, PROGRAM_UPCOMING = 2 };
    Q_ENUM(ProgramProgress)

    ProgramProgressMonitor();
    ~ProgramProgressMonitor() override;

    void monitorProgram(OvProgram *program);
    void stopMonitoring();
    bool isMonitoring();

public slots:
    void slot_timeout();

signals:
    // The enum carries its class name because string-based Qt connections compare parameter types
    // as text.
    void signal_programProgress(OvProgram *program, ProgramProgressMonitor::ProgramProgress progress, int first,
                                int second);

private:
    // A QPointer turns null when its programme is deleted, so check entries before use.
    QList<QPointer<OvProgram>> programs;
    QTimer *progressTimer;
    std::mutex monitorMutex;
    int generation = 0;
};
