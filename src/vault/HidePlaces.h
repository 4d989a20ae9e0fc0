#pragma once

#include "core/Result.h"

#include <QHash>
#include <QString>
#include <QStringList>

class GroupLists;

// The places that must never be hidden, because hiding them would take the
// system, the user's home, a drive or a vault away with them (or copy a
// vault into itself). Checked before anything is listed, walked or copied.
namespace HidePlaces {

// Refuses, with a message naming the path, the root folder, the home folder
// itself and any folder holding it, the drives folder and any folder holding
// it, a drive's mount point or any other mount point, a vault folder (this
// vault, Ombrel's own settings folder, a vault on a drive) or anything inside
// one, and any folder that holds one. path is absolute and clean.
Result<void> check(const QString& path, const GroupLists& lists);

// The same checks for many paths: the places are looked up and resolved once,
// and so is each folder the paths lie in. Meant for one add or one "hide
// all"; the places it knows are those of the moment it was made.
class Rules
{
public:
    explicit Rules(const GroupLists& lists);

    Result<void> check(const QString& path) const;

private:
    QString resolvedParent(const QString& path) const;

    QString m_home;
    QString m_drives;
    QString m_drivesAsGiven;
    QString m_vault;
    QString m_support;
    QStringList m_portables;
    mutable QHash<QString, QString> m_parents; // folder -> its links resolved, or empty
};

} // namespace HidePlaces
