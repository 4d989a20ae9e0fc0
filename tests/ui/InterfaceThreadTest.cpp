// The window's long work runs off the interface thread: a vault move, the
// recovery of an interrupted job at login, a large add and a conversion of
// the vault are driven through the window's own code while the file layer
// records any bulk file work done on the thread of the application object.

#include "WindowVault.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "core/FileIO.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "ui/AdvancedViewController.h"
#include "ui/Alerts.h"
#include "ui/CustomWindowController.h"
#include "ui/ItemListView.h"
#include "ui/MainViewController.h"
#include "ui/Panels.h"
#include "ui/PreferencesWindow.h"
#include "ui/ProgressPanel.h"
#include "vault/ItemJobs.h"
#include "vault/JobJournal.h"
#include "vault/VaultConversion.h"
#include "app/VaultPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Arms the check for its life; what it recorded is read with take().
struct InterfaceThreadCheck
{
    InterfaceThreadCheck() { FileIO::armInterfaceThreadCheck(true); }
    ~InterfaceThreadCheck() { FileIO::armInterfaceThreadCheck(false); }
    static QStringList take() { return FileIO::takeInterfaceThreadWork(); }
};

struct OpenVault
{
    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<CustomWindowController> controller;

    OpenVault()
    {
        Alerts::queueAnswers({});
        Alerts::queueTexts({});
        Alerts::takeShownMessages();
        Panels::queueAnswers({});
        WindowVault::setUp(env, app);
        open();
    }

    void open()
    {
        controller = std::make_unique<CustomWindowController>(app, app.startUp());
        controller->window()->show();
        WindowVault::logIn(*controller);
        ASSERT_TRUE(controller->mainView());
        waitIdle();
    }

    void waitIdle() const
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->jobs()->isBusy(); }, 60000));
    }

    QString makeFile(const QString& name, const QByteArray& data) const
    {
        const QString path = env.home() + QLatin1Char('/') + name;
        TestFiles::write(path, data);
        return path;
    }

    // Hides paths through the window's add and waits for the hides.
    QList<FileModelPtr> hide(const QStringList& paths)
    {
        controller->mainView()->itemList()->addPaths(paths);
        waitIdle();
        QList<FileModelPtr> items;
        for (const GroupModelPtr& group : controller->lists()->groupDirList) {
            for (const FileModelPtr& item : group->fileModels) {
                if (paths.contains(item->path))
                    items.append(item);
            }
        }
        return items;
    }

    QString root() { return app.settings().stringValue(SettingsKeys::RootDir); }
};

FileModelPtr itemAt(const GroupLists& lists, const QString& path)
{
    for (const GroupModelPtr& group : lists.groupDirList) {
        for (const FileModelPtr& item : group->fileModels) {
            if (item->path == path)
                return item;
        }
    }
    return nullptr;
}

bool onOtherDevice(const QString& a, const QString& b)
{
    struct stat one, two;
    return ::stat(QFile::encodeName(a).constData(), &one) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &two) == 0 && one.st_dev != two.st_dev;
}

} // namespace

// A folder of many files and a picture are added by a drop: the walk that
// checks them, their sizes and the picture's thumbnail are all taken on the
// worker, and the window comes back with the rows.
TEST(InterfaceThread, ALargeAddWalksMeasuresAndMakesThumbnailsOnTheWorker)
{
    OpenVault vault;
    const QString folder = vault.env.home() + QStringLiteral("/Many");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/deeper")));
    qint64 bytes = 0;
    for (int i = 0; i < 1500; ++i) {
        const QByteArray data = TestFiles::noise(100 + i % 50, quint32(i));
        TestFiles::write(
            folder + (i % 3 ? QStringLiteral("/f%1.bin") : QStringLiteral("/deeper/f%1.bin")).arg(i), data);
        bytes += data.size();
    }
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString picturePath = vault.env.home() + QStringLiteral("/picture.png");
    ASSERT_TRUE(picture.save(picturePath));

    InterfaceThreadCheck check;
    const QList<FileModelPtr> items = vault.hide({folder, picturePath});
    EXPECT_EQ(InterfaceThreadCheck::take(), QStringList());

    ASSERT_EQ(items.size(), 2);
    const FileModelPtr many = itemAt(*vault.controller->lists(), folder);
    ASSERT_TRUE(many);
    EXPECT_TRUE(many->isHidden);
    EXPECT_EQ(many->fileSize.load(), bytes) << "measured on the worker";
    EXPECT_FALSE(QFileInfo::exists(folder));
    const FileModelPtr shown = itemAt(*vault.controller->lists(), picturePath);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isHidden);
    EXPECT_FALSE(VaultPaths::thumbnailPath(picturePath, kSystemOwner).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(VaultPaths::thumbnailPath(picturePath, kSystemOwner)));
    EXPECT_EQ(vault.controller->mainView()->itemList()->items().size(), 2) << "the rows came back";
}

