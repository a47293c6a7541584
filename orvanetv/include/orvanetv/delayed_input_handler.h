#pragma once

#include <QObject>
#include <QString>

class QTimer;

// Time a viewer has between the digits of a number, unless the theme says.
constexpr int kNumberInputTimeoutMs = 2000;

// Collects the digits of a typed number (channel, teletext page) and reports
// it when the delay runs out or the maximum number of digits is reached.
class DelayedInputHandler : public QObject
{
    Q_OBJECT

public:
    DelayedInputHandler(int delayMs, int maxDigits, QObject *parent = nullptr);
    ~DelayedInputHandler() override;

    void addDigit(unsigned int digit);
    // Ends a number in progress at once (Enter); false when none is.
    bool finishNow();
    bool isCollecting() const { return !m_text.isEmpty(); }
    int delayMs() const { return m_delayMs; }

signals:
    void signal_inputtedText(QString text);
    void signal_inputEnded_Number(uint number);
    void signal_inputEnded_Index(uint index);

private slots:
    void slot_endInput();

private:
    void report();

    int m_delayMs;
    int m_maxDigits;
    QTimer *m_timer;
    QString m_text;
};
