#include "orvanetv/model_clock.h"

#include <mutex>

namespace {

std::mutex &clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

ModelClock::NowFunction &nowFunction()
{
    static ModelClock::NowFunction function;
    return function;
}

} // namespace

QDateTime ModelClock::now()
{
    NowFunction function;
    {
        std::lock_guard<std::mutex> hold(clockMutex());
        function = nowFunction();
    }
    return function ? function().toLocalTime() : QDateTime::currentDateTime();
}

void ModelClock::setNowFunction(NowFunction function)
{
    std::lock_guard<std::mutex> hold(clockMutex());
    nowFunction() = std::move(function);
}

QDateTime catalogueTimeToLocal(const std::string &text)
{
    if (text.empty())
        return QDateTime();
    QDateTime parsed = QDateTime::fromString(QString::fromLatin1(text.c_str()), Qt::ISODate);
    if (!parsed.isValid())
        return QDateTime();
    // Texts without an offset are UTC.
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed.setTimeSpec(Qt::UTC);
    return parsed.toLocalTime();
}
