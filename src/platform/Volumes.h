#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Removable volumes are mounted as folders under one root: this desktop's
// /media/$USER (or /run/media/$USER), or $OMBREL_VOLUMES_ROOT when set.
namespace Volumes {

QString root();

// The volume root joined with a relative path ("Stick/Vault.omb").
QString pathOnVolumes(const QString& relative);

// When path lies on a mounted volume: the volume's name (the first component
// below the root). Otherwise nothing.
std::optional<QString> volumeNameOf(const QString& path);

// Moves a path stored by a portable vault onto the volume as it is mounted
// now. The stored path names the volume it was written on, under this root,
// under "/Volumes/" (written on a Mac) or under another user's /media or
// /run/media folder; that volume name is replaced by volumeName. Returns
// nothing when the path has none of these forms or would leave the volume.
std::optional<QString> reRoot(const QString& storedPath, const QString& volumeName);

} // namespace Volumes
