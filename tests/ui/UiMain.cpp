#include <QApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

// Widget tests run in a real application object on the offscreen platform.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("OMBREL_TEST_LOGS"))
        QLoggingCategory::setFilterRules(QStringLiteral("ombrel.info=false"));
    return RUN_ALL_TESTS();
}
