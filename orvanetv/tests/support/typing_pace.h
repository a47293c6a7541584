#pragma once

#include "orvanetv/delayed_input_handler.h"

#include <QCoreApplication>
#include <QTimer>

namespace orvane_test {

// Lets time pass for a digit collector without waiting for it: the
// collector's timer fires when the time since the last digit reaches its
// interval, as it would for a viewer typing at that pace.
class TypingClock
{
public:
    explicit TypingClock(DelayedInputHandler *handler)
        : m_timer(handler ? handler->findChild<QTimer *>() : nullptr)
    {
    }

    bool isValid() const { return m_timer != nullptr; }
    void digitTyped() { m_sinceDigit = 0; }
    void elapse(int ms)
    {
        m_sinceDigit += ms;
        if (m_timer && m_timer->isActive() && m_timer->interval() <= m_sinceDigit) {
            m_timer->stop();
            QMetaObject::invokeMethod(m_timer, "timeout", Qt::DirectConnection);
        }
        settle();
    }
    // Runs the queued ends of input and the screens' queued slots.
    static void settle()
    {
        for (int round = 0; round < 4; ++round)
            QCoreApplication::processEvents();
    }

private:
    QTimer *m_timer;
    int m_sinceDigit = 0;
};

} // namespace orvane_test
