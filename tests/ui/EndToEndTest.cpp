/*
 * Runs a vault through its whole life in a shown window. The first-run wizard creates the vault, a
 * drop hides a folder and two files, and a lock and a fresh login bring the lists back. The item
 * menu's first entry then restores everything. A snapshot of every file under the desk folder,
 * keyed by relative path with its bytes, is taken before and compared after, so any lost, renamed
 * or altered file fails the final equality. Hiding, restoring and the login check finish
 * asynchronously, so the test waits until the jobs object is idle and the snapshot has the
 * expected size.
 */
#include "app/AppDelegate.h"
#include "support/PasswordCheck.h"
#include "app/Localization.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "ui/AppMenus.h"
#include "ui/Alerts.h"
#include "ui/Controls.h"
#include "ui/CustomWindowController.h"
#include "ui/ItemListModel.h"
#include "ui/GuideViewController.h"
#include "ui/ItemListView.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/Panels.h"
#include "ui/ImageButton.h"
#include "vault/ItemJobs.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QListView>
#include <QFileInfo>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Every file under a folder, by path relative to it, with its bytes.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    // A QMap keeps its keys sorted, so two snapshots compare equal whenever they hold the same
    // paths and bytes, in whatever order the iterator walked.
    QMap<QString, QByteArray> files;
    // Only files are listed, hidden ones included; an empty folder leaves no entry, which is why
    // the empty folder is checked on its own at the end.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), TestFiles::read(path));
    }
    return files;
}

} // namespace

// The whole life of a vault through the windows: set up, drop files in, lock,
// log in again, put everything back, byte for byte.
TEST(EndToEnd, FromTheWizardToEveryByteRestored)
{
    TestEnvironment env;
    const QString password = QStringLiteral("Long walk home 3");

    // What the user will hide: a folder tree and two loose files.
    const QString desk = env.home() + QStringLiteral("/Desk");
    TestFiles::write(desk + QStringLiteral("/Project/readme.txt"), "Read me first.\n");
    TestFiles::write(desk + QStringLiteral("/Project/src/main.cpp"), TestFiles::noise(70000, 1));
    TestFiles::write(desk + QStringLiteral("/Project/assets/empty.bin"), QByteArray());
    TestFiles::write(desk + QStringLiteral("/Project/assets/big.dat"), TestFiles::noise(512001, 2));
    QDir().mkpath(desk + QStringLiteral("/Project/empty folder"));
    TestFiles::write(desk + QStringLiteral("/Letter to Ana.txt"), QByteArray("Dear Ana,\n").repeated(3000));
    TestFiles::write(desk + QStringLiteral("/photo.jpg"), TestFiles::noise(300000, 3));
    const QMap<QString, QByteArray> original = snapshot(desk);
    // Six files: the empty folder adds nothing to the snapshot, while the zero-byte empty.bin
    // counts.
    ASSERT_EQ(original.size(), 6);

    AppDelegate app;
    CustomWindowController controller(app, app.startUp());
    controller.window()->show();

    // First run: the wizard's password page and the save panel.
    GuideViewController* guide = controller.guideView();
    ASSERT_TRUE(guide);
    // Four presses of the enter button pass the pages before the password page.
    for (int page = 0; page < 4; ++page)
        guide->enterBtn()->click();
    QTest::keyClicks(guide->passwordTextField(), password);
    QTest::keyClicks(guide->sourePasswordTextField(), password);
    QTest::keyClicks(guide->passwordHitTextField(), QStringLiteral("the way back"));
    // Queued before the click, so the save panel that the click opens takes this path as its
    // answer.
    Panels::queueAnswers({{env.home() + QStringLiteral("/Videos/Vault")}});
    guide->enterBtn()->click();
    QTRY_VERIFY(controller.mainView());
    MainViewController* main = controller.mainView();
    ItemJobs* jobs = controller.jobs();

    // The folder and the files dropped on the list.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(desk + QStringLiteral("/Project")),
                  QUrl::fromLocalFile(desk + QStringLiteral("/Letter to Ana.txt")),
                  QUrl::fromLocalFile(desk + QStringLiteral("/photo.jpg"))});
    ItemListView* list = main->itemList();
    QDragEnterEvent enter(QPoint(120, 120), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(120, 120), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A new event starts out accepted, so it is cleared here; only an acceptance by the list can
    // make the check after sending pass.
    drop.setAccepted(false);
    QApplication::sendEvent(list, &drop);
    ASSERT_TRUE(drop.isAccepted());

    // Hiding removes the originals, so an empty snapshot together with an idle job queue means
    // every dropped item is stored; the wait is up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!jobs->isBusy() && snapshot(desk).isEmpty(), 30000);
    // Three rows, one for each dropped URL: the Project folder is listed as a single item.
    ASSERT_EQ(list->model()->rowCount(), 3);
    for (const FileModelPtr& item : list->items())
        EXPECT_TRUE(item->isHidden) << item->name.toStdString();
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());

    // Lock, and log in again.
    controller.menus()->action(AppMenus::Command::Lock)->trigger();
    ASSERT_TRUE(controller.loginView());
    QTest::keyClicks(controller.loginView()->passwordTextField(), password);
    QTest::keyClick(controller.loginView()->passwordTextField(), Qt::Key_Return);
    waitForPasswordCheck(controller.loginView());
    ASSERT_TRUE(controller.mainView());
    // Taken again after the login rather than reusing the pointers from before the lock.
    main = controller.mainView();
    list = main->itemList();
    ASSERT_EQ(list->model()->rowCount(), 3) << "the lists came back with the vault";

    // Everything back: the action menu's first entry on a hidden item.
    QTRY_VERIFY(list->isVisible());
    // Clicking the icon selects the first row, which the item menu is then built for.
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {},
                      list->partCenter(list->items().at(0), ItemRowDelegate::Part::Icon));
    QMenu* menu = list->fileItemMenu();
    ASSERT_TRUE(menu);
    // Separators are skipped so that index 0 is the first real entry.
    QList<QAction*> entries;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            entries.append(action);
    // file_Item0 is the entry offered while the selected item is hidden, and it restores every
    // item in the list.
    ASSERT_EQ(entries.at(0)->text(), localizedStringForKey(QStringLiteral("file_Item0")));
    entries.at(0)->trigger();
    // The menu belongs to the caller once fileItemMenu has returned it.
    delete menu;
    QTRY_VERIFY_WITH_TIMEOUT(!jobs->isBusy() && snapshot(desk).size() == original.size(), 30000);

    EXPECT_EQ(snapshot(desk), original);
    EXPECT_TRUE(QFileInfo(desk + QStringLiteral("/Project/empty folder")).isDir());
    // Group 1 holds every item, so none of them may still be marked hidden.
    for (const FileModelPtr& item : controller.lists()->groupDirList.at(1)->fileModels)
        EXPECT_FALSE(item->isHidden);
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());
}
