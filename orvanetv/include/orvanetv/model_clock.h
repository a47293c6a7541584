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

} // namespace ModelClock

// A catalogue time text ("%Y-%m-%dT%H:%M:%S", UTC unless it names an
// offset) as a local date-time; invalid for an empty or unreadable text.
QDateTime catalogueTimeToLocal(const std::string &text);
