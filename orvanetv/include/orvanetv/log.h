#pragma once

// Log helpers shared by every GUI source file. Debug lines print through
// qDebug only when ORVANE_DEBUG=1; error and warning lines go through qCritical / qWarning with the
// time since start, the source file and the line.

int orvaneLogMs();
bool debugEnabled();

void debugLog(int ms, const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void errorLog(int ms, const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void warningLog(int ms, const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

#define ORVANE_DEBUG(...) debugLog(orvaneLogMs(), __FILE__, __LINE__, __VA_ARGS__)
#define ORVANE_ERROR(...) errorLog(orvaneLogMs(), __FILE__, __LINE__, __VA_ARGS__)
#define ORVANE_WARNING(...) warningLog(orvaneLogMs(), __FILE__, __LINE__, __VA_ARGS__)
