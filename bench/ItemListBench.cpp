// Times the item list with many items: the first show, a reload, and a scroll
// through every row, painting each page as a window would. Prints the times,
// the slowest page and the resident memory. Runs offscreen unless a display
// is asked for:
//     build/bench/item_list_bench [ITEMS]
#include "app/AppDelegate.h"
#include "ui/ViewState.h"
#include "model/GroupLists.h"
#include "model/GroupModel.h"
#include "support/TestEnvironment.h"
#include "ui/ItemListView.h"
#include "vault/ItemJobs.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>

#include <cstdio>

namespace {

// Reads the VmRSS line of /proc/self/status and returns its first number, in KiB. For "VmRSS:\t
// 52340 kB", mid(6) and trimmed() leave "52340 kB", so the result is 52340. It returns -1 when the
// file cannot be opened or has no such line.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen is only the default: a platform set in the environment is kept. This must happen
    // before QApplication, which picks its platform when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A non-numeric ITEMS argument gives toInt() 0, so no items are added.
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    TestEnvironment env;
    AppDelegate app;
    setUpVault(env, app);
    app.setMasterPassword(QStringLiteral("bench"));
    Vault vault(app);
    vault.load();
    GroupLists& lists = vault.lists();
    ViewState state;
    // Every item goes into the group at index 1, which matches the groupIndex set below.
    GroupModelPtr group = lists.groupDirList[1];
    for (int i = 0; i < count; ++i) {
        auto item = std::make_shared<FileModel>();
        item->name = QStringLiteral("item %1.bin").arg(i);
        item->path = env.home() + QLatin1Char('/') + item->name;
        item->addDate = 1'700'000'000 + i;
        item->fileSize = 1000 + i;
        item->isHidden = i % 3 != 0;
        item->groupName = kSystemOwner;
        item->groupIndex = 1;
        item->encryptedPath = group->path + QStringLiteral("/%1").arg(i);
        item->fileIndex = i;
        group->fileModels.append(item);
    }
    // The baseline is taken after the items exist, so the printed difference is the view's own
    // cost.
    const qint64 before = residentKiB();

    QElapsedTimer timer;
    timer.start();
    ItemListView view(app, vault, state);
    view.resize(800, 600);
    view.show();
    QApplication::processEvents();
    // repaint() paints now, inside the timed span; update() would only schedule a paint.
    view.listView()->viewport()->repaint();
    const qint64 shown = timer.elapsed();

    timer.restart();
    view.reloadData();
    QApplication::processEvents();
    const qint64 reloaded = timer.elapsed();

    QScrollBar* bar = view.listView()->verticalScrollBar();
    // The step is kept at least 1, so the loop always advances.
    const int page = std::max(1, bar->pageStep());
    qint64 slowest = 0;
    int pages = 0;
    timer.restart();
    // Steps from 0 up to the maximum one page at a time. With a maximum of 2000 and a page of 550
    // it visits 0, 550, 1100 and 1650, counting 4 pages.
    for (int value = 0; value <= bar->maximum(); value += page, ++pages) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(value);
        view.listView()->viewport()->repaint();
        QApplication::processEvents(); // the thumbnails asked for by the paint
        slowest = std::max(slowest, frame.nsecsElapsed());
    }
    const qint64 scrolled = timer.elapsed();
    std::printf("%d items: shown in %lld ms, reloaded in %lld ms, %d pages scrolled in %lld ms "
                "(slowest page %.2f ms), resident %lld MiB (+%lld MiB for the list)\n",
                count, shown, reloaded, pages, scrolled, double(slowest) / 1e6, residentKiB() / 1024,
                (residentKiB() - before) / 1024);
    return 0;
}
