#pragma once
// Waits that fail a GoogleTest case. Qt's QTRY_* macros report to QTest
// and merely return from the case, so a check that never came true passed.

#include <QtTest/QTest>
#include <gtest/gtest.h>

// Runs Qt's events until `condition` holds; `ms` only guards against a hang.
// Fails and leaves the case when it never held.
#define ASSERT_SOON(condition, ms) \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return static_cast<bool>(condition); }, ms)) << #condition

// The same for a value that should come to equal `expected`; a failure
// shows the value it had.
#define ASSERT_SOON_EQ(actual, expected, ms)                                 \
    do {                                                                     \
        if (QTest::qWaitFor([&]() { return (actual) == (expected); }, ms)) { \
        }                                                                    \
        ASSERT_EQ(actual, expected);                                         \
    } while (0)
