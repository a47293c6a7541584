/*
 * Supplies the current local time from a replaceable, mutex-guarded source, works out how long a
 * clock text stays current, and turns catalogue texts into local times.
 */
#include "orvanetv/model_clock.h"

#include <QRegularExpression>

#include <mutex>

namespace {

constexpr int kTextChangeSlackMs = 20;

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
    // Copied under the lock and called after it is released, so a source that itself calls
    // setNowFunction() cannot deadlock. An empty function means the system clock.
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

// With "hh:mm" at 12:34:56.700, 56700 ms of the minute have passed, giving 60000 - 56700 + 20 =
// 3320. With "hh:mm:ss" the result is 1000 - 700 + 20 = 320. The slack makes a timer land just
// after the change, not just before it.
int ModelClock::msecsToNextTextChange(const QString &format, const QDateTime &now)
{
    // Quoted text is shown as written; only the fields count.
    static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
    const bool seconds = QString(format).remove(quoted).contains(QLatin1Char('s'));
    const QTime time = now.time();
    const int period = seconds ? 1000 : 60 * 1000;
    const int into = (seconds ? 0 : time.second() * 1000) + time.msec();
    return period - into + kTextChangeSlackMs;
}

QDateTime catalogueTimeToLocal(const std::string &text)
{
    if (text.empty())
        return QDateTime();
    QString iso = QString::fromLatin1(text.c_str());
    // Texts without an offset are UTC. Read as local time first, an hour
    // that a spring-forward day skips would not exist.
    const int timeAt = iso.indexOf(QLatin1Char('T'));
    // Only the part after the T is searched for an offset, because the date has hyphens of its
    // own.
    const QString timePart = timeAt < 0 ? QString() : iso.mid(timeAt + 1);
    if (timeAt >= 0 && !timePart.endsWith(QLatin1Char('Z')) && !timePart.contains(QLatin1Char('+')) &&
        !timePart.contains(QLatin1Char('-')))
        iso += QLatin1Char('Z');
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODate);
    if (!parsed.isValid())
        return QDateTime();
    return parsed.toLocalTime();
}
