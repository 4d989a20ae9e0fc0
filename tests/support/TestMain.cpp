#include <QCoreApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

// Runs the tests inside a Qt application object; the application's routine log
// lines (debug) stay quiet unless OMBREL_TEST_LOGS is set (warnings always show).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("OMBREL_TEST_LOGS"))
        QLoggingCategory::setFilterRules(QStringLiteral("ombrel.debug=true"));
    return RUN_ALL_TESTS();
}
