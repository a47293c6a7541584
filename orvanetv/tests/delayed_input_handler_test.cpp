/*
 * Checks how single digits are gathered into one number, and the three ways in which the input
 * ends: a delay after the last digit, reaching the largest number of digits, and an explicit
 * finishNow(). A test creates a handler, attaches spies to its signals, adds digits and looks at
 * what was reported, running the event loop where the end arrives through it. Delays of 200 ms are
 * used where the timer has to end the input, and an hour where it must not.
 */
#include "orvanetv/delayed_input_handler.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Has to be created before the first digit, since a spy records only what is emitted after it is
// connected.
struct Spies
{
    explicit Spies(DelayedInputHandler *h)
        : text(h, &DelayedInputHandler::signal_inputtedText),
          number(h, &DelayedInputHandler::signal_inputEnded_Number),
          index(h, &DelayedInputHandler::signal_inputEnded_Index)
    {
    }
    QStringList texts() const
    {
        QStringList list;
        for (const auto &args : text)
            list << args.at(0).toString();
        return list;
    }
    QSignalSpy text, number, index;
};

// Waits (event-driven) for the end of input; generous bound for loaded machines.
bool waitForEnd(Spies &spies)
{
    // wait() reacts only to a further signal, so one that was already recorded has to be checked
    // first.
    return !spies.number.isEmpty() || spies.number.wait(10000);
}

} // namespace

TEST(DelayedInputHandler, NumberAfterTheDelay)
{
    DelayedInputHandler handler(200, 3);
    Spies spies(&handler);
    handler.addDigit(1);
    handler.addDigit(2);
    ASSERT_TRUE(waitForEnd(spies));
    EXPECT_EQ(spies.texts(), (QStringList{"1", "12"}));
    ASSERT_EQ(spies.number.count(), 1);
    EXPECT_EQ(spies.number.at(0).at(0).toUInt(), 12u);
    EXPECT_EQ(spies.index.at(0).at(0).toUInt(), 11u);
    // Nothing more follows.
    QSignalSpy more(&handler, &DelayedInputHandler::signal_inputEnded_Number);
    // 400 ms is twice the delay, so a timer that kept running would show up.
    EXPECT_FALSE(more.wait(400));
}

TEST(DelayedInputHandler, Reports)
{
    // The index is the number less one, but 0 stays at index 0 and does not wrap round. Eleven
    // nines exceed 4294967295 and are reported as number 0 and index 0, while the text keeps the
    // digits.
    const struct {
        const char *name;
        int maxDigits;
        std::vector<unsigned> digits;
        QString lastText;
        uint number;
        uint index;
    } cases[] = {
        {"single zero", 3, {0}, "0", 0, 0},
        {"leading zeros", 3, {0, 0, 7}, "007", 7, 6},
        {"too large for 32 bits", 11, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, "99999999999", 0, 0},
        {"largest 32-bit value", 10, {4, 2, 9, 4, 9, 6, 7, 2, 9, 5}, "4294967295", 4294967295u, 4294967294u},
    };
    for (const auto &c : cases) {
        DelayedInputHandler handler(200, c.maxDigits);
        Spies spies(&handler);
        for (unsigned d : c.digits)
            handler.addDigit(d);
        ASSERT_TRUE(waitForEnd(spies)) << c.name;
        EXPECT_EQ(spies.texts().last(), c.lastText) << c.name;
        ASSERT_EQ(spies.number.count(), 1) << c.name;
        EXPECT_EQ(spies.number.at(0).at(0).toUInt(), c.number) << c.name;
        EXPECT_EQ(spies.index.at(0).at(0).toUInt(), c.index) << c.name;
    }
}

TEST(DelayedInputHandler, FullNumberEndsWithoutTheDelay)
{
    // A delay no test waits for: only the maximum can end this input.
    DelayedInputHandler handler(3600 * 1000, 3);
    Spies spies(&handler);
    handler.addDigit(1);
    handler.addDigit(2);
    handler.addDigit(3);
    ASSERT_TRUE(waitForEnd(spies));
    EXPECT_EQ(spies.number.at(0).at(0).toUInt(), 123u);
    // The next input starts from an empty text.
    handler.addDigit(4);
    EXPECT_EQ(spies.texts().last(), QStringLiteral("4"));
}

TEST(DelayedInputHandler, DigitBetweenTimeoutAndQueuedEndExtendsTheNumber)
{
    DelayedInputHandler handler(200, 3);
    Spies spies(&handler);
    handler.addDigit(1);
    // The timer runs out: its timeout is queued to the end of input...
    auto *timer = handler.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    // Stopped so that it cannot fire by itself; the direct call then emits timeout at a known
    // moment, leaving the end of input in the event queue.
    timer->stop();
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    // ...and a digit comes before the queued call runs.
    handler.addDigit(5);
    // Runs the queued end, which must notice the new digit and report nothing. The delay then ends
    // the input as 15.
    QCoreApplication::processEvents();
    EXPECT_TRUE(spies.number.isEmpty());
    ASSERT_TRUE(waitForEnd(spies));
    ASSERT_EQ(spies.number.count(), 1);
    EXPECT_EQ(spies.number.at(0).at(0).toUInt(), 15u);
}

TEST(DelayedInputHandler, FinishNowEndsAShorterNumberOnce)
{
    DelayedInputHandler handler(3600 * 1000, 3);
    Spies spies(&handler);
    EXPECT_FALSE(handler.finishNow()) << "nothing typed";
    EXPECT_TRUE(spies.number.isEmpty());

    handler.addDigit(4);
    handler.addDigit(2);
    EXPECT_TRUE(handler.isCollecting());
    EXPECT_TRUE(handler.finishNow());
    // No event loop has run since finishNow(), so the signal comes from within the call.
    ASSERT_EQ(spies.number.count(), 1);
    EXPECT_EQ(spies.number.at(0).at(0).toUInt(), 42u);
    EXPECT_FALSE(handler.isCollecting());

    // A timeout already queued when the number was ended reports nothing.
    handler.addDigit(7);
    auto *timer = handler.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    timer->stop();
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    EXPECT_TRUE(handler.finishNow());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(spies.number.count(), 2);
    EXPECT_EQ(spies.number.at(1).at(0).toUInt(), 7u);
    EXPECT_EQ(spies.texts(), (QStringList{"4", "42", "7"}));
}