// A sealed vault (the default for a new one): its lists are read and opened
// with its key by the login's worker once the password is right, and the
// window shows what they hold, the next time as well.
TEST(InterfaceThread, ASealedVaultOpensAtLoginWithItsItems)
{
    TestEnvironment env;
    AppDelegate app;
    WindowVault::setUp(env, app);
    const QString root = app.settings().stringValue(SettingsKeys::RootDir);
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(VaultKeys::create(root, WindowVault::kPassword).ok());
    const QString file = env.home() + QStringLiteral("/letter.txt");
    TestFiles::write(file, "dear diary");
    {
        CustomWindowController controller(app, app.startUp());
        controller.window()->show();
        WindowVault::logIn(controller);
        ASSERT_TRUE(controller.mainView());
        controller.mainView()->itemList()->addPaths({file});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.jobs()->isBusy(); }, 60000));
        ASSERT_FALSE(QFileInfo::exists(file));
        controller.lockVaultAction();
    }
    EXPECT_FALSE(TestFiles::read(root + QStringLiteral("/GroupDirlist.plist")).contains("letter"))
        << "the list is sealed on disk";

    CustomWindowController again(app, app.startUp());
    again.window()->show();
    WindowVault::logIn(again);
    ASSERT_TRUE(again.mainView());
    const FileModelPtr item = itemAt(*again.lists(), file);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isHidden);
    EXPECT_EQ(again.mainView()->itemList()->items().size(), 1);
    ASSERT_TRUE(again.jobs()->unhideItem(item).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.jobs()->isBusy(); }, 60000));
    EXPECT_EQ(TestFiles::read(file), QByteArray("dear diary"));
}

