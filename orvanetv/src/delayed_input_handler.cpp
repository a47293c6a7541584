#include "orvanetv/delayed_input_handler.h"

#include <QTimer>

DelayedInputHandler::DelayedInputHandler(int delayMs, int maxDigits, QObject *parent)
    : QObject(parent), m_delayMs(delayMs), m_maxDigits(maxDigits), m_timer(new QTimer(this))
{
    m_text.reserve(qMax(0, maxDigits) + 2);
    // Queued, so that a digit arriving after the timeout but before the end
    // runs restarts the timer and extends the number.
    connect(m_timer, &QTimer::timeout, this, &DelayedInputHandler::slot_endInput, Qt::QueuedConnection);
}

DelayedInputHandler::~DelayedInputHandler()
{
    disconnect(m_timer, nullptr, this, nullptr);
    delete m_timer;
}

void DelayedInputHandler::addDigit(unsigned int digit)
{
    m_text.append(QString::number(digit, 10));
    emit signal_inputtedText(m_text);
    m_timer->stop();
    m_timer->setSingleShot(true);
    m_timer->start(m_text.size() < m_maxDigits ? m_delayMs : 0);
}

bool DelayedInputHandler::finishNow()
{
    if (!isCollecting())
        return false;
    report();
    return true;
}

void DelayedInputHandler::slot_endInput()
{
    // Also reached after finishNow() when the timeout was already queued.
    if (m_timer->isActive() || !isCollecting())
        return;
    report();
}

void DelayedInputHandler::report()
{
    m_timer->stop();
    bool ok = false;
    uint number = m_text.toUInt(&ok, 10);
    if (!ok)
        number = 0;
    emit signal_inputEnded_Number(number);
    emit signal_inputEnded_Index(number == 0 ? 0 : number - 1);
    m_text.truncate(0); // keeps the reserved capacity
}
