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

// Records each orphan (one item per store) as a hidden item of a "Recovered"
// group, made when missing, with its plain path in folder, and saves that
// list. A folder on a removable drive takes the orphans of a vault on that
// drive, into that vault's list; any other folder those of the local vault,
// into the system list. Other orphans, and stores holding more than one item,
// are left out and said in skipped.
Result<QList<FileModelPtr>> attach(GroupLists& lists, const QList<Store>& orphans, const QString& folder,
                                   QStringList* skipped);

inline constexpr const char* kRecoveredGroupName = "Recovered";

} // namespace Orphans
