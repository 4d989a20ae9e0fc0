#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "support/TestEnvironment.h"
#include "ui/Alerts.h"
#include "ui/Controls.h"
#include "ui/CustomWindowController.h"
#include "ui/GroupCell.h"
#include "ui/ItemListView.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/Sidebar.h"
#include "vault/ItemJobs.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QStringList headerNames(MainViewController* main)
{
    QStringList names;
    for (GroupCellViewController* row : main->sidebar()->rows())
        if (row->isHeader())
            names.append(row->nameText());
    return names;
}

} // namespace

// A drive's first item asks where its vault goes; the sidebar then follows
// the drive as it is pulled out and plugged in again.
TEST(PortableWindow, TheVaultDialogsMakeAVaultAndTheSidebarFollowsTheDrive)
{
    TestEnvironment env;
    AppDelegate app;
    setUpVault(env, app);
    const QString password = QStringLiteral("Portable 55");
    ASSERT_TRUE(Credential::storePassword(app.settings(), password, QString()).ok());
    ASSERT_TRUE(app.updateSettings().ok());
    CustomWindowController controller(app, app.startUp());
    controller.window()->show();
    QTest::keyClicks(controller.loginView()->passwordTextField(), password);
    QTest::keyClick(controller.loginView()->passwordTextField(), Qt::Key_Return);
    MainViewController* main = controller.mainView();
    ASSERT_TRUE(main);
    ASSERT_EQ(headerNames(main).size(), 2);

    const QString stick = env.addVolume(QStringLiteral("STICK"));
    TestFiles::write(stick + QStringLiteral("/docs/passport.txt"), "passport number");

    // The first question cancelled: nothing is listed, nothing moves.
    Alerts::takeShownMessages();
    Alerts::queueChoices({2});
    main->itemList()->addPaths({stick + QStringLiteral("/docs/passport.txt")});
    QTRY_VERIFY(!controller.jobs()->isBusy());
    EXPECT_EQ(Alerts::takeShownMessages().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(stick + QStringLiteral("/docs/passport.txt")));
    EXPECT_TRUE(main->itemList()->items().isEmpty());

    // Create, named "Travel": the vault is made on the drive and the file goes into it.
    Alerts::queueChoices({0});
    Alerts::queueTexts({QStringLiteral("Travel")});
    main->itemList()->addPaths({stick + QStringLiteral("/docs/passport.txt")});
    QTRY_VERIFY(!controller.jobs()->isBusy() && !QFileInfo::exists(stick + QStringLiteral("/docs/passport.txt")));
    EXPECT_TRUE(QFileInfo(stick + QStringLiteral("/Travel.omb/GroupMoveUPlist.plist")).isFile());
    const QString header = localizedStringForKey(QStringLiteral("VAULTName.string")).replace(QLatin1String("%@"),
                                                                                            QStringLiteral("STICK"));
    QTRY_VERIFY(headerNames(main).contains(header));

    // Pulled out: the vault leaves the sidebar. Plugged in again: it is back,
    // without a question (made here, under the master password).
    const QString away = env.root() + QStringLiteral("/unplugged");
    ASSERT_TRUE(QDir().rename(stick, away));
    QTRY_VERIFY_WITH_TIMEOUT(!headerNames(main).contains(header), 5000);
    ASSERT_TRUE(QDir().rename(away, stick));
    QTRY_VERIFY_WITH_TIMEOUT(headerNames(main).contains(header), 5000);
    EXPECT_TRUE(Alerts::takeShownMessages().size() <= 2) << "no password was asked for";
}
