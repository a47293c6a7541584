/*
 * Turns termination signals into a Qt signal through a pipe: the handler writes the signal number,
 * the notifier wakes the event loop, and slot_readPipe emits it there, where ordinary code may
 * run. The pipe's write end is shared file-wide, so one instance watches at a time.
 */
#include "orvanetv/termination_signals.h"

#include "orvanetv/log.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof(kWatchedSignals) / sizeof(kWatchedSignals[0]);

// -1 means that nobody is watching.
std::atomic<int> writeEnd{-1};
struct sigaction previousActions[kSignalCount];

// Async-signal-safe: one write, errno kept.
void onSignal(int signalNumber)
{
    const int saved = errno;
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (writeEnd.load() >= 0 || ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ORVANE_ERROR("termination signals are not watched");
        return;
    }
    // Set before the handlers go in, so the first signal already finds the pipe.
    writeEnd.store(m_pipe[1]);
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::slot_readPipe);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(kWatchedSignals[i], &action, &previousActions[i]);
    }
    m_watching = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_watching)
        return;
    // The earlier handlers return before the pipe closes, so no later signal writes to a closed
    // descriptor.
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kWatchedSignals[i], &previousActions[i], nullptr);
    writeEnd.store(-1);
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void TerminationSignals::slot_readPipe()
{
    unsigned char byte = 0;
    // The pipe does not block, so the read fails once it is empty and ends the loop.
    while (::read(m_pipe[0], &byte, 1) == 1)
        emit signal_terminationRequested(byte);
}
