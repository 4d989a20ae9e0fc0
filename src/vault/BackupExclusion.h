#pragma once

#include "core/Result.h"

#include <QString>
#include <QStringList>

// Marks the vault folder so that backup tools leave it out, and takes the
// marks away again. The marks are the files the common tools look for:
//   CACHEDIR.TAG      tar --exclude-caches, borg and restic --exclude-caches,
//                     Pika Backup's cache exclusion, Déjà Dup
//   .deja-dup-ignore  Déjà Dup (GNOME Backups)
//   .nobackup         tools run with --exclude-if-present .nobackup (borg,
//                     restic, duplicity, rsync filters)
namespace BackupExclusion {

// The marker files' names, in the order they are written.
QStringList markerNames();

// Writes every marker into the folder (each atomically).
[[nodiscard]] Result<void> exclude(const QString& vaultRoot);
// Removes the markers this class writes; leaves everything else alone (a
// CACHEDIR.TAG of someone else's, without the signature, stays).
[[nodiscard]] Result<void> include(const QString& vaultRoot);
// True when every marker is in the folder.
bool isExcluded(const QString& vaultRoot);

} // namespace BackupExclusion
