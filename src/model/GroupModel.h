#pragma once

#include "FileModel.h"
#include "core/StableHash.h"

#include <QDateTime>

#include <QList>
#include <QString>

#include <memory>

// One row of a group list: a group of items or notes, a section header or the
// add-group row. A new record is all empty.
class GroupModel
{
public:
    qint64 index = 0;
    QString name;
    // The group identifier, also the folder of the group's item stores
    // relative to the vault; empty for header and add rows.
    QString path;
    bool isHeader = false;
    bool isAddItem = false;
    bool isGroupDir = false;
    bool isNotes = false;
    bool isEditing = false;
    // Owner tag of the list the group belongs to.
    QString groupName;
    // Portable vaults: upper-case MD5 hex digest of the vault's password.
    QString password;
    QString macAddress;
    QList<FileModelPtr> fileModels;
};

using GroupModelPtr = std::shared_ptr<GroupModel>;
using GroupList = QList<GroupModelPtr>;

// Owner tags of the two lists of the local vault; a portable list's tag is its vault key.
inline const QString kSystemOwner = QStringLiteral("systemDevicName");
inline const QString kNotesOwner = QStringLiteral("systemDevicNoteName");

// A new group identifier: the stable hash of the display name, "-", the Unix
// time in seconds.
inline QString makeGroupIdentifier(const QString& displayName)
{
    return QStringLiteral("%1-%2").arg(stableHash(displayName)).arg(QDateTime::currentSecsSinceEpoch());
}
