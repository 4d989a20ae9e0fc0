#include "PortableVaultMonitor.h"

#include "PortableVaults.h"
#include "core/Log.h"

PortableVaultMonitor::PortableVaultMonitor(GroupLists& lists, AppDelegate& app, VaultQuestions& questions,
                                           QObject* parent)
    : QObject(parent), m_lists(lists), m_app(app), m_questions(questions)
{
    connect(&m_watcher, &VolumeWatcher::volumeMounted, this, [this](const QString& name) {
        OMB_LOG("插入:%s", qUtf8Printable(name));
        QStringList problems;
        bool opened = false;
        for (const PortableVaults::OpenResult& result : PortableVaults::volumeMounted(m_lists, m_app, m_questions)) {
            opened = opened || result.outcome == PortableVaults::Opened::Yes;
            if (result.outcome != PortableVaults::Opened::Yes && result.outcome != PortableVaults::Opened::Cancelled
                && !result.message.isEmpty())
                problems.append(result.message);
        }
        if (opened || !problems.isEmpty())
            emit vaultsChanged(problems);
    });
    connect(&m_watcher, &VolumeWatcher::volumeUnmounted, this, [this](const QString& name) {
        OMB_LOG("拔出:%s", qUtf8Printable(name));
        // The system list is selected again whether or not a vault went with
        // the drive: the views show it.
        PortableVaults::volumeUnmounted(m_lists);
        emit vaultsChanged({});
    });
}
