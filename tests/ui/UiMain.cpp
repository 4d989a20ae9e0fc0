#include "ui/Alerts.h"
#include "ui/FormatPanels.h"
#include "ui/Panels.h"

#include <QApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace {

// Every test starts with the dialog seams empty: no answer queued by an
// earlier test, no record of what an earlier test showed.
class FreshSeams : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        Alerts::queueAnswers({});
        Alerts::queueChoices({});
        Alerts::queueTexts({});
        Alerts::takeShownMessages();
        Alerts::takeShownInformativeTexts();
        Panels::queueAnswers({});
        Panels::takeShownPanels();
        FormatPanels::queueFontAnswers({});
        FormatPanels::queueColorAnswers({});
        FormatPanels::takeShownPanels();
    }
};

} // namespace

// Widget tests run in a real application object on the offscreen platform.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("OMBREL_TEST_LOGS"))
        QLoggingCategory::setFilterRules(QStringLiteral("ombrel.debug=true"));
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSeams);
    return RUN_ALL_TESTS();
}
