// How well the window answers while the vault works: drives the real window
// (offscreen) through a hide of one large file, a hide of a folder of many
// small files, a move of the vault and a login that finds an interrupted job,
// while a 5 ms timer ticks on the interface thread. Prints, for each, how
// long it took and the longest gap between two ticks (the target is no gap
// over 50 ms), beside references measured in the same run: the longest gap
// of the idle window, and what the same file work costs when done in one
// piece on the calling thread (what the window would have frozen for had
// the work stayed on its thread). Last, a login to a vault whose list holds
// ITEMS items: how long from the password to the window showing them all,
// and the resident memory then (targets: 1 s, 150 MB). Prints, never asserts:
//     build/bench/window_bench [MiB] [FILES] [ITEMS]
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "core/Removable.h"
#include "engine/HidingEngine.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "ui/AdvancedViewController.h"
#include "ui/Controls.h"
#include "ui/CustomWindowController.h"
#include "ui/ItemListModel.h"
#include "ui/ItemListView.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/Panels.h"
#include "ui/PreferencesWindow.h"
#include "vault/ItemJobs.h"
#include "vault/JobJournal.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("Correct horse 7");

// The longest pause between ticks of a 5 ms timer while work runs.
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        // From the start, not from the first tick: work that holds the thread
        // before the first tick counts as a gap too.
        m_longest = 0;
        m_last = 0;
        m_clock.start();
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
};

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void logIn(CustomWindowController& controller)
{
    controller.loginView()->passwordTextField()->setText(kPassword);
    controller.loginView()->enterAction();
}

void writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray block(1 << 20, '\0');
    quint32 x = 12345;
    for (qint64 done = 0; done < size; done += block.size()) {
        for (char& c : block) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        file.write(block.constData(), std::min<qint64>(block.size(), size - done));
    }
}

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

