// gtest main for the GUI tests: owns the QApplication, runs offscreen.
#include <QApplication>

#include <gtest/gtest.h>

// Sanitizer settings of every GUI test, also when run by hand. The
// suppressions name system libraries (Qt's platform plug-ins, fontconfig).
// Stacks are taken by frame pointers: Qt has none, but the suppressed
// allocations are made in those libraries themselves, and unwinding every
// allocation by its tables made the GUI tests two to three times slower.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options()
{
    return "suppressions=" ORVANE_TEST_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names; no display, no Qt.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