// The vault is moved from the Advanced pane: the copy (or rename), its
// comparison and the old folder's removal run on the worker, the settings
// switch on the interface thread, and the pane shows the new place.
TEST(InterfaceThread, AVaultMoveRunsOnTheWorkerAndIsShownInThePane)
{
    OpenVault vault;
    const QByteArray content = TestFiles::noise(3 * 1024 * 1024);
    const QString file = vault.makeFile(QStringLiteral("big.bin"), content);
    ASSERT_EQ(vault.hide({file}).size(), 1);
    const QString oldRoot = vault.root();
    // Another file system when there is one, so that the vault is copied.
    const QString shm = QStringLiteral("/dev/shm");
    const bool across = QFileInfo(shm).isWritable() && onOtherDevice(shm, vault.env.root());
    QTemporaryDir elsewhere(across ? shm + QStringLiteral("/ombrel-move-XXXXXX")
                                   : vault.env.root() + QStringLiteral("/m-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    const QString target = elsewhere.path() + QStringLiteral("/Moved.omb");

    PreferencesWindow preferences(vault.app, vault.controller->vaultActions(),
                                            vault.controller->window());
    preferences.show();
    preferences.setContentIdentifier(QStringLiteral("Advanced"));
    Panels::queueAnswers({{target}});
    InterfaceThreadCheck check;
    QTest::mouseClick(
        preferences.currentPane()->findChild<QPushButton*>(QStringLiteral("changeVaultPathBtn")),
        Qt::LeftButton);
    // The window answers while the move runs: the click has returned already.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault.root() == target; }, 60000));
    vault.waitIdle();
    QTest::qWait(10);
    EXPECT_EQ(InterfaceThreadCheck::take(), QStringList());
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(oldRoot));
    EXPECT_EQ(preferences.currentPane()->findChild<QLineEdit*>(QStringLiteral("vaultPathLabel"))->text(),
              target);

    // The hidden item comes back whole from the new place.
    const FileModelPtr item = itemAt(*vault.controller->lists(), file);
    ASSERT_TRUE(item);
    ASSERT_TRUE(vault.controller->jobs()->unhideItem(item).ok());
    vault.waitIdle();
    EXPECT_EQ(TestFiles::read(file), content);
}

// A job that a crash interrupted is put right at the next login on the
// worker, its item shown as in progress until then, in both directions.
TEST(InterfaceThread, ALoginWithAnInterruptedJobRecoversOnTheWorker)
{
    const struct
    {
        const char* what;
        JobJournal::Operation operation;
        JobJournal::Phase phase;
        bool hiddenAfter;
    } cases[] = {
        {"a hide cut short before its original went", JobJournal::Operation::Hide,
         JobJournal::Phase::RemoveSource, true},
        {"an unhide cut short while writing back", JobJournal::Operation::Unhide, JobJournal::Phase::Restore,
         false},
    };
    for (const auto& c : cases) {
        OpenVault vault;
        const QByteArray content = TestFiles::noise(2 * 1024 * 1024, 11);
        const QString file = vault.makeFile(QStringLiteral("doc.bin"), content);
        ASSERT_EQ(vault.hide({file}).size(), 1) << c.what;
        FileModelPtr item = itemAt(*vault.controller->lists(), file);
        ASSERT_TRUE(item && item->isHidden) << c.what;
        const QString placement = vault.controller->jobs()->engine().placementRoot(*item);
        // What the crash left: for the hide, the original still in its place
        // beside a whole store; for the unhide, nothing written back yet.
        if (c.operation == JobJournal::Operation::Hide)
            TestFiles::write(file, content);
        ASSERT_TRUE(JobJournal::write(placement, *item, c.operation, c.phase).ok()) << c.what;
        vault.controller.reset();

        InterfaceThreadCheck check;
        vault.open();
        EXPECT_EQ(InterfaceThreadCheck::take(), QStringList()) << c.what;
        item = itemAt(*vault.controller->lists(), file);
        ASSERT_TRUE(item) << c.what;
        EXPECT_EQ(item->isHidden, c.hiddenAfter) << c.what;
        EXPECT_EQ(QFileInfo::exists(file), !c.hiddenAfter) << c.what;
        if (!c.hiddenAfter) {
            EXPECT_EQ(TestFiles::read(file), content) << c.what;
        }
        QList<Error> problems;
        EXPECT_TRUE(JobJournal::entries(placement, &problems).isEmpty()) << c.what;
        EXPECT_TRUE(problems.isEmpty()) << c.what;
        EXPECT_EQ(Alerts::takeShownMessages(), QStringList()) << c.what;
    }
}

// The Advanced pane's button converts the vault to the other format on the
// worker once the master password confirms it; every hidden item comes back
// byte for byte afterwards, from stores in the new format.
TEST(InterfaceThread, TheConvertButtonConvertsTheVaultOnTheWorker)
{
    OpenVault vault;
    const QByteArray one = TestFiles::noise(700 * 1024, 3);
    const QByteArray two = TestFiles::noise(1234, 4);
    const QString file = vault.makeFile(QStringLiteral("one.bin"), one);
    const QString folder = vault.env.home() + QStringLiteral("/Folder");
    TestFiles::write(folder + QStringLiteral("/inner/two.txt"), two);
    ASSERT_EQ(vault.hide({file, folder}).size(), 2);
    const VaultConversion::Format before = VaultConversion::currentFormat(vault.root());
    const VaultConversion::Format after = before == VaultConversion::Format::Sealed
                                              ? VaultConversion::Format::Compatible
                                              : VaultConversion::Format::Sealed;
    const QString storeBefore = itemAt(*vault.controller->lists(), file)->encryptedPath;

    PreferencesWindow preferences(vault.app, vault.controller->vaultActions(),
                                            vault.controller->window());
    preferences.show();
    preferences.setContentIdentifier(QStringLiteral("Advanced"));
    auto* button = preferences.currentPane()->findChild<QPushButton*>(QStringLiteral("convertVaultBtn"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());

    // A wrong password converts nothing.
    Alerts::queueTexts({QStringLiteral("not the password")});
    Alerts::queueAnswers({Alerts::Answer::First});
    QTest::mouseClick(button, Qt::LeftButton);
    // The question says what the conversion does before it asks the password.
    const QString question =
        localizedStringForKey(after == VaultConversion::Format::Sealed
                                  ? QStringLiteral("convertVault.toSealed.explain")
                                  : QStringLiteral("convertVault.toCompatible.explain")) +
        QStringLiteral("\n\n") + localizedStringForKey(QStringLiteral("convertVault.password"));
    EXPECT_EQ(Alerts::takeShownMessages(),
              (QStringList{question, localizedStringForKey(QStringLiteral("convertVault.wrongPassword"))}));
    EXPECT_FALSE(vault.controller->jobs()->isBusy());
    EXPECT_EQ(VaultConversion::currentFormat(vault.root()), before);

    Alerts::queueTexts({WindowVault::kPassword});
    Alerts::queueAnswers({Alerts::Answer::First});
    InterfaceThreadCheck check;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(vault.controller->jobs()->isBusy()) << "the click returns while the conversion runs";
    EXPECT_FALSE(vault.controller->mainView()->itemList()->isEnabled())
        << "the lists are out of reach meanwhile";
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{question});
    vault.waitIdle();
    const QString done = localizedStringForKey(after == VaultConversion::Format::Sealed
                                                   ? QStringLiteral("convertVault.done.sealed")
                                                   : QStringLiteral("convertVault.done.compatible"));
    QStringList told;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(told += Alerts::takeShownMessages()).isEmpty(); }, 10000));
    EXPECT_EQ(told, QStringList{done});
    EXPECT_EQ(InterfaceThreadCheck::take(), QStringList());
    EXPECT_EQ(VaultConversion::currentFormat(vault.root()), after);
    EXPECT_FALSE(VaultConversion::pendingConversion(vault.root()));
    EXPECT_TRUE(vault.controller->mainView()->itemList()->isEnabled());
    // The in-memory lists took the new store names, as the lists on disk did.
    const FileModelPtr fileItem = itemAt(*vault.controller->lists(), file);
    ASSERT_TRUE(fileItem);
    EXPECT_NE(fileItem->encryptedPath, storeBefore);
    EXPECT_FALSE(QFileInfo::exists(vault.root() + QLatin1Char('/') + storeBefore));
    EXPECT_EQ(button->text(), localizedStringForKey(after == VaultConversion::Format::Sealed
                                                        ? QStringLiteral("convertVault.toCompatible.button")
                                                        : QStringLiteral("convertVault.toSealed.button")));

    for (const QString& path : {file, folder}) {
        const FileModelPtr item = itemAt(*vault.controller->lists(), path);
        ASSERT_TRUE(item);
        ASSERT_TRUE(vault.controller->jobs()->unhideItem(item).ok());
    }
    vault.waitIdle();
    EXPECT_EQ(TestFiles::read(file), one);
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/inner/two.txt")), two);
}

