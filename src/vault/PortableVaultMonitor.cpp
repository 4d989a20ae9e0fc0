/*
 * Turns the volume watcher's mount and unmount notices into changes to the open drive vaults. A
 * mount opens every new drive's vaults without asking, and gathers the folders that need their own
 * password and the problems of those that failed. An unmount drops each vault whose folder is gone
 * and always signals, even when no vault went.
 */
#include "PortableVaultMonitor.h"

#include "PortableVaults.h"
#include "core/Log.h"
#include "platform/Volumes.h"

PortableVaultMonitor::PortableVaultMonitor(GroupLists& lists, AppDelegate& app, QObject* parent)
    : QObject(parent), m_lists(lists), m_app(app)
{
    connect(&m_watcher, &VolumeWatcher::volumeMounted, this, [this](const QString& name) {
        OMB_LOG("插入:%s", qUtf8Printable(name));
        QList<Error> problems;
        QStringList needPassword;
        bool opened = false;
        for (const PortableVaults::OpenResult& result : PortableVaults::volumeMounted(m_lists, m_app)) {
            opened = opened || result.outcome == PortableVaults::Opened::Yes;
            if (result.outcome == PortableVaults::Opened::NeedsPassword) {
                needPassword.append(Volumes::pathOnVolumes(result.vaultKey));
                continue;
            }
            // Cancelled and password-wanting outcomes carry nothing to report; only a real failure
            // adds its problems.
            if (result.outcome != PortableVaults::Opened::Yes && result.outcome != PortableVaults::Opened::Cancelled
                && !result.problems.isEmpty())
                problems.append(result.problems);
        }
        // Signalled only when something opened or failed, so mounting a drive with no vault stays
        // quiet.
        if (opened || !problems.isEmpty())
            emit vaultsChanged(problems);
        if (!needPassword.isEmpty())
            emit passwordsNeeded(needPassword);
    });
    connect(&m_watcher, &VolumeWatcher::volumeUnmounted, this, [this](const QString& name) {
        OMB_LOG("拔出:%s", qUtf8Printable(name));
        PortableVaults::dropVaultsWithoutDrive(m_lists);
        emit volumeRemoved();
        emit vaultsChanged({});
    });
}
