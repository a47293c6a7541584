/*
 * Reports once a second how far the monitored programmes have got: on air with time left and
 * percentage, upcoming with the time until the start, or ended. The list is guarded by a mutex,
 * and slot_timeout() works on a copy so that no lock is held while signals go out. QPointer
 * entries turn null when a programme is deleted.
 */
#include "orvanetv/program_progress_monitor.h"

#include "orvanetv/log.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"

#include <mutex>
#include <QTimer>

#include <algorithm>

ProgramProgressMonitor::ProgramProgressMonitor()
    : progressTimer(new QTimer)
{
    progressTimer->setInterval(1000);
    connect(progressTimer, &QTimer::timeout, this, &ProgramProgressMonitor::slot_timeout);
}

ProgramProgressMonitor::~ProgramProgressMonitor() { delete progressTimer; }

void ProgramProgressMonitor::monitorProgram(OvProgram *program)
{
    if (!program) {
        ORVANE_ERROR("monitorProgram() - invalid program");
        return;
    }
    std::lock_guard<std::mutex> hold(monitorMutex);
    progressTimer->stop();
    // Adds to the list: earlier programmes are still reported until stopMonitoring(). Restarting
    // the timer puts the next report a full second away.
    programs << QPointer<OvProgram>(program);
    progressTimer->start();
}

void ProgramProgressMonitor::stopMonitoring()
{
    std::lock_guard<std::mutex> hold(monitorMutex);
    progressTimer->stop();
    programs.clear();
    // Tells a slot_timeout() round already under way that its copy of the list is out of date.
    ++generation;
}

bool ProgramProgressMonitor::isMonitoring()
{
    std::lock_guard<std::mutex> hold(monitorMutex);
    return !programs.isEmpty();
}

void ProgramProgressMonitor::slot_timeout()
{
    QList<QPointer<OvProgram>> current;
    int started = 0;
    {
        std::lock_guard<std::mutex> hold(monitorMutex);
        programs.erase(std::remove_if(programs.begin(), programs.end(),
                                      [](const QPointer<OvProgram> &p) { return p.isNull(); }),
                       programs.end());
        current = programs;
        started = generation;
    }
    const QDateTime now = ModelClock::now();
    // Emitted unlocked: a receiver may stop or change the monitoring.
    for (const QPointer<OvProgram> &program : current) {
        if (!program)
            continue;
        {
            std::lock_guard<std::mutex> hold(monitorMutex);
            // A receiver called stopMonitoring() during this round, so the remaining programmes
            // are skipped.
            if (generation != started)
                return;
        }
        const QDateTime start = program->getStartDateTime();
        const QDateTime end = program->getEndDateTime();
        if (start.isValid() && end.isValid() && start <= now && now < end) {
            // For 20:00 to 21:00 at 20:45, 900 of 3600 seconds remain, so left is 25 and 75
            // percent is reported.
            const double total = static_cast<double>(start.secsTo(end));
            const qint64 remaining = now.secsTo(end);
            const double left = std::clamp(remaining / total * 100.0, 0.0, 100.0);
            emit signal_programProgress(program, PROGRAM_ON_AIR, static_cast<int>(remaining),
                                        static_cast<int>(100.0 - left));
        } else if (start.isValid() && end.isValid() && now < start) {
            // The percentage of -1 marks a programme that is not running.
            emit signal_programProgress(program, PROGRAM_UPCOMING,
                                        static_cast<int>(start.toSecsSinceEpoch() - now.toSecsSinceEpoch()), -1);
        } else {
            emit signal_programProgress(program, PROGRAM_ENDED, 0, -1);
        }
    }
}
