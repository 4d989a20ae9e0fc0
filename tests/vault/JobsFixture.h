#pragma once

#include "app/AppDelegate.h"
#include "cli/WaitForJobs.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "vault/ItemJobs.h"

#include <gtest/gtest.h>

#include <memory>

// A vault set up in a fresh home, its lists and jobs as a start makes them.
namespace {

QByteArray noise(qint64 size, quint32 seed = 5)
{
    return TestFiles::noise(size, seed);
}

class Jobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        reopen();
    }

    // A fresh start: the lists read from disk, interrupted jobs put right.
    QStringList reopen()
    {
        jobs.reset();
        lists = std::make_unique<GroupLists>(app);
        EXPECT_EQ(lists->setUp(), QList<Error>());
        jobs = std::make_unique<ItemJobs>(app, *lists);
        QObject::connect(jobs.get(), &ItemJobs::itemFinished, jobs.get(),
                         [this](const FileModelPtr&, bool reached, const QList<Error>& problems) {
                             finished.append({reached, Error::messages(problems).join(QLatin1Char('\n'))});
                         });
        return Error::messages(jobs->recoverInterruptedJobs());
    }

    QList<FileModelPtr> add(const QStringList& paths)
    {
        auto added = jobs->AddFileActionForPaths(paths);
        EXPECT_TRUE(added.ok()) << added.error().toStdString();
        waitForJobs(*jobs);
        return added.ok() ? added.value() : QList<FileModelPtr>();
    }

    // The item as the list file on disk records it.
    FileModelPtr onDisk(qsizetype index)
    {
        GroupLists fresh(app);
        EXPECT_EQ(fresh.setGroupDirListSource(), QList<Error>());
        return fresh.groupDirList[1]->fileModels.value(index);
    }

    QString home(const QString& relative) const { return env.home() + QLatin1Char('/') + relative; }

    TestEnvironment env;
    QString root;
    AppDelegate app;
    std::unique_ptr<GroupLists> lists;
    std::unique_ptr<ItemJobs> jobs;
    QList<QPair<bool, QString>> finished;
};

} // namespace