qint64 residentKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void print(const char* what, double seconds, double gapMs, double referenceMs)
{
    std::printf("%-34s %8.2f s   longest gap %7.1f ms (%.2f x the 50 ms target)   reference %8.1f ms\n", what,
                seconds, gapMs, gapMs / 50.0, referenceMs);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int files = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;
    const int items = argc > 3 ? QByteArray(argv[3]).toInt() : 10000;

    TestEnvironment env;
    AppDelegate app;
    setUpVault(env, app);
    (void)Credential::storePassword(app.settings(), kPassword, QStringLiteral("horse"));
    (void)app.updateSettings();
    auto controller = std::make_unique<CustomWindowController>(app, app.startUp());
    controller->window()->show();
    logIn(*controller);
    waitUntil([&] { return controller->mainView() && !controller->jobs()->isBusy(); });
    GapMeter meter;
    QElapsedTimer clock;

    meter.start();
    QTest::qWait(1000);
    std::printf("%-34s %8.2f s   longest gap %7.1f ms\n", "idle window (reference)", 1.0, meter.stopMs());

    // One large file.
    const QString big = env.home() + QStringLiteral("/big.bin");
    writeFile(big, mib << 20);
    {
        FileModel probe;
        probe.path = big;
        clock.start();
        (void)HidingEngine::fileSizeAtFilemodel(probe);
        (void)Removable::check(big);
        const double walk = double(clock.nsecsElapsed()) / 1e6;
        meter.start();
        clock.start();
        controller->mainView()->itemList()->addPaths({big});
        waitUntil([&] { return !controller->jobs()->isBusy(); });
        const double gap = meter.stopMs();
        print(qPrintable(QStringLiteral("hide of %1 MiB").arg(mib)), double(clock.nsecsElapsed()) / 1e9, gap,
              walk);
    }
    // It comes back, so that the vault that moves below holds the small files only.
    if (FileModelPtr item = itemAt(*controller->lists(), big)) {
        (void)controller->jobs()->unhideItem(item);
        waitUntil([&] { return !controller->jobs()->isBusy(); });
        QFile::remove(big);
    }

    // Many small files in one folder; the reference is the walk the add
    // used to make on the interface thread before a byte was copied.
    const QString folder = env.home() + QStringLiteral("/Many");
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i)
        writeFile(folder + QStringLiteral("/f%1.bin").arg(i), 512 + i % 1024);
    {
        FileModel probe;
        probe.path = folder;
        clock.start();
        (void)HidingEngine::fileSizeAtFilemodel(probe);
        (void)Removable::check(folder);
        const double walk = double(clock.nsecsElapsed()) / 1e6;
        meter.start();
        clock.start();
        controller->mainView()->itemList()->addPaths({folder});
        waitUntil([&] { return !controller->jobs()->isBusy(); });
        const double gap = meter.stopMs();
        print(qPrintable(QStringLiteral("hide of %1 files").arg(files)), double(clock.nsecsElapsed()) / 1e9,
              gap, walk);
    }

    // The vault moves to another file system when there is one (a copy,
    // compared byte for byte); the reference is the whole move's time, for
    // which the window used to wait under a busy cursor.
    {
        const QString shm = QStringLiteral("/dev/shm");
        QTemporaryDir elsewhere(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/ombrel-bench-XXXXXX")
                                                            : env.root() + QStringLiteral("/m-XXXXXX"));
        const QString target = elsewhere.path() + QStringLiteral("/Moved.omb");
        auto preferences = std::make_unique<PreferencesWindow>(app, controller->vaultActions(),
                                                                         controller->window());
        preferences->show();
        preferences->setContentIdentifier(QStringLiteral("Advanced"));
        Panels::queueAnswers({{target}});
        meter.start();
        clock.start();
        QTest::mouseClick(
            preferences->currentPane()->findChild<QPushButton*>(QStringLiteral("changeVaultPathBtn")),
            Qt::LeftButton);
        waitUntil([&] { return app.settings().stringValue(SettingsKeys::RootDir) == target; });
        waitUntil([&] { return !controller->jobs()->isBusy(); });
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        print("vault move", seconds, meter.stopMs(), seconds * 1000);
        // The window owns it as a child: it goes first.
        preferences.reset();

        // A crash left the folder's unhide half done: the next login finishes it.
        FileModelPtr item = itemAt(*controller->lists(), folder);
        if (item) {
            (void)JobJournal::write(controller->jobs()->engine().placementRoot(*item), *item,
                                    JobJournal::Operation::Unhide, JobJournal::Phase::Restore);
        }
        controller.reset();
        QCoreApplication::processEvents();
        controller = std::make_unique<CustomWindowController>(app, app.startUp());
        controller->window()->show();
        meter.start();
        clock.start();
        logIn(*controller);
        waitUntil([&] { return controller->mainView() && !controller->jobs()->isBusy(); });
        const double login = double(clock.nsecsElapsed()) / 1e9;
        print("login with an interrupted unhide", login, meter.stopMs(), login * 1000);

        // A list of many items, two in three of them hidden, written as the
        // vault keeps it (in the moved vault, which goes with this block);
        // then a login that shows them.
        GroupLists& lists = *controller->lists();
        GroupModelPtr group = lists.groupDirList.value(1);
        for (int i = 0; group && i < items; ++i) {
            auto item = std::make_shared<FileModel>();
            item->name = QStringLiteral("item %1.bin").arg(i);
            item->path = env.home() + QStringLiteral("/items/") + item->name;
            item->addDate = 1'700'000'000 + i;
            item->fileSize = 1000 + i;
            item->isHidden = i % 3 != 0;
            item->groupName = kSystemOwner;
            item->groupIndex = 1;
            item->encryptedPath = group->path + QStringLiteral("/%1").arg(i);
            item->fileIndex = group->fileModels.size();
            group->fileModels.append(item);
        }
        auto saved = lists.saveListOf(kSystemOwner);
        if (!saved.ok())
            std::printf("the list could not be saved: %s\n", qPrintable(saved.error()));
        controller.reset();
        QCoreApplication::processEvents();
        controller = std::make_unique<CustomWindowController>(app, app.startUp());
        controller->window()->show();
        QCoreApplication::processEvents();
        meter.start();
        clock.start();
        logIn(*controller);
        waitUntil([&] { return controller->mainView() && !controller->jobs()->isBusy(); });
        controller->window()->repaint();
        const int shown = controller->mainView()->itemList()->model()->rowCount();
        const double loginToMany = double(clock.nsecsElapsed()) / 1e9;
        const double gap = meter.stopMs();
        print(qPrintable(QStringLiteral("login to %1 items (%2 shown)").arg(items).arg(shown)), loginToMany, gap,
              loginToMany * 1000);
        std::printf("%-34s %8lld MiB resident, %lld MiB at most\n", "memory after it", residentKiB("VmRSS:") / 1024,
                    residentKiB("VmHWM:") / 1024);

        // One small file hidden and brought back in that vault: each writes
        // the list of all its items again.
        const QString one = env.home() + QStringLiteral("/one more.bin");
        writeFile(one, 4096);
        meter.start();
        clock.start();
        controller->mainView()->itemList()->addPaths({one});
        waitUntil([&] { return !controller->jobs()->isBusy(); });
        if (FileModelPtr item = itemAt(*controller->lists(), one)) {
            (void)controller->jobs()->unhideItem(item);
            waitUntil([&] { return !controller->jobs()->isBusy(); });
        }
        const double oneMore = double(clock.nsecsElapsed()) / 1e9;
        clock.start();
        auto resaved = controller->lists()->saveListOf(kSystemOwner);
        const double save = double(clock.nsecsElapsed()) / 1e6;
        if (!resaved.ok())
            std::printf("the list could not be saved: %s\n", qPrintable(resaved.error()));
        print(qPrintable(QStringLiteral("a hide and unhide among %1 items").arg(items)), oneMore, meter.stopMs(), save);
        controller.reset();
    }
    return 0;
}
