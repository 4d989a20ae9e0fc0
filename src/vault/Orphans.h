#pragma once

#include "core/Result.h"
#include "model/GroupModel.h"

#include <QList>
#include <QString>
#include <QStringList>

class GroupLists;

// Item stores that no record points to any more: what a lost or damaged list
// would otherwise leave unreachable. They can be listed and attached again
// as hidden items of a group named "Recovered", so that an ordinary unhide
// brings their files back.
namespace Orphans {

struct Store
{
    QString root;          // the vault folder that holds it
    QString owner;         // owner tag of that vault's list
    QString encryptedPath; // group folder / store folder
    QStringList names;     // plain names of what it holds
};

// Every non-empty store under a group folder of the local vault and of each
// loaded portable vault that no record of that vault's list points to.
QList<Store> find(const GroupLists& lists);

// Records each orphan of the local vault (one item per store) as a hidden
// item of the "Recovered" group of the system list, made when missing, with
// its plain path in folder; saves the list. Stores holding more than one item
// or lying on a removable drive are left out and said in skipped.
Result<QList<FileModelPtr>> attach(GroupLists& lists, const QList<Store>& orphans, const QString& folder,
                                   QStringList* skipped);

inline constexpr const char* kRecoveredGroupName = "Recovered";
// A file some item stores hold beside the hidden item, describing it.
inline constexpr const char* kManifestName = ".ombrel-manifest";

} // namespace Orphans
