#pragma once

#include "model/FileModel.h"

#include <QObject>
#include <QSet>
#include <QStringList>

class AppDelegate;
class ItemJobs;

// Shows unhidden items in the file manager when the Advanced preferences ask
// for it: one choice for unhides started from the tray assistant, one for all
// others (the main window). Items put back in one run are revealed when the
// run ends, one per folder.
class RevealAfterUnhide : public QObject
{
    Q_OBJECT
public:
    RevealAfterUnhide(AppDelegate& app, ItemJobs& jobs, QObject* parent = nullptr);

    // The unhide of this item was started from the tray assistant.
    void markFromAssistant(const FileModelPtr& item) { m_fromAssistant.insert(item.get()); }

private:
    void itemFinished(const FileModelPtr& item, bool reached);
    void jobFinished();

    AppDelegate& m_app;
    ItemJobs& m_jobs;
    QSet<const FileModel*> m_fromAssistant;
    QStringList m_toReveal;
    QSet<QString> m_folders;
};
