/*
 * Collects the paths of items that an unhide put back, as ItemJobs reports each one, and reveals
 * them in the file manager once the jobs are no longer busy. A mark set earlier through
 * markFromAssistant decides which setting applies, and only the first path queued for each folder
 * in a run is revealed.
 */
#include "RevealAfterUnhide.h"

#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "platform/FileManager.h"
#include "vault/ItemJobs.h"

#include <QFileInfo>

RevealAfterUnhide::RevealAfterUnhide(AppDelegate& app, ItemJobs& jobs, QObject* parent)
    : QObject(parent), m_app(app), m_jobs(jobs)
{
    connect(&jobs, &ItemJobs::itemFinished, this,
            [this](const FileModelPtr& item, bool reached, const QList<Error>&) { itemFinished(item, reached); });
    connect(&jobs, &ItemJobs::jobFinished, this, &RevealAfterUnhide::jobFinished);
}

void RevealAfterUnhide::itemFinished(const FileModelPtr& item, bool reached)
{
    // The mark is removed whether or not the item is revealed, so no pointer stays in the set
    // after its item is reported.
    const bool fromAssistant = m_fromAssistant.remove(item.get());
    // Reached and visible: an unhide that put the item back.
    if (!reached || item->isHidden || item->path.isEmpty())
        return;
    const bool wanted = m_app.settings().boolValue(fromAssistant ? SettingsKeys::UnhideViaAssistant
                                                                 : SettingsKeys::UnhideFromMainWindow);
    if (!wanted || !QFileInfo::exists(item->path))
        return;
    const QString folder = FileManager::containingFolder(item->path);
    if (m_folders.contains(folder))
        return;
    m_folders.insert(folder);
    m_toReveal.append(item->path);
}

void RevealAfterUnhide::jobFinished()
{
    if (m_jobs.isBusy())
        return;
    const QStringList paths = std::exchange(m_toReveal, {});
    m_folders.clear();
    for (const QString& path : paths)
        FileManager::reveal(path);
}
