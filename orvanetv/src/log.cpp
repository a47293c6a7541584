/*
 * Formats log lines with the milliseconds since program start, the source position and the
 * caller's printf-style text, and hands them to Qt's message handler. Debug lines appear only when
 * the environment variable ORVANE_DEBUG is "1"; warnings and errors are not filtered. Messages
 * share a fixed line size of 1024 bytes and are cut beyond that.
 */
#include "orvanetv/log.h"

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <cstdarg>
#include <cstdio>

namespace {

const int kLineBytes = 1024;

// A function-local static, so the clock runs on first use, even if another file's static
// initialiser logs before this file's own.
QElapsedTimer &startClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

// Starts the clock during static initialisation so "ms" counts from program start.
const bool clockStarted = (startClock(), true);

void formatInto(char (&buffer)[kLineBytes], const char *format, va_list args)
{
    // vsnprintf always terminates and cuts what does not fit.
    std::vsnprintf(buffer, sizeof buffer, format, args);
}

} // namespace

int orvaneLogMs()
{
    (void)clockStarted;
    return static_cast<int>(startClock().elapsed());
}

bool debugEnabled()
{
    // Read once and kept; changing the variable later has no effect on the running program.
    static const bool enabled = qEnvironmentVariable("ORVANE_DEBUG") == QLatin1String("1");
    return enabled;
}

void debugLog(int ms, const char *file, int line, const char *format, ...)
{
    // Tested before formatting, so a disabled debug line costs little.
    if (!debugEnabled())
        return;
    char buffer[kLineBytes];
    va_list args;
    va_start(args, format);
    formatInto(buffer, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in it is not read as a format again.
    qDebug("%i ms - DEBUG - %s : %i - %s", ms, file, line, buffer);
}

void errorLog(int ms, const char *file, int line, const char *format, ...)
{
    char buffer[kLineBytes];
    va_list args;
    va_start(args, format);
    formatInto(buffer, format, args);
    va_end(args);
    qCritical("%i ms - ERROR - %s : %i - %s", ms, file, line, buffer);
}

void warningLog(int ms, const char *file, int line, const char *format, ...)
{
    char buffer[kLineBytes];
    va_list args;
    va_start(args, format);
    formatInto(buffer, format, args);
    va_end(args);
    qWarning("%i ms - WARNING - %s : %i - %s", ms, file, line, buffer);
}