namespace {

// Every file below root with its content: what a cancelled conversion must leave as it found.
QMap<QString, QByteArray> filesUnder(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), TestFiles::read(path));
    }
    return files;
}

} // namespace

// The progress panel's cancel button stops a conversion before its switch:
// what it wrote goes, and the vault is left as it was, file for file.
TEST(InterfaceThread, ACancelledConversionLeavesTheVaultAsItWas)
{
    OpenVault vault;
    QStringList paths;
    for (int i = 0; i < 8; ++i)
        paths.append(
            vault.makeFile(QStringLiteral("f%1.bin").arg(i), TestFiles::noise(20000 + i, quint32(i))));
    ASSERT_EQ(vault.hide(paths).size(), paths.size());
    const QMap<QString, QByteArray> before = filesUnder(vault.root());
    const VaultConversion::Format format = VaultConversion::currentFormat(vault.root());

    PreferencesWindow preferences(vault.app, vault.controller->vaultActions(),
                                            vault.controller->window());
    preferences.show();
    preferences.setContentIdentifier(QStringLiteral("Advanced"));
    Alerts::queueTexts({WindowVault::kPassword});
    QTest::mouseClick(preferences.currentPane()->findChild<QPushButton*>(QStringLiteral("convertVaultBtn")),
                      Qt::LeftButton);
    ProgressPanel* panel = vault.controller->mainView()->progressView();
    EXPECT_EQ(vault.controller->jobs()->currentTask(),
              localizedStringForKey(QStringLiteral("convertVault.progress")));
    QTest::mouseClick(panel->encryptCancelBtn(), Qt::LeftButton);
    EXPECT_EQ(Alerts::takeShownMessages().size(), 1) << "the question";
    vault.waitIdle();
    QTest::qWait(10);

    EXPECT_EQ(Alerts::takeShownMessages(), QStringList()) << "a cancel is not an error";
    EXPECT_EQ(VaultConversion::currentFormat(vault.root()), format);
    EXPECT_FALSE(VaultConversion::pendingConversion(vault.root()));
    const QMap<QString, QByteArray> after = filesUnder(vault.root());
    EXPECT_EQ(after.keys(), before.keys());
    EXPECT_TRUE(after == before);
    EXPECT_TRUE(vault.controller->mainView()->itemList()->isEnabled());
}
