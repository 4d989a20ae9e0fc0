#pragma once

// Qt's test macros report to Qt's own test runner, which a GoogleTest program
// does not run: a failing QVERIFY would just return and the test would pass.
// Every widget test includes this (the build forces it), so the Qt macros
// report to GoogleTest instead, and the waiting forms poll the event loop.

#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace QtGTest {

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace QtGTest

#undef QVERIFY
#undef QCOMPARE
#undef QTRY_VERIFY
#undef QTRY_COMPARE
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_COMPARE_WITH_TIMEOUT

#define QVERIFY(expr) ASSERT_TRUE(expr) << #expr
#define QCOMPARE(actual, expected) ASSERT_EQ(actual, expected)
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                                        \
    ASSERT_TRUE(QtGTest::waitFor([&] { return bool(expr); }, timeout)) << "still false: " #expr
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                                           \
    do {                                                                                                               \
        QtGTest::waitFor([&] { return (actual) == (expected); }, timeout);                                             \
        ASSERT_EQ(actual, expected);                                                                                   \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
