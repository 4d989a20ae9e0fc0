// The first window comes up without loading any image plugin: each is a
// library (and its own libraries) to load, and an image read without saying
// its format asks every plugin whether it knows it, which loads them all.

#include "WindowVault.h"
#include "app/Resources.h"
#include "ui/AppStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace {

bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

TEST(AppStyle, TheLoginWindowComesUpWithoutLoadingAnImagePlugin)
{
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats");
    if (QDir(plugins).entryList(QDir::Files).isEmpty())
        GTEST_SKIP() << "no image plugin is installed in " << plugins.toStdString();
    if (imagePluginLoaded())
        GTEST_SKIP() << "an earlier test in this process loaded the image plugins";

    const QString before = QApplication::style()->name(); // the old style goes with setStyle
    AppStyle::install();
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->baseStyle()->name(), before) << "over the style the application chose";
    {
        TestEnvironment env;
        AppDelegate app;
        WindowVault::setUp(env, app);
        CustomWindowController controller(app, app.startUp());
        controller.window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        ASSERT_TRUE(controller.loginView());
        const QIcon arrow = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        EXPECT_FALSE(arrow.pixmap(16).isNull());
        EXPECT_FALSE(Resources::readImage(QStringLiteral(":/icons/ombrel.png")).isNull());
        EXPECT_FALSE(imagePluginLoaded());
    }
    // What the check looks for does show: an icon made from a file name loads them.
    EXPECT_FALSE(QIcon(QStringLiteral(":/icons/ombrel.png")).pixmap(16).isNull());
    EXPECT_TRUE(imagePluginLoaded());
    QApplication::setStyle(QStyleFactory::create(before));
}
