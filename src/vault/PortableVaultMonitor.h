#pragma once

#include "platform/VolumeWatcher.h"

#include <QObject>
#include <QStringList>

class AppDelegate;
class GroupLists;
class VaultQuestions;

// Follows drives as they come and go: the vaults of a drive that appears are
// opened (asking for their password when needed), those of a drive that
// goes are dropped.
class PortableVaultMonitor : public QObject
{
    Q_OBJECT
public:
    PortableVaultMonitor(GroupLists& lists, AppDelegate& app, VaultQuestions& questions, QObject* parent = nullptr);

signals:
    // The open vaults changed; problems says what could not be opened.
    void vaultsChanged(const QStringList& problems);

private:
    GroupLists& m_lists;
    AppDelegate& m_app;
    VaultQuestions& m_questions;
    VolumeWatcher m_watcher;
};
