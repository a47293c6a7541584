#pragma once

#include <QDateTime>

#include <functional>
#include <string>

// The time the GUI models compare programmes with. Tests replace it.
namespace ModelClock {

using NowFunction = std::function<QDateTime()>;

// The current local date-time.
QDateTime now();
// An empty function restores the system clock.
void setNowFunction(NowFunction function);
// Milliseconds from now until a time of day shown in format changes: to
// the next whole second for a format with seconds, else to the next whole
// minute, and a little past it, so that a timer firing then finds it made.
int msecsToNextTextChange(const QString &format, const QDateTime &now = ModelClock::now());

} // namespace ModelClock

// A catalogue time text ("%Y-%m-%dT%H:%M:%S", UTC unless it names an
// offset) as a local date-time; invalid for an empty or unreadable text.
QDateTime catalogueTimeToLocal(const std::string &text);
