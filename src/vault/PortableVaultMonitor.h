#pragma once

#include "core/Result.h"
#include "platform/VolumeWatcher.h"

#include <QObject>
#include <QStringList>

class AppDelegate;
class GroupLists;

// Follows drives as they come and go: the vaults of a drive that appears are
// opened, those of a drive that goes are dropped. A vault that needs its own
// password is left closed and named by passwordsNeeded; whoever shows the
// vaults asks for it and opens it (PortableVaults::openWith).
class PortableVaultMonitor : public QObject
{
    Q_OBJECT
public:
    PortableVaultMonitor(GroupLists& lists, AppDelegate& app, QObject* parent = nullptr);

signals:
    // The open vaults changed; problems says what could not be opened.
    void vaultsChanged(const QList<Error>& problems);
    // A drive went away (its vaults are dropped; vaultsChanged follows). The
    // window shows this computer's list again, whether or not a vault went.
    void volumeRemoved();
    // Vault folders of a drive that appeared which open only with their own password.
    void passwordsNeeded(const QStringList& folders);

private:
    GroupLists& m_lists;
    AppDelegate& m_app;
    VolumeWatcher m_watcher;
};
